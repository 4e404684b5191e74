/*
 * Checks how host stat results become the guest's fixed-size stat record, first by calling
 * HostStatToGuest directly and then through the guest entry points g_stat, g_fstat, g_statfs and
 * g_statvfs. The tests hand the code a GuestRecord whose bytes past the record size start as a
 * sentinel, so reads at known offsets show both the converted fields and that nothing was written
 * beyond the record. The fixture's guest path /storage/qxv maps onto the rig's game-data root.
 */
#include <sys/stat.h>

#include <cstring>

#include "bionic/android_abi.h"
#include "bionic/file_calls.h"
#include "tests/bionic/file_rig.h"

namespace {

namespace fs = std::filesystem;

// Buffer for one guest stat record plus eight spare bytes; filling everything with 0xEE lets a
// test tell written bytes from untouched ones, and the spare tail catches writes past
// kGuestStatSize.
struct GuestRecord {
  alignas(8) uint8_t bytes[kGuestStatSize + 8];

  GuestRecord() { std::memset(bytes, 0xEE, sizeof bytes); }
  // Reads go through memcpy so offsets need no alignment; values come out in host byte order.
  uint64_t U64(size_t offset) const {
    uint64_t v;
    std::memcpy(&v, bytes + offset, 8);
    return v;
  }
  uint32_t U32(size_t offset) const {
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
  }
};

TEST(HostStatToGuestTest, FieldLayout) {
  struct stat host = {};
  host.st_dev = 0x1122334455;
  host.st_ino = 0;
  host.st_mode = S_IFREG | 0777;
  host.st_nlink = 0;
  host.st_uid = 1000;
  host.st_gid = 1000;
  host.st_rdev = 77;
  host.st_size = 1000;
  host.st_blksize = 512;
  host.st_blocks = 99;
  host.st_atim = {1700000001, 5};
  host.st_mtim = {1700000002, 6};
  host.st_ctim = {1700000003, 7};
  GuestRecord g;
  // The record is converted, not copied: an inode or link count of zero comes out as 1; uid, gid,
  // rdev and nanoseconds come out as 0; the block size becomes 4096; and the block count follows
  // the size, so 1000 bytes round up to two 512-byte blocks instead of the host's 99.
  HostStatToGuest(host, g.bytes);

  // The expected mode at offset 16 differs from the host's S_IFREG | 0777, so permission bits are
  // not passed through unchanged.
  struct Field {
    size_t offset;
    size_t width;
    uint64_t value;
  } fields[] = {
      {0, 8, 0x1122334455}, {8, 8, 1},     {16, 4, 0x81A4},      {20, 4, 1},   {24, 4, 0},
      {28, 4, 0},           {32, 8, 0},    {40, 8, 0},           {48, 8, 1000}, {56, 4, 4096},
      {60, 4, 0},           {64, 8, 2},    {72, 8, 1700000001},  {80, 8, 0},  {88, 8, 1700000002},
      {96, 8, 0},           {104, 8, 1700000003}, {112, 8, 0},   {120, 8, 0},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.width == 8 ? g.U64(f.offset) : g.U32(f.offset), f.value) << "offset " << f.offset;
  }
  EXPECT_EQ(g.U64(kGuestStatSize), 0xEEEEEEEEEEEEEEEEu) << "wrote past the record";

  // The second pass shows that a non-zero inode and link count are kept, that a directory gets its
  // own mode, and that a size of 0 gives 0 blocks.
  host.st_mode = S_IFDIR | 0700;
  host.st_ino = 42;
  host.st_nlink = 3;
  host.st_size = 0;
  HostStatToGuest(host, g.bytes);
  EXPECT_EQ(g.U32(16), 0x41EDu);
  EXPECT_EQ(g.U64(8), 42u);
  EXPECT_EQ(g.U32(20), 3u);
  EXPECT_EQ(g.U64(64), 0u);
}

using StatTest = FileRigTest;

TEST_F(StatTest, StatOfFileAndFolderThroughTheMapping) {
  // Writing into roots.data makes the file visible at /storage/qxv/k.bin; the host stat taken
  // directly supplies the expected device, inode and modification time.
  roots.Put(roots.data / "k.bin", std::string(1000, 'k'));
  struct stat host;
  ASSERT_EQ(::stat((roots.data / "k.bin").c_str(), &host), 0);
  GuestRecord g;
  EXPECT_EQ(CallInt("g_stat", "/storage/qxv/k.bin", g.bytes), 0);
  EXPECT_EQ(g.U64(0), host.st_dev);
  EXPECT_EQ(g.U64(8), host.st_ino);
  EXPECT_EQ(g.U32(16), 0x81A4u);
  EXPECT_EQ(g.U64(48), 1000u);
  EXPECT_EQ(g.U32(56), 4096u);
  EXPECT_EQ(g.U64(64), 2u);
  EXPECT_EQ(g.U64(88), static_cast<uint64_t>(host.st_mtime));

  GuestRecord dir;
  EXPECT_EQ(CallInt("g_stat", "/storage/qxv", dir.bytes), 0);
  EXPECT_EQ(dir.U32(16), 0x41EDu);
  EXPECT_EQ(dir.U32(56), 4096u);

  int fd = CallInt("g_open", "/storage/qxv/k.bin", 0);
  ASSERT_GE(fd, 0);
  GuestRecord viaFd;
  // A descriptor from g_open must give a byte-for-byte identical record, so the path and
  // descriptor routes produce the same layout and values.
  EXPECT_EQ(CallInt("g_fstat", static_cast<uint64_t>(fd), viaFd.bytes), 0);
  EXPECT_EQ(std::memcmp(viaFd.bytes, g.bytes, kGuestStatSize), 0);
  CallInt("g_close", static_cast<uint64_t>(fd));
}

TEST_F(StatTest, StatErrors) {
  GuestRecord g;
  struct Case {
    uint64_t path;
    uint64_t record;
    int error;
  } cases[] = {
      {0, GuestWord(g.bytes), EFAULT},
      {GuestWord("/storage/qxv/x"), 0, EFAULT},
      {GuestWord("/storage/qxv/none"), GuestWord(g.bytes), ENOENT},
      {GuestWord("/etc/passwd"), GuestWord(g.bytes), ENOENT},
      {GuestWord("/dev/null"), GuestWord(g.bytes), ENOENT},
  };
  // Errno is cleared before each call so the check proves that this call set it. A null path or a
  // null record gives EFAULT, and host paths outside the mapping, such as /etc/passwd and
  // /dev/null, are reported as not existing.
  for (const Case& c : cases) {
    SetGuestErrno(0);
    EXPECT_EQ(CallInt("g_stat", c.path, c.record), -1);
    EXPECT_EQ(GuestErrno(), c.error);
  }
  SetGuestErrno(0);
  // g_fstat refuses descriptors from kFirstGuestSocket with EBADF, while an ordinary descriptor
  // with a null record gives EFAULT.
  EXPECT_EQ(CallInt("g_fstat", kFirstGuestSocket, g.bytes), -1);
  EXPECT_EQ(GuestErrno(), EBADF);
  SetGuestErrno(0);
  EXPECT_EQ(CallInt("g_fstat", 1, 0), -1);
  EXPECT_EQ(GuestErrno(), EFAULT);
}

TEST_F(StatTest, FixedFileSystemRecords) {
  GuestRecord fsRecord;
  // The file-system record holds constants whatever the path is; the sentinel after the last
  // expected word shows where the record ends.
  EXPECT_EQ(CallInt("g_statfs", "/anything", fsRecord.bytes), 0);
  const uint64_t statfs[] = {0xEF53, 4096, 10000000, 5000000, 5000000, 1000000, 500000, 0, 255, 4096, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(statfs); ++i) EXPECT_EQ(fsRecord.U64(8 * i), statfs[i]) << i;
  EXPECT_EQ(fsRecord.U64(120), 0xEEEEEEEEEEEEEEEEu);

  GuestRecord vfsRecord;
  // g_statvfs succeeds even with a null path and uses its own word order and length.
  EXPECT_EQ(CallInt("g_statvfs", 0, vfsRecord.bytes), 0);
  const uint64_t statvfs[] = {4096, 4096, 10000000, 5000000, 5000000, 1000000, 500000, 500000, 0, 0, 255, 0, 0, 0};
  for (size_t i = 0; i < std::size(statvfs); ++i) EXPECT_EQ(vfsRecord.U64(8 * i), statvfs[i]) << i;
  EXPECT_EQ(vfsRecord.U64(112), 0xEEEEEEEEEEEEEEEEu);

  // With a null record, g_statfs is still expected to return 0.
  EXPECT_EQ(CallInt("g_statfs", "/x", 0), 0);
}

}  // namespace
