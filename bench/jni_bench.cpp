// JNI call costs from guest code: one CallStaticIntMethod reaching a trivial
// host body, and one GetStringUTFChars/ReleaseStringUTFChars pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"

namespace {

// Each guest call runs its loop this many times, so one timed iteration holds 1000 JNI calls, and
// PerCall divides by that count.
constexpr int kCallsPerRun = 1000;

struct JniBench {
  JniBench() {
    // The library is loaded, relocated and initialized before any export is looked up; a load
    // failure ends the run with status 1.
    if (!loader.LoadLibrary(QXV_BENCH_GUEST)) {
      std::fprintf(stderr, "cannot load %s\n", QXV_BENCH_GUEST);
      std::exit(1);
    }
    loader.RelocateAll(nullptr);
    loader.RunInitializers();
    JavaClass c("bench/Target");
    // The argument is widened to 64 bits before doubling, so the multiplication itself cannot
    // overflow.
    c.Static({{"twice", [](int32_t n) { return static_cast<int32_t>(int64_t{n} * 2); }}});
    cls = jvm.AddClass(std::move(c).Build());
    mid = jvm.ResolveMethodId(cls, "twice", "(I)I", true, 0);
    text = jvm.NewStringUtf8("benchmark text");
  }
  GuestCpu cpu;
  ElfLoader loader{&cpu};
  FakeJvm jvm{cpu};
  uint64_t cls = 0;
  uint64_t mid = 0;
  uint64_t text = 0;
};

JniBench& Rig() {
  // Built on first use and shared by both benchmarks; Rig() runs before the timed loop, so the
  // setup is never timed.
  static JniBench rig;
  return rig;
}

// Reported as seconds per guest call (printed with an SI prefix, e.g. 100n).
void PerCall(benchmark::State& state) {
  // With kIsRate and kInvert the counter becomes seconds per call: 2,000 iterations of 1000 calls
  // over 0.2 s give 1e-7 s, shown as 100n.
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CallStaticIntMethod(benchmark::State& state) {
  JniBench& rig = Rig();
  uint64_t entry = rig.loader.FindExport("call_static_int_loop");
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.cpu.CallGuest(entry, {rig.jvm.Env(), rig.cls, rig.mid, kCallsPerRun}));
  }
  PerCall(state);
}
BENCHMARK(BM_CallStaticIntMethod);

void BM_GetReleaseStringUTFChars(benchmark::State& state) {
  JniBench& rig = Rig();
  uint64_t entry = rig.loader.FindExport("utf_chars_loop");
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.cpu.CallGuest(entry, {rig.jvm.Env(), rig.text, kCallsPerRun}));
  }
  PerCall(state);
}
BENCHMARK(BM_GetReleaseStringUTFChars);

}  // namespace

BENCHMARK_MAIN();
