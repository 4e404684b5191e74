// Costs of guest code changes: how soon a looping thread sees a rewritten
// routine or its own rewritten blocks, as the rewrites add up, whether
// another thread or the looping thread itself rewrites them, and after how
// much code run once; how much a busy thread keeps while other threads flush
// code or come and go; what a kept or sleeping context pays after many
// changes it had no part in.
//   qxv_code_change_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/loaded_guest.h"
#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"
#include "host_worker.h"
#include "platform/page_blocks.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRet = 0xD65F03C0;
// mov x<reg>, #value
uint32_t MovX(uint32_t reg, uint16_t value) { return 0xD2800000u | (uint32_t{value} << 5) | reg; }
uint32_t MovX0(uint16_t value) { return MovX(0, value); }
// add x0, x0, #value
uint32_t AddX0(uint16_t value) { return 0x91000000u | (uint32_t{value & 0xFFFu} << 10); }

constexpr uint64_t kLine = 64;
constexpr uint64_t kPage = 4096;

// The guest's struct loop_state.
struct LoopState {
  uint64_t seen = 0;
  uint64_t rounds = 0;
  uint64_t stop = 0;
};

uint64_t Read(const uint64_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
void Write(uint64_t& word, uint64_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
uint64_t Address(const void* p) { return reinterpret_cast<uint64_t>(p); }

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits, spinning, until `done` holds; gives up after a minute.
template <typename Done>
void SpinUntil(Done&& done) {
  const Clock::time_point start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > std::chrono::minutes(1)) {
      std::fprintf(stderr, "benchmark waited a minute for the guest\n");
      std::abort();
    }
  }
}

// One CPU, loader and loaded fixture per benchmark run.
struct CodeChangeBench {
  CodeChangeBench() : loader(&cpu) {
    bench::LoadGuestOrAbort(loader, QXV_BENCH_GUEST);
    writeCode = Export("write_code");
  }

  uint64_t Export(const char* name) const { return bench::ExportOrAbort(loader, name); }

  // Rewrites the instruction at `at` the way a JIT engine does.
  void Rewrite(uint64_t at, uint32_t word) { cpu.CallGuest(writeCode, {at, 1, word}); }

  GuestCpu cpu;
  ElfLoader loader;
  uint64_t writeCode = 0;
};

// Routines written at run time, one a cache line: `add x0, x0, #k; ret`.
struct Routines {
  explicit Routines(uint64_t count)
      : words(static_cast<uint32_t*>(platform::AllocPageBlock(count * kLine))), entries(count) {
    if (!words) std::abort();
    for (uint64_t i = 0; i < count; ++i) {
      words[i * kLine / 4] = AddX0(static_cast<uint16_t>(i % 4000 + 1));
      words[i * kLine / 4 + 1] = kRet;
      entries[i] = Address(words) + i * kLine;
    }
  }
  ~Routines() { platform::FreePageBlock(words); }
  uint32_t* words;
  std::vector<uint64_t> entries;
};

// A thread running a guest loop until the benchmark stops it, after
// `before` when given.
struct Looper {
  Looper(GuestCpu& cpu, uint64_t loop, std::function<void()> before = {})
      : thread([&cpu, loop, before, this] {
          if (before) before();
          cpu.CallGuest(loop, {Address(&state)});
        }) {
    SpinUntil([&] { return Read(state.rounds) > 0; });
  }
  ~Looper() {
    Write(state.stop, 1);
    thread.join();
  }
  LoopState state;
  std::thread thread;
};

// Runs `step` about every `period` until `stop`.
template <typename Step>
void Paced(const std::atomic<bool>& stop, std::chrono::nanoseconds period, Step&& step) {
  Clock::time_point next = Clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    step();
    next += period;
    while (Clock::now() < next && !stop.load(std::memory_order_relaxed)) {
    }
  }
}

// Rounds per ms a busy loop makes over `windowMs` while `disturb` runs on
// `helpers` threads of their own.
template <typename Disturb>
double BusyRoundsPerMs(CodeChangeBench& bench, const char* loop, int helpers, double windowMs, Disturb&& disturb) {
  Looper busy(bench.cpu, bench.Export(loop));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < helpers; ++i) threads.emplace_back([&, i] { disturb(i, stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t before = Read(busy.state.rounds);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(windowMs));
  const uint64_t after = Read(busy.state.rounds);
  const double ms = MsSince(start);
  stop = true;
  for (auto& t : threads) t.join();
  return static_cast<double>(after - before) / ms;
}

// The mean time until the loop saw a rewrite, over the first and the last
// 2,000 rewrites.
void ReportFirstAndLast(benchmark::State& state, const std::vector<double>& ms) {
  constexpr size_t kWindow = 2000;
  double first = 0, last = 0;
  for (size_t i = 0; i < kWindow; ++i) {
    first += ms[i];
    last += ms[ms.size() - kWindow + i];
  }
  state.counters["first2000_ms"] = first / kWindow;
  state.counters["last2000_ms"] = last / kWindow;
  state.counters["last_per_first"] = last / first;
}

// 8,000 rewrites of a routine that another thread keeps calling from a loop
// in the same page.
void BM_PatchLatency(benchmark::State& state) {
  constexpr int kPatches = 8000;
  CodeChangeBench bench;
  const uint64_t patchable = bench.Export("patchable");
  std::vector<double> ms(kPatches);
  for (auto _ : state) {
    bench.Rewrite(patchable, MovX0(1));
    Looper looper(bench.cpu, bench.Export("watch_patchable"));
    for (int i = 0; i < kPatches; ++i) {
      const uint16_t value = static_cast<uint16_t>(2 + i % 1000);
      const Clock::time_point start = Clock::now();
      bench.Rewrite(patchable, MovX0(value));
      SpinUntil([&] { return Read(looper.state.seen) == value; });
      ms[i] = MsSince(start);
    }
  }
  ReportFirstAndLast(state, ms);
}
BENCHMARK(BM_PatchLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Rewrites of the looping thread's own blocks: the first instruction of its
// loop body (pair:0), or in turn the first of two blocks that branch to each
// other (pair:1); each rewrite is seen before the next.
void BM_OwnLoopPatchLatency(benchmark::State& state) {
  const bool pair = state.range(0) != 0;
  const size_t patches = static_cast<size_t>(state.range(1));
  CodeChangeBench bench;
  const uint64_t loop = bench.Export(pair ? "watch_pair" : "watch_own_body");
  // The pair's second block is the next line: x2 = 1 there.
  const uint64_t targets[2] = {loop, loop + kLine};
  if (pair && *reinterpret_cast<const uint32_t*>(targets[1]) != MovX(2, 1)) {
    std::fprintf(stderr, "the pair's second block is not where expected\n");
    std::abort();
  }
  std::vector<double> ms(patches);
  for (auto _ : state) {
    uint64_t values[2] = {1, pair ? 1u : 0u};  // x1, and x2 of the pair
    Looper looper(bench.cpu, loop);
    for (size_t i = 0; i < patches; ++i) {
      const size_t which = pair ? i % 2 : 0;
      const uint16_t value = static_cast<uint16_t>(2 + i % 1000);
      values[which] = value;
      const uint64_t expected = values[0] + values[1];
      const Clock::time_point start = Clock::now();
      bench.Rewrite(targets[which], MovX(static_cast<uint32_t>(which + 1), value));
      SpinUntil([&] { return Read(looper.state.seen) == expected; });
      ms[i] = MsSince(start);
    }
  }
  ReportFirstAndLast(state, ms);
}
BENCHMARK(BM_OwnLoopPatchLatency)
    ->ArgNames({"pair", "patches"})
    ->ArgsProduct({{0, 1}, {10000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The three shapes of code a thread rewrites while it runs it: the first
// instruction of a loop body (0); a one-line routine with a loop of its own,
// called after each rewrite (1); two blocks that branch to each other, each
// rewritten in turn (2).
struct RewriteShape {
  const char* own;     // the guest loop that rewrites its own code
  const char* looper;  // the same code run by a loop another thread rewrites
  const char* target;  // the first rewritten instruction
  uint32_t reg;        // what it sets: x<reg>
  bool pair;           // two targets a line apart, x1 then x2
};
constexpr RewriteShape kRewriteShapes[] = {
    {"rewrite_own_body", "watch_own_body", "watch_own_body", 1, false},
    {"rewrite_then_call", "watch_loop_routine", "loop_routine", 0, false},
    {"rewrite_own_pair", "watch_pair", "watch_pair", 1, true},
};
constexpr size_t kShapeRewrites = 20000;
constexpr size_t kShapeBatch = 1000;

// The mean per rewrite over the first and the last batch and over all.
void ReportBatches(benchmark::State& state, const std::vector<double>& batchMs) {
  double all = 0;
  for (double ms : batchMs) all += ms;
  state.counters["first1000_ms_each"] = batchMs.front() / kShapeBatch;
  state.counters["last1000_ms_each"] = batchMs.back() / kShapeBatch;
  state.counters["last_per_first"] = batchMs.back() / batchMs.front();
  state.counters["mean_ms_each"] = all / kShapeRewrites;
}

// 20,000 rewrites a thread makes of its own code, each flushed and run
// before the next, timed by the 1,000.
void BM_OwnThreadRewrites(benchmark::State& state) {
  const RewriteShape& shape = kRewriteShapes[state.range(0)];
  CodeChangeBench bench;
  const uint64_t rewriter = bench.Export(shape.own);
  std::vector<double> batchMs(kShapeRewrites / kShapeBatch);
  for (auto _ : state) {
    std::thread([&] {
      for (size_t b = 0; b < batchMs.size(); ++b) {
        const Clock::time_point start = Clock::now();
        const uint64_t stale = bench.cpu.CallGuest(rewriter, {kShapeBatch, 2 + b * kShapeBatch});
        batchMs[b] = MsSince(start);
        if (stale != 0) {
          std::fprintf(stderr, "%s ran older code %llu times\n", shape.own, static_cast<unsigned long long>(stale));
          std::abort();
        }
      }
    }).join();
  }
  ReportBatches(state, batchMs);
}
BENCHMARK(BM_OwnThreadRewrites)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same 20,000 rewrites made by another thread, each seen by the looping
// thread before the next.
void BM_OtherThreadRewrites(benchmark::State& state) {
  const RewriteShape& shape = kRewriteShapes[state.range(0)];
  CodeChangeBench bench;
  const uint64_t target = bench.Export(shape.target);
  const uint64_t targets[2] = {target, target + kLine};
  std::vector<double> batchMs(kShapeRewrites / kShapeBatch);
  for (auto _ : state) {
    uint64_t values[2] = {1, shape.pair ? 1u : 0u};
    Looper looper(bench.cpu, bench.Export(shape.looper));
    for (size_t b = 0; b < batchMs.size(); ++b) {
      const Clock::time_point start = Clock::now();
      for (size_t i = b * kShapeBatch; i < (b + 1) * kShapeBatch; ++i) {
        const size_t which = shape.pair ? i % 2 : 0;
        values[which] = 2 + i % 1000;
        const uint64_t expected = values[0] + values[1];
        bench.Rewrite(targets[which], MovX(shape.reg + static_cast<uint32_t>(which), static_cast<uint16_t>(values[which])));
        SpinUntil([&] { return Read(looper.state.seen) == expected; });
      }
      batchMs[b] = MsSince(start);
    }
  }
  ReportBatches(state, batchMs);
}
BENCHMARK(BM_OtherThreadRewrites)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 6,000 rewrites of a looping thread's own loop body by another thread,
// after the looping thread first ran 10,000 one-line routines once (1) or
// not (0): the mean time until each is seen over the first and last 600.
void BM_LoopPatchesAfterCodeRunOnce(benchmark::State& state) {
  constexpr size_t kPatches = 6000;
  constexpr size_t kWindow = 600;
  CodeChangeBench bench;
  const uint64_t loop = bench.Export("watch_own_body");
  const uint64_t callAll = bench.Export("call_all");
  Routines once(10000);
  const bool history = state.range(0) != 0;
  std::vector<double> ms(kPatches);
  for (auto _ : state) {
    Looper looper(bench.cpu, loop, [&] {
      if (history) bench.cpu.CallGuest(callAll, {Address(once.entries.data()), once.entries.size()});
    });
    for (size_t i = 0; i < kPatches; ++i) {
      const uint16_t value = static_cast<uint16_t>(2 + i % 1000);
      const Clock::time_point start = Clock::now();
      bench.Rewrite(loop, MovX(1, value));
      SpinUntil([&] { return Read(looper.state.seen) == value; });
      ms[i] = MsSince(start);
    }
  }
  double first = 0, last = 0;
  for (size_t i = 0; i < kWindow; ++i) {
    first += ms[i];
    last += ms[kPatches - kWindow + i];
  }
  state.counters["first600_ms"] = first / kWindow;
  state.counters["last600_ms"] = last / kWindow;
  state.counters["last_per_first"] = last / first;
}
BENCHMARK(BM_LoopPatchesAfterCodeRunOnce)->ArgName("run_once")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A busy thread calling a routine in the page of the rewritten one, with
// (1) or without (0) another thread rewriting it every 2 us.
void BM_BusyBesidePatches(benchmark::State& state) {
  CodeChangeBench bench;
  const uint64_t patchable = bench.Export("patchable");
  const int patchers = static_cast<int>(state.range(0));
  double rounds = 0;
  for (auto _ : state) {
    rounds = BusyRoundsPerMs(bench, "busy_loop", patchers, 300, [&](int, const std::atomic<bool>& stop) {
      uint16_t value = 1;
      Paced(stop, std::chrono::microseconds(2), [&] { bench.Rewrite(patchable, MovX0(value++ % 1000 + 1)); });
    });
  }
  state.counters["rounds_per_ms"] = rounds;
}
BENCHMARK(BM_BusyBesidePatches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A busy thread running code nobody changes while 0-3 threads each rewrite
// a routine they ran, one flushed line every 2 us each.
void BM_BusyDuringFlushes(benchmark::State& state) {
  CodeChangeBench bench;
  const int flushers = static_cast<int>(state.range(0));
  Routines own(static_cast<uint64_t>(flushers) * kPage / kLine + 1);
  std::atomic<uint64_t> flushes{0};
  double rounds = 0, ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    rounds = BusyRoundsPerMs(bench, "steady_loop", flushers, 300, [&](int i, const std::atomic<bool>& stop) {
      const uint64_t routine = own.entries[static_cast<size_t>(i) * kPage / kLine];
      bench.cpu.CallGuest(routine, {0});
      uint16_t value = 1;
      Paced(stop, std::chrono::microseconds(2), [&] {
        bench.Rewrite(routine, AddX0(value++ % 1000 + 1));
        flushes.fetch_add(1, std::memory_order_relaxed);
      });
    });
    ms = MsSince(start);
  }
  state.counters["rounds_per_ms"] = rounds;
  state.counters["flushes_per_ms"] = static_cast<double>(flushes.load()) / ms;
}
BENCHMARK(BM_BusyDuringFlushes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A busy thread while 0-2 threads each start and end guest threads, one
// after another, as a game's workers come and go.
void BM_BusyDuringThreadChurn(benchmark::State& state) {
  CodeChangeBench bench;
  const uint64_t empty = bench.Export("empty_function");
  const int churners = static_cast<int>(state.range(0));
  std::atomic<uint64_t> threads{0};
  double rounds = 0, ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    rounds = BusyRoundsPerMs(bench, "steady_loop", churners, 300, [&](int, const std::atomic<bool>& stop) {
      while (!stop.load(std::memory_order_relaxed)) {
        std::thread([&] { bench.cpu.CallGuest(empty); }).join();
        threads.fetch_add(1, std::memory_order_relaxed);
      }
    });
    ms = MsSince(start);
  }
  state.counters["rounds_per_ms"] = rounds;
  state.counters["threads_per_ms"] = static_cast<double>(threads.load()) / ms;
}
BENCHMARK(BM_BusyDuringThreadChurn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Changes that no context but the changing thread's and a sleeping
// bystander's translated: lines flushed in two pages, in turn.
struct UnrelatedChanges {
  explicit UnrelatedChanges(CodeChangeBench& bench) : bench(bench), pages(2 * kPage / kLine) {
    for (uint64_t entry : {Entry(0), Entry(1)}) {
      bench.cpu.CallGuest(entry, {0});
      bystander.Run([&] { bench.cpu.CallGuest(entry, {0}); });
    }
  }
  uint64_t Entry(uint64_t page) const { return pages.entries[page * kPage / kLine]; }
  void Make(int64_t count) {
    for (int64_t i = 0; i < count; ++i) bench.Rewrite(Entry(static_cast<uint64_t>(i % 2)), AddX0(1));
  }
  CodeChangeBench& bench;
  Routines pages;
  HostWorker bystander;
};

// A new thread's first call after N unrelated code changes; it takes the
// context the previous one left.
void BM_NewThreadAfterChanges(benchmark::State& state) {
  CodeChangeBench bench;
  const uint64_t empty = bench.Export("empty_function");
  UnrelatedChanges changes(bench);
  std::thread([&] { bench.cpu.CallGuest(empty); }).join();
  for (auto _ : state) {
    state.PauseTiming();
    changes.Make(state.range(0));
    state.ResumeTiming();
    std::thread([&] { bench.cpu.CallGuest(empty); }).join();
  }
}
BENCHMARK(BM_NewThreadAfterChanges)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(4200)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

// A thread that ran a working set of 2,000 routines sleeps through N
// unrelated code changes, then runs it again.
void BM_SleepingThreadAfterChanges(benchmark::State& state) {
  CodeChangeBench bench;
  const uint64_t callAll = bench.Export("call_all");
  UnrelatedChanges changes(bench);
  Routines workingSet(2000);
  HostWorker sleeper;
  const uint64_t table = Address(workingSet.entries.data());
  auto run = [&] { sleeper.Run([&] { bench.cpu.CallGuest(callAll, {table, workingSet.entries.size()}); }); };
  run();
  for (auto _ : state) {
    changes.Make(state.range(0));
    const Clock::time_point start = Clock::now();
    run();
    state.SetIterationTime(MsSince(start) / 1000);
  }
}
BENCHMARK(BM_SleepingThreadAfterChanges)
    ->Arg(0)
    ->Arg(4000)
    ->Arg(4200)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
