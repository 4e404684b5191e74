/*
 * Drives the guest's mmap, munmap and mremap through the file rig. The blocks they make are
 * checked with platform::PageBlockSize, which gives a tracked block's size and 0 once the block is
 * gone. The tests cover anonymous and file-backed private mappings, partial unmaps, fixed
 * placements inside an existing block, and mremap. They also rewrite code in a mapping and run it
 * on new threads. Guest paths under /storage/qxv/ resolve into the rig's roots, and the flag
 * constants carry the guest's bit values.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/page_blocks.h"
#include "tests/bionic/file_rig.h"

namespace {

// The unit in which every length and address below is measured.
constexpr uint64_t kPage = 4096;
// The guest's MAP_FIXED, MAP_ANONYMOUS and MAP_PRIVATE bits follow.
constexpr uint64_t kFixed = 0x10;
constexpr uint64_t kAnonymous = 0x20;
constexpr uint64_t kPrivate = 0x02;
// The all-ones word that mmap and mremap return on failure.
constexpr uint64_t kFailed = ~uint64_t{0};
constexpr uint64_t kNoFd = static_cast<uint64_t>(-1);

using MmanTest = FileRigTest;

bool AllBytes(uint64_t address, uint64_t length, uint8_t value) {
  const auto* p = reinterpret_cast<const uint8_t*>(address);
  for (uint64_t i = 0; i < length; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

TEST_F(MmanTest, AnonymousMappings) {
  // A zero length still gets a whole page, tracked as a one-page block.
  uint64_t zero = Call("g_mmap", 0, 0, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(zero, kFailed);
  EXPECT_EQ(zero % kPage, 0u);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(zero)), kPage);
  EXPECT_EQ(CallLong("touch_pages", zero, 1), 1);

  // Without kFixed, the address is only a hint; the result is checked for zero-filled pages, not
  // for its address.
  uint64_t block = Call("g_mmap", 0x1234000, 3 * kPage, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(block, kFailed);
  EXPECT_TRUE(AllBytes(block, 3 * kPage, 0));
  EXPECT_EQ(CallLong("touch_pages", block, 3), 6);
  EXPECT_EQ(CallInt("g_munmap", block, 3 * kPage), 0);
  // munmap with length 0 releases the whole block at that address, as the block size of 0
  // afterwards shows.
  EXPECT_EQ(CallInt("g_munmap", zero, 0), 0);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(block)), 0u);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(zero)), 0u);
}

TEST_F(MmanTest, FileMappingAtAnOffsetLeavesThePositionAlone) {
  std::string content(kPage + 100, 0);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  roots.Put(roots.data / "pack.bin", content);
  // The guest path finds pack.bin in the rig's data root; flags 0 opens it for reading.
  int fd = CallInt("g_open", "/storage/qxv/pack.bin", 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CallLong("g_lseek64", static_cast<uint64_t>(fd), 7, SEEK_SET), 7);

  // Maps two pages from a file offset of one page; the file holds only 100 bytes past that offset,
  // so the rest of both pages must be zero.
  uint64_t block = Call("g_mmap", 0, 2 * kPage, kPrivate, static_cast<uint64_t>(fd), kPage);
  ASSERT_NE(block, kFailed);
  EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(block), content.data() + kPage, 100), 0);
  EXPECT_TRUE(AllBytes(block + 100, 2 * kPage - 100, 0));
  // The mapping reads at its own offset and leaves the descriptor's position at 7.
  EXPECT_EQ(CallLong("g_lseek64", static_cast<uint64_t>(fd), 0, SEEK_CUR), 7);

  // Writes stay in the private copy.
  reinterpret_cast<char*>(block)[0] = '!';
  EXPECT_EQ(ReadText(roots.data / "pack.bin"), content);

  // An anonymous mapping ignores the descriptor; a socket-range one reads nothing.
  uint64_t anonymous = Call("g_mmap", 0, kPage, kAnonymous | kPrivate, static_cast<uint64_t>(fd), 0);
  EXPECT_TRUE(AllBytes(anonymous, kPage, 0));
  // Descriptor 600 is in the socket range named above, so the mapping is made but reads nothing
  // and stays zeroed.
  uint64_t socketRange = Call("g_mmap", 0, kPage, kPrivate, 600, 0);
  EXPECT_TRUE(AllBytes(socketRange, kPage, 0));
  // Length 0 frees each whole block.
  for (uint64_t b : {block, anonymous, socketRange}) CallInt("g_munmap", b, 0);
  CallInt("g_close", static_cast<uint64_t>(fd));
}

// A new thread runs the code as it stands now, even on a recompiler instance
// kept from an ended thread that ran the earlier code.
TEST_F(MmanTest, CodeMadeExecutableAgainIsWhatNewThreadsRun) {
  uint64_t block = Call("g_mmap", 0, kPage, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(block, kFailed);
  for (uint64_t value : {1, 2, 3}) {
    // Each pass writes code that returns value into the block, then runs it on a brand-new thread,
    // which must see the latest code and return 1, then 2, then 3.
    EXPECT_EQ(CallInt("write_code", block, value), 0);
    uint64_t result = 0;
    std::thread([&] { result = rig.cpu.CallGuest(block); }).join();
    EXPECT_EQ(result, value);
  }
  CallInt("g_munmap", block, 0);
}

TEST_F(MmanTest, MunmapReleasesOnlyWhatItNames) {
  uint64_t block = Call("g_mmap", 0, 2 * kPage, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(block, kFailed);
  std::memset(reinterpret_cast<void*>(block), 0x11, 2 * kPage);

  // The second page alone: the first stays.
  EXPECT_EQ(CallInt("g_munmap", block + kPage, kPage), 0);
  // The block shrinks to its remaining first page, whose bytes are untouched.
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(block)), kPage);
  EXPECT_TRUE(AllBytes(block, kPage, 0x11));
  EXPECT_EQ(CallInt("g_munmap", block, kPage), 0);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(block)), 0u);

  // An allocator's trim: head and tail go, the aligned middle stays usable.
  uint64_t wide = Call("g_mmap", 0, 4 * kPage, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(wide, kFailed);
  // Freeing the first and last of four pages leaves the middle two as one two-page block starting
  // at wide + kPage.
  EXPECT_EQ(CallInt("g_munmap", wide, kPage), 0);
  EXPECT_EQ(CallInt("g_munmap", wide + 3 * kPage, kPage), 0);
  EXPECT_EQ(CallLong("touch_pages", wide + kPage, 2), 3);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(wide + kPage)), 2 * kPage);

  // Addresses that are no mapping of ours are left alone.
  char local[16] = {1};
  // A stack array, null, and an address 8 bytes into a block each answer 0 and free nothing.
  EXPECT_EQ(CallInt("g_munmap", local, sizeof local), 0);
  EXPECT_EQ(CallInt("g_munmap", 0, kPage), 0);
  EXPECT_EQ(CallInt("g_munmap", wide + kPage + 8, kPage), 0);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(wide + kPage)), 2 * kPage);
  // Length 0 at the block's exact start frees it.
  EXPECT_EQ(CallInt("g_munmap", wide + kPage, 0), 0);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(wide + kPage)), 0u);
}

TEST_F(MmanTest, FixedMappingInsideAnEarlierOne) {
  uint64_t block = Call("g_mmap", 0, 4 * kPage, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(block, kFailed);
  std::memset(reinterpret_cast<void*>(block), 0xAA, 4 * kPage);

  // A fixed anonymous page inside the block replaces just that page with zeros, while its
  // neighbours keep 0xAA.
  EXPECT_EQ(Call("g_mmap", block + kPage, kPage, kFixed | kAnonymous | kPrivate, kNoFd, 0), block + kPage);
  EXPECT_TRUE(AllBytes(block, kPage, 0xAA));
  EXPECT_TRUE(AllBytes(block + kPage, kPage, 0));
  EXPECT_TRUE(AllBytes(block + 2 * kPage, 2 * kPage, 0xAA));

  roots.Put(roots.user / "page.bin", std::string(10, 'F'));
  int fd = CallInt("g_open", "/storage/qxv/page.bin", 0);
  ASSERT_GE(fd, 0);
  // The file is put in the user root this time, yet the same guest directory finds it; a fixed
  // mapping of its 10 bytes fills the start of the page with them and zeros the rest.
  EXPECT_EQ(Call("g_mmap", block + 2 * kPage, kPage, kFixed | kPrivate, static_cast<uint64_t>(fd), 0),
            block + 2 * kPage);
  EXPECT_TRUE(AllBytes(block + 2 * kPage, 10, 'F'));
  EXPECT_TRUE(AllBytes(block + 2 * kPage + 10, kPage - 10, 0));
  EXPECT_TRUE(AllBytes(block + 3 * kPage, kPage, 0xAA));
  CallInt("g_close", static_cast<uint64_t>(fd));
  // Placements inside the block leave it tracked as one block of four pages.
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(block)), 4 * kPage);

  SetGuestErrno(0);
  // A fixed address that is not page aligned fails with EINVAL.
  EXPECT_EQ(Call("g_mmap", block + 10, kPage, kFixed | kAnonymous | kPrivate, kNoFd, 0), kFailed);
  EXPECT_EQ(GuestErrno(), EINVAL);
  // Reaching past the block's end is no placement inside it: a fresh block.
  uint64_t elsewhere = Call("g_mmap", block + 3 * kPage, 2 * kPage, kFixed | kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(elsewhere, kFailed);
  // The answer is some other address, and page 3 of the old block keeps its bytes.
  EXPECT_NE(elsewhere, block + 3 * kPage);
  EXPECT_TRUE(AllBytes(block + 3 * kPage, kPage, 0xAA));
  CallInt("g_munmap", elsewhere, 0);
  CallInt("g_munmap", block, 0);
}

TEST_F(MmanTest, MremapAlwaysMoves) {
  uint64_t old = Call("g_mmap", 0, kPage, kAnonymous | kPrivate, kNoFd, 0);
  ASSERT_NE(old, kFailed);
  std::memset(reinterpret_cast<void*>(old), 0x42, kPage);
  // The arguments are the old address, the old size and the new size; growing gives a new address,
  // copies the old page, zero-fills the rest and frees the old block.
  uint64_t grown = Call("g_mremap", old, kPage, 2 * kPage);
  ASSERT_NE(grown, kFailed);
  EXPECT_NE(grown, old);
  EXPECT_TRUE(AllBytes(grown, kPage, 0x42));
  EXPECT_TRUE(AllBytes(grown + kPage, kPage, 0));
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(old)), 0u);

  // Shrinking copies the new size; a caller overstating the old size copies only the block.
  uint64_t shrunk = Call("g_mremap", grown, 2 * kPage, 100);
  ASSERT_NE(shrunk, kFailed);
  // Only 100 bytes are copied, and the rest of the new page is zero.
  EXPECT_TRUE(AllBytes(shrunk, 100, 0x42));
  EXPECT_TRUE(AllBytes(shrunk + 100, kPage - 100, 0));
  // The old block is one page although 64 are claimed, and its first 100 bytes still arrive.
  uint64_t overstated = Call("g_mremap", shrunk, 64 * kPage, 64 * kPage);
  ASSERT_NE(overstated, kFailed);
  EXPECT_TRUE(AllBytes(overstated, 100, 0x42));

  // A null address with zero sizes yields a fresh one-page block.
  uint64_t fresh = Call("g_mremap", 0, 0, 0);
  ASSERT_NE(fresh, kFailed);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(fresh)), kPage);
  CallInt("g_munmap", overstated, 0);
  CallInt("g_munmap", fresh, 0);
}

}  // namespace
