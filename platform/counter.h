#pragma once
// The monotonic performance counter: nanoseconds since an arbitrary start.
#include <cstdint>

namespace platform {

uint64_t PerformanceCounter();

// Ticks of PerformanceCounter per second.
constexpr uint64_t PerformanceFrequency() { return 1'000'000'000; }

}  // namespace platform
