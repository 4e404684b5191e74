/*
 * Exercises the guest's malloc family from the heap fixture. Each call_* export returns a guest
 * word, and Ptr turns it back into a host pointer that the test reads and writes directly. Host
 * malloc_usable_size accepts those pointers, so plain and aligned blocks alike are blocks of the
 * host heap. The tests check contents kept across realloc, the overflow and null cases, how
 * memalign rounds its alignment, posix_memalign's error codes, and four threads mixing aligned and
 * plain blocks on one rig.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "bionic_rig.h"

namespace {

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp loads and links the fixture before every test, so each test starts on a fresh rig.
    b.rig.Load(GuestFixture("heap"));
    b.rig.Link();
  }
  // The guest's answer is a 64-bit word; the tests write through the cast pointer directly, so
  // guest pointers are host addresses here.
  uint8_t* Ptr(const char* name, std::initializer_list<uint64_t> args) {
    return reinterpret_cast<uint8_t*>(b.rig.Call(name, args));
  }
  void Free(void* p) { b.rig.Call("call_free", p); }
  BionicRig b;
};

TEST_F(HeapTest, PlainBlocksComeFromTheHostHeap) {
  uint8_t* p = Ptr("call_malloc", {100});
  ASSERT_NE(p, nullptr);
  EXPECT_GE(malloc_usable_size(p), 100u);
  std::memset(p, 0x5A, 100);
  uint8_t* q = Ptr("call_realloc", {GuestWord(p), 4000});
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 100), std::vector<uint8_t>(100, 0x5A));
  Free(q);

  uint8_t* z = Ptr("call_calloc", {10, 30});
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(z, z + 300), std::vector<uint8_t>(300, 0));
  Free(z);
  // The count times the size, about 2^63 times 4, overflows 64 bits, so calloc must answer null
  // rather than a short block.
  EXPECT_EQ(Ptr("call_calloc", {~uint64_t{0} / 2, 4}), nullptr);
  // A size 64 below the largest 64-bit value must fail with null.
  EXPECT_EQ(Ptr("call_malloc", {~uint64_t{0} - 64}), nullptr);
  // free of null must return without effect.
  Free(nullptr);

  // realloc of null behaves as malloc.
  uint8_t* fresh = Ptr("call_realloc", {0, 24});
  ASSERT_NE(fresh, nullptr);
  Free(fresh);
}

TEST_F(HeapTest, MemalignRoundsTheAlignmentUpToAPowerOfTwoWithinLimits) {
  struct Case {
    uint64_t alignment;
    uint64_t size;
    uint64_t wantAlignment;
  } cases[] = {
      {0, 10, 16}, {16, 100, 16}, {17, 100, 32}, {32, 1, 32}, {33, 100, 64}, {100, 0, 128},
      {4096, 64, 4096}, {1u << 24, 8, 1u << 24}, {1u << 30, 8, 1u << 24},
  };
  // Each case gives the requested alignment, the size and the alignment the block must at least
  // meet: 0 becomes 16, a value that is no power of two rounds up (17 to 32, 100 to 128), and 1 <<
  // 30 is capped at 1 << 24.
  for (const Case& c : cases) {
    uint8_t* p = Ptr("call_memalign", {c.alignment, c.size});
    ASSERT_NE(p, nullptr) << c.alignment;
    EXPECT_EQ(GuestWord(p) % c.wantAlignment, 0u) << c.alignment;
    // A size of 0 still yields at least one usable byte, which the memset then writes.
    EXPECT_GE(malloc_usable_size(p), c.size == 0 ? 1u : c.size) << c.alignment;
    std::memset(p, 1, c.size == 0 ? 1 : c.size);
    Free(p);
  }
}

TEST_F(HeapTest, PosixMemalignStoresTheBlockOrAnswersAnError) {
  void* out = nullptr;
  // The arguments are the out pointer, the alignment and the size; a size of 0 still stores a
  // usable 64-aligned block and returns 0.
  EXPECT_EQ(b.rig.Call("call_posix_memalign", &out, 64, 0), 0u);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(GuestWord(out) % 64, 0u);
  EXPECT_GE(malloc_usable_size(out), 1u);
  Free(out);

  // A null out pointer answers 22 (EINVAL).
  EXPECT_EQ(b.rig.Call("call_posix_memalign", 0, 64, 16), 22u);

  void* untouched = reinterpret_cast<void*>(0x1234);
  // A size near the 64-bit maximum answers 12 (ENOMEM) and must leave the out pointer as it was.
  EXPECT_EQ(b.rig.Call("call_posix_memalign", &untouched, 64, ~uint64_t{0} - 4096), 12u);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
}

TEST_F(HeapTest, ReallocOfAnAlignedBlockMovesItToAPlainBlock) {
  uint8_t* aligned = Ptr("call_memalign", {64, 100});
  ASSERT_NE(aligned, nullptr);
  for (int i = 0; i < 100; ++i) aligned[i] = static_cast<uint8_t>(i);
  // Shrinking an aligned block keeps its first 50 bytes.
  uint8_t* smaller = Ptr("call_realloc", {GuestWord(aligned), 50});
  ASSERT_NE(smaller, nullptr);
  std::vector<uint8_t> want(50);
  for (int i = 0; i < 50; ++i) want[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(std::vector<uint8_t>(smaller, smaller + 50), want);

  uint8_t* larger = Ptr("call_realloc", {GuestWord(smaller), 5000});
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(larger, larger + 50), want);
  Free(larger);

  // A page-aligned block grown to 1000 bytes must carry its ten bytes along.
  uint8_t* big = Ptr("call_memalign", {4096, 10});
  ASSERT_NE(big, nullptr);
  std::memcpy(big, "0123456789", 10);
  uint8_t* grown = Ptr("call_realloc", {GuestWord(big), 1000});
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
  Free(grown);
}

TEST_F(HeapTest, AlignedAndPlainBlocksMixUnderManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> misaligned{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // On every third pass, staggered by t, a thread asks for 256-byte alignment; the other
        // passes ask for 8.
        uint64_t alignment = (i + t) % 3 == 0 ? 256 : 8;
        uint8_t* p = Ptr("call_memalign", {alignment, 48});
        uint8_t* q = Ptr("call_malloc", {48});
        if (GuestWord(p) % alignment != 0) ++misaligned;
        std::memset(p, t, 48);
        std::memset(q, t, 48);
        // Odd passes realloc the aligned block before freeing it, so frees of reallocated and
        // untouched aligned blocks mix.
        if (i % 2) p = Ptr("call_realloc", {GuestWord(p), 96});
        Free(p);
        Free(q);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(misaligned.load(), 0);
}

}  // namespace
