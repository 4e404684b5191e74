#pragma once
// Frame-rate cap and the closing benchmark figures, as plain arithmetic.
#include <cstddef>
#include <string>
#include <vector>

struct PacingPlan {
  bool wait = false;      // the frame ends before the cap's target
  double target_ms = 0;   // 1000 / fps_cap
  int sleep_ms = 0;       // whole milliseconds to sleep before yielding
};

// For a frame that took `frameMs` under a cap of `fpsCap` (0: no cap): sleep
// the whole milliseconds of (shortfall - 1) when the shortfall exceeds 2 ms,
// then yield until the target has passed.
PacingPlan PlanFramePacing(double frameMs, int fpsCap);

// Whether a frame time enters the benchmark: after the first 60 frames and
// below 250 ms.
bool IsBenchmarkSample(int frameCounter, double frameMs);

struct BenchmarkSummary {
  size_t count = 0;
  double average_ms = 0;
  double low_ms = 0;  // the 1% low: the sorted element at trunc(n * 0.99)
  double best_ms = 0;
};

BenchmarkSummary SummarizeBenchmark(const std::vector<double>& samples);

// The "[QXV] Benchmark" line; empty when there are no samples.
std::string FormatBenchmarkLine(const BenchmarkSummary& summary);
