/*
 * Runs guest functions from a fixture library that call back into host functions registered here.
 * The tests check where arguments land across registers and stack, how results are widened, how
 * nested calls re-enter, and that threads get separate stacks and TLS pages. They also check
 * exclusive atomics, the fault and abort lines, the trampoline and code stub layout, and the SVC
 * profile. SetUp registers every host function before it loads and links the fixture, so each
 * TEST_F starts from a linked rig. Host functions record what they received in fixture fields, and
 * each test compares those fields with the guest's return value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "guest/guest_context.h"
#include "guest/host_function.h"
#include "guest_rig.h"

namespace {

class CpuCallsTest : public ::testing::Test {
 protected:
  // Host functions capture this and write into the fixture's fields. readPairs clears seen before
  // filling it, and the others replace it whole.
  void SetUp() override {
    // Each call records its arguments in order, so a swapped pair of
    // positions fails as surely as a wrong value.
    rig.loader.RegisterHostFunction(
        "host_sum_args", MakeHostFunction([this](uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                                                 uint64_t f, uint64_t g, uint64_t h, uint64_t i, uint64_t j) {
          seen = {double(a), double(b), double(c), double(d), double(e), double(f), double(g), double(h),
                  double(i), double(j)};
          // The weights put the first four and the last two arguments in distinct decimal places.
          // With 1..10 the sum is 1+20+300+4000+5+6+7+8+9000000+1000000000. The middle four carry
          // no weight, so only seen checks their order.
          return a + 10 * b + 100 * c + 1000 * d + e + f + g + h + 1000000 * i + 100000000 * j;
        }));
    rig.loader.RegisterHostFunction(
        "host_sum_doubles", MakeHostFunction([this](double a, double b, double c, double d, double e, double f,
                                                    double g, double h) {
          seen = {a, b, c, d, e, f, g, h};
          return a + b + c + d + e + f + g + h;
        }));
    rig.loader.RegisterHostFunction(
        "host_mixed", MakeHostFunction([this](int32_t a, float b, int64_t c, double d, double e, double f, double g,
                                              double h, double i, double j, float k) {
          seen = {double(a), b, double(c), d, e, f, g, h, i, j, k};
          // Mixes 32- and 64-bit integers with floats and doubles, so integer and floating
          // registers must be counted apart. The sum is narrowed to float, and for the test's
          // values it is 36.75.
          return static_cast<float>(a + b + c + d + e + f + g + h + i + j + k);
        }));
    // The trailing seen is bound as the first parameter and CpuContext follows it, so x is the
    // first guest argument. Recording X0 beside x shows both are 41 only when neither the bound
    // object nor the context takes a register.
    rig.loader.RegisterHostFunction("host_bound", MakeHostFunction(
                                                      [](std::vector<double>& record, CpuContext& ctx, uint64_t x) {
                                                        record = {double(x), double(ctx.GetX(0))};
                                                        return x + 1;
                                                      },
                                                      seen));
    // Reads count pairs of one integer and then one double through the shared reader interface,
    // and returns count. Both the variadic and the va_list host functions use it, so
    // kVariadicPairs yields 9 through either path.
    auto readPairs = [this](int32_t count, GuestArgReader& args) {
      seen.clear();
      for (int32_t k = 0; k < count; ++k) {
        seen.push_back(double(args.NextInt()));
        seen.push_back(args.NextDouble());
      }
      return uint64_t(count);
    };
    rig.loader.RegisterHostFunction("host_variadic", MakeHostFunction([readPairs](int32_t count, GuestVarArgs args) {
                                      return readPairs(count, args);
                                    }));
    rig.loader.RegisterHostFunction("host_va_list", MakeHostFunction([readPairs](int32_t count, GuestVaArgs args) {
                                      return readPairs(count, args);
                                    }));
    // The 64-bit view of this int32 -1 in the result register must have a zero upper half.
    rig.loader.RegisterHostFunction("host_minus_one", MakeHostFunction([]() -> int32_t { return -1; }));
    // Samples depth and the outermost level's SP, runs add_one through rig.Call from inside this
    // host call, then samples depth again. It then reads SP at the new level through CallGuest and
    // counts the levels the thread context holds.
    rig.loader.RegisterHostFunction("host_call_back", MakeHostFunction([this](uint64_t x) {
                                      GuestThreadContext* ctx = CurrentGuestThreadContext();
                                      depthInside = ctx->depth;
                                      outerSp = ctx->levels[0]->jit->GetSP();
                                      uint64_t r = rig.Call("add_one", x);
                                      depthAfter = ctx->depth;
                                      innerSp = rig.cpu.CallGuest(rig.Export("read_sp"));
                                      levelsUsed = ctx->levels.size();
                                      return r;
                                    }));
    rig.loader.RegisterHostFunction("host_noop", MakeHostFunction([]() {}));
    rig.loader.RegisterHostFunction("host_throws", MakeHostFunction([]() -> int32_t {
                                      throw std::runtime_error("no room");
                                    }));
    rig.Load(GuestFixture("cpu_calls"));
    rig.Link();
  }

  GuestRig rig;
  // Host functions overwrite this during a guest call, and the tests read it after the call
  // returns.
  std::vector<double> seen;
  // Only host_call_back sets these, so they mean something only after the nested call.
  uint64_t depthInside = 0, depthAfter = 0, outerSp = 0, innerSp = 0, levelsUsed = 0;
};

// Nine integer-double pairs in the order the guest passes them, so the expected pair count is 9.
const std::vector<double> kVariadicPairs = {11, 1.5, 12, 2.5, 13, 3.5, 14, 4.5, 15, 5.5,
                                            16, 6.5, 17, 7.5, 18, 8.5, 19, 9.5};

TEST_F(CpuCallsTest, IntegerArgumentsPassRegistersThenStack) {
  EXPECT_EQ(rig.Call("call_sum_args"), 1u + 20 + 300 + 4000 + 5 + 6 + 7 + 8 + 9000000 + 1000000000);
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(CpuCallsTest, DoubleArgumentsAndResultUseVectorRegisters) {
  EXPECT_EQ(rig.Call("call_sum_doubles"), 320u);
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5}));
}

TEST_F(CpuCallsTest, IntegersAndFloatsAreCountedApartWithFloatResultInS0) {
  EXPECT_EQ(rig.Call("call_mixed"), 3675u);
  EXPECT_EQ(seen, (std::vector<double>{-3, 1.5, 10, 1, 2, 3, 4, 5, 6, 7, 0.25}));
}

TEST_F(CpuCallsTest, BoundObjectAndContextTakeNoRegister) {
  EXPECT_EQ(rig.Call("call_bound", 41), 42u);
  EXPECT_EQ(seen, (std::vector<double>{41, 41}));
}

TEST_F(CpuCallsTest, VariadicArgumentsFollowTheNamedOnesIntoTheStack) {
  EXPECT_EQ(rig.Call("call_variadic"), 9u);
  EXPECT_EQ(seen, kVariadicPairs);
}

TEST_F(CpuCallsTest, VaListParameterReadsTheGuestRecord) {
  EXPECT_EQ(rig.Call("call_va_list"), 9u);
  EXPECT_EQ(seen, kVariadicPairs);
}

TEST_F(CpuCallsTest, ThirtyTwoBitResultIsZeroExtended) {
  EXPECT_EQ(rig.Call("call_minus_one_full"), 0x00000000FFFFFFFFull);
}

TEST_F(CpuCallsTest, NestedCallRunsOnSecondLevelBelowCaller) {
  EXPECT_EQ(rig.Call("nested", 41), 84u);
  // Depth stays 1 after the inner call returns, and it drops back to 0 once the outer call ends.
  EXPECT_EQ(depthInside, 1u);
  EXPECT_EQ(depthAfter, 1u);
  EXPECT_EQ(levelsUsed, 2u);
  // The nested level's SP starts 0x20 below the caller's and is rounded down to 16. For example,
  // an outerSp of 0x7ff038 gives 0x7ff018 and then 0x7ff010.
  EXPECT_EQ(innerSp, (outerSp - 0x20) & ~uint64_t{15});
  EXPECT_EQ(CurrentGuestThreadContext()->depth, 0u);
}

TEST_F(CpuCallsTest, TopLevelCallStartsAtStackTopWithStubReturn) {
  GuestThreadContext* ctx = rig.cpu.EnsureThreadContext();
  // A top-level call enters with SP equal to stackTop, 16-byte aligned and 256 to 271 bytes below
  // the end of the stack block.
  uint64_t sp = rig.Call("read_sp");
  EXPECT_EQ(sp, ctx->stackTop);
  EXPECT_EQ(sp % 16, 0u);
  uint64_t blockEnd = ctx->stackBlock + GuestThreadContext::kStackSize;
  EXPECT_GE(blockEnd - sp, 256u);
  EXPECT_LT(blockEnd - sp, 256u + 16);
  // FP starts at zero and LR at the return-to-host stub, so the guest's final return lands in the
  // stub.
  EXPECT_EQ(rig.Call("read_x29_x30", 29), 0u);
  EXPECT_EQ(rig.Call("read_x29_x30", 30), rig.cpu.ReturnToHostStub());
}

TEST_F(CpuCallsTest, CallGuestUsesEightArgumentsAndDropsTheRest) {
  uint64_t entry = rig.Export("echo_arg");
  for (uint64_t i = 1; i < 8; ++i) {
    // Position i of the list holds 10 + i, so each result names the argument that was read. Ten
    // values are passed but eight are used, so only i below 8 is checked.
    EXPECT_EQ(rig.cpu.CallGuest(entry, {i, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 10 + i) << i;
  }
}

TEST_F(CpuCallsTest, CallGuestMixedPlacesSingleFloatsZeroExtended) {
  uint64_t entry = rig.Export("float_bits");
  // 0x3F800000 and 0x40200000 are the IEEE single bits of 1.0 and 2.5. Matching them against a
  // 64-bit result also shows that the upper bits are zero.
  EXPECT_EQ(rig.cpu.CallGuestMixed(entry, {0}, {1.0f, 2.5f}), 0x3F800000u);
  EXPECT_EQ(rig.cpu.CallGuestMixed(entry, {1}, {1.0f, 2.5f}), 0x40200000u);
}

TEST_F(CpuCallsTest, TlsPageHoldsItsAddressAndGuard) {
  uint64_t tp = rig.Call("read_tpidr");
  GuestThreadContext* ctx = CurrentGuestThreadContext();
  EXPECT_EQ(tp, ctx->threadPointer);
  uint64_t self, guard;
  // The page holds its own address at offset 8 and a guard word at offset 40. The guard's low byte
  // must be zero and the word as a whole must not be.
  std::memcpy(&self, reinterpret_cast<void*>(tp + 8), 8);
  std::memcpy(&guard, reinterpret_cast<void*>(tp + 40), 8);
  EXPECT_EQ(self, tp);
  EXPECT_EQ(guard & 0xFF, 0u);
  EXPECT_NE(guard, 0u);
}

TEST_F(CpuCallsTest, ThreadsGetSeparateStacksAndTlsPages) {
  uint64_t sp[2] = {}, tp[2] = {};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // Each thread gets its own thread context, so the SP and TLS values must differ. nested(i)
    // returning 2(i+1) matches the 84 that nested(41) returns above.
    threads[i] = std::thread([&, i] {
      sp[i] = rig.Call("read_sp");
      tp[i] = rig.Call("read_tpidr");
      EXPECT_EQ(rig.Call("nested", uint64_t(i)), 2u * (i + 1));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_NE(sp[0], sp[1]);
  EXPECT_NE(tp[0], tp[1]);
  EXPECT_NE(tp[0], 0u);
}

TEST_F(CpuCallsTest, ExclusiveIncrementsFromThreeThreadsSumExactly) {
  alignas(16) static uint64_t counter[2];
  // A static keeps its value across repeated runs of the test, so both words are reset first. The
  // alignas(16) serves the two-word pair loop.
  counter[0] = counter[1] = 0;
  constexpr uint64_t kTimes = 20000;
  std::thread threads[3];
  for (auto& t : threads) {
    t = std::thread([&] {
      rig.Call("atomic_add_loop", &counter[0], kTimes);
      rig.Call("atomic_pair_loop", &counter[0], kTimes);
    });
  }
  for (auto& t : threads) t.join();
  // Any update lost under contention leaves a word short of 3 threads times two loops of kTimes,
  // which is 120000.
  EXPECT_EQ(counter[0], 3 * kTimes * 2);
  EXPECT_EQ(counter[1], 3 * kTimes * 2);
}

TEST_F(CpuCallsTest, LastSvcNameAndLrSurviveTheCall) {
  rig.Call("call_noop_loop", 1);
  ASSERT_NE(LastSvcName(), nullptr);
  EXPECT_STREQ(LastSvcName(), "host_noop");
  uint64_t entry = rig.Export("call_noop_loop");
  // The saved LR must lie within 64 bytes after call_noop_loop's entry, so it points back into the
  // guest caller.
  EXPECT_GT(LastSvcLr(), entry);
  EXPECT_LT(LastSvcLr(), entry + 64);
}

// yield and wfe must act as no-ops so that execution reaches the return of 7.
TEST_F(CpuCallsTest, HintInstructionsContinue) { EXPECT_EQ(rig.Call("yield_and_wfe"), 7u); }

using CpuCallsDeathTest = CpuCallsTest;

TEST_F(CpuCallsDeathTest, NullStoreReportsFault) {
  // The line names the access kind and the faulting address in 16 hex digits, then PC, LR and SP,
  // then the start of the register dump.
  EXPECT_DEATH(rig.Call("store_null"),
               "\\[CPU FAULT\\] Write32 invalid addr=0x0000000000000000 PC=0x[0-9a-f]{16} LR=0x[0-9a-f]{16} "
               "SP=0x[0-9a-f]{16}\n  X0=0x");
}

// A jump to the null page or past user space fetches no instruction: it
// prints the fault line like a data access.
TEST_F(CpuCallsDeathTest, JumpsOutsideUserSpaceReportTheFault) {
  // The targets are a low null-page address, the first address at bit 47, and the top page of the
  // 64-bit space.
  const struct {
    uint64_t target;
    const char* line;
  } cases[] = {
      {0x40, "\\[CPU FAULT\\] ReadCode invalid addr=0x0000000000000040 PC=0x[0-9a-f]{16}"},
      {uint64_t{1} << 47, "\\[CPU FAULT\\] ReadCode invalid addr=0x0000800000000000 PC=0x[0-9a-f]{16}"},
      {~uint64_t{0xFFF}, "\\[CPU FAULT\\] ReadCode invalid addr=0xfffffffffffff000 PC=0x[0-9a-f]{16}"},
  };
  for (const auto& c : cases) EXPECT_DEATH(rig.cpu.CallGuest(c.target, {}), c.line) << c.target;
}

TEST_F(CpuCallsDeathTest, UnknownSvcRowsAbort) {
  // Each raw SVC must abort with the unknown-SVC line, carrying one of the listed numbers.
  for (const char* fn : {"raw_svc0", "raw_svc9000", "raw_svc_unused"}) {
    EXPECT_DEATH(rig.Call(fn), "\\[CPU FATAL\\] Unknown SVC #(0|9000|8000) at PC=0x[0-9a-f]{16} LR=0x[0-9a-f]{16}")
        << fn;
  }
}

TEST_F(CpuCallsDeathTest, GuestExceptionsAbortWithTheirLine) {
  EXPECT_DEATH(rig.Call("raw_brk"), "\\[CPU EXCEPTION\\] pc=0x[0-9a-f]{16} ex=8 LR=0x[0-9a-f]{16}\n");
}

// Recompiled code has no unwind tables, so a host exception must end at the row.
TEST_F(CpuCallsDeathTest, HostExceptionStopsAtTheRow) {
  EXPECT_DEATH(rig.Call("call_throws"), "\\[CPU FATAL\\] Host function host_throws threw: no room\n");
}

TEST(GuestCpuTest, TrampolineRowsAndCodeStubs) {
  GuestCpu cpu;
  // Row 0 at TrampolineBase is the return-to-host stub, so the first registered row starts 8 bytes
  // later. Each row holds two 32-bit instruction words.
  uint64_t first = cpu.RegisterTrampoline("first", [](CpuContext&) {});
  EXPECT_EQ(first, cpu.TrampolineBase() + 8);
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<void*>(first), 8);
  EXPECT_EQ(words[0], 0xD4000021u);
  EXPECT_EQ(words[1], 0xD65F03C0u);
  std::memcpy(words, reinterpret_cast<void*>(cpu.TrampolineBase()), 8);
  EXPECT_EQ(words[0], 0xD41FFFE1u);
  EXPECT_EQ(cpu.ReturnToHostStub(), cpu.TrampolineBase());

  // Five words take 20 bytes, yet the next stub starts 32 bytes on, so stubs are padded. b + 8
  // reads b's third word, which is 8.
  uint64_t a = cpu.AllocCodeStub({1, 2, 3, 4, 5});
  uint64_t b = cpu.AllocCodeStub({6, 7, 8});
  EXPECT_EQ(a, cpu.CodeStubBase());
  EXPECT_EQ(b, cpu.CodeStubBase() + 32);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(b + 8), 8u);
}

TEST(GuestCpuDeathTest, TrampolineTableExhaustion) {
  // Row 0 is the stub, so kRowCount - 1 registrations fill the table and the next one must abort.
  // If the last row lands anywhere but base + 8 * 8191, the block returns normally and the death
  // expectation fails.
  EXPECT_DEATH(
      {
        GuestCpu cpu;
        for (uint32_t i = 1; i < GuestCpu::kRowCount; ++i) {
          uint64_t row = cpu.RegisterTrampoline("r", [](CpuContext&) {});
          if (i == GuestCpu::kRowCount - 1 && row != cpu.TrampolineBase() + 8ull * 8191) return;
        }
        cpu.RegisterTrampoline("one too many", [](CpuContext&) {});
      },
      "\\[CPU FATAL\\] SVC trampoline table exhausted!\n");
}

TEST(GuestCpuDeathTest, CodeStubPageExhaustion) {
  // 16380 zero words fill 65520 bytes, and the five-word stub that follows must hit the exhaustion
  // abort.
  EXPECT_DEATH(
      {
        GuestCpu cpu;
        std::vector<uint32_t> big(16384 - 4, 0);
        cpu.AllocCodeStub(big);
        cpu.AllocCodeStub({1, 2, 3, 4, 5});
      },
      "\\[CPU FATAL\\] AArch64 code stub page exhausted!\n");
}

// With no calls, svc_total is 0.0ms, cpu_est equals total, and no row lines follow the header.
TEST(GuestCpuTest, ProfileWithoutCallsPrintsOnlyTheHeader) {
  GuestCpu cpu;
  cpu.RegisterTrampoline("r", [](CpuContext&) {});
  testing::internal::CaptureStdout();
  cpu.PrintSvcProfile(20, 250.0, 8);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[PROF] frame=20 total=250.0ms svc_total=0.0ms (0 calls) cpu_est=250.0ms\n");
}

TEST_F(CpuCallsTest, ProfileCountsCallsOfEachRow) {
  // Counts are reset and profiling is on only around this call, so the five host_noop calls make
  // up the whole tally.
  rig.cpu.SetProfiling(true);
  rig.cpu.ResetSvcProfile();
  rig.Call("call_noop_loop", 5);
  rig.cpu.SetProfiling(false);
  testing::internal::CaptureStdout();
  rig.cpu.PrintSvcProfile(21, 300.0, 8);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(5 calls) cpu_est="), std::string::npos) << out;
  EXPECT_NE(out.find("  #1 host_noop"), std::string::npos) << out;
}

}  // namespace
