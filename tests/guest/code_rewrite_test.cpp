// Guest code rewritten in place and flushed through the instruction cache
// reaches every thread: the one that wrote it, threads that translated it
// earlier and still run, and new threads that take a kept context.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "guest/context_pool.h"
#include "guest/guest_context.h"
#include "guest/host_function.h"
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
  ~CodeRewriteTest() override { guest::DropIdleContexts(); }

  GuestRig rig;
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
// the loop, also while an outer call of that thread waits in a host function.
TEST_F(CodeRewriteTest, ThreadLoopingOverRewrittenCodeSeesTheNewCode) {
  const uint64_t loop = rig.Export("call_until_changed");
  const struct {
    const char* name;
    bool nested;
  } cases[] = {{"top-level loop", false}, {"loop in a nested call", true}};
  for (const auto& c : cases) {
    rig.cpu.CallGuest(rewrite, {MovX0(1)});
    LoopState state;
    std::atomic<bool> done{false};
    uint64_t answer = 0;
    std::thread looper([&] {
      const uint64_t statePtr = reinterpret_cast<uint64_t>(&state);
      answer = c.nested ? rig.cpu.CallGuest(onSecondLevel, {loop, statePtr}) : rig.cpu.CallGuest(loop, {statePtr});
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

}  // namespace
