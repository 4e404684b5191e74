#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Read at run time, so the compiler sees no constant too large to allocate.
volatile std::size_t hugeSize = std::numeric_limits<std::size_t>::max() - 8;

struct AlignedCase {
  std::size_t size;
  std::size_t alignment;
};

TEST(LargeAllocations, AlignedBlocksAreAlignedAndWhole) {
  const AlignedCase cases[] = {
      {1, 32}, {0, 64}, {100, 4096}, {std::size_t{9} << 20, 64}, {std::size_t{9} << 20, std::size_t{2} << 20},
  };
  for (const AlignedCase& c : cases) {
    void* p = ::operator new(c.size, std::align_val_t{c.alignment});
    ASSERT_NE(p, nullptr) << c.size << " " << c.alignment;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u) << c.size << " " << c.alignment;
    std::memset(p, 0x5A, c.size);
    ::operator delete(p, std::align_val_t{c.alignment});
  }
}

// Rounding such a size up to the alignment wraps to a tiny block.
TEST(LargeAllocations, AlignedRequestsTooLargeToServeFail) {
  for (std::size_t alignment : {32, 64, 4096}) {
    void* p = ::operator new(hugeSize, std::align_val_t{alignment}, std::nothrow);
    EXPECT_EQ(p, nullptr) << alignment;
    ::operator delete(p, std::align_val_t{alignment});
    EXPECT_THROW(::operator delete(::operator new(hugeSize, std::align_val_t{alignment}), std::align_val_t{alignment}),
                 std::bad_alloc)
        << alignment;
  }
}

// Small blocks take the short way to malloc; zero, large and unservable
// sizes the long one.
TEST(LargeAllocations, PlainBlocksOfEverySizeAreUsable) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{24}, (std::size_t{8} << 20) - 1,
                           std::size_t{8} << 20, std::size_t{9} << 20}) {
    void* p = ::operator new(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u) << size;
    std::memset(p, 0x5A, size);
    ::operator delete(p);
  }
  EXPECT_EQ(::operator new(hugeSize, std::nothrow), nullptr);
}

}  // namespace
