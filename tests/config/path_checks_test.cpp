/*
 * Checks the path helpers in two ways: lexical normalisation against a table of inputs, and three
 * file-type queries against real files, folders and symbolic links built in a temporary folder.
 * Each row is checked on its own and tagged with its input, so a failure names the row.
 */
#include "config/path_checks.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(PathChecks, NormalPathTable) {
  // Dot segments and repeated slashes collapse and a trailing slash is dropped; a '..' with
  // nothing left to climb stays in a relative path but stops at the root, so "a/../.." gives ".."
  // while "/build/.." gives "/".
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/..", "a"},     {"a/./b//c", "a/b/c"}, {"/x/build/..", "/x"}, {"/build/..", "/"},
      {"/", "/"},          {"a/", "a"},           {"..", ".."},          {"a/../..", ".."},
      {"", ""},            {"./a", "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalPath(in), fs::path(out)) << in;
}

TEST(PathChecks, TypeTests) {
  TempFolder t;
  fs::path file = t.Put("file", "x");
  fs::create_directory(t.path / "folder");
  fs::create_symlink(file, t.path / "to-file");
  fs::create_directory_symlink(t.path / "folder", t.path / "to-folder");
  // The dangling link counts as existing because ExistsNoFollow looks at the link itself, while
  // the two type checks follow it and find nothing.
  fs::create_symlink(t.path / "missing", t.path / "dangling");
  // A path below a regular file cannot be looked up at all; the NoThrow helpers must return false
  // here instead of throwing.
  fs::path underFile = file / "below";

  struct Case {
    fs::path path;
    bool regular;
    bool directory;
    bool exists;
  };
  const Case cases[] = {
      {file, true, false, true},
      {t.path / "folder", false, true, true},
      {t.path / "to-file", true, false, true},
      {t.path / "to-folder", false, true, true},
      {t.path / "dangling", false, false, true},
      {t.path / "missing", false, false, false},
      {underFile, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRegularFileNoThrow(c.path), c.regular) << c.path;
    EXPECT_EQ(IsDirectoryNoThrow(c.path), c.directory) << c.path;
    EXPECT_EQ(ExistsNoFollow(c.path), c.exists) << c.path;
  }
}

}  // namespace
