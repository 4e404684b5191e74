// Guest code rewritten in place and flushed through the instruction cache
// reaches every thread: the one that wrote it, threads that translated it
// earlier and still run, and new threads that take a kept context.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "guest/context_pool.h"
#include "guest/guest_context.h"
#include "guest/host_function.h"
#include "guest/page_table.h"
#include "guest_rig.h"
#include "host_worker.h"
#include "platform/page_blocks.h"
#include "waiting.h"

namespace {

// The guest's record of a loop (struct loop_state).
struct LoopState {
  uint64_t rounds = 0;
  uint64_t stop = 0;
};

class CodeRewriteTest : public ::testing::Test {
 protected:
  CodeRewriteTest() {
    rig.loader.RegisterHostFunction("host_call_guest", MakeHostFunction([this](uint64_t fn, uint64_t arg) {
                                      return rig.cpu.CallGuest(fn, {arg});
                                    }));
    rig.Load(GuestFixture("code_rewrite"));
    rig.Link();
    patchable = rig.Export("patchable");
    rewrite = rig.Export("rewrite_patchable");
    onSecondLevel = rig.Export("on_second_level");
  }
  ~CodeRewriteTest() override {
    guest::DropIdleContexts();
    for (void* block : blocks) platform::FreePageBlock(block);
  }

  // A page block of `lines` routines, one a cache line, each `mov x0, #1; ret`.
  uint32_t* RoutinePage(uint64_t lines) {
    auto* page = static_cast<uint32_t*>(platform::AllocPageBlock(lines * kLineBytes));
    blocks.push_back(page);
    for (uint64_t i = 0; i < lines; ++i) {
      page[i * kLineWords] = MovX0(1);
      page[i * kLineWords + 1] = kRet;
    }
    return page;
  }
  // Rewrites one instruction and flushes it, as the guest does.
  void Flush(const uint32_t* at, uint32_t word) { rig.Call("write_code", at, 1, word); }

  static constexpr uint64_t kLineBytes = 64;
  static constexpr uint64_t kLineWords = kLineBytes / 4;

  GuestRig rig;
  std::vector<void*> blocks;  // freed after every thread is gone
  uint64_t patchable = 0;
  uint64_t rewrite = 0;
  uint64_t onSecondLevel = 0;
};

TEST_F(CodeRewriteTest, RewrittenRoutineAnswersAnewOnEveryThread) {
  HostWorker live;
  // Every place that may hold a translation of the routine.
  const struct {
    const char* name;
    std::function<uint64_t()> call;
  } readers[] = {
      {"main thread", [&] { return rig.cpu.CallGuest(patchable); }},
      {"main thread, nested call", [&] { return rig.cpu.CallGuest(onSecondLevel, {patchable, 0}); }},
      {"thread that lives on",
       [&] {
         uint64_t answer = 0;
         live.Run([&] { answer = rig.cpu.CallGuest(patchable); });
         return answer;
       }},
      {"new thread after one that ran the routine",
       [&] {
         uint64_t answer = 0;
         OnNewThread([&] { answer = rig.cpu.CallGuest(patchable); });
         return answer;
       }},
  };
  const struct {
    const char* name;
    std::function<void(uint32_t word)> write;
  } writers[] = {
      {"main thread", [&](uint32_t word) { rig.cpu.CallGuest(rewrite, {word}); }},
      {"main thread, nested call", [&](uint32_t word) { rig.cpu.CallGuest(onSecondLevel, {rewrite, word}); }},
      {"thread that lives on", [&](uint32_t word) { live.Run([&] { rig.cpu.CallGuest(rewrite, {word}); }); }},
      {"main thread, invalidating the whole instruction cache",
       [&](uint32_t word) { rig.Call("rewrite_patchable_invalidating_all", word); }},
  };
  for (const auto& reader : readers) ASSERT_EQ(reader.call(), 1u) << reader.name;
  uint16_t answer = 1;
  for (const auto& writer : writers) {
    ++answer;
    writer.write(MovX0(answer));
    for (const auto& reader : readers) {
      EXPECT_EQ(reader.call(), answer) << "rewritten by " << writer.name << ", called on " << reader.name;
    }
  }
}

// A thread inside a loop over the routine sees the rewrite without leaving
// the loop, also while an outer call of that thread waits in a host function,
// and also when the loop has an isb but no direct branch.
TEST_F(CodeRewriteTest, ThreadLoopingOverRewrittenCodeSeesTheNewCode) {
  const struct {
    const char* name;
    const char* loop;
    bool nested;
  } cases[] = {{"top-level loop", "call_until_changed", false},
               {"loop in a nested call", "call_until_changed", true},
               {"loop of blr, br and ret with an isb", "call_until_changed_isb", false}};
  for (const auto& c : cases) {
    const uint64_t loop = rig.Export(c.loop);
    rig.cpu.CallGuest(rewrite, {MovX0(1)});
    LoopState state;
    std::atomic<bool> done{false};
    uint64_t answer = 0;
    std::thread looper([&] {
      const uint64_t statePtr = reinterpret_cast<uint64_t>(&state);
      answer = c.nested ? rig.cpu.CallGuest(onSecondLevel, {loop, statePtr})
                        : rig.cpu.CallGuest(loop, {statePtr, patchable});
      done = true;
    });
    const bool looping = WaitUntil([&] { return __atomic_load_n(&state.rounds, __ATOMIC_RELAXED) > 0; });
    if (looping) rig.cpu.CallGuest(rewrite, {MovX0(2)});
    const bool seen = looping && WaitUntil([&] { return done.load(); });
    __atomic_store_n(&state.stop, 1, __ATOMIC_RELAXED);
    looper.join();
    ASSERT_TRUE(looping) << c.name << ": the loop never started";
    EXPECT_TRUE(seen) << c.name << ": the loop still ran the old code";
    EXPECT_EQ(answer, 2u) << c.name;
  }
}

// The guest's record of a loop that publishes what its code answers
// (struct watch_state).
struct WatchState {
  uint64_t seen = 0;
  uint64_t rounds = 0;
  uint64_t stop = 0;
};

// Rewrites of a looping thread's own blocks, each seen before the next: the
// recompiler emits the rewritten block again each time and keeps a link
// record of each emission until its cache is dropped whole, so the context
// drops it whole before the emissions again pile up.
// Code the thread ran once before, however much, puts the drops off no
// longer: only translating again what a whole drop dropped makes it cost.
TEST_F(CodeRewriteTest, RewritesOfALoopsOwnBlocksDropItsWholeCacheFromTimeToTime) {
  constexpr uint64_t kPatches = 2 * guest::kRetranslationLimit + guest::kRetranslationLimit / 2;
  constexpr uint64_t kRunOnce = 8 * guest::kRetranslationLimit;
  const uint32_t* once = RoutinePage(kRunOnce);
  const struct {
    const char* name;
    const char* loop;
    bool pair;          // two blocks a line apart, rewritten in turn
    uint64_t runFirst;  // one-line routines the looping thread ran once before
  } cases[] = {
      {"an instruction of the loop body", "watch_own_body", false, 0},
      {"two blocks that branch to each other", "watch_pair", true, 0},
      {"an instruction of the loop body, after many routines run once", "watch_own_body", false, kRunOnce},
      {"two blocks that branch to each other, after many routines run once", "watch_pair", true, kRunOnce},
  };
  for (const auto& c : cases) {
    const uint64_t loop = rig.Export(c.loop);
    const uint64_t targets[2] = {loop, loop + kLineBytes};
    Flush(reinterpret_cast<const uint32_t*>(targets[0]), MovX(1, 1));
    if (c.pair) Flush(reinterpret_cast<const uint32_t*>(targets[1]), MovX(2, 1));
    WatchState state;
    uint64_t retranslated = 0;
    uint64_t drops = 0;
    std::thread looper([&] {
      for (uint64_t i = 0; i < c.runFirst; ++i) rig.cpu.CallGuest(reinterpret_cast<uint64_t>(once + i * kLineWords));
      GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
      const uint64_t before = ctx->wholeCacheDrops;
      rig.cpu.CallGuest(loop, {reinterpret_cast<uint64_t>(&state)});
      retranslated = ctx->codeWatch.RetranslatedSinceClear();
      drops = ctx->wholeCacheDrops - before;
    });
    uint64_t values[2] = {1, c.pair ? 1u : 0u};  // what x1 and x2 are set to
    auto seen = [&] {
      return WaitUntil([&] { return __atomic_load_n(&state.seen, __ATOMIC_ACQUIRE) == values[0] + values[1]; });
    };
    bool allSeen = seen();
    uint64_t patches = 0;
    for (; patches < kPatches && allSeen; ++patches) {
      const uint32_t which = c.pair ? patches % 2 : 0;
      values[which] = 2 + patches % 1000;
      Flush(reinterpret_cast<const uint32_t*>(targets[which]), MovX(which + 1, static_cast<uint16_t>(values[which])));
      allSeen = seen();
    }
    __atomic_store_n(&state.stop, 1, __ATOMIC_RELAXED);
    looper.join();
    EXPECT_TRUE(allSeen) << c.name << ": rewrite " << patches << " never seen";
    EXPECT_LE(retranslated, guest::kRetranslationLimit) << c.name << ": translated again since the last whole drop";
    EXPECT_GT(drops, 0u) << c.name << ": the whole cache was never dropped";
  }
}

// A thread that rewrites and flushes its own code, in the shapes a guest JIT
// engine, a hot-patcher or a lazily bound trampoline make, runs each new
// version and drops its whole cache from time to time, as it does for
// another thread's rewrites.
TEST_F(CodeRewriteTest, OwnRewritesDropTheWholeCacheFromTimeToTime) {
  constexpr uint64_t kRounds = 2 * guest::kRetranslationLimit + guest::kRetranslationLimit / 2;
  const char* const rewriters[] = {
      "rewrite_own_body",   // the first instruction of its loop body
      "rewrite_then_call",  // a one-line routine with a loop, called after each rewrite
      "rewrite_own_pair",   // two blocks that branch to each other, in turn
  };
  for (const char* rewriter : rewriters) {
    uint64_t stale = 0;
    uint64_t retranslated = 0;
    uint64_t drops = 0;
    OnNewThread([&] {
      GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
      const uint64_t before = ctx->wholeCacheDrops;
      stale = rig.cpu.CallGuest(rig.Export(rewriter), {kRounds, 2});
      retranslated = ctx->codeWatch.RetranslatedSinceClear();
      drops = ctx->wholeCacheDrops - before;
    });
    EXPECT_EQ(stale, 0u) << rewriter << ": rounds that ran older code";
    EXPECT_LE(retranslated, guest::kRetranslationLimit) << rewriter << ": translated again since the last whole drop";
    EXPECT_GT(drops, 0u) << rewriter << ": the whole cache was never dropped";
  }
}

// A thread's own `ic iallu` drops its whole cache at once, however few lines
// it translated, at the first level as in a nested call.
TEST_F(CodeRewriteTest, OwnWholeInstructionCacheInvalidationIsAWholeDrop) {
  const uint64_t rewriteAll = rig.Export("rewrite_patchable_invalidating_all");
  const struct {
    const char* name;
    std::function<void(uint32_t word)> write;
  } writers[] = {
      {"first level", [&](uint32_t word) { rig.cpu.CallGuest(rewriteAll, {word}); }},
      {"nested call", [&](uint32_t word) { rig.cpu.CallGuest(onSecondLevel, {rewriteAll, word}); }},
  };
  OnNewThread([&] {
    GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
    ASSERT_EQ(rig.cpu.CallGuest(patchable), 1u);
    uint16_t answer = 1;
    for (const auto& writer : writers) {
      const uint64_t before = ctx->wholeCacheDrops;
      writer.write(MovX0(++answer));
      EXPECT_EQ(ctx->wholeCacheDrops - before, 1u) << writer.name;
      EXPECT_EQ(rig.cpu.CallGuest(patchable), answer) << writer.name;
    }
  });
}

// After a whole drop, the next waits until translating changed lines again
// has cost as much as translating the dropped working set again did: a
// thread that runs much code again and again is not made to translate it
// all anew every few hundred rewrites.
TEST_F(CodeRewriteTest, NextWholeDropWaitsAsLongAsTheLastOneCostToWarmUp) {
  constexpr uint64_t kLimit = guest::kRetranslationLimit;
  constexpr uint64_t kWorkingSet = 4 * kLimit;
  const uint32_t* routines = RoutinePage(kWorkingSet);
  const uint64_t rewriteOwnBody = rig.Export("rewrite_own_body");
  OnNewThread([&] {
    GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
    auto runWorkingSet = [&] {
      for (uint64_t i = 0; i < kWorkingSet; ++i) rig.cpu.CallGuest(reinterpret_cast<uint64_t>(routines + i * kLineWords));
    };
    const uint64_t before = ctx->wholeCacheDrops;
    uint64_t value = 2;
    auto rewrite = [&](uint64_t rounds) {
      EXPECT_EQ(rig.cpu.CallGuest(rewriteOwnBody, {rounds, value}), 0u) << "rounds that ran older code";
      value += rounds;
    };
    runWorkingSet();
    rewrite(kLimit + kLimit / 4);
    EXPECT_EQ(ctx->wholeCacheDrops - before, 1u) << "the first whole drop, however much code ran before";
    runWorkingSet();
    rewrite(2 * kLimit);
    EXPECT_EQ(ctx->wholeCacheDrops - before, 1u) << "dropped again before the rewrites cost what the working set did";
    EXPECT_GT(ctx->codeWatch.RetranslatedSinceClear(), kLimit);
    rewrite(2 * kLimit + kLimit / 4);
    EXPECT_EQ(ctx->wholeCacheDrops - before, 2u) << "not dropped again once the rewrites cost as much";
  });
}

// Releasing a block whose size is no page multiple releases whole pages:
// code in the rest of its last page, mapped again at the same address with
// new code, runs anew on a sleeping thread and on a kept context.
TEST_F(CodeRewriteTest, ReleasedBlockDropsCodeInTheRestOfItsLastPage) {
  constexpr uint64_t kPage = 4096;
  for (const uint64_t size : {uint64_t{100}, uint64_t{4097}}) {
    const uint64_t pages = (size + kPage - 1) & ~(kPage - 1);
    auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(size));
    ASSERT_NE(block, nullptr) << size;
    auto* code = reinterpret_cast<uint32_t*>(block + pages - kLineBytes);  // past the bytes asked for
    code[0] = MovX0(1);
    code[1] = kRet;
    const uint64_t entry = reinterpret_cast<uint64_t>(code);
    {
      HostWorker sleeping;
      uint64_t answer = 0;
      sleeping.Run([&] { answer = rig.cpu.CallGuest(entry); });
      ASSERT_EQ(answer, 1u) << size;
      OnNewThread([&] { EXPECT_EQ(rig.cpu.CallGuest(entry), 1u) << size; });
      ASSERT_EQ(guest::IdleContextCount(), 1u) << size;
      ASSERT_TRUE(platform::FreePageBlock(block)) << size;
      void* mapped = mmap(block, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      ASSERT_EQ(mapped, block) << size;
      // New code written without a flush: only a context that dropped the
      // old translation runs it.
      code[0] = MovX0(2);
      code[1] = kRet;
      sleeping.Run([&] { answer = rig.cpu.CallGuest(entry); });
      EXPECT_EQ(answer, 2u) << size << ": sleeping thread";
      OnNewThread([&] {
        EXPECT_EQ(rig.cpu.CallGuest(entry), 2u) << size << ": new thread";
        EXPECT_GT(CurrentGuestThreadContext()->threadsBefore, 0u) << size << ": the kept context was freed";
      });
      munmap(mapped, pages);
      guest::ForgetReleasedRange(reinterpret_cast<uint64_t>(block), pages);
    }
    guest::DropIdleContexts();
  }
}

// A JIT engine flushes a whole block line by line: thousands of lines make
// one change per page, so the record of changes still reaches back, and a
// kept context whose code lies elsewhere is handed on.
TEST_F(CodeRewriteTest, FlushOfManyLinesLeavesKeptContextsOfOtherCodeInUse) {
  constexpr uint64_t kBytes = 512 * 1024;  // 8,192 lines of 64 bytes
  auto* block = static_cast<uint32_t*>(platform::AllocPageBlock(kBytes));
  ASSERT_NE(block, nullptr);
  OnNewThread([&] { EXPECT_EQ(rig.Call("add_one", 1), 2u); });
  ASSERT_EQ(guest::IdleContextCount(), 1u);
  rig.Call("write_code", block, kBytes / 4, kRet);
  EXPECT_EQ(rig.cpu.CallGuest(reinterpret_cast<uint64_t>(block + 100), {42}), 42u) << "the written block runs";
  OnNewThread([&] {
    EXPECT_EQ(rig.Call("add_one", 2), 3u);
    EXPECT_GT(CurrentGuestThreadContext()->threadsBefore, 0u) << "the kept context was not handed on";
  });
  platform::FreePageBlock(block);
}

// A context that was not running when a line was flushed drops that line
// only: its neighbour in the same page, changed without a flush (which the
// architecture leaves unseen), still answers from the old translation.
TEST_F(CodeRewriteTest, KeptAndSleepingContextsDropOnlyTheFlushedLine) {
  uint32_t* page = RoutinePage(2);
  const uint64_t flushed = reinterpret_cast<uint64_t>(page);
  const uint64_t neighbour = reinterpret_cast<uint64_t>(page + kLineWords);
  struct Answers {
    uint64_t flushed = 0;
    uint64_t neighbour = 0;
    bool reused = false;
  };
  auto callBoth = [&] {
    Answers answers;
    answers.flushed = rig.cpu.CallGuest(flushed);
    answers.neighbour = rig.cpu.CallGuest(neighbour);
    answers.reused = CurrentGuestThreadContext()->threadsBefore > 0;
    return answers;
  };
  HostWorker sleeping;
  sleeping.Run([&] { callBoth(); });
  OnNewThread([&] { callBoth(); });
  ASSERT_EQ(guest::IdleContextCount(), 1u);

  page[kLineWords] = MovX0(3);
  Flush(page, MovX0(2));

  const struct {
    const char* name;
    std::function<Answers()> call;
    bool handedOn;
  } readers[] = {
      {"sleeping thread",
       [&] {
         Answers answers;
         sleeping.Run([&] { answers = callBoth(); });
         return answers;
       },
       false},
      {"new thread on the kept context",
       [&] {
         Answers answers;
         OnNewThread([&] { answers = callBoth(); });
         return answers;
       },
       true},
  };
  for (const auto& reader : readers) {
    const Answers answers = reader.call();
    EXPECT_EQ(answers.flushed, 2u) << reader.name;
    EXPECT_EQ(answers.neighbour, 1u) << reader.name << ": more than the flushed line was dropped";
    EXPECT_EQ(answers.reused, reader.handedOn) << reader.name;
  }
}

// Rewrites anywhere in a block reach threads that are not running: a line
// in the middle of a routine, and the first line of a page inside a routine
// that begins on the page before.
TEST_F(CodeRewriteTest, FlushedLineInsideARoutineReachesEveryContext) {
  constexpr uint32_t kAddOne = 0x91000400;  // add x0, x0, #1
  constexpr uint32_t kAddFive = 0x91001400;  // add x0, x0, #5
  uint32_t* pages = RoutinePage(2 * 4096 / kLineBytes);
  const struct {
    const char* name;
    uint64_t start;  // word index of the routine
    uint64_t patched;  // word index rewritten
  } cases[] = {
      {"a line in the middle of a routine", 64, 64 + 2 * kLineWords + 1},
      {"the first line of a page, in a routine begun on the page before", 1024 - 2 * kLineWords, 1024},
  };
  for (const auto& c : cases) {
    // mov x0, #1; add x0, x0, #1 ...; ret, with the patched word among the adds.
    pages[c.start] = MovX0(1);
    for (uint64_t i = c.start + 1; i <= c.patched + 2; ++i) pages[i] = kAddOne;
    pages[c.patched + 3] = kRet;
    const uint64_t entry = reinterpret_cast<uint64_t>(pages + c.start);
    const uint64_t before = 1 + (c.patched + 2 - c.start);
    HostWorker sleeping;
    uint64_t answer = 0;
    sleeping.Run([&] { answer = rig.cpu.CallGuest(entry); });
    ASSERT_EQ(answer, before) << c.name;
    OnNewThread([&] { EXPECT_EQ(rig.cpu.CallGuest(entry), before) << c.name; });
    Flush(pages + c.patched, kAddFive);
    sleeping.Run([&] { answer = rig.cpu.CallGuest(entry); });
    EXPECT_EQ(answer, before + 4) << c.name << ": sleeping thread";
    OnNewThread([&] {
      EXPECT_EQ(rig.cpu.CallGuest(entry), before + 4) << c.name << ": new thread";
      EXPECT_GT(CurrentGuestThreadContext()->threadsBefore, 0u) << c.name;
    });
    EXPECT_EQ(rig.cpu.CallGuest(entry), before + 4) << c.name << ": this thread";
  }
}

// Only a change to pages a context translated from stops its running
// instances: a thread looping over the fixture's code is never stopped by
// memory released that no instance ran from, such as the stacks and TLS
// pages of ending threads, nor by flushes of code only other threads ran.
TEST_F(CodeRewriteTest, ChangesElsewhereStopNoLoopingThread) {
  uint32_t* otherCode = RoutinePage(4);
  HostWorker other;
  other.Run([&] { rig.cpu.CallGuest(reinterpret_cast<uint64_t>(otherCode)); });
  const uint64_t loop = rig.Export("call_until_changed");
  const struct {
    const char* name;
    std::function<void()> change;
    bool stops;
  } cases[] = {
      {"threads started and ended",
       [&] {
         for (int i = 0; i < 20; ++i) OnNewThread([&] { EXPECT_EQ(rig.Call("add_one", i), uint64_t(i) + 1); });
       },
       false},
      {"memory released that no instance ran from",
       [&] {
         for (int i = 0; i < 20; ++i) {
           auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(16 * 4096));
           platform::ReleasePageRange(block + 4096, 4096);
           platform::FreePageBlock(block);
           platform::FreePageBlock(block + 2 * 4096);
         }
       },
       false},
      {"lines flushed in code only another thread ran",
       [&] {
         for (int i = 0; i < 20; ++i) Flush(otherCode + (i % 4) * kLineWords, MovX0(1));
       },
       false},
      {"a line flushed in the looping code's page", [&] { rig.cpu.CallGuest(rewrite, {MovX0(1)}); }, true},
  };
  for (const auto& c : cases) {
    LoopState state;
    uint64_t stops = 0;
    std::thread looper([&] {
      GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
      const uint64_t before = ctx->codeChangeStops;
      rig.cpu.CallGuest(loop, {reinterpret_cast<uint64_t>(&state)});
      stops = ctx->codeChangeStops - before;
    });
    const bool looping = WaitUntil([&] { return __atomic_load_n(&state.rounds, __ATOMIC_RELAXED) > 0; });
    if (looping) c.change();
    __atomic_store_n(&state.stop, 1, __ATOMIC_RELAXED);
    looper.join();
    ASSERT_TRUE(looping) << c.name << ": the loop never started";
    EXPECT_EQ(stops > 0, c.stops) << c.name << ": stopped " << stops << " times";
  }
}

// Changes a kept context had no part in leave it in use however many there
// are, and as many changes to its own code are all dropped from it.
TEST_F(CodeRewriteTest, KeptContextIsHandedOnAfterThousandsOfChanges) {
  constexpr int kChanges = 5000;
  uint32_t* ownCode = RoutinePage(2 * 4096 / kLineBytes);
  uint32_t* otherCode = RoutinePage(2 * 4096 / kLineBytes);
  const uint64_t pageLines = 4096 / kLineBytes;
  // A line from each page in turn, so no two changes in a row are alike.
  auto lineOf = [&](uint32_t* code, int i) { return code + ((i % 2) * pageLines + (i / 2) % pageLines) * kLineWords; };
  const struct {
    const char* name;
    std::function<void()> change;
    uint64_t ownAnswer;
  } cases[] = {
      {"blocks released, each at its own address, as ending threads release stacks and TLS pages",
       [&] {
         std::vector<void*> released(kChanges);
         for (void*& block : released) block = platform::AllocPageBlock(4096);
         for (void* block : released) platform::FreePageBlock(block);
       },
       1},
      {"lines flushed in code only this thread ran",
       [&] {
         for (int i = 0; i < kChanges; ++i) Flush(lineOf(otherCode, i), MovX0(1));
       },
       1},
      {"lines flushed in the kept context's code",
       [&] {
         for (int i = 0; i < kChanges; ++i) Flush(lineOf(ownCode, i), MovX0(2));
       },
       2},
  };
  for (uint64_t line = 0; line < 2 * pageLines; ++line) {
    rig.cpu.CallGuest(reinterpret_cast<uint64_t>(otherCode + line * kLineWords));
  }
  for (const auto& c : cases) {
    for (uint64_t line = 0; line < 2 * pageLines; ++line) ownCode[line * kLineWords] = MovX0(1);
    OnNewThread([&] {
      for (uint64_t line = 0; line < 2 * pageLines; ++line) {
        EXPECT_EQ(rig.cpu.CallGuest(reinterpret_cast<uint64_t>(ownCode + line * kLineWords)), 1u);
      }
    });
    ASSERT_EQ(guest::IdleContextCount(), 1u) << c.name;
    c.change();
    OnNewThread([&] {
      uint64_t wrong = 0;
      for (uint64_t line = 0; line < 2 * pageLines; ++line) {
        if (rig.cpu.CallGuest(reinterpret_cast<uint64_t>(ownCode + line * kLineWords)) != c.ownAnswer) ++wrong;
      }
      EXPECT_EQ(wrong, 0u) << c.name << ": routines that did not answer " << c.ownAnswer;
      EXPECT_GT(CurrentGuestThreadContext()->threadsBefore, 0u) << c.name << ": the kept context was freed";
    });
  }
}

// Threads that start while a routine is rewritten again and again, taking
// the contexts other such threads just left, never run code older than the
// last rewrite finished before they called it.
TEST_F(CodeRewriteTest, NewThreadsDuringRewritesNeverRunOlderCode) {
  constexpr uint16_t kLastAnswer = 300;
  constexpr int kStarters = 3;
  uint32_t* page = RoutinePage(1);
  const uint64_t routine = reinterpret_cast<uint64_t>(page);
  std::atomic<uint64_t> finished{1};  // the answer of the last finished rewrite
  std::atomic<int> calls{0}, older{0};
  std::vector<std::thread> starters;
  for (int i = 0; i < kStarters; ++i) {
    starters.emplace_back([&] {
      while (finished.load(std::memory_order_acquire) < kLastAnswer) {
        OnNewThread([&] {
          const uint64_t atLeast = finished.load(std::memory_order_acquire);
          if (rig.cpu.CallGuest(routine) < atLeast) ++older;
          ++calls;
        });
      }
    });
  }
  std::thread writer([&] {
    for (uint16_t answer = 2; answer <= kLastAnswer; ++answer) {
      Flush(page, MovX0(answer));
      finished.store(answer, std::memory_order_release);
    }
  });
  writer.join();
  for (auto& t : starters) t.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(older.load(), 0) << "of " << calls.load() << " calls";
  EXPECT_EQ(rig.cpu.CallGuest(routine), kLastAnswer);
}

}  // namespace
