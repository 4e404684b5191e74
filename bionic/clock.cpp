/*
 * Answers the guest's time and sleep calls. Clock 0 reads the host's real-time clock, and any
 * other clock id reads the platform performance counter, taken as nanoseconds. Every sleep goes
 * through one shared HostSleeper, so the waiting can be replaced. Results are split into the
 * guest's 64-bit seconds and sub-second fields.
 */
#include "bionic/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>

#include "bionic/families.h"
#include "platform/counter.h"

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

struct GuestTimespec {
  int64_t sec;
  int64_t nsec;
};
struct GuestTimeval {
  int64_t sec;
  int64_t usec;
};

int64_t RealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

int64_t MonotonicNs() { return static_cast<int64_t>(platform::PerformanceCounter()); }

int64_t Time(int64_t* out) {
  auto now = static_cast<int64_t>(std::time(nullptr));
  if (out != nullptr) *out = now;
  return now;
}

int32_t ClockGettime(int32_t clock, GuestTimespec* ts) {
  if (ts == nullptr) return 0;
  int64_t ns = clock == 0 ? RealtimeNs() : MonotonicNs();
  ts->sec = ns / kNsPerSecond;
  // The remainder is found by subtraction: ns = 3'250'000'000 gives sec 3 and nsec 250'000'000.
  ts->nsec = ns - ts->sec * kNsPerSecond;
  return 0;
}

int32_t Gettimeofday(GuestTimeval* tv, void*) {
  if (tv == nullptr) return 0;
  int64_t ns = RealtimeNs();
  tv->sec = ns / kNsPerSecond;
  // This gives the microseconds within the second: ns = 3'250'400'000 gives 3'250'400 µs, minus
  // 3'000'000, leaving usec 250'400.
  tv->usec = ns / 1000 - tv->sec * 1'000'000;
  return 0;
}

int64_t RequestMs(const GuestTimespec& req) {
  int64_t ms = 0;
  // Whole seconds times 1000, plus the whole milliseconds in nsec. A request under 1 ms gives 0,
  // which nanosleep turns into a yield. On overflow, negative seconds clamp to 0 and positive ones
  // to the largest value.
  if (__builtin_mul_overflow(req.sec, int64_t{1000}, &ms) || __builtin_add_overflow(ms, req.nsec / 1'000'000, &ms)) {
    return req.sec < 0 ? 0 : std::numeric_limits<int64_t>::max();
  }
  return ms;
}

}  // namespace

HostSleeper SystemSleeper() {
  return HostSleeper{
      [](uint64_t ms) {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        // nanosleep writes the time left into `left`, so an interrupted sleep resumes with only
        // the remainder; any other failure ends the wait.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
      },
      [] { sched_yield(); },
  };
}

void AddTimeFunctions(BionicRuntime&, FamilyTable& t, HostSleeper sleeper) {
  // Shared, so each registered lambda keeps the one sleeper alive and uses it.
  auto wait = std::make_shared<HostSleeper>(std::move(sleeper));
  t.Add("time", Time);
  t.Add("gettimeofday", Gettimeofday);
  t.Add("clock_gettime", ClockGettime);
  t.Add("sleep", [wait](uint32_t seconds) {
    wait->sleepMs(uint64_t{seconds} * 1000);
    return int32_t{0};
  });
  t.Add("usleep", [wait](uint32_t us, CpuContext& ctx, BionicRuntime& rt) {
    // The guest's return address decides whether this call lies in the range the start-up code
    // asked to skip.
    uint64_t caller = ctx.GetLr();
    if (rt.skipSleep && caller >= rt.skipSleepStart && caller < rt.skipSleepEnd) return int32_t{0};
    // Waits under a millisecond become a yield; 1500 µs sleeps 1 ms and drops the rest.
    if (us >= 1000) {
      wait->sleepMs(us / 1000);
    } else if (us > 0) {
      wait->yield();
    }
    return int32_t{0};
  });
  t.Add("nanosleep", [wait](const GuestTimespec* req, void*) {
    if (req == nullptr) return int32_t{0};
    int64_t ms = RequestMs(*req);
    if (ms <= 0) {
      wait->yield();
    } else {
      wait->sleepMs(static_cast<uint64_t>(ms));
    }
    return int32_t{0};
  });
}

// This overload waits with the host's real sleep and yield.
void AddTimeFunctions(BionicRuntime& rt, FamilyTable& t) { AddTimeFunctions(rt, t, SystemSleeper()); }
