// The game-class runtime's task queue: what a frame pays to drain it, empty
// and with a few posted results, and how many heap allocations a drain makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "gameclasses/corvalis_runtime.h"

namespace {
std::atomic<uint64_t> allocations{0};
}  // namespace

// Counting replacements; kept out of line so the compiler pairs them as the
// library's own new and delete.
__attribute__((noinline)) void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

void EmptyDrain(benchmark::State& state) {
  CorvalisRuntime runtime(nullptr, nullptr, nullptr, nullptr, nullptr);
  uint64_t before = allocations.load();
  for (auto _ : state) runtime.RunPendingTasks();
  state.counters["allocs_per_drain"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(EmptyDrain);

void PostAndDrain(benchmark::State& state) {
  CorvalisRuntime runtime(nullptr, nullptr, nullptr, nullptr, nullptr);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int64_t k = 0; k < state.range(0); ++k) runtime.PostTask([&sum, k] { sum += static_cast<uint64_t>(k); });
    runtime.RunPendingTasks();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PostAndDrain)->Arg(1)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
