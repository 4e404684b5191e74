/*
 * Exercises the guest's time, clock and sleep calls against a BionicRuntime that registers only
 * the clock family. Its HostSleeper appends "sleep N" or "yield" to a list instead of waiting.
 * SetUp offers the family into a FamilyTable, registers the entries in the listed order, and only
 * then loads and links the "clock" fixture, so linking sees those six names. Each test calls a
 * guest wrapper through rig.Call and checks the result against host clock readings or against the
 * recorded waits. The last test runs the real SystemSleeper against the host monotonic clock.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "bionic/clock.h"
#include "bionic_rig.h"

namespace {

// Two 64-bit fields, seconds then nanoseconds, which the guest fills through the pointer handed to
// rig.Call.
struct GuestTimespec {
  int64_t sec;
  int64_t nsec;
};

// Registers only the clock family, with a sleeper that records instead of waiting.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FamilyTable table(runtime);
    AddTimeFunctions(runtime, table,
                     HostSleeper{[this](uint64_t ms) { waits.push_back("sleep " + std::to_string(ms)); },
                                 [this] { waits.push_back("yield"); }});
    // This list fixes the registration order, and each name must match a name the family offered
    // with the same kind; the family table tests show that any mismatch is fatal.
    const OrderedName names[] = {{"time", NameKind::kFunction},  {"gettimeofday", NameKind::kFunction},
                                 {"clock_gettime", NameKind::kFunction}, {"sleep", NameKind::kFunction},
                                 {"usleep", NameKind::kFunction}, {"nanosleep", NameKind::kFunction}};
    // Entries are moved out because each callable is handed over to the runtime.
    for (FamilyTable::Entry& entry : table.InOrder(names)) runtime.RegisterSymbol(entry.name, std::move(entry.function));
    rig.Load(GuestFixture("clock"));
    rig.Link();
  }
  // Returns the recorded waits and leaves the list empty, so each case compares only the waits it
  // caused itself.
  std::vector<std::string> Waits() { return std::exchange(waits, {}); }

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
  std::vector<std::string> waits;
};

// Host realtime in nanoseconds: 3 s and 5 ns gives 3'000'000'005.
int64_t HostRealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

TEST_F(ClockTest, RealtimeClocksAgreeWithTheHost) {
  // The guest calls sit between two host readings, so each guest time must fall inside [before,
  // after] once both are scaled to the same unit.
  int64_t before = HostRealtimeNs();
  GuestTimespec ts{-1, -1};
  EXPECT_EQ(rig.Call("call_clock_gettime", 0, &ts), 0u);
  int64_t stored = 0;
  auto seconds = static_cast<int64_t>(rig.Call("call_time", &stored));
  int64_t tv[2] = {-1, -1};
  // Sentinels show that gettimeofday leaves the timezone argument untouched.
  uint64_t tz[2] = {0x7777, 0x8888};
  EXPECT_EQ(rig.Call("call_gettimeofday", tv, tz), 0u);
  int64_t after = HostRealtimeNs();

  int64_t tsNs = ts.sec * 1'000'000'000 + ts.nsec;
  EXPECT_GE(tsNs, before);
  EXPECT_LE(tsNs, after);
  EXPECT_GE(ts.nsec, 0);
  EXPECT_LT(ts.nsec, 1'000'000'000);
  // time returns the same seconds it stores through its pointer.
  EXPECT_EQ(stored, seconds);
  EXPECT_GE(seconds, before / 1'000'000'000);
  EXPECT_LE(seconds, after / 1'000'000'000);
  EXPECT_GE(tv[1], 0);
  EXPECT_LT(tv[1], 1'000'000);
  // Microseconds are compared against before/1000: {3, 250} counts as 3'000'250.
  EXPECT_GE(tv[0] * 1'000'000 + tv[1], before / 1000);
  EXPECT_LE(tv[0] * 1'000'000 + tv[1], after / 1000);
  EXPECT_EQ(tz[0], 0x7777u);
  EXPECT_EQ(tz[1], 0x8888u);
  // With a null pointer, time still answers the current seconds.
  EXPECT_GT(rig.Call("call_time", 0), 0u);
}

// Clocks 1, 4, 7 and 2 are each read 50 times, and no reading may come before the one read just
// ahead of it.
TEST_F(ClockTest, OtherClocksAreMonotonic) {
  for (uint64_t clock : {1, 4, 7, 2}) {
    GuestTimespec previous{};
    for (int i = 0; i < 50; ++i) {
      GuestTimespec now{};
      ASSERT_EQ(rig.Call("call_clock_gettime", clock, &now), 0u);
      ASSERT_GE(now.nsec, 0);
      ASSERT_LT(now.nsec, 1'000'000'000);
      // The pair (sec, nsec) is compared seconds first and nanoseconds after.
      ASSERT_TRUE(now.sec > previous.sec || (now.sec == previous.sec && now.nsec >= previous.nsec)) << clock;
      previous = now;
    }
  }
  // A null timespec or timeval makes the call answer 0 rather than fault.
  EXPECT_EQ(rig.Call("call_clock_gettime", 0, 0), 0u);
  EXPECT_EQ(rig.Call("call_clock_gettime", 1, 0), 0u);
  EXPECT_EQ(rig.Call("call_gettimeofday", 0, 0), 0u);
}

// usleep of 0 does nothing, under 1000 µs yields, and otherwise sleeps whole milliseconds cut
// down: 1999 µs gives 1 ms. sleep multiplies by 1000 and sleeps even for 0. 5'000'000 s becomes
// 5'000'000'000 ms, which needs more than 32 bits.
TEST_F(ClockTest, SleepLengthsFollowTheGuestRequest) {
  struct Case {
    const char* name;
    uint64_t arg;
    std::vector<std::string> want;
  } cases[] = {
      {"usleep_from", 0, {}},
      {"usleep_from", 1, {"yield"}},
      {"usleep_from", 999, {"yield"}},
      {"usleep_from", 1000, {"sleep 1"}},
      {"usleep_from", 1999, {"sleep 1"}},
      {"usleep_from", 4'000'000'000, {"sleep 4000000"}},
      {"call_sleep", 0, {"sleep 0"}},
      {"call_sleep", 3, {"sleep 3000"}},
      {"call_sleep", 5'000'000, {"sleep 5000000000"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.Call(c.name, c.arg), 0u) << c.name << " " << c.arg;
    EXPECT_EQ(Waits(), c.want) << c.name << " " << c.arg;
  }
}

// The wait is sec*1000 + nsec/1'000'000 ms: {2, 500'000'000} gives 2500. Anything under 1 ms, a
// zero request or a negative seconds value yields instead. A null request causes no wait.
TEST_F(ClockTest, NanosleepWaitsWholeMillisecondsOrYields) {
  struct Case {
    GuestTimespec req;
    std::vector<std::string> want;
  } cases[] = {
      {{0, 0}, {"yield"}},
      {{0, 999'999}, {"yield"}},
      {{0, 1'000'000}, {"sleep 1"}},
      {{2, 500'000'000}, {"sleep 2500"}},
      {{5'000'000, 0}, {"sleep 5000000000"}},
      {{-1, 0}, {"yield"}},
  };
  for (const Case& c : cases) {
    // rem is set to sentinels to show that nanosleep never writes it.
    GuestTimespec rem{77, 88};
    EXPECT_EQ(rig.Call("call_nanosleep", &c.req, &rem), 0u);
    EXPECT_EQ(Waits(), c.want) << c.req.sec << "." << c.req.nsec;
    EXPECT_EQ(rem.sec, 77);
    EXPECT_EQ(rem.nsec, 88);
  }
  EXPECT_EQ(rig.Call("call_nanosleep", 0, 0), 0u);
  EXPECT_EQ(Waits(), std::vector<std::string>{});
}

// With skipSleep on, usleep returns at once only when its return address, usleep_return, lies in
// [start, end): a range ending at ret or starting at ret+1 still sleeps. 16000 µs gives "sleep
// 16".
TEST_F(ClockTest, UsleepFromInsideTheSkipRangeReturnsAtOnce) {
  uint64_t ret = rig.Export("usleep_return");
  struct Case {
    bool skip;
    uint64_t start, end;
    std::vector<std::string> want;
  } cases[] = {
      {true, ret, ret + 1, {}},
      {true, ret - 64, ret + 64, {}},
      {true, ret - 64, ret, {"sleep 16"}},
      {true, ret + 1, ret + 64, {"sleep 16"}},
      {false, ret - 64, ret + 64, {"sleep 16"}},
  };
  for (const Case& c : cases) {
    // All three fields are set before each call, so no case inherits a range from the case before
    // it.
    runtime.skipSleep = c.skip;
    runtime.skipSleepStart = c.start;
    runtime.skipSleepEnd = c.end;
    EXPECT_EQ(rig.Call("usleep_from", 16000), 0u);
    EXPECT_EQ(Waits(), c.want) << c.skip << " " << c.start - ret << " " << c.end - ret;
  }
}

TEST(SystemSleeperTest, SleepsAtLeastTheRequestedTime) {
  HostSleeper sleeper = SystemSleeper();
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  sleeper.sleepMs(20);
  sleeper.yield();
  clock_gettime(CLOCK_MONOTONIC, &end);
  // The nanosecond difference may be negative; added to the scaled seconds it still gives the
  // right total.
  int64_t elapsedNs = (end.tv_sec - start.tv_sec) * 1'000'000'000LL + (end.tv_nsec - start.tv_nsec);
  EXPECT_GE(elapsedNs, 20'000'000);
}

}  // namespace
