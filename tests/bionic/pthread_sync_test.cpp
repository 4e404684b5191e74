/*
 * Tests the host objects behind guest pthread mutexes, condition variables and semaphores, first
 * directly and then through the guest fixture "pthread_sync" linked against BionicRuntime's
 * registered names. GuestMutex is recursive and checks its owner. A GuestCond wait gives up one
 * lock level and holds it again on return, and TimedWait takes absolute realtime deadlines as
 * seconds and nanoseconds. GuestSemaphore keeps a signed 32-bit count. GuestSyncTable maps guest
 * addresses to shared_ptr-held objects under a lock the caller supplies, and destroying an entry
 * leaves existing holders their object. Timing checks bound waits only from below, or from above
 * by the generous kLongAfterAnyDelay.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "bionic/guest_errno.h"
#include "bionic/pthread_sync.h"
#include "guest_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

// "At once" for a wait whose deadline has passed: far below a wait that
// lasts until a signal that never comes, far above a busy machine's delays.
constexpr std::chrono::seconds kLongAfterAnyDelay{60};

// An absolute CLOCK_REALTIME time `offset` from now, as the guest's timespec.
struct Deadline {
  int64_t seconds;
  int64_t nanoseconds;
};

// Adds the offset to system_clock now, takes nanoseconds since the epoch and splits them into
// seconds and the remainder, e.g. 5'250'000'000 ns becomes {5, 250000000}.
Deadline RealtimeIn(std::chrono::milliseconds offset) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                (std::chrono::system_clock::now() + offset).time_since_epoch())
                .count();
  return {ns / 1'000'000'000, ns % 1'000'000'000};
}

// Runs fn on a fresh host thread and waits for it, so lock checks come from a thread that is not
// the owner.
int OnOtherThread(const std::function<int()>& fn) {
  int result = -1;
  std::thread([&] { result = fn(); }).join();
  return result;
}

// Host-level: the host objects behind the guest's addresses.
TEST(GuestMutexTest, RecursiveLockingNeedsOneUnlockPerLock) {
  GuestMutex m;
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.TryLock(), 0);  // the owner may take it again
  EXPECT_EQ(m.Lock(), 0);
  // Another thread can neither take the held mutex nor unlock it, and three locks by the owner
  // need three unlocks.
  EXPECT_EQ(OnOtherThread([&] { return m.TryLock(); }), EBUSY);
  EXPECT_EQ(OnOtherThread([&] { return m.Unlock(); }), EPERM);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(OnOtherThread([&] { return m.TryLock(); }), EBUSY);
  EXPECT_EQ(m.Unlock(), 0);
  // Once the count has reached zero, a further unlock by the former owner is refused with EPERM.
  EXPECT_EQ(m.Unlock(), EPERM);
  // TryLock*100 + Unlock is 0 only if both returned 0, so the freed mutex can be taken and
  // released by a new thread.
  EXPECT_EQ(OnOtherThread([&] { return m.TryLock() * 100 + m.Unlock(); }), 0);
}

TEST(GuestMutexTest, LockWaitsForTheOwnerAndKeepsCountsExact) {
  GuestMutex m;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each lock twice per increment; the total is 4 × 5000 = 20000 only if no
    // increment was lost.
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        m.Lock();
        m.Lock();
        ++counter;
        m.Unlock();
        m.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

TEST(GuestCondTest, SignalWakesAWaiterThatHoldsTheMutexAgainOnReturn) {
  GuestMutex m;
  GuestCond c;
  std::atomic<bool> waiting{false};
  bool ready = false;
  bool heldAfterWait = false;
  std::thread waiter([&] {
    m.Lock();
    // Set while holding the mutex, so the main thread's Lock below succeeds only after the waiter
    // has released it inside Wait.
    waiting = true;
    while (!ready) c.Wait(m);
    // Checked from a third thread because the waiter itself could relock a recursive mutex.
    heldAfterWait = OnOtherThread([&] { return m.TryLock(); }) == EBUSY;
    m.Unlock();
  });
  while (!waiting) std::this_thread::yield();
  m.Lock();  // free only once the waiter is inside its wait
  ready = true;
  c.Signal();
  m.Unlock();
  waiter.join();
  EXPECT_TRUE(heldAfterWait);
}

TEST(GuestCondTest, WaitReleasesOnlyOneLevelOfTheMutex) {
  GuestMutex m;
  GuestCond c;
  std::atomic<bool> ready{false};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    m.Lock();
    m.Lock();
    while (!ready) c.Wait(m);
    m.Unlock();
    m.Unlock();
    done = true;
  });
  while (c.Waiters() == 0) std::this_thread::yield();
  EXPECT_EQ(OnOtherThread([&] { return m.TryLock(); }), EBUSY);
  ready = true;
  while (!done) c.Broadcast();
  waiter.join();
  // Both levels were released, so the mutex is free to take here.
  EXPECT_EQ(m.TryLock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
}

TEST(GuestCondTest, PastDeadlinesTimeOutAtOnceWithTheMutexHeld) {
  // Epoch zero, the lowest seconds value and one second ago all lie in the past.
  const Deadline cases[] = {
      {0, 0},
      {std::numeric_limits<int64_t>::min(), 0},
      RealtimeIn(std::chrono::milliseconds(-1000)),
  };
  GuestMutex m;
  GuestCond c;
  for (const Deadline& d : cases) {
    m.Lock();
    auto start = Clock::now();
    EXPECT_EQ(c.TimedWait(m, d.seconds, d.nanoseconds), ETIMEDOUT);
    EXPECT_LT(Clock::now() - start, kLongAfterAnyDelay);
    // The timed-out caller holds the mutex again.
    EXPECT_EQ(OnOtherThread([&] { return m.TryLock(); }), EBUSY);
    EXPECT_EQ(m.Unlock(), 0);
  }
}

TEST(GuestCondTest, TimedWaitWithoutSignalLastsAtLeastUntilTheDeadline) {
  GuestMutex m;
  GuestCond c;
  m.Lock();
  auto start = Clock::now();
  Deadline d = RealtimeIn(std::chrono::milliseconds(50));
  EXPECT_EQ(c.TimedWait(m, d.seconds, d.nanoseconds), ETIMEDOUT);
  // Measured on steady_clock, so a step of the realtime clock cannot shorten the measurement.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  m.Unlock();
}

// A deadline whose nanosecond count overflows 64 bits is far away, not past.
TEST(GuestCondTest, FarFutureDeadlinesWaitForTheSignal) {
  // Maximum seconds with maximum nanoseconds, and the first second count whose nanosecond total
  // exceeds int64; both must count as far future, so only the broadcast ends the wait.
  const Deadline cases[] = {
      {std::numeric_limits<int64_t>::max(), 999'999'999},
      {std::numeric_limits<int64_t>::max() / 1'000'000'000 + 1, 0},
  };
  for (const Deadline& d : cases) {
    GuestMutex m;
    GuestCond c;
    bool signalled = false;
    int result = -1;
    std::thread waiter([&] {
      m.Lock();
      while (!signalled && result != ETIMEDOUT) result = c.TimedWait(m, d.seconds, d.nanoseconds);
      m.Unlock();
    });
    while (c.Waiters() == 0) std::this_thread::yield();
    m.Lock();
    signalled = true;
    c.Broadcast();
    m.Unlock();
    waiter.join();
    EXPECT_EQ(result, 0);
  }
}

TEST(GuestSemaphoreTest, CountsWaitsAndPosts) {
  GuestSemaphore s;
  EXPECT_EQ(s.Init(2), 0);
  // Init(2) lets two waits through; the third blocks until the poster, which first waits to see a
  // waiter, posts.
  s.Wait();
  s.Wait();
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    while (s.Waiters() == 0) std::this_thread::yield();
    posted = true;
    EXPECT_EQ(s.Post(), 0);
  });
  s.Wait();
  EXPECT_TRUE(posted);
  poster.join();
}

TEST(GuestSemaphoreTest, CountStaysWithinItsSignedRange) {
  GuestSemaphore s;
  // Counts must fit a signed 32-bit value: 0x80000000 is refused and 0x7FFFFFFF is accepted, and a
  // post at that maximum fails with EOVERFLOW until a wait lowers the count.
  EXPECT_EQ(s.Init(0x80000000u), EINVAL);
  EXPECT_EQ(s.Init(0x7FFFFFFFu), 0);
  EXPECT_EQ(s.Post(), EOVERFLOW);
  s.Wait();
  EXPECT_EQ(s.Post(), 0);
}

TEST(GuestSyncTableTest, OneObjectPerAddressUntilDestroyed) {
  std::mutex lock;
  // The table locks with the mutex passed in, which the test owns.
  GuestSyncTable table(lock);
  auto m = table.MutexFor(0x1000);
  EXPECT_EQ(table.MutexFor(0x1000), m);
  EXPECT_NE(table.MutexFor(0x2000), m);
  table.DestroyMutex(0x1000);
  table.DestroyMutex(0x3000);  // never used
  // A lookup of the same address returns the same object until it is destroyed; the next lookup
  // then makes a new one, and destroying an address never used does nothing.
  EXPECT_NE(table.MutexFor(0x1000), m);

  auto c = table.CondFor(0x1000);
  EXPECT_EQ(table.CondFor(0x1000), c);
  table.DestroyCond(0x1000);
  EXPECT_NE(table.CondFor(0x1000), c);

  auto s = table.SemaphoreFor(0x1000);
  EXPECT_EQ(table.SemaphoreFor(0x1000), s);
  table.DestroySemaphore(0x1000);
  EXPECT_NE(table.SemaphoreFor(0x1000), s);
}

// The waiter's reference keeps the host object alive past the destroy.
TEST(GuestSyncTableTest, DestroyDuringAWaitLeavesTheWaiterItsObject) {
  std::mutex lock;
  GuestSyncTable table(lock);
  constexpr uint64_t kSem = 0x5000, kCond = 0x6000, kMutex = 0x7000;
  std::shared_ptr<GuestSemaphore> semaphore = table.SemaphoreFor(kSem);
  std::thread semWaiter([&] {
    // Each waiter holds its own shared_ptr, so its object outlives the table entry and the test's
    // references.
    auto s = table.SemaphoreFor(kSem);
    s->Wait();
  });
  std::atomic<bool> released{false};
  std::thread condWaiter([&] {
    auto c = table.CondFor(kCond);
    auto m = table.MutexFor(kMutex);
    m->Lock();
    // Waits again after each short wait, so it is seen waiting however late it starts.
    while (!released) {
      Deadline d = RealtimeIn(std::chrono::milliseconds(100));
      c->TimedWait(*m, d.seconds, d.nanoseconds);
    }
    m->Unlock();
  });
  std::shared_ptr<GuestCond> cond = table.CondFor(kCond);
  while (semaphore->Waiters() == 0 || cond->Waiters() == 0) std::this_thread::yield();
  cond.reset();
  table.DestroySemaphore(kSem);
  table.DestroyCond(kCond);
  table.DestroyMutex(kMutex);
  // The post reaches the waiter through the test's own reference, because the table no longer
  // holds the semaphore.
  semaphore->Post();
  semaphore.reset();
  released = true;
  semWaiter.join();
  condWaiter.join();
}

// Guest-level: the registered names reached from real guest code.
class SyncGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names are registered before Link so every guest import can resolve, and the unresolved list
    // must stay empty.
    runtime.RegisterAll();
    rig.Load(GuestFixture("pthread_sync"));
    std::vector<std::string> unresolved;
    rig.Link(&unresolved);
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
  }

  GuestRig rig;
  // Declared after rig, so rig is built first and its cpu and loader pointers are valid here.
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};

TEST_F(SyncGuestTest, ZeroFilledMutexWorksWithoutInit) {
  int64_t out[3] = {-1, -1, -1};
  // A zero-filled guest mutex is used with no init call, and each of the three results written
  // must be 0.
  rig.Call("zero_filled_mutex", out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
}

TEST_F(SyncGuestTest, RecursiveLockNeedsTwoUnlocksAndTrylockAnswersBusy) {
  int64_t out[5] = {-1, -1, -1, -1, -1};
  rig.Call("recursive_mutex", out);
  EXPECT_EQ(out[0], EBUSY);
  EXPECT_EQ(out[1], EBUSY);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 0);
}

TEST_F(SyncGuestTest, ReadLockExcludesOtherThreads) {
  int64_t out[2] = {-1, -1};
  rig.Call("rwlock_is_exclusive", out);
  EXPECT_EQ(out[0], EBUSY);
  EXPECT_EQ(out[1], 0);
}

// Each call must return its first argument, the number of waiters.
TEST_F(SyncGuestTest, SignalAndBroadcastWakeGuestWaiters) { EXPECT_EQ(rig.Call("wake_waiters", 4, 1), 4u); }

TEST_F(SyncGuestTest, OneSignalPerWaiterWakesThemAll) { EXPECT_EQ(rig.Call("wake_waiters", 3, 0), 3u); }

class SyncTimedWaitTest : public SyncGuestTest {
 protected:
  // Runs the guest's timed wait; returns its result and, when asked, another thread's trylock after it.
  std::pair<int64_t, int64_t> TimedWait(Deadline d, bool checkHeld) {
    int64_t out[2] = {-1, -1};
    // Deadline fields go as raw 64-bit words; out[0] receives the wait result and out[1] the
    // trylock result.
    rig.Call("timed_wait", static_cast<uint64_t>(d.seconds), static_cast<uint64_t>(d.nanoseconds), out, checkHeld ? 1u : 0u);
    return {out[0], out[1]};
  }
};

TEST_F(SyncTimedWaitTest, PastDeadlineAnswersAtOnceWithMutexHeld) {
  Deadline past = RealtimeIn(std::chrono::milliseconds(-10));
  EXPECT_EQ(TimedWait(past, true), std::make_pair(int64_t{ETIMEDOUT}, int64_t{EBUSY}));
  auto start = Clock::now();
  EXPECT_EQ(TimedWait(past, false).first, ETIMEDOUT);
  EXPECT_LT(Clock::now() - start, kLongAfterAnyDelay);
}

TEST_F(SyncTimedWaitTest, FiftyMillisecondsAheadTimesOutNoSooner) {
  TimedWait({0, 0}, false);  // compiles the guest code first
  auto start = Clock::now();
  // The deadline is absolute, 50 ms ahead, and the wait must last at least that long on the steady
  // clock.
  EXPECT_EQ(TimedWait(RealtimeIn(std::chrono::milliseconds(50)), false).first, ETIMEDOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(TimedWait(RealtimeIn(std::chrono::milliseconds(50)), true),
            std::make_pair(int64_t{ETIMEDOUT}, int64_t{EBUSY}));
}

TEST_F(SyncGuestTest, SemaphoreCountsAndWaitsForPost) {
  EXPECT_EQ(rig.Call("semaphore_counts"), 0x7u);
}

TEST_F(SyncGuestTest, SemaphoreLimitsFailWithErrno) {
  int64_t out[4] = {};
  rig.Call("semaphore_limits", out);
  // Result and errno pairs: an init beyond the range fails with EINVAL, and a post at the maximum
  // fails with EOVERFLOW, matching the host-level limits.
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], EINVAL);
  EXPECT_EQ(out[2], -1);
  EXPECT_EQ(out[3], EOVERFLOW);
}

TEST_F(SyncGuestTest, TimedWaitWithoutDeadlineWaitsForTheSignal) {
  EXPECT_EQ(rig.Call("timedwait_without_deadline"), 1000u);
}

TEST_F(SyncGuestTest, SemOpenIsNotSupported) {
  // errno is cleared first, so ENOSYS can only come from this call.
  SetGuestErrno(0);
  EXPECT_EQ(rig.Call("open_semaphore"), ~uint64_t{0});
  EXPECT_EQ(GuestErrno(), ENOSYS);
}

TEST_F(SyncGuestTest, DestroyDuringWaitDoesNotCrash) {
  // The absolute deadline is 300 ms ahead, and the wait must end with ETIMEDOUT although its
  // objects are destroyed meanwhile.
  Deadline soon = RealtimeIn(std::chrono::milliseconds(300));
  EXPECT_EQ(
      rig.Call("destroy_during_wait", static_cast<uint64_t>(soon.seconds), static_cast<uint64_t>(soon.nanoseconds)),
      static_cast<uint64_t>(ETIMEDOUT));
}

}  // namespace
