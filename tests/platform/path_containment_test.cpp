/*
 * IsPathUnderRoot compares whole components and keeps case. The root itself and a trailing slash
 * count as inside; apk2, APK and a path that climbs out with ".." do not. A link that exists is
 * followed to where it points, and an empty root contains nothing.
 */
#include "platform/path_containment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace fs = std::filesystem;

TEST(PathContainment, WholeCaseSensitiveComponents) {
  std::string pattern = (fs::temp_directory_path() / "qxv_contain_XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, giving a new folder for each run.
  fs::path base = mkdtemp(pattern.data());
  fs::path apk = base / "apk";
  fs::create_directories(apk);
  fs::create_directories(base / "elsewhere");
  fs::create_directory_symlink(base / "elsewhere", apk / "link");
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {apk, true},
      {apk / "x" / "y", true},
      {base / "apk/", true},
      {base / "apk2", false},
      {base / "APK" / "x", false},
      {apk / ".." / "other", false},
      {base, false},
      {apk / "link" / "x", false},  // a link that exists is followed
  };
  for (const Case& c : cases) EXPECT_EQ(IsPathUnderRoot(c.path, apk), c.inside) << c.path;
  EXPECT_FALSE(IsPathUnderRoot(apk, ""));
  std::error_code ec;
  fs::remove_all(base, ec);
}
