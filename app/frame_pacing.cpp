/*
 * Plain arithmetic for the frame cap and the closing benchmark. PlanFramePacing tells the loop
 * whether to wait and for how long, IsBenchmarkSample filters frame times, and SummarizeBenchmark
 * and FormatBenchmarkLine turn the kept samples into one summary line.
 */
#include "app/frame_pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

PacingPlan PlanFramePacing(double frameMs, int fpsCap) {
  PacingPlan plan;
  if (fpsCap <= 0) return plan;
  plan.target_ms = 1000.0 / fpsCap;
  // A cap of 60 gives a 16.67 ms target. A 10 ms frame then has a 6.67 ms shortfall, so it sleeps
  // 5 ms and then yields.
  if (plan.target_ms <= frameMs) return plan;
  plan.wait = true;
  double shortfall = plan.target_ms - frameMs;
  if (shortfall > 2.0) plan.sleep_ms = static_cast<int>(shortfall - 1.0);
  return plan;
}

bool IsBenchmarkSample(int frameCounter, double frameMs) { return frameCounter > 60 && frameMs < 250.0; }

BenchmarkSummary SummarizeBenchmark(const std::vector<double>& samples) {
  BenchmarkSummary s;
  if (samples.empty()) return s;
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  s.count = sorted.size();
  s.average_ms = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(s.count);
  // The index trunc(n * 0.99) stays below n: 100 samples pick index 99, the slowest, and 50
  // samples pick index 49.
  size_t lowIndex = static_cast<size_t>(std::trunc(static_cast<double>(s.count) * 0.99));
  s.low_ms = sorted[lowIndex];
  s.best_ms = sorted.front();
  return s;
}

std::string FormatBenchmarkLine(const BenchmarkSummary& s) {
  if (s.count == 0) return {};
  char line[256];
  std::snprintf(line, sizeof line,
                "[QXV] Benchmark (%zu steady frames): avg=%.1f FPS (%.2f ms), 1%% low=%.1f FPS (%.2f ms), best=%.2f ms\n",
                s.count, 1000.0 / s.average_ms, s.average_ms, 1000.0 / s.low_ms, s.low_ms, s.best_ms);
  return line;
}
