#include "guest/context_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "guest/code_changes.h"
#include "guest/fastmem.h"
#include "guest/guest_context.h"
#include "guest/host_function.h"
#include "guest/page_table.h"
#include "guest_rig.h"
#include "host_worker.h"
#include "waiting.h"
#include "platform/page_blocks.h"

namespace {

constexpr uint64_t kPage = 4096;

// How many ended threads the calling thread's context served before it.
uint64_t ThreadsBefore() { return CurrentGuestThreadContext()->threadsBefore; }

struct PoolRig {
  PoolRig() {
    rig.loader.RegisterHostFunction("host_call_back",
                                    MakeHostFunction([this](uint64_t x) { return rig.Call("add_one", x); }));
    rig.loader.RegisterHostFunction("host_call_guest", MakeHostFunction([this](uint64_t fn, uint64_t arg) {
                                      return rig.cpu.CallGuest(fn, {arg});
                                    }));
    rig.Load(GuestFixture("context_pool"));
    rig.Link();
  }
  GuestRig rig;
};

class ContextPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(guest::IdleContextCount(), 0u) << "a previous GuestCpu left contexts behind"; }

  PoolRig pool;
  GuestRig& rig = pool.rig;
};

// X1-X28, V0-V31 (two words each), FPCR, FPSR, NZCV.
constexpr size_t kStateWords = 28 + 64 + 3;

TEST_F(ContextPoolTest, ReusedContextStartsWithTheRegistersOfANewOne) {
  const uint64_t dirty = rig.Export("dirty_state");
  const uint64_t snapshot = rig.Export("snapshot_state");
  const uint64_t onSecondLevel = rig.Export("on_second_level");
  const struct {
    const char* name;
    bool reused;
    std::function<void()> before;  // on the thread that ends first
  } cases[] = {
      {"new context", false, nullptr},
      {"after a thread that dirtied both levels", true,
       [&] {
         rig.cpu.CallGuest(dirty);
         rig.cpu.CallGuest(onSecondLevel, {dirty, 0});
       }},
  };
  for (const auto& c : cases) {
    if (c.before) OnNewThread(c.before);
    uint64_t level0[kStateWords], level1[kStateWords];
    std::memset(level0, 0xEE, sizeof level0);
    std::memset(level1, 0xEE, sizeof level1);
    uint64_t before = 0;
    OnNewThread([&] {
      rig.cpu.CallGuest(snapshot, {reinterpret_cast<uint64_t>(level0)});
      rig.cpu.CallGuest(onSecondLevel, {snapshot, reinterpret_cast<uint64_t>(level1)});
      before = ThreadsBefore();
    });
    EXPECT_EQ(before > 0, c.reused) << c.name;
    for (size_t i = 0; i < kStateWords; ++i) {
      EXPECT_EQ(level0[i], 0u) << c.name << ": level 0, word " << i;
      EXPECT_EQ(level1[i], 0u) << c.name << ": level 1, word " << i;
    }
  }
}

TEST_F(ContextPoolTest, ReusedContextGetsAFreshStackAndTlsPage) {
  constexpr uint64_t kMark = 0x5A5A'1234'5678'A5A5;
  uint64_t bufferOffset = 0;
  OnNewThread([&] {
    uint64_t buffer = rig.Call("mark_stack_and_tls", kMark);
    bufferOffset = buffer - CurrentGuestThreadContext()->stackBlock;
  });
  ASSERT_LT(bufferOffset, GuestThreadContext::kStackSize);
  OnNewThread([&] {
    uint64_t tp = rig.Call("read_tp");
    GuestThreadContext* ctx = CurrentGuestThreadContext();
    EXPECT_GT(ctx->threadsBefore, 0u);
    EXPECT_EQ(tp, ctx->threadPointer);
    EXPECT_EQ(tp, reinterpret_cast<uint64_t>(ctx->tlsPage));
    EXPECT_EQ(ctx->stackTop, (ctx->stackBlock + 0x3FFF00) & ~uint64_t{15});
    const uint64_t* tls = ctx->tlsPage;
    EXPECT_EQ(tls[1], tp);
    EXPECT_NE(tls[5], 0u);
    EXPECT_EQ(tls[5] & 0xFF, 0u);
    for (size_t i = 0; i < GuestThreadContext::kTlsSize / 8; ++i) {
      if (i != 1 && i != 5) {
        EXPECT_EQ(tls[i], 0u) << "TLS word " << i;
      }
    }
    const auto* stack = reinterpret_cast<const uint64_t*>(ctx->stackBlock + bufferOffset);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(stack[i], 0u) << "stack word " << i;
  });
}

TEST_F(ContextPoolTest, ReservationOfAnEndedThreadDoesNotReachTheNext) {
  alignas(16) static uint64_t word;
  word = 5;
  OnNewThread([&] { EXPECT_EQ(rig.Call("load_exclusive", &word), 5u); });
  OnNewThread([&] {
    EXPECT_EQ(rig.Call("store_exclusive", &word, 7), 1u);
    EXPECT_GT(ThreadsBefore(), 0u);
    // Its own reservations work as on a new instance.
    rig.Call("atomic_add_loop", &word, 1);
  });
  EXPECT_EQ(word, 6u);
}

// A kept context drops what changed in the code it translated before the
// next thread runs guest code, and is handed on rather than freed.
TEST_F(ContextPoolTest, KeptContextIsHandedOnWithoutItsChangedCode) {
  const uint64_t addOne = rig.Export("add_one");
  struct Case {
    const char* name;
    std::function<void(uint8_t* block, uint8_t* code)> change;
    bool remapped;       // the code page went: new code is mapped where it was
    uint64_t newResult;  // of the code page afterwards
  };
  const Case cases[] = {
      {"block released", [](uint8_t* block, uint8_t*) { platform::FreePageBlock(block); }, true, 4},
      {"code page released", [](uint8_t*, uint8_t* code) { platform::ReleasePageRange(code, kPage); }, true, 4},
      {"code page replaced by a new mapping",
       [](uint8_t*, uint8_t* code) {
         ASSERT_TRUE(platform::ResetPageRange(code, kPage));
         const uint32_t words[] = {MovX0(2), kRet};
         std::memcpy(code, words, sizeof words);
       },
       false, 2},
      {"library relocated again", [&](uint8_t*, uint8_t*) { rig.loader.RelocateAll(nullptr); }, false, 1},
      {"code rewritten, then a range from it to past the end of the address space made executable",
       [](uint8_t*, uint8_t* code) {
         const uint32_t words[] = {MovX0(3), kRet};
         std::memcpy(code, words, sizeof words);
         guest::NoteCodeChanged(reinterpret_cast<uint64_t>(code) - kPage, ~uint64_t{0});
       },
       false, 3},
      {"another block released",
       [](uint8_t*, uint8_t*) { platform::FreePageBlock(platform::AllocPageBlock(kPage)); }, false, 1},
  };
  for (const Case& c : cases) {
    auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(3 * kPage));
    ASSERT_NE(block, nullptr);
    uint8_t* code = block + kPage;
    const uint32_t words[] = {MovX0(1), kRet};
    std::memcpy(code, words, sizeof words);
    const uint64_t entry = reinterpret_cast<uint64_t>(code);
    OnNewThread([&] {
      EXPECT_EQ(rig.cpu.CallGuest(entry), 1u) << c.name;
      EXPECT_EQ(rig.cpu.CallGuest(addOne, {41}), 42u) << c.name;
    });
    ASSERT_EQ(guest::IdleContextCount(), 1u) << c.name;
    c.change(block, code);
    // New code where the old was, written without a flush: only a context
    // that dropped the old translation runs it.
    void* mapped = nullptr;
    if (c.remapped) {
      mapped = mmap(code, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      ASSERT_EQ(mapped, code) << c.name;
      const uint32_t newWords[] = {MovX0(4), kRet};
      std::memcpy(code, newWords, sizeof newWords);
    }
    OnNewThread([&] {
      EXPECT_EQ(rig.cpu.CallGuest(addOne, {1}), 2u) << c.name;
      EXPECT_EQ(rig.cpu.CallGuest(entry), c.newResult) << c.name;
      EXPECT_GT(ThreadsBefore(), 0u) << c.name << ": the kept context was freed";
    });
    if (mapped) {
      munmap(mapped, kPage);
      guest::ForgetReleasedRange(entry, kPage);
    }
    for (uint64_t offset : {uint64_t{0}, kPage, 2 * kPage}) {
      if (platform::PageBlockSize(block + offset) != 0) platform::FreePageBlock(block + offset);
    }
    guest::DropIdleContexts();
  }
}

// The page-release observer of the next test: when first called, the old
// code still in place, threads translate that code.
struct ReleaseWindow {
  std::function<void()> translate;
  int calls = 0;
};
ReleaseWindow window;

void TranslateInTheWindow(uint64_t base, uint64_t size) {
  guest::ForgetReleasedRange(base, size);
  if (window.calls++ == 0) window.translate();
}

// Code translated while its page is being released or replaced is dropped
// once the page is gone: from the translating thread's instances and from
// the context a thread retires.
TEST_F(ContextPoolTest, CodeTranslatedWhileItsPageGoesIsDroppedAfterwards) {
  struct Case {
    const char* name;
    std::function<void(uint8_t* block, uint8_t* code)> change;
    bool pageStays;  // replaced in place; the block list is locked meanwhile, so no thread starts
  };
  const Case cases[] = {
      {"code page released", [](uint8_t*, uint8_t* code) { platform::ReleasePageRange(code, kPage); }, false},
      {"block released", [](uint8_t* block, uint8_t*) { platform::FreePageBlock(block); }, false},
      {"code page replaced by a new mapping",
       [](uint8_t*, uint8_t* code) { EXPECT_TRUE(platform::ResetPageRange(code, kPage)); }, true},
  };
  for (const Case& c : cases) {
    auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(3 * kPage));
    ASSERT_NE(block, nullptr);
    uint8_t* code = block + kPage;
    const uint64_t entry = reinterpret_cast<uint64_t>(code);
    const uint32_t oldWords[] = {MovX0(1), kRet};
    std::memcpy(code, oldWords, sizeof oldWords);
    window = {[&] {
                EXPECT_EQ(rig.cpu.CallGuest(entry), 1u) << c.name << ": this thread, meanwhile";
                if (c.pageStays) return;
                OnNewThread([&] { EXPECT_EQ(rig.cpu.CallGuest(entry), 1u) << c.name << ": new thread, meanwhile"; });
              },
              0};
    platform::SetPageBlockReleaseObserver(&TranslateInTheWindow);
    c.change(block, code);
    platform::SetPageBlockReleaseObserver(&guest::ForgetReleasedRange);
    ASSERT_GT(window.calls, 0) << c.name;

    // New code where the old was: on the fresh page, or on a page mapped
    // where the released one was.
    void* mapped = nullptr;
    if (!c.pageStays) {
      mapped = mmap(code, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      ASSERT_EQ(mapped, code) << c.name;
    }
    const uint32_t newWords[] = {MovX0(2), kRet};
    std::memcpy(code, newWords, sizeof newWords);
    EXPECT_EQ(rig.cpu.CallGuest(entry), 2u) << c.name << ": this thread";
    OnNewThread([&] { EXPECT_EQ(rig.cpu.CallGuest(entry), 2u) << c.name << ": new thread"; });

    if (mapped) {
      munmap(mapped, kPage);
      guest::ForgetReleasedRange(entry, kPage);
    }
    for (uint64_t offset : {uint64_t{0}, kPage, 2 * kPage}) {
      if (platform::PageBlockSize(block + offset) != 0) platform::FreePageBlock(block + offset);
    }
    guest::DropIdleContexts();
  }
}

TEST_F(ContextPoolTest, IdleContextsStayWithinTheBound) {
  constexpr size_t kLive = guest::kIdleContextLimit + 4;
  std::mutex lock;
  std::condition_variable changed;
  size_t started = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kLive; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_EQ(rig.Call("add_one", i), i + 1);
      std::unique_lock<std::mutex> hold(lock);
      ++started;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return started == kLive; });
    release = true;
    changed.notify_all();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(guest::IdleContextCount(), guest::kIdleContextLimit);
  for (int i = 0; i < 3; ++i) {
    OnNewThread([&] {
      EXPECT_EQ(rig.Call("add_one", 1), 2u);
      EXPECT_GT(ThreadsBefore(), 0u);
    });
  }
  EXPECT_EQ(guest::IdleContextCount(), guest::kIdleContextLimit);
}

TEST_F(ContextPoolTest, ManyStartsAndExitsFromSeveralThreadsAtOnce) {
  constexpr int kSpawners = 4;
  constexpr int kCycles = 40;
  constexpr uint64_t kAdds = 500;
  alignas(16) static uint64_t counter;
  counter = 0;
  std::vector<std::thread> spawners;
  for (int s = 0; s < kSpawners; ++s) {
    spawners.emplace_back([&, s] {
      for (int i = 0; i < kCycles; ++i) {
        OnNewThread([&] {
          uint64_t x = uint64_t(s) * 1000 + uint64_t(i);
          EXPECT_EQ(rig.Call("nested", x), 2 * (x + 1));
          EXPECT_EQ(rig.Call("read_tp"), CurrentGuestThreadContext()->threadPointer);
          rig.Call("atomic_add_loop", &counter, kAdds);
        });
      }
    });
  }
  for (auto& t : spawners) t.join();
  EXPECT_EQ(counter, kSpawners * kCycles * kAdds);
  EXPECT_LE(guest::IdleContextCount(), guest::kIdleContextLimit);
  EXPECT_GT(guest::IdleContextCount(), 0u);
}

TEST(ContextPoolLifetimeTest, ContextsOfAGoneCpuAreNotKept) {
  ASSERT_EQ(guest::IdleContextCount(), 0u);
  auto pool = std::make_unique<PoolRig>();
  OnNewThread([&] { EXPECT_EQ(pool->rig.Call("add_one", 1), 2u); });
  EXPECT_EQ(guest::IdleContextCount(), 1u);

  // A thread whose context outlives its GuestCpu frees it when it ends.
  std::mutex lock;
  std::condition_variable changed;
  bool called = false, cpuGone = false;
  std::thread late([&] {
    EXPECT_EQ(pool->rig.Call("add_one", 2), 3u);
    std::unique_lock<std::mutex> hold(lock);
    called = true;
    changed.notify_all();
    changed.wait(hold, [&] { return cpuGone; });
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return called; });
  }
  // The late thread took the idle context.
  EXPECT_EQ(guest::IdleContextCount(), 0u);
  OnNewThread([&] { EXPECT_EQ(pool->rig.Call("add_one", 3), 4u); });
  EXPECT_EQ(guest::IdleContextCount(), 1u);
  pool.reset();
  EXPECT_EQ(guest::IdleContextCount(), 0u);
  {
    std::lock_guard<std::mutex> hold(lock);
    cpuGone = true;
    changed.notify_all();
  }
  late.join();
  EXPECT_EQ(guest::IdleContextCount(), 0u);
}

// The address of a gone GuestCpu comes round again; a thread's context stays
// with the GuestCpu it was made for, never with a new one at that address.
TEST(ContextPoolLifetimeTest, ContextStaysWithItsCpuWhenANewOneTakesTheAddress) {
  ASSERT_EQ(guest::IdleContextCount(), 0u);
  alignas(PoolRig) unsigned char storage[sizeof(PoolRig)];
  HostWorker keeper, builder;
  auto ownerOnKeeper = [&] {
    uint64_t serial = 0;
    keeper.Run([&] {
      GuestThreadContext* ctx = CurrentGuestThreadContext();
      serial = ctx ? ctx->ownerSerial : 0;
    });
    return serial;
  };

  auto* pool = new (storage) PoolRig;
  const uint64_t firstSerial = pool->rig.cpu.Serial();
  keeper.Run([&] { EXPECT_EQ(pool->rig.Call("add_one", 1), 2u); });
  ASSERT_EQ(ownerOnKeeper(), firstSerial);
  pool->~PoolRig();

  // A call into the new GuestCpu gets a context of its own.
  pool = new (storage) PoolRig;
  const uint64_t secondSerial = pool->rig.cpu.Serial();
  ASSERT_NE(secondSerial, firstSerial);
  keeper.Run([&] { EXPECT_EQ(pool->rig.Call("add_one", 2), 3u); });
  EXPECT_EQ(ownerOnKeeper(), secondSerial);
  pool->~PoolRig();

  // Destroying a new GuestCpu on the keeper leaves the keeper's context of
  // the gone one alone.
  builder.Run([&] { pool = new (storage) PoolRig; });
  keeper.Run([&] { pool->~PoolRig(); });
  EXPECT_EQ(ownerOnKeeper(), secondSerial);
}

// Whether a thread waits for `lock` (glibc marks a contended mutex with 2).
bool SomeoneWaitsFor(std::mutex& lock) {
  return __atomic_load_n(&lock.native_handle()->__data.__lock, __ATOMIC_SEQ_CST) == 2;
}

// A context being freed gives its place among the watched contexts up
// before its exclusive-monitor slots: with every slot taken, a new context
// may take one of them and translate code at once, and then needs a place.
// Each level gives its slot back only after its instance is destroyed under
// the recompiler's build lock: while the test holds that lock, the freeing
// thread stops before its first slot, and its place must be free by then.
TEST(ContextPoolLifetimeTest, FreedContextGivesItsWatchUpBeforeItsSlots) {
  ASSERT_EQ(guest::IdleContextCount(), 0u);
  const size_t watchedBefore = guest::WatchedContextCount();
  size_t watchedWithIt = 0;
  std::mutex stepLock;
  std::condition_variable stepChanged;
  int step = 0;  // 1: the context is built, 2: free it
  std::unique_ptr<PoolRig> own;
  // A context of a GuestCpu of its own, with two levels, freed with it on
  // its thread.
  std::thread freeing([&] {
    own = std::make_unique<PoolRig>();
    EXPECT_EQ(own->rig.cpu.CallGuest(own->rig.Export("on_second_level"), {own->rig.Export("add_one"), 1}), 2u);
    EXPECT_EQ(CurrentGuestThreadContext()->levels.size(), 2u);
    watchedWithIt = guest::WatchedContextCount();
    std::unique_lock<std::mutex> guard(stepLock);
    step = 1;
    stepChanged.notify_all();
    stepChanged.wait(guard, [&] { return step == 2; });
    guard.unlock();
    own.reset();
  });
  {
    std::unique_lock<std::mutex> guard(stepLock);
    stepChanged.wait(guard, [&] { return step == 1; });
  }
  std::mutex& buildLock = guest::JitBuildLock();
  bool placeFreeBeforeSlots = false;
  {
    std::lock_guard<std::mutex> held(buildLock);
    {
      std::lock_guard<std::mutex> guard(stepLock);
      step = 2;
      stepChanged.notify_all();
    }
    // Until the freeing thread waits for the lock, or its place is free.
    EXPECT_TRUE(WaitUntil([&] {
      return guest::WatchedContextCount() == watchedBefore || SomeoneWaitsFor(buildLock);
    }));
    placeFreeBeforeSlots = guest::WatchedContextCount() == watchedBefore;
  }
  freeing.join();
  EXPECT_EQ(watchedWithIt, watchedBefore + 1);
  EXPECT_TRUE(placeFreeBeforeSlots) << "the context still held its watch's place when its slots were given back";
  EXPECT_EQ(guest::WatchedContextCount(), watchedBefore);
}

}  // namespace
