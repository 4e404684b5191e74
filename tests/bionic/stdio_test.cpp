/*
 * Exercises the guest stdio layer: mode-string filtering, the guest's standard stream objects, and
 * fopen-style calls through the path mapping. Under /storage/qxv, read opens use the game-data
 * root directly, while write or append opens first copy the file into the user root. Guest helpers
 * such as read_stream and write_stream run whole open–use–close sequences and return a count, and
 * the tests compare that count and the resulting files on both roots. Errors come back through the
 * guest errno.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "bionic/android_abi.h"
#include "bionic/guest_file.h"
#include "tests/bionic/file_rig.h"

namespace {

namespace fs = std::filesystem;

// Every host mode ends up in binary form: t, e, x and c are dropped, b is added when absent, and a
// null, empty or modifier-only string such as "ce" falls back to "rb".
TEST(FilterStreamModeTest, Table) {
  struct Case {
    const char* guest;
    const char* host;
  } cases[] = {
      {"r", "rb"},     {"rt", "rb"},   {"", "rb"},     {nullptr, "rb"}, {"we", "wb"}, {"w+x", "w+b"},
      {"rb+", "rb+"},  {"a", "ab"},    {"a+", "a+b"},  {"ce", "rb"},    {"r+b", "r+b"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterStreamMode(c.guest), c.host) << (c.guest ? c.guest : "(null)");
}

using StdioTest = FileRigTest;

TEST_F(StdioTest, StandardStreamDataObjects) {
  // The three guest FILE objects sit in one array 152 bytes apart, starting at GuestStdStream(0);
  // GuestFileToHost maps each one back to its host stream and passes null through.
  uint64_t sF = Call("g_sF");
  EXPECT_EQ(sF, GuestWord(GuestStdStream(0)));
  EXPECT_EQ(Call("g_stdout"), sF + 152);
  EXPECT_EQ(Call("g_stderr"), sF + 304);
  EXPECT_EQ(GuestFileToHost(reinterpret_cast<void*>(sF)), stdin);
  EXPECT_EQ(GuestFileToHost(reinterpret_cast<void*>(sF + 152)), stdout);
  EXPECT_EQ(GuestFileToHost(reinterpret_cast<void*>(sF + 304)), stderr);
  EXPECT_EQ(GuestFileToHost(nullptr), nullptr);
  EXPECT_EQ(CallInt("g_fileno", sF + 304), 2);
}

// A read-mode open uses the data-root file directly, so no copy appears in the user root.
TEST_F(StdioTest, ReadModeOpensTheGameDataFileItself) {
  roots.Put(roots.data / "levels.txt", "level data");
  char buffer[32] = {};
  EXPECT_EQ(CallLong("read_stream", "/storage/qxv/levels.txt", "r", buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "level data");
  EXPECT_FALSE(fs::exists(roots.user / "levels.txt"));
}

TEST_F(StdioTest, ChangingModesCopyTheGameDataFileFirst) {
  struct Case {
    const char* mode;
    const char* expected;
  } cases[] = {{"a", "0123456789+"}, {"a+", "0123456789+"}, {"w", "+"}, {"w+", "+"}};
  for (const Case& c : cases) {
    // The file name encodes the mode, e.g. "a+" gives f_plus_a.txt and "w" gives f_w.txt, so each
    // case starts from its own file.
    std::string name = std::string("f_") + (c.mode[1] ? "plus_" : "") + c.mode[0] + ".txt";
    roots.Put(roots.data / name, "0123456789");
    std::string guest = "/storage/qxv/" + name;
    // Append keeps the copied content and adds "+", while write truncates it to just "+"; in every
    // case the game-data original stays as it was.
    EXPECT_EQ(CallLong("write_stream", guest.c_str(), c.mode, "+", 1), 1) << c.mode;
    EXPECT_EQ(ReadText(roots.user / name), c.expected) << c.mode;
    EXPECT_EQ(ReadText(roots.data / name), "0123456789") << c.mode;
  }

  roots.Put(roots.data / "save.dat", "0123456789");
  // patch_stream writes "ab" at offset 4 and returns 6; the data original is untouched, yet the
  // next read through the same guest path sees the patched user copy.
  EXPECT_EQ(CallLong("patch_stream", "/storage/qxv/save.dat", 4, "ab", 2), 6);
  EXPECT_EQ(ReadText(roots.data / "save.dat"), "0123456789");
  char buffer[16] = {};
  EXPECT_EQ(CallLong("read_stream", "/storage/qxv/save.dat", "r", buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "0123ab6789");
}

TEST_F(StdioTest, RefusedAndMissingPaths) {
  // Write access to /proc is refused with EACCES, host paths outside the mapping read as missing,
  // and a null path or null mode yields null without touching errno.
  EXPECT_EQ(Call("g_fopen", "/proc/cpuinfo", "w"), 0u);
  EXPECT_EQ(GuestErrno(), EACCES);
  EXPECT_EQ(Call("g_fopen", "/etc/hostname", "r"), 0u);
  EXPECT_EQ(GuestErrno(), ENOENT);
  EXPECT_EQ(Call("g_fopen", "/storage/qxv/none.txt", "r"), 0u);
  EXPECT_EQ(GuestErrno(), ENOENT);
  SetGuestErrno(0);
  EXPECT_EQ(Call("g_fopen", 0, "r"), 0u);
  EXPECT_EQ(Call("g_fopen", "/storage/qxv/x", 0), 0u);
  EXPECT_EQ(GuestErrno(), 0);

  char buffer[256] = {};
  // Reading /proc/cpuinfo returns the file that the virtual file system keeps in its proc folder.
  int64_t n = CallLong("read_stream", "/proc/cpuinfo", "r", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, n), ReadText(vfs.ProcFolder() / "cpuinfo"));
}

TEST_F(StdioTest, LinesPushBackAndEndOfFile) {
  // The file exists only in the user root, and the guest path still finds it; each line keeps its
  // newline.
  roots.Put(roots.user / "lines.txt", "first\nsecond\n");
  char first[64] = {}, second[64] = {};
  EXPECT_EQ(CallLong("read_lines", "/storage/qxv/lines.txt", first, second), 0x3F);
  EXPECT_STREQ(first, "first\n");
  EXPECT_STREQ(second, "second\n");
}

TEST_F(StdioTest, PositionsPastFourGibibytes) {
  uint64_t f = Call("g_fopen", "/storage/qxv/big.bin", "w+");
  ASSERT_NE(f, 0u);
  // 5 GiB plus 3 is 5368709123, which does not fit in 32 bits, so the round trip shows that stream
  // offsets keep their full width.
  const int64_t far = (int64_t{5} << 30) + 3;
  EXPECT_EQ(CallLong("seek_and_tell", f, static_cast<uint64_t>(far)), far);
  EXPECT_EQ(CallInt("g_fclose", f), 0);
}

TEST_F(StdioTest, NullStreamGetsErrorResultsAndEinval) {
  EXPECT_EQ(CallLong("null_stream_calls"), 0x3FFF);
  EXPECT_EQ(GuestErrno(), EINVAL);
}

TEST_F(StdioTest, ClosingStderrKeepsTheHostStreamOpen) {
  ::testing::internal::CaptureStderr();
  // The guest close reports success, but the host stderr stays usable for the later write, which
  // the capture then sees.
  int closed = CallInt("close_stderr_then_write", "still here\n");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(out, "still here\n");
}

TEST_F(StdioTest, FdopenAndFflushOfNull) {
  fs::path path = roots.user / "fd.txt";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  uint64_t f = Call("g_fdopen", static_cast<uint64_t>(fd), "we");
  ASSERT_NE(f, 0u);
  // The stream is written through the host FILE, and nothing reaches the file until g_fflush(NULL)
  // flushes every open stream.
  std::fputs("buffered", reinterpret_cast<FILE*>(f));
  EXPECT_EQ(ReadText(path), "");
  EXPECT_EQ(CallInt("g_fflush", 0), 0);
  EXPECT_EQ(ReadText(path), "buffered");
  EXPECT_EQ(CallInt("g_fclose", f), 0);

  // Socket descriptors and -1 are both refused with EBADF.
  EXPECT_EQ(Call("g_fdopen", kFirstGuestSocket, "r"), 0u);
  EXPECT_EQ(GuestErrno(), EBADF);
  EXPECT_EQ(Call("g_fdopen", static_cast<uint64_t>(-1), "r"), 0u);
  EXPECT_EQ(GuestErrno(), EBADF);
}

}  // namespace
