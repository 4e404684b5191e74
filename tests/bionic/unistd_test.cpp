/*
 * Exercises the guest file calls through the test rig: translating guest open flags into host
 * flags, and routing opens between the read-only data folder and the writable user folder. Covers
 * checked reads, refusals and their guest errno values, descriptor limits, fixed answers for calls
 * the rig does not carry out, and path helpers such as getcwd, realpath and basename. Each test
 * writes its files through `roots`, invokes guest calls by name with Call, CallInt or CallLong,
 * and reads back either the host files or GuestErrno. SetGuestErrno(0) comes before each failing
 * call, so a value left over from an earlier call cannot satisfy the check.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bionic/android_abi.h"
#include "bionic/file_calls.h"
#include "tests/bionic/file_rig.h"

namespace {

namespace fs = std::filesystem;

// Each guest flag word is checked twice: whether it counts as write intent, and which host flags
// it becomes. As the table shows, any access-mode bit, create or truncate makes it a write, while
// exclusive alone does not. Bits listed as dropped vanish, so 0x24002 keeps only its access bits
// 0x2 and becomes O_RDWR.
TEST(OpenFlagsTest, WriteIntentAndHostFlags) {
  struct Case {
    int guest;
    bool writing;
    int host;
  } cases[] = {
      {0x0, false, O_RDONLY},
      {0x1, true, O_WRONLY},
      {0x2, true, O_RDWR},
      {0x3, true, O_RDWR},
      {0x40, true, O_RDONLY | O_CREAT},
      {0xC1, true, O_WRONLY | O_CREAT | O_EXCL},
      {0x241, true, O_WRONLY | O_CREAT | O_TRUNC},
      {0x200, true, O_RDONLY | O_TRUNC},
      {0x401, true, O_WRONLY | O_APPEND},
      {0x80, false, O_RDONLY | O_EXCL},
      // AArch64 O_DIRECTORY, O_NOFOLLOW, O_DIRECT, O_LARGEFILE, and O_NONBLOCK, O_CLOEXEC are dropped.
      {0x4000, false, O_RDONLY},
      {0x8000, false, O_RDONLY},
      {0x10000, false, O_RDONLY},
      {0x20000, false, O_RDONLY},
      {0x80800, false, O_RDONLY},
      {0x24002, true, O_RDWR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasWriteIntent(c.guest), c.writing) << std::hex << c.guest;
    // Every translated open is expected to carry O_CLOEXEC on top of the mapped flags.
    EXPECT_EQ(HostOpenFlags(c.guest), c.host | O_CLOEXEC) << std::hex << c.guest;
  }
}

using UnistdTest = FileRigTest;

// The file exists only in the data folder, so a read-only open reads it in place. Seeking to 2 and
// asking for 8 bytes returns the remaining 4, "cdef". No user copy may appear.
TEST_F(UnistdTest, ReadOnlyOpenUsesTheGameDataFile) {
  roots.Put(roots.data / "table.bin", "abcdef");
  int fd = CallInt("g_open", "/storage/qxv/table.bin", 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CallLong("g_lseek64", static_cast<uint64_t>(fd), 2, SEEK_SET), 2);
  // Zero-filling the eight bytes leaves a NUL after the four bytes read, which EXPECT_STREQ needs.
  char buffer[8] = {};
  EXPECT_EQ(CallLong("g_read", static_cast<uint64_t>(fd), buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "cdef");
  EXPECT_EQ(CallInt("g_close", static_cast<uint64_t>(fd)), 0);
  EXPECT_FALSE(fs::exists(roots.user / "table.bin"));
}

using UnistdDeathTest = FileRigTest;

// The buffer really has 9 bytes, so the abort on the second call comes from the declared size
// argument of 8, not from an actual overflow. A count equal to that size is allowed.
TEST_F(UnistdDeathTest, CheckedReadStopsAtTheBufferSize) {
  roots.Put(roots.user / "nine.bin", "123456789");
  int fd = CallInt("g_open", "/storage/qxv/nine.bin", 0);
  ASSERT_GE(fd, 0);
  char buffer[9] = {};
  EXPECT_EQ(CallLong("g_read_chk", static_cast<uint64_t>(fd), buffer, 8, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "12345678");
  EXPECT_DEATH(CallLong("g_read_chk", static_cast<uint64_t>(fd), buffer, 9, 8),
               "FORTIFY: read: prevented 9-byte write into 8-byte buffer\n");
  CallInt("g_close", static_cast<uint64_t>(fd));
}

// A read-write open (mode 2) of a file held only in the data folder first copies it into the user
// folder. Writing "AB" at offset 0 therefore yields "AB23456789" in the copy, while the data file
// stays unchanged.
TEST_F(UnistdTest, ReadWriteAndAppendOpensCopyFirst) {
  roots.Put(roots.data / "rw.dat", "0123456789");
  int fd = CallInt("g_open", "/storage/qxv/rw.dat", 2);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CallLong("g_write", static_cast<uint64_t>(fd), "AB", 2), 2);
  EXPECT_EQ(CallInt("g_close", static_cast<uint64_t>(fd)), 0);
  EXPECT_EQ(ReadText(roots.user / "rw.dat"), "AB23456789");
  EXPECT_EQ(ReadText(roots.data / "rw.dat"), "0123456789");

  roots.Put(roots.data / "log.txt", "old;");
  // Append gives "old;new;" only if the old content was copied before the write.
  EXPECT_EQ(CallLong("append_fd", "/storage/qxv/log.txt", "new;", 4), 4);
  EXPECT_EQ(ReadText(roots.user / "log.txt"), "old;new;");
  EXPECT_EQ(ReadText(roots.data / "log.txt"), "old;");

  // Access mode 3 opens read-write on the host, so it works on a copy too.
  roots.Put(roots.data / "mode3.dat", "xyz");
  fd = CallInt("g_open", "/storage/qxv/mode3.dat", 3);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CallLong("g_write", static_cast<uint64_t>(fd), "Q", 1), 1);
  CallInt("g_close", static_cast<uint64_t>(fd));
  EXPECT_EQ(ReadText(roots.user / "mode3.dat"), "Qyz");
  EXPECT_EQ(ReadText(roots.data / "mode3.dat"), "xyz");

  // Write-only without append starts from nothing: no copy is made.
  roots.Put(roots.data / "wo.txt", "keep");
  // 0x41 is write-only plus create in the flag table, with no append, so nothing is copied and the
  // user file starts empty rather than holding "keep".
  fd = CallInt("g_open", "/storage/qxv/wo.txt", 0x41);
  ASSERT_GE(fd, 0);
  CallInt("g_close", static_cast<uint64_t>(fd));
  EXPECT_EQ(ReadText(roots.user / "wo.txt"), "");
}

// Creating a file under missing nested folders makes those folders inside the user folder.
TEST_F(UnistdTest, CreateMakesFoldersAndRefusesOutsideTheUserFolder) {
  int fd = CallInt("g_open", "/storage/qxv/new/dir/file", 0x41);
  ASSERT_GE(fd, 0);
  CallInt("g_close", static_cast<uint64_t>(fd));
  EXPECT_TRUE(fs::is_regular_file(roots.user / "new/dir/file"));

  struct Case {
    const char* path;
    int flags;
    int error;
  } cases[] = {
      {"/proc/meminfo", kGuestCreate, EACCES},
      {"/storage/qxv/../../escape", kGuestWriteOnly | kGuestCreate, EACCES},
      {"/tmp/qxv_guest_write", kGuestWriteOnly | kGuestCreate | kGuestTruncate, EACCES},
      {"/etc/passwd", 0, ENOENT},
      {"/proc/self/status", 0, ENOENT},
      {"/storage/qxv/missing", 0, ENOENT},
  };
  for (const Case& c : cases) {
    SetGuestErrno(0);
    EXPECT_EQ(CallInt("g_open", c.path, static_cast<uint64_t>(c.flags)), -1) << c.path;
    EXPECT_EQ(GuestErrno(), c.error) << c.path;
  }
  // The refused create in /tmp must leave nothing behind on the host.
  EXPECT_FALSE(fs::exists("/tmp/qxv_guest_write"));
  // A null path is rejected with EFAULT before any path rules apply.
  EXPECT_EQ(CallInt("g_open", 0, 0), -1);
  EXPECT_EQ(GuestErrno(), EFAULT);
}

// Descriptors -1, 512, 600 and 4000 are all refused with EBADF. Only the low 32 bits of the result
// are compared, so an int -1 and a long -1 both pass.
TEST_F(UnistdTest, DescriptorsStayBelowTheSocketRange) {
  struct Case {
    const char* call;
    uint64_t fd;
  } cases[] = {{"g_close", static_cast<uint64_t>(-1)}, {"g_close", 512}, {"g_read", 600}, {"g_write", 4000}};
  char buffer[4];
  for (const Case& c : cases) {
    SetGuestErrno(0);
    EXPECT_EQ(CallLong(c.call, c.fd, buffer, sizeof buffer) & 0xFFFFFFFF, 0xFFFFFFFFu) << c.call << c.fd;
    EXPECT_EQ(GuestErrno(), EBADF) << c.call << c.fd;
  }

  // Fill every lower descriptor so the host's next one would be 512.
  std::vector<int> held;
  // dup(0) fills the lowest free descriptors until 511 would be next, or until dup fails.
  for (int fd = dup(0); fd >= 0 && fd < 511; fd = dup(0)) held.push_back(fd);
  // The loop stops before 511, so that slot is filled separately. After this, the host's next free
  // descriptor would be 512.
  if (!held.empty() && dup2(0, 511) == 511) held.push_back(511);
  roots.Put(roots.user / "x", "x");
  // The open must fail with EMFILE rather than hand out 512. A pipe must fail the same way.
  EXPECT_EQ(CallInt("g_open", "/storage/qxv/x", 0), -1);
  EXPECT_EQ(GuestErrno(), EMFILE);
  int fds[2] = {0, 0};
  EXPECT_EQ(CallLong("pipe_round_trip", fds), -1);
  for (int fd : held) close(fd);
  // F_GETFD failing on 512 shows that neither failed call left that descriptor open.
  EXPECT_EQ(fcntl(512, F_GETFD), -1);
}

// Some calls return fixed answers. F_GETFL on descriptor 1 gives 0, and the ioctl gives 0. dup2
// fails with ENOSYS, tcgetattr with ENOTTY, and readlink with EINVAL.
TEST_F(UnistdTest, PipeFcntlIoctlAndFixedAnswers) {
  int fds[2] = {-1, -1};
  EXPECT_EQ(CallLong("pipe_round_trip", fds), 0);
  EXPECT_GE(fds[0], 0);
  EXPECT_EQ(CallInt("g_fcntl", 1, F_GETFL, 0), 0);
  int value = 1;
  EXPECT_EQ(CallInt("g_ioctl", 1, 0x5421, &value), 0);

  SetGuestErrno(0);
  EXPECT_EQ(CallInt("g_dup2", 1, 7), -1);
  EXPECT_EQ(GuestErrno(), ENOSYS);
  EXPECT_EQ(CallInt("g_tcgetattr", 0), -1);
  EXPECT_EQ(GuestErrno(), ENOTTY);
  EXPECT_EQ(CallLong("g_readlink", "/storage/qxv/x"), -1);
  EXPECT_EQ(GuestErrno(), EINVAL);
}

// Access checks only whether a path exists. W_OK on a file that only the data folder holds still
// returns 0. Missing, unmapped and empty paths return ENOENT.
TEST_F(UnistdTest, AccessAnswersExistenceOnly) {
  roots.Put(roots.data / "ro.txt", "x");
  EXPECT_EQ(CallInt("g_access", "/storage/qxv/ro.txt", W_OK), 0);
  EXPECT_EQ(CallInt("g_access", "/storage/qxv", R_OK), 0);
  EXPECT_EQ(CallInt("g_access", "/proc/cpuinfo", R_OK), 0);
  for (const char* path : {"/storage/qxv/none", "/etc/passwd", ""}) {
    SetGuestErrno(0);
    EXPECT_EQ(CallInt("g_access", path, F_OK), -1) << path;
    EXPECT_EQ(GuestErrno(), ENOENT) << path;
  }
  EXPECT_EQ(CallInt("g_access", 0, F_OK), -1);
}

TEST_F(UnistdTest, RemoveRenameTruncate) {
  roots.Put(roots.user / "a.txt", "hello");
  // Renaming into a missing "sub" folder creates it. Truncating to 2 then leaves "he".
  EXPECT_EQ(CallInt("g_rename", "/storage/qxv/a.txt", "/storage/qxv/sub/b.txt"), 0);
  EXPECT_EQ(ReadText(roots.user / "sub/b.txt"), "hello");
  EXPECT_EQ(CallInt("g_truncate", "/storage/qxv/sub/b.txt", 2), 0);
  EXPECT_EQ(ReadText(roots.user / "sub/b.txt"), "he");
  // rmdir fails while the folder still holds b.txt, and succeeds once it is unlinked.
  EXPECT_EQ(CallInt("g_rmdir", "/storage/qxv/sub"), -1);
  EXPECT_EQ(CallInt("g_unlink", "/storage/qxv/sub/b.txt"), 0);
  EXPECT_EQ(CallInt("g_rmdir", "/storage/qxv/sub"), 0);
  EXPECT_FALSE(fs::exists(roots.user / "sub"));

  // A file only the game data holds is not there to change.
  roots.Put(roots.data / "ro.txt", "keep");
  SetGuestErrno(0);
  EXPECT_EQ(CallInt("g_remove", "/storage/qxv/ro.txt"), -1);
  EXPECT_EQ(GuestErrno(), ENOENT);
  EXPECT_EQ(CallInt("g_truncate", "/storage/qxv/ro.txt", 0), -1);
  EXPECT_EQ(CallInt("g_rename", "/storage/qxv/ro.txt", "/storage/qxv/moved.txt"), -1);
  EXPECT_EQ(GuestErrno(), ENOENT);
  EXPECT_EQ(ReadText(roots.data / "ro.txt"), "keep");

  // Unlinking /proc or /system paths, or renaming onto them, is refused with EACCES.
  for (const char* refused : {"/proc/cpuinfo", "/system/x"}) {
    SetGuestErrno(0);
    EXPECT_EQ(CallInt("g_unlink", refused), -1);
    EXPECT_EQ(GuestErrno(), EACCES);
    SetGuestErrno(0);
    EXPECT_EQ(CallInt("g_rename", "/storage/qxv/x", refused), -1);
    EXPECT_EQ(GuestErrno(), EACCES);
  }
}

TEST_F(UnistdTest, MkdirRules) {
  // The storage root and its parent count as existing folders, with or without a trailing slash.
  for (const char* path : {"/storage", "/storage/", "/storage/qxv", "/storage/qxv/"}) {
    EXPECT_EQ(CallInt("g_mkdir", path), 0) << path;
  }
  // Missing parents are created. Repeating the call still returns 0, but a path that is an
  // existing file fails.
  EXPECT_EQ(CallInt("g_mkdir", "/storage/qxv/a/b/c"), 0);
  EXPECT_TRUE(fs::is_directory(roots.user / "a/b/c"));
  EXPECT_EQ(CallInt("g_mkdir", "/storage/qxv/a/b/c"), 0);
  roots.Put(roots.user / "file", "");
  EXPECT_EQ(CallInt("g_mkdir", "/storage/qxv/file"), -1);
  SetGuestErrno(0);
  EXPECT_EQ(CallInt("g_mkdir", "/sys/x"), -1);
  EXPECT_EQ(GuestErrno(), EACCES);
  EXPECT_EQ(CallInt("g_mkdir", 0), -1);
}

// A 5-byte buffer receives "/sto" and a NUL rather than an error, and the call returns the buffer.
TEST_F(UnistdTest, GetcwdRealpathBasename) {
  char small[5];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(Call("g_getcwd", small, sizeof small), GuestWord(small));
  EXPECT_EQ(std::string(small, 5), std::string("/sto\0", 5));

  char wide[32];
  std::memset(wide, 'z', sizeof wide);
  Call("g_getcwd", wide, sizeof wide);
  // The string "/storage/qxv" has 12 characters, and the other 20 bytes of the 32-byte buffer are
  // expected to be zeroed.
  EXPECT_EQ(std::string(wide, 32), std::string("/storage/qxv") + std::string(20, '\0'));

  // A null buffer with size 0 returns a newly allocated string that the caller frees with free.
  auto* fresh = reinterpret_cast<char*>(Call("g_getcwd", 0, 0));
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh, "/storage/qxv");
  std::free(fresh);

  char guard[2] = {'g', 'g'};
  SetGuestErrno(0);
  // A non-null buffer with size 0 returns null with ERANGE. The guard byte before the buffer shows
  // nothing was written in front of it.
  EXPECT_EQ(Call("g_getcwd", guard + 1, 0), 0u);
  EXPECT_EQ(GuestErrno(), ERANGE);
  EXPECT_EQ(guard[0], 'g');

  char path[4096];
  // realpath copies the path as given, without folding "..". With a null output it returns an
  // allocated copy.
  EXPECT_EQ(Call("g_realpath", "/storage/qxv/../a", path), GuestWord(path));
  EXPECT_STREQ(path, "/storage/qxv/../a");
  auto* copy = reinterpret_cast<char*>(Call("g_realpath", "rel", 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "rel");
  std::free(copy);
  std::string tooLong(4096, 'a');
  path[0] = 'k';
  // A 4096-character input fails with ENAMETOOLONG and leaves the output untouched ('k' survives).
  EXPECT_EQ(Call("g_realpath", tooLong.c_str(), path), 0u);
  EXPECT_EQ(GuestErrno(), ENAMETOOLONG);
  EXPECT_EQ(path[0], 'k');

  struct Case {
    const char* path;
    const char* base;
  } cases[] = {{"a/b/", ""}, {"a/b", "b"}, {"/x", "x"}, {"plain", "plain"}, {"", "."}};
  for (const Case& c : cases) {
    EXPECT_STREQ(reinterpret_cast<const char*>(Call("g_basename", c.path)), c.base) << c.path;
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(Call("g_basename", 0)), ".");
  const char* inside = "dir/name";
  // The result points into the input: "dir/name" plus 4 is "name".
  EXPECT_EQ(Call("g_basename", inside), GuestWord(inside + 4));
}

}  // namespace
