// Whole-file replacement: the permission bits of new and replaced files
// under different umasks, and how links at the path are treated.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The process umask for the life of the object.
struct ScopedUmask {
  explicit ScopedUmask(mode_t mask) : previous(umask(mask)) {}
  ~ScopedUmask() { umask(previous); }
  mode_t previous;
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  struct Case {
    mode_t mask;
    int existing;  // -1: no file yet
    mode_t expected;
  };
  const Case cases[] = {
      {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0600, 0600},
      {077, 0644, 0644}, {077, 0666, 0666}, {022, 0640, 0640},
  };
  TempFolder t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.mask << " existing " << c.existing);
    fs::path file = t.path / "settings.ini";
    fs::remove(file);
    if (c.existing >= 0) {
      t.Put("settings.ini", "old");
      ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    ScopedUmask mask(c.mask);
    std::string error;
    ASSERT_TRUE(platform::WriteFileAtomically(file, "new", &error)) << error;
    EXPECT_EQ(ModeOf(file), c.expected);
    EXPECT_EQ(TempFolder::Read(file), "new");
    EXPECT_EQ(Entries(t.path), 1u);
  }
}

TEST(AtomicFile, LinkTargetFollowsChainsAndStopsAtLoops) {
  TempFolder t;
  fs::create_directories(t.path / "real");
  fs::create_directories(t.path / "links");
  fs::path file = t.path / "real" / "qxv_pc.ini";
  fs::create_symlink("../real/qxv_pc.ini", t.path / "links" / "relative");
  fs::create_symlink(t.path / "links" / "relative", t.path / "links" / "chain");
  fs::create_symlink(t.path / "real" / "missing.ini", t.path / "links" / "dangling");
  fs::create_symlink("loop2", t.path / "links" / "loop1");
  fs::create_symlink("loop1", t.path / "links" / "loop2");
  fs::path target;
  std::string error;
  ASSERT_TRUE(platform::LinkTarget(file, target, &error));
  EXPECT_EQ(target, file);
  ASSERT_TRUE(platform::LinkTarget(t.path / "links" / "relative", target, &error));
  EXPECT_EQ(target.lexically_normal(), file);
  ASSERT_TRUE(platform::LinkTarget(t.path / "links" / "chain", target, &error));
  EXPECT_EQ(target.lexically_normal(), file);
  ASSERT_TRUE(platform::LinkTarget(t.path / "links" / "dangling", target, &error));
  EXPECT_EQ(target, t.path / "real" / "missing.ini");
  EXPECT_FALSE(platform::LinkTarget(t.path / "links" / "loop1", target, &error));
  EXPECT_NE(error.find("loop1"), std::string::npos) << error;
}

}  // namespace
