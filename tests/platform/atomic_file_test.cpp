// Whole-file replacement: the permission bits, owner and group of new and
// replaced files, names up to the longest a folder takes, the flush of the
// folder after the rename, and how links at the path are treated.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "fault_injection.h"
#include "file_steps.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The process umask for the life of the object.
struct ScopedUmask {
  // umask returns the mask it replaces, so keeping it in previous lets the destructor put it back;
  // in the loop below each case's mask therefore lasts only until the end of its own iteration.
  explicit ScopedUmask(mode_t mask) : previous(umask(mask)) {}
  ~ScopedUmask() { umask(previous); }
  mode_t previous;
};

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so the result compares directly with values such as 0644; a failed stat fails the test and
// yields 0.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Counts every entry in the folder; the tests expect exactly 1 after a write, so no side file may
// be left beside the target.
size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  struct Case {
    mode_t mask;
    int existing;  // -1: no file yet
    mode_t expected;
  };
  // A new file gets 0666 with the umask cleared from it: 022 gives 0644, 077 gives 0600, 002 gives
  // 0664. A replaced file keeps its own bits whatever the umask, so 0666 under 077 stays 0666.
  const Case cases[] = {
      {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0600, 0600},
      {077, 0644, 0644}, {077, 0666, 0666}, {022, 0640, 0640},
  };
  TempFolder t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.mask << " existing " << c.existing);
    fs::path file = t.path / "settings.ini";
    // Each case starts without the file, so the cases marked -1 really create it.
    fs::remove(file);
    if (c.existing >= 0) {
      t.Put("settings.ini", "old");
      ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    // The mask is set only after the old file has been made and chmodded, so it bears on the
    // atomic write alone.
    ScopedUmask mask(c.mask);
    std::string error;
    ASSERT_TRUE(platform::WriteFileAtomically(file, "new", &error)) << error;
    EXPECT_EQ(ModeOf(file), c.expected);
    EXPECT_EQ(TempFolder::Read(file), "new");
    EXPECT_EQ(Entries(t.path), 1u);
  }
}

TEST(AtomicFile, ARewriteKeepsTheOwnerAndGroupItMayGive) {
  // A non-root writer cannot give a file to root, so the second case expects the writer's own ids
  // (4242, 4242), while root keeps the user's 4242 and 4343; in both, the 0640 bits survive.
  if (geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
  struct Case {
    const char* label;
    uid_t writer;  // the user the write runs as
    uid_t owner;   // of the file before
    gid_t group;
    uid_t owner_after;
    gid_t group_after;
  };
  const Case cases[] = {
      {"root rewrites a user's file", 0, 4242, 4343, 4242, 4343},
      {"a user rewrites root's file in a folder of their own", 4242, 0, 0, 4242, 4242},
  };
  for (const Case& c : cases) {
    TempFolder t;
    fs::path file = t.Put("settings.ini", "old");
    // The folder belongs to the writer so that the writer may create and rename files in it.
    ASSERT_EQ(chown(t.path.c_str(), c.writer, c.writer), 0);
    ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // setuid and setgid run in a child, so the test process keeps root for the later stat and
    // cleanup; setgid comes first because a process that has already left root may no longer
    // change its group.
    std::string outcome = fault_injection::RunInChild([&] {
      if (setgid(c.writer) != 0 || setuid(c.writer) != 0) return std::string("cannot become the writer");
      std::string error;
      bool ok = platform::WriteFileAtomically(file, "new", &error);
      return fault_injection::Outcome(ok, error);
    });
    EXPECT_EQ(outcome, fault_injection::Outcome(true, "")) << c.label;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner_after) << c.label;
    EXPECT_EQ(st.st_gid, c.group_after) << c.label;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.label;
    EXPECT_EQ(TempFolder::Read(file), "new") << c.label;
  }
}

TEST(AtomicFile, AnyNameAFolderTakesCanBeWritten) {
  TempFolder t;
  // A name of NAME_MAX characters must be written twice, so any side file the write uses in the
  // folder cannot be the target name with text added; the dotted names must be treated as ordinary
  // names.
  for (const std::string& name :
       {std::string(NAME_MAX, 'n'), std::string(NAME_MAX - 8, 'm'), std::string("a..b"), std::string("..b")}) {
    SCOPED_TRACE(name);
    fs::path file = t.path / name;
    std::string error;
    ASSERT_TRUE(platform::WriteFileAtomically(file, "first", &error)) << error;
    ASSERT_TRUE(platform::WriteFileAtomically(file, "second", &error)) << error;
    EXPECT_EQ(TempFolder::Read(file), "second");
    EXPECT_EQ(Entries(t.path), 1u);
    fs::remove(file);
  }
}

TEST(AtomicFile, TheFolderIsFlushedAfterTheRename) {
  TempFolder t;
  // The recorded steps carry path strings, so the folder is made canonical and the file built from
  // it, letting the comparisons below match text for text.
  fs::path folder = fs::canonical(t.path);
  fs::path file = folder / "qxv_pc.ini";
  t.Put("qxv_pc.ini", "old");
  std::vector<fault_injection::FileStep> steps;
  std::string outcome = fault_injection::RunInChildRecordingSteps(
      [&] {
        std::string error;
        platform::WriteFileAtomically(file, "new", &error);
        return std::string("written");
      },
      steps);
  // rfind with position 0 tests for a prefix: an outcome starting with kSkip means the steps could
  // not be recorded, so the test is skipped.
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome, "written");
  auto rename = std::find_if(steps.begin(), steps.end(), [&](const fault_injection::FileStep& s) {
    // For each rename call the destination is the second path.
    return (s.call == "rename" || s.call == "renameat" || s.call == "renameat2") && s.paths[1] == file.string();
  });
  ASSERT_NE(rename, steps.end());
  // The search starts at the rename, so a flush of the folder counts only if it comes after it; a
  // flush before the rename does not satisfy the test.
  EXPECT_TRUE(std::any_of(rename, steps.end(), [&](const fault_injection::FileStep& s) {
    return (s.call == "fsync" || s.call == "fdatasync") && s.paths[0] == folder.string();
  }));
  EXPECT_EQ(TempFolder::Read(file), "new");
}

// A plain file yields itself. A relative link resolves against its own folder, and
// lexically_normal folds "links/../real". A chain of two links and a dangling link still yield a
// target, while a loop fails with an error naming the link.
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
