/*
 * Exercises page blocks. They are allocated, found again from any inner address, freed, split by
 * releasing a middle range, and zeroed by resetting a range. An observer installed before each
 * test records each notice of a release. The expected lists show two notices for each release: one
 * while the memory still holds its bytes, then one after the release or replacement.
 */
#include "platform/page_blocks.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace {

// Page size the tests assume for every size and offset.
constexpr size_t kPage = 4096;

// What the observer heard: the range and its first byte then (-1: unmapped).
struct Heard {
  uint64_t base;
  uint64_t size;
  // -1 when the page could not be read at the time of the notice.
  int firstByte;
  bool operator==(const Heard&) const = default;
};

// A function-local static, because Record is a plain function pointer with no context and needs a
// place to store what it hears.
std::vector<Heard>& Released() {
  static std::vector<Heard> released;
  return released;
}

void Record(uint64_t base, uint64_t size) {
  void* page = reinterpret_cast<void*>(base);
  // msync fails on an unmapped address, so it shows whether the page can be read without touching
  // memory that would fault.
  bool mapped = msync(page, kPage, MS_ASYNC) == 0;
  Released().push_back({base, size, mapped ? *static_cast<const uint8_t*>(page) : -1});
}

class PageBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Released().clear();
    platform::SetPageBlockReleaseObserver(&Record);
  }
  // Cleared after each test so that later code never calls into Record.
  void TearDown() override { platform::SetPageBlockReleaseObserver(nullptr); }
};

TEST_F(PageBlocksTest, FindLocatesTheBlockOfAnyInnerAddress) {
  auto* base = static_cast<uint8_t*>(platform::AllocPageBlock(3 * kPage));
  ASSERT_NE(base, nullptr);
  size_t size = 0;
  EXPECT_EQ(platform::FindPageBlock(base + 2 * kPage + 17, &size), base);
  EXPECT_EQ(size, 3 * kPage);
  // One byte past the end belongs to no block.
  EXPECT_EQ(platform::FindPageBlock(base + 3 * kPage, &size), nullptr);
  EXPECT_TRUE(platform::FreePageBlock(base));
  const uint64_t freed = reinterpret_cast<uint64_t>(base);
  EXPECT_EQ(Released(), (std::vector<Heard>{{freed, 3 * kPage, 0}, {freed, 3 * kPage, -1}}))
      << "heard before and after the release";
  EXPECT_EQ(platform::FindPageBlock(base, &size), nullptr);
}

// The system releases whole pages, so the observer hears of whole pages.
TEST_F(PageBlocksTest, FreeingABlockOfNoPageMultipleTellsOfItsWholePages) {
  const struct {
    size_t size;
    uint64_t pages;
  } cases[] = {{100, kPage}, {kPage + 1, 2 * kPage}};
  for (const auto& c : cases) {
    Released().clear();
    void* base = platform::AllocPageBlock(c.size);
    ASSERT_NE(base, nullptr) << c.size;
    ASSERT_TRUE(platform::FreePageBlock(base)) << c.size;
    const uint64_t freed = reinterpret_cast<uint64_t>(base);
    EXPECT_EQ(Released(), (std::vector<Heard>{{freed, c.pages, 0}, {freed, c.pages, -1}})) << c.size;
  }
}

TEST_F(PageBlocksTest, ReleasingTheMiddleLeavesTwoBlocks) {
  auto* base = static_cast<uint8_t*>(platform::AllocPageBlock(4 * kPage));
  ASSERT_NE(base, nullptr);
  std::memset(base, 0x5A, 4 * kPage);
  // The 2 * kPage - 100 bytes round up to two whole pages. This leaves the first and the last page
  // as separate one-page blocks, each freed on its own below.
  ASSERT_TRUE(platform::ReleasePageRange(base + kPage, 2 * kPage - 100));
  const uint64_t released = reinterpret_cast<uint64_t>(base + kPage);
  EXPECT_EQ(Released(), (std::vector<Heard>{{released, 2 * kPage, 0x5A}, {released, 2 * kPage, -1}}))
      << "heard before and after the release";
  EXPECT_EQ(platform::PageBlockSize(base), kPage);
  EXPECT_EQ(platform::PageBlockSize(base + 3 * kPage), kPage);
  EXPECT_EQ(base[0], 0x5A);
  EXPECT_EQ(base[4 * kPage - 1], 0x5A);
  EXPECT_TRUE(platform::FreePageBlock(base + 3 * kPage));
  EXPECT_TRUE(platform::FreePageBlock(base));
}

TEST_F(PageBlocksTest, RangesOutsideOneBlockAreRefused) {
  auto* base = static_cast<uint8_t*>(platform::AllocPageBlock(2 * kPage));
  ASSERT_NE(base, nullptr);
  // These are refused: an unaligned start, a range running past the block's end, a zero size, and
  // a reset past the end. None of them sends a notice or changes the block size.
  EXPECT_FALSE(platform::ReleasePageRange(base + 1, kPage));
  EXPECT_FALSE(platform::ReleasePageRange(base + kPage, 2 * kPage));
  EXPECT_FALSE(platform::ReleasePageRange(base, 0));
  EXPECT_FALSE(platform::ResetPageRange(base + kPage, 2 * kPage));
  EXPECT_TRUE(Released().empty());
  EXPECT_EQ(platform::PageBlockSize(base), 2 * kPage);
  EXPECT_TRUE(platform::FreePageBlock(base));
}

TEST_F(PageBlocksTest, ResetZeroesOnlyTheRange) {
  auto* base = static_cast<uint8_t*>(platform::AllocPageBlock(3 * kPage));
  ASSERT_NE(base, nullptr);
  std::memset(base, 0x33, 3 * kPage);
  ASSERT_TRUE(platform::ResetPageRange(base + kPage, kPage));
  const uint64_t reset = reinterpret_cast<uint64_t>(base + kPage);
  // After a reset the range is mapped again with zeroes rather than left unmapped, so the second
  // notice reads 0, not -1.
  EXPECT_EQ(Released(), (std::vector<Heard>{{reset, kPage, 0x33}, {reset, kPage, 0}}))
      << "heard before and after the replacement";
  // The bytes just outside the reset range keep 0x33.
  EXPECT_EQ(base[kPage - 1], 0x33);
  EXPECT_EQ(base[kPage], 0);
  EXPECT_EQ(base[2 * kPage - 1], 0);
  EXPECT_EQ(base[2 * kPage], 0x33);
  EXPECT_EQ(platform::PageBlockSize(base), 3 * kPage);
  EXPECT_TRUE(platform::FreePageBlock(base));
}

}  // namespace
