#pragma once
// The clock and sleep calls, with the host's way of waiting made replaceable.
#include <cstdint>
#include <functional>

#include "bionic/bionic_runtime.h"
#include "bionic/family_table.h"

struct HostSleeper {
  std::function<void(uint64_t ms)> sleepMs;
  std::function<void()> yield;
};

// Sleeps and yields the calling host thread.
HostSleeper SystemSleeper();

void AddTimeFunctions(BionicRuntime& rt, FamilyTable& t, HostSleeper sleeper);
