/*
 * Tests guest thread management, first through GuestThreadTable with host lambdas as thread
 * bodies, then through the "pthread_threads" fixture linked against BionicRuntime. The table gives
 * out ids from 100 upward, keeps each body's result for one Join, and settles races among Join,
 * Detach and the thread's own end so the host thread is acted on only once; keys are numbered from
 * 1. The guest tests also register host_call_guest so guest code can have the CPU call a guest
 * function pointer. TearDown waits for the host thread count to drop back before the rig, whose
 * memory guest threads use, is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "bionic/pthread.h"
#include "bionic/thread_locals.h"
#include "guest/host_function.h"
#include "guest_rig.h"
#include "waiting.h"

namespace {

// Host-level: the thread table with host bodies in place of guest routines.
class GuestThreadTableTest : public ::testing::Test {
 protected:
  std::mutex lock;
  // The table locks with this mutex, so lock is declared first, built first and destroyed last.
  GuestThreadTable table{lock};
};

TEST_F(GuestThreadTableTest, IdsCountFromHundredAndJoinHandsOutTheResult) {
  uint64_t first = 0, second = 0;
  // Bodies read the guest id their thread was given, so results 200 and 202 prove ids 100 and 101
  // were set before each body ran.
  ASSERT_EQ(table.Create(&first, [] { return ThreadLocals().guestThreadId * 2; }), 0);
  ASSERT_EQ(table.Create(&second, [] { return ThreadLocals().guestThreadId * 2; }), 0);
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(second, 101u);
  uint64_t result = 0;
  EXPECT_EQ(table.Join(second, &result), 0);
  EXPECT_EQ(result, 202u);
  // Joined in reverse order, each id still gets back its own result.
  EXPECT_EQ(table.Join(first, &result), 0);
  EXPECT_EQ(result, 200u);
}

TEST_F(GuestThreadTableTest, NullIdPointerStillStartsTheThread) {
  std::atomic<bool> ran{false};
  ASSERT_EQ(table.Create(nullptr,
                         [&] {
                           ran = true;
                           return uint64_t{0};
                         }),
            0);
  // The id is still assigned, so the thread can be joined as 100 even though no pointer received
  // its id.
  EXPECT_EQ(table.Join(100, nullptr), 0);
  EXPECT_TRUE(ran);
}

TEST_F(GuestThreadTableTest, SecondJoinAndUnknownIdsReturnAtOnceWithoutResult) {
  uint64_t id = 0;
  ASSERT_EQ(table.Create(&id, [] { return uint64_t{5}; }), 0);
  uint64_t result = 0;
  EXPECT_EQ(table.Join(id, &result), 0);
  EXPECT_EQ(result, 5u);
  uint64_t untouched = 77;
  // A second join, an unknown id and the caller's own id 1 all answer 0 without writing the
  // result, and so do detaches of a joined or unknown id.
  EXPECT_EQ(table.Join(id, &untouched), 0);
  EXPECT_EQ(table.Join(9999, &untouched), 0);
  // The calling thread's own id 1 names no record either.
  EXPECT_EQ(table.Join(ThreadLocals().guestThreadId, &untouched), 0);
  EXPECT_EQ(table.Detach(id), 0);
  EXPECT_EQ(table.Detach(9999), 0);
  EXPECT_EQ(untouched, 77u);
}

TEST_F(GuestThreadTableTest, JoinAfterDetachOfFinishedThreadGivesItsResult) {
  // The body is dropped only after its result is stored.
  auto token = std::make_shared<int>();
  std::weak_ptr<int> bodyAlive = token;
  uint64_t id = 0;
  ASSERT_EQ(table.Create(&id, [token] { return uint64_t{42}; }), 0);
  token.reset();
  EXPECT_EQ(table.Detach(id), 0);
  EXPECT_EQ(table.Detach(id), 0);
  while (!bodyAlive.expired()) std::this_thread::yield();
  uint64_t result = 0;
  // Detaching a finished thread keeps its record, so a later join still returns 42.
  EXPECT_EQ(table.Join(id, &result), 0);
  EXPECT_EQ(result, 42u);
}

TEST_F(GuestThreadTableTest, JoinOfDetachedRunningThreadLeavesTheRecordToIt) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  uint64_t id = 0;
  ASSERT_EQ(table.Create(&id,
                         [&] {
                           while (!release) std::this_thread::yield();
                           finished = true;
                           return uint64_t{9};
                         }),
            0);
  EXPECT_EQ(table.Detach(id), 0);
  uint64_t result = 1;
  // Detaching a running thread hands the record to that thread; a join then returns 0 at once and
  // writes 0 as the result.
  EXPECT_EQ(table.Join(id, &result), 0);
  EXPECT_EQ(result, 0u);
  release = true;
  while (!finished) std::this_thread::yield();
}

TEST_F(GuestThreadTableTest, SelfJoinAnswersEdeadlkAndSelfDetachAtOnceWorks) {
  std::atomic<int> selfJoin{-1};
  uint64_t joiner = 0;
  ASSERT_EQ(table.Create(&joiner,
                         [&] {
                           // A thread joining its own id gets EDEADLK instead of blocking forever.
                           selfJoin = table.Join(ThreadLocals().guestThreadId, nullptr);
                           return uint64_t{3};
                         }),
            0);
  uint64_t result = 0;
  EXPECT_EQ(table.Join(joiner, &result), 0);
  EXPECT_EQ(selfJoin, EDEADLK);
  EXPECT_EQ(result, 3u);

  std::atomic<int> detached{0};
  // Fifty threads detach themselves at once; the wait below keeps any of them from outliving the
  // table and the counter they use.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(table.Create(nullptr,
                           [&] {
                             table.Detach(ThreadLocals().guestThreadId);
                             detached.fetch_add(1);
                             return uint64_t{0};
                           }),
              0);
  }
  while (detached < 50) std::this_thread::yield();
}

// Racing joins and detaches on one id must act on the host thread once only.
TEST_F(GuestThreadTableTest, RacingJoinsAndDetachesNeverActTwice) {
  // Fifty rounds give the three-way race more chances to interleave differently.
  for (int round = 0; round < 50; ++round) {
    uint64_t id = 0;
    ASSERT_EQ(table.Create(&id, [] { return uint64_t{1}; }), 0);
    std::thread racers[3] = {
        std::thread([&] { table.Join(id, nullptr); }),
        std::thread([&] { table.Detach(id); }),
        std::thread([&] { table.Join(id, nullptr); }),
    };
    for (auto& t : racers) t.join();
  }
}

TEST_F(GuestThreadTableTest, KeysCountFromOne) {
  EXPECT_EQ(table.NextKey(), 1u);
  EXPECT_EQ(table.NextKey(), 2u);
}

// Guest-level: the registered names reached from real guest code.
class PthreadGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.RegisterAll();
    // host_call_guest calls a guest function pointer with one argument through the rig's CPU; it
    // must be registered before Link resolves the fixture's imports.
    rig.loader.RegisterHostFunction("host_call_guest", MakeHostFunction([this](uint64_t fn, uint64_t arg) {
                                      return rig.cpu.CallGuest(fn, {arg});
                                    }));
    rig.Load(GuestFixture("pthread_threads"));
    std::vector<std::string> unresolved;
    rig.Link(&unresolved);
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
    // Counted once setup is done, so TearDown compares against the threads present before the test
    // body ran.
    threadsAtStart = HostThreadCount();
  }
  // Guest threads run in the rig's memory: the rig outlives every one of them.
  void TearDown() override {
    // When WaitUntil gives up, _Exit ends the process without running destructors, so the rig is
    // never freed under running guest threads.
    if (WaitUntil([&] { return HostThreadCount() <= threadsAtStart; })) return;
    std::fprintf(stderr, "guest threads still run after the hang limit; ending the process instead of the rig\n");
    // Flushes every stream, because _Exit does not.
    std::fflush(nullptr);
    std::_Exit(1);
  }

  static size_t HostThreadCount() {
    // Each entry under /proc/self/task is one thread of this process.
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
  }

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
  size_t threadsAtStart = 0;
};

TEST_F(PthreadGuestTest, IdsCountFromHundredAndMainThreadIsOne) {
  EXPECT_EQ(rig.Call("self_id"), 1u);
  uint64_t out[4] = {};
  for (uint64_t expected : {100u, 101u}) {
    rig.Call("create_and_join", out);
    EXPECT_EQ(out[0], 0u);
    // In the first round out[1] and out[3] both carry id 100, and in the second round 101.
    EXPECT_EQ(out[1], expected);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[3], expected);
  }
  EXPECT_EQ(rig.Call("equal_ids", 100, 100), 1u);
  EXPECT_EQ(rig.Call("equal_ids", 100, 101), 0u);
  // A host thread the game did not create reads 1 as well.
  uint64_t other = 0;
  std::thread([&] { other = rig.Call("self_id"); }).join();
  EXPECT_EQ(other, 1u);
}

TEST_F(PthreadGuestTest, ExitThreeFramesDownEndsTheThreadWithItsValue) {
  EXPECT_EQ(rig.Call("exit_deep", 4), 50u);
  EXPECT_EQ(rig.Call("after_exit"), 0u);
}

TEST_F(PthreadGuestTest, ExitInsideCallbackEndsOnlyTheCallback) {
  EXPECT_EQ(rig.Call("exit_in_callback", 6), 1007u);
  EXPECT_EQ(rig.Call("after_exit"), 0u);
}

TEST_F(PthreadGuestTest, SelfDetachingThreadsLeaveNoHostThreadsBehind) {
  constexpr uint64_t kThreads = 200;
  // Starts 200 self-detaching threads; both the finished count and the host thread total must then
  // settle.
  EXPECT_EQ(rig.Call("spawn_self_detaching", kThreads), 0u);
  EXPECT_TRUE(WaitUntil([&] { return rig.Call("self_detached_count") == kThreads; }))
      << rig.Call("self_detached_count") << " of " << kThreads << " threads finished";
  EXPECT_TRUE(WaitUntil([&] { return HostThreadCount() <= threadsAtStart; }))
      << HostThreadCount() - threadsAtStart << " host threads left";
}

TEST_F(PthreadGuestTest, OnceFromTwoThreadsRunsOnceAndBothSeeItFinished) {
  uint64_t out[4] = {};
  rig.Call("once_from_two_threads", out);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(out[2], 1u);
  EXPECT_EQ(out[3], 2u);
}

TEST_F(PthreadGuestTest, KeyValuesArePerThread) {
  uint64_t out[4] = {};
  rig.Call("keys_per_thread", out);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 2u);
  EXPECT_EQ(out[2], 22u);  // nothing set before on the new thread, then its own value
  EXPECT_EQ(out[3], 11u);
}

}  // namespace
