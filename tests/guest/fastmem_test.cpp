/*
 * Checks the guest recompiler's memory path, both direct host access ("fastmem") and the
 * page-table fallback, through fixture functions that store, sum, copy, load and store guest
 * memory. Each memory kind is checked in both directions: page blocks, heap memory, ranges reset
 * to zero, and freed then reallocated ranges. The tests cover a recompiler instance whose entry
 * code does not match the expected pattern, per-thread and nested instances with their own
 * exclusive-monitor slots, and the fault lines printed for invalid addresses. Several assertions
 * branch on guest::FastmemWanted() so that they pass whichever path the build uses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dynarmic/interface/exclusive_monitor.h>

#include "guest/fastmem.h"
#include "guest/guest_context.h"
#include "guest/page_table.h"
#include "guest_rig.h"
#include "platform/fault_signals.h"
#include "platform/page_blocks.h"
#include "platform/verbose.h"

namespace {

constexpr uint64_t kPageBytes = 4096;
// The extra 13 bytes leave a tail shorter than 16, 8, 4 and 2 bytes after whole pages.
constexpr uint64_t kLength = 3 * kPageBytes + 13;  // every width reaches the tail

// The 13 step makes neighbouring bytes differ. The result wraps modulo 256 through the uint8_t
// cast, so seed 13, i=20 gives 273 → 17.
uint8_t PatternByte(uint64_t seed, uint64_t i) { return static_cast<uint8_t>(seed + 13 * i); }

// Weighting each byte by its position plus one makes the sum change when bytes move, not only when
// they change.
uint64_t WeightedSum(const uint8_t* p, uint64_t n) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum += uint64_t{p[i]} * (i + 1);
  return sum;
}

uint64_t Addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// kResetRange covers pages given back by ResetPageRange. kRemadeRange covers a block freed and
// allocated again.
enum class Memory { kPageBlock, kHostHeap, kResetRange, kRemadeRange };

struct MemoryCase {
  const char* name;
  Memory memory;
};

const MemoryCase kMemoryCases[] = {
    {"page block", Memory::kPageBlock},
    {"host heap", Memory::kHostHeap},
    {"reset range", Memory::kResetRange},
    {"released then remade range", Memory::kRemadeRange},
};

class FastmemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Load(GuestFixture("memory_access"));
    rig.Link();
  }

  // Guest stores a pattern, the host reads it; the host stores another, the
  // guest sums it; the guest copies it in 16-byte pairs to a page block.
  void CheckRoundTrip(uint8_t* p, uint64_t n, uint64_t seed) {
    // The host rewrites the bytes with a second seed and reversed positions (n-i), so the guest
    // sum can't match a leftover of the first pattern.
    rig.Call("store_pattern", {Addr(p), n, seed});
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < n; ++i) wrong += p[i] != PatternByte(seed, i);
    EXPECT_EQ(wrong, 0u) << "bytes the guest stored";
    for (uint64_t i = 0; i < n; ++i) p[i] = PatternByte(seed * 7 + 1, n - i);
    EXPECT_EQ(rig.Call("weighted_sum", {Addr(p), n}), WeightedSum(p, n)) << "sum of bytes the host stored";
    // Rounds n down to a multiple of 16 for the pair copy: kLength 12301 gives 12288.
    uint64_t pairs = n & ~uint64_t{15};
    auto* copy = static_cast<uint8_t*>(platform::AllocPageBlock(pairs));
    ASSERT_NE(copy, nullptr);
    rig.Call("copy_pairs", {Addr(copy), Addr(p), pairs});
    EXPECT_EQ(std::memcmp(copy, p, pairs), 0) << "16-byte pair copy";
    platform::FreePageBlock(copy);
  }

  // Runs every memory kind through the round trip on the calling thread's
  // recompiler, whatever that instance's memory path is.
  void CheckEveryMemoryKind() {
    uint64_t seed = 3;
    for (const MemoryCase& c : kMemoryCases) {
      SCOPED_TRACE(c.name);
      seed += 10;
      switch (c.memory) {
        case Memory::kPageBlock: {
          auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(kLength));
          ASSERT_NE(block, nullptr);
          CheckRoundTrip(block, kLength, seed);
          platform::FreePageBlock(block);
          break;
        }
        case Memory::kHostHeap: {
          // Starting three bytes into the vector makes the range unaligned.
          std::vector<uint8_t> heap(kLength + 3);
          CheckRoundTrip(heap.data() + 3, kLength, seed);
          break;
        }
        case Memory::kResetRange: {
          auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(4 * kPageBytes));
          ASSERT_NE(block, nullptr);
          rig.Call("store_pattern", {Addr(block), 4 * kPageBytes, seed});
          // Only the middle two of the four pages are reset; the checks that follow confirm that
          // the pages on either side keep the stored pattern.
          ASSERT_TRUE(platform::ResetPageRange(block + kPageBytes, 2 * kPageBytes));
          EXPECT_EQ(rig.Call("weighted_sum", {Addr(block + kPageBytes), 2 * kPageBytes}), 0u) << "reset pages read as zero";
          EXPECT_EQ(rig.Call("weighted_sum", {Addr(block), kPageBytes}), WeightedSum(block, kPageBytes)) << "page before";
          EXPECT_EQ(block[3 * kPageBytes], PatternByte(seed, 3 * kPageBytes)) << "page after";
          CheckRoundTrip(block + kPageBytes, 2 * kPageBytes, seed);
          platform::FreePageBlock(block);
          break;
        }
        case Memory::kRemadeRange: {
          auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(kLength));
          ASSERT_NE(block, nullptr);
          rig.Call("store_pattern", {Addr(block), kLength, seed});
          platform::FreePageBlock(block);
          auto* again = static_cast<uint8_t*>(platform::AllocPageBlock(kLength));
          ASSERT_NE(again, nullptr);
          // The reallocated block must read zero, not the pattern stored before the free.
          EXPECT_EQ(rig.Call("weighted_sum", {Addr(again), kLength}), 0u) << "remade range reads as zero";
          CheckRoundTrip(again, kLength, seed);
          platform::FreePageBlock(again);
          break;
        }
      }
    }
  }

  // Makes one guest call before reading the thread context, so that level 0 exists; scratch gives
  // that call a valid address to load from.
  JitHolder& Level0() {
    rig.Call("load_at", {Addr(&scratch)});
    return *CurrentGuestThreadContext()->levels[0];
  }

  GuestRig rig;
  uint64_t scratch = 0;
};

TEST_F(FastmemTest, EveryMemoryKindRoundTrips) {
  EXPECT_EQ(Level0().fastmem, guest::FastmemWanted());
  CheckEveryMemoryKind();
}

// Direct accesses never call back, so they leave the page table untouched.
TEST_F(FastmemTest, DirectAccessesBypassThePageTable) {
  bool direct = Level0().fastmem;
  auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(kPageBytes));
  ASSERT_NE(block, nullptr);
  rig.Call("store_at", {Addr(block) + 8, 0x1122334455667788});
  EXPECT_EQ(rig.Call("load_at", {Addr(block) + 8}), 0x1122334455667788u);
  void* entry = guest::PageTable()[Addr(block) >> 12];
  EXPECT_EQ(entry, direct ? nullptr : block);
  platform::FreePageBlock(block);
}

TEST_F(FastmemTest, RefusedRewriteFallsBackToThePageTable) {
  JitHolder& level = Level0();
  (void)level;
  GuestThreadContext* ctx = CurrentGuestThreadContext();
  guest::FastmemEntryPattern wrong;
  // An entry pattern that does not match the recompiler's code, so the new instance refuses direct
  // access.
  wrong.baseLoad = {0x49, 0xBC};
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  std::unique_ptr<JitHolder> refused = MakeJitLevel(&rig.cpu, ctx, 0, wrong);
  std::string said = testing::internal::GetCapturedStderr();
  SetVerboseLogging(false);
  EXPECT_FALSE(refused->fastmem);
  // The refusal is printed only with verbose logging on, and only when fastmem is wanted.
  EXPECT_EQ(said, guest::FastmemWanted()
                      ? "[CPU] recompiler entry code not as expected: this instance uses the page table\n"
                      : "");
  // Replaces this thread's level 0, so every later rig.Call runs on the refused instance.
  ctx->levels[0] = std::move(refused);
  CheckEveryMemoryKind();
  auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(kPageBytes));
  ASSERT_NE(block, nullptr);
  rig.Call("store_at", {Addr(block), 5});
  EXPECT_EQ(guest::PageTable()[Addr(block) >> 12], block) << "the page table serves this instance";
  platform::FreePageBlock(block);
}

TEST_F(FastmemTest, EachThreadAndNestingLevelGetsItsOwnInstance) {
  bool wanted = guest::FastmemWanted();
  bool flags[3] = {};
  std::thread threads[3];
  for (int i = 0; i < 3; ++i) {
    // Each thread makes its own guest context on its first call, so each flag records that
    // thread's instance.
    threads[i] = std::thread([&, i] {
      auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(kLength));
      ASSERT_NE(block, nullptr);
      CheckRoundTrip(block, kLength, 40 + i);
      flags[i] = CurrentGuestThreadContext()->levels[0]->fastmem;
      platform::FreePageBlock(block);
    });
  }
  for (auto& t : threads) t.join();
  for (bool flag : flags) EXPECT_EQ(flag, wanted);
  GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
  // A nested level made for nesting level 1 takes the same memory path as the threads.
  std::unique_ptr<JitHolder> nested = MakeJitLevel(&rig.cpu, ctx, 1, guest::FastmemEntryPattern{});
  EXPECT_EQ(nested->fastmem, wanted);
}

TEST(MonitorSlots, EachLiveHolderHasItsOwnSlot) {
  // Take hands out the lowest free index and fails once all three are held; Give frees an index
  // for the next Take.
  MonitorSlots slots(3);
  size_t a = 9, b = 9, c = 9, d = 9;
  ASSERT_TRUE(slots.Take(&a));
  ASSERT_TRUE(slots.Take(&b));
  ASSERT_TRUE(slots.Take(&c));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(c, 2u);
  EXPECT_FALSE(slots.Take(&d)) << "every slot is taken";
  slots.Give(b);
  ASSERT_TRUE(slots.Take(&d));
  EXPECT_EQ(d, 1u) << "a given-back slot serves again";
  EXPECT_FALSE(slots.Take(&d));
}

// Threads come and go over a session: a destroyed instance's monitor slot
// serves the next one, so slots never run out and wrap onto live instances.
TEST_F(FastmemTest, DestroyedInstancesGiveTheirMonitorSlotBack) {
  GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
  JitHolder& first = Level0();
  std::unique_ptr<JitHolder> kept = MakeJitLevel(&rig.cpu, ctx, 1, guest::FastmemEntryPattern{});
  EXPECT_NE(kept->processorId, first.processorId);
  // Each instance gets a monitor processor id below the monitor's processor count, distinct from
  // every live instance.
  EXPECT_LT(kept->processorId, rig.cpu.Monitor()->GetProcessorCount());
  std::unique_ptr<JitHolder> passing = MakeJitLevel(&rig.cpu, ctx, 1, guest::FastmemEntryPattern{});
  size_t freed = passing->processorId;
  EXPECT_NE(freed, first.processorId);
  EXPECT_NE(freed, kept->processorId);
  // Destroying the instance gives its slot back, and the next instance receives that same id.
  passing.reset();
  std::unique_ptr<JitHolder> next = MakeJitLevel(&rig.cpu, ctx, 1, guest::FastmemEntryPattern{});
  EXPECT_EQ(next->processorId, freed);
}

struct FaultCase {
  const char* function;
  uint64_t address;
  const char* line;
};

// These addresses are reported by the recompiler on both memory paths; the regexes accept any
// program counter.
const FaultCase kFaultCases[] = {
    {"load_at", 0, "\\[CPU FAULT\\] Read64 invalid addr=0x0000000000000000 PC=0x[0-9a-f]{16}"},
    {"store_at", 8, "\\[CPU FAULT\\] Write64 invalid addr=0x0000000000000008 PC=0x[0-9a-f]{16}"},
    {"load_at", 0x1000, "\\[CPU FAULT\\] Read64 invalid addr=0x0000000000001000 PC=0x[0-9a-f]{16}"},
    {"store_at", 0xFFF8, "\\[CPU FAULT\\] Write64 invalid addr=0x000000000000fff8 PC=0x[0-9a-f]{16}"},
};

using FastmemDeathTest = FastmemTest;

TEST_F(FastmemDeathTest, NullPageAndLowAddressesReportTheFault) {
  for (const FaultCase& c : kFaultCases) {
    EXPECT_DEATH(rig.Call(c.function, {c.address, 1}), c.line) << c.function << " " << c.address;
  }
}

const FaultCase kHighFaultCases[] = {
    {"load_at", uint64_t{1} << 47, "\\[CPU FAULT\\] Read64 invalid addr=0x0000800000000000 PC=0x[0-9a-f]{16}"},
    {"store_at", uint64_t{1} << 48, "\\[CPU FAULT\\] Write64 invalid addr=0x0001000000000000 PC=0x[0-9a-f]{16}"},
    {"load_at", ~uint64_t{7}, "\\[CPU FAULT\\] Read64 invalid addr=0xfffffffffffffff8 PC=0x[0-9a-f]{16}"},
};

// Only direct accesses come back through the callbacks from there; the page
// table ends at 2^48 and dynarmic stops the process itself.
TEST_F(FastmemDeathTest, AddressesAboveUserSpaceReportTheFault) {
  if (!guest::FastmemWanted()) GTEST_SKIP() << "fastmem is off";
  for (const FaultCase& c : kHighFaultCases) {
    EXPECT_DEATH(rig.Call(c.function, {c.address, 1}), c.line) << c.function << " " << c.address;
  }
}

// Uses write() rather than stdio because it runs in a signal handler; the check only consumes the
// result.
void ReportAnyFault(const platform::FaultInfo&) {
  static const char kLine[] = "[REPORTED]\n";
  if (write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) return;
}

TEST_F(FastmemTest, OnlyDirectAccessCodeCountsAsTheRecompilers) {
  JitHolder& level = Level0();
  // An address 64 bytes into the instance's code counts as recompiler code only when the instance
  // uses direct access; a host function never does.
  EXPECT_EQ(guest::IsFastmemCode(level.code.begin + 64), level.fastmem);
  EXPECT_FALSE(guest::IsFastmemCode(reinterpret_cast<uint64_t>(&ReportAnyFault)));
}

// The crash reporter sees host faults only: a guest store to the null page
// faults inside recompiled code, and the recompiler prints the fault line.
TEST_F(FastmemDeathTest, CrashReporterLeavesGuestFaultsToTheRecompiler) {
  // A guest store to address 8 must produce the recompiler's fault line first, not the reporter's
  // "[REPORTED]".
  EXPECT_DEATH(
      {
        platform::InstallFaultHandlers(ReportAnyFault);
        rig.Call("store_at", {8, 1});
      },
      "^\\[CPU FAULT\\] Write64 invalid addr=0x0000000000000008");
  // The guest call first sets up this thread's recompiler instance; the raise then faults in host
  // code, which the installed reporter handles. _Exit ends the child in case control returns.
  EXPECT_DEATH(
      {
        platform::InstallFaultHandlers(ReportAnyFault);
        rig.Call("load_at", {Addr(&scratch)});
        // A fault in host code; a raised signal does not come back once handled.
        std::raise(SIGSEGV);
        std::_Exit(1);
      },
      "^\\[REPORTED\\]");
}

}  // namespace
