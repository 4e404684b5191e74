// Costs of crossing the guest boundary and of recompiled memory access:
//   qxv_guest_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/guest/memory_walk.h"
#include "bench/loaded_guest.h"
#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"
#include "guest/host_function.h"
#include "platform/page_blocks.h"

namespace {

constexpr uint64_t kCallsPerRun = 10000;

// One CPU, loader and loaded fixture per benchmark run.
struct GuestBench {
  GuestBench() : loader(&cpu) {
    loader.RegisterHostFunction("bench_host_add", MakeHostFunction([](uint64_t a, uint64_t b) { return a + b; }));
    bench::LoadGuestOrAbort(loader, QXV_BENCH_GUEST);
  }

  uint64_t Export(const char* name) const { return bench::ExportOrAbort(loader, name); }

  GuestCpu cpu;
  ElfLoader loader;
};

// The words of a guest-visible block, freed with the benchmark.
struct WalkBuffer {
  explicit WalkBuffer(uint64_t count)
      : words(static_cast<uint64_t*>(platform::AllocPageBlock(count * sizeof(uint64_t)))), count(count) {
    if (!words) std::abort();
    for (uint64_t i = 0; i < count; ++i) words[i] = i * 0x9E3779B97F4A7C15ull;
  }
  ~WalkBuffer() { platform::FreePageBlock(words); }
  uint64_t* words;
  uint64_t count;
};

// Walk sizes: 8 MiB (mostly cache-resident) and 64 MiB (main memory).
void WalkSizes(benchmark::internal::Benchmark* b) {
  b->Arg(int64_t{1} << 20)->Arg(int64_t{1} << 23)->Unit(benchmark::kMillisecond);
}

void BM_GuestToHostCall(benchmark::State& state) {
  GuestBench bench;
  uint64_t entry = bench.Export("call_host_loop");
  for (auto _ : state) benchmark::DoNotOptimize(bench.cpu.CallGuest(entry, {kCallsPerRun}));
  // Seconds per round trip, shown with an SI prefix (n = nanoseconds).
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(kCallsPerRun),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuestToHostCall);

void BM_CallGuestEmpty(benchmark::State& state) {
  GuestBench bench;
  uint64_t entry = bench.Export("empty_function");
  for (auto _ : state) benchmark::DoNotOptimize(bench.cpu.CallGuest(entry));
}
BENCHMARK(BM_CallGuestEmpty);

// A new host thread's first guest call: stack, TLS page and recompiler
// instance (kept from an ended thread when there is one), the empty function
// run, the thread ended. Quote the median of the repetitions.
void BM_NewThreadFirstCall(benchmark::State& state) {
  GuestBench bench;
  uint64_t entry = bench.Export("empty_function");
  bench.cpu.CallGuest(entry);
  for (auto _ : state) {
    std::thread thread([&] { benchmark::DoNotOptimize(bench.cpu.CallGuest(entry)); });
    thread.join();
  }
}
BENCHMARK(BM_NewThreadFirstCall)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);

// 200 short-lived guest threads, one after another, as a game's workers come
// and go: the CPU time of the whole process, all threads counted.
void BM_ThreadStartExitCycles(benchmark::State& state) {
  constexpr int kThreads = 200;
  GuestBench bench;
  uint64_t entry = bench.Export("empty_function");
  bench.cpu.CallGuest(entry);
  for (auto _ : state) {
    for (int i = 0; i < kThreads; ++i) {
      std::thread thread([&] { benchmark::DoNotOptimize(bench.cpu.CallGuest(entry)); });
      thread.join();
    }
  }
}
BENCHMARK(BM_ThreadStartExitCycles)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_MemoryWalkGuest(benchmark::State& state) {
  GuestBench bench;
  WalkBuffer buffer(static_cast<uint64_t>(state.range(0)));
  uint64_t entry = bench.Export("memory_walk");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.cpu.CallGuest(entry, {reinterpret_cast<uint64_t>(buffer.words), buffer.count}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.count * sizeof(uint64_t)));
}
BENCHMARK(BM_MemoryWalkGuest)->Apply(WalkSizes);

void BM_MemoryWalkHost(benchmark::State& state) {
  WalkBuffer buffer(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory_walk(buffer.words, buffer.count));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.count * sizeof(uint64_t)));
}
BENCHMARK(BM_MemoryWalkHost)->Apply(WalkSizes);

}  // namespace

BENCHMARK_MAIN();
