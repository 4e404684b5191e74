/*
 * Checks the crash reporters' output in death tests, each run in a forked child. Uncaught
 * exceptions and std::terminate must exit with 99 after a TERMINATE line, and host faults must
 * print a WIN32 EX line and then die by their own signal. Faults reached through guest calls must
 * name the calling thread's last host function and the guest return address, as an offset from the
 * library base once SetGameLibraryBase has given one. FaultCode's classification is checked
 * directly, with no signal raised.
 */
#include "app/crash_reporters.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "guest/fastmem.h"
#include "guest/host_function.h"
#include "guest_rig.h"
#include "platform/fault_signals.h"

namespace {

// Lowercase hex without a 0x prefix, the form the expected patterns put after their own "0x".
std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
  return text;
}

// Written in assembly: the compiler may drop a null store or a division by
// zero it can see, since both are undefined in C++.
void WriteThroughNull() {
  // The volatile pointer keeps the compiler from treating the null as known.
  int* volatile p = nullptr;
  __asm__ volatile("movl $7, (%0)" : : "r"(p) : "memory");
}

void DivideByZero() {
  // ecx is zeroed, eax set to 1 and sign-extended into edx, then edx:eax is divided by ecx.
  __asm__ volatile("xorl %%ecx, %%ecx\n movl $1, %%eax\n cltd\n idivl %%ecx" : : : "eax", "ecx", "edx");
}

// Nothing catches an exception that leaves a thread's body.
void ThrowUncaught(int kind) {
  // The exception ends the thread body, so terminate runs and join never returns.
  std::thread([kind] {
    if (kind == 0) throw std::runtime_error("wheel came off");
    throw 42;
  }).join();
}

int Recurse(int depth) {
  // 4 KiB per frame uses up the stack quickly.
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  // A volatile limit the compiler cannot see through, so the recursion is not turned into a loop
  // or removed.
  static volatile int limit = 1 << 30;
  if (depth == limit) return 0;
  // Using pad after the call keeps this from being a tail call, so every frame stays on the stack.
  return Recurse(depth + 1) + pad[0];
}

TEST(CrashReportersDeathTest, UncaughtExceptions) {
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        ThrowUncaught(0);
      },
      testing::ExitedWithCode(99),
      "^\\[TERMINATE\\] last_svc='\\(null\\)' LR=0x0 \\(qxv\\+0x0\\) "
      "exception='wheel came off'\n$");
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        ThrowUncaught(1);
      },
      testing::ExitedWithCode(99),
      "^\\[TERMINATE\\] last_svc='\\(null\\)' LR=0x0 \\(qxv\\+0x0\\) exception=\\(unknown\\)\n$");
}

TEST(CrashReportersDeathTest, BareTerminate) {
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        std::terminate();
      },
      testing::ExitedWithCode(99), "^\\[TERMINATE\\] last_svc='\\(null\\)' LR=0x0 \\(qxv\\+0x0\\)\n$");
}

TEST(CrashReportersDeathTest, HostFaultsOutsideGuestCode) {
  struct Case {
    const char* name;
    void (*fault)();
    int signal;
    const char* code;
  };
  // Each fault comes with the signal it must die by and the code the report must show for it.
  const Case cases[] = {
      {"divide", DivideByZero, SIGFPE, "c0000094"},
      {"illegal", [] { __builtin_trap(); }, SIGILL, "c000001d"},
      {"null", WriteThroughNull, SIGSEGV, "c0000005"},
      {"overflow", [] { Recurse(0); }, SIGSEGV, "c00000fd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Before the game library is loaded LR and its offset are the same value.
    EXPECT_EXIT(
        {
          InstallCrashReporters();
          c.fault();
        },
        testing::KilledBySignal(c.signal),
        std::string("\\[WIN32 EX 0x") + c.code + "\\] rip=0x[0-9a-f]+ last_svc='\\(null\\)' LR=0x0 \\(qxv\\+0x0\\)\n");
  }
}

// A signal sent rather than caused by a fault still ends the process as
// its default action would.
TEST(CrashReportersDeathTest, SentSignalsStillEndTheProcess) {
  for (int signal : {SIGFPE, SIGILL}) {
    SCOPED_TRACE(signal);
    // _Exit(0) is reached only if raise returns, which would make the exit status wrong.
    EXPECT_EXIT(
        {
          InstallCrashReporters();
          raise(signal);
          std::_Exit(0);
        },
        testing::KilledBySignal(signal), "\\[WIN32 EX 0x");
  }
}

class GuestCrashTest : public ::testing::Test {
 protected:
  // RegisterHostFunction comes before Load and Link so the fixture's imports resolve. The call
  // with argument 1 returns the value the tests expect as LR in the report.
  void SetUp() override {
    rig.loader.RegisterHostFunction("host_write_null", MakeHostFunction(WriteThroughNull));
    rig.loader.RegisterHostFunction("host_mark", MakeHostFunction([] {}));
    library = rig.Load(GuestFixture("crash_calls"));
    rig.Link();
    returnSite = rig.Call("crash_through_host", {1});
  }

  GuestRig rig;
  LoadedLibrary* library = nullptr;
  uint64_t returnSite = 0;
};

TEST_F(GuestCrashTest, ReturnSiteLiesInTheFixture) {
  ASSERT_NE(library, nullptr);
  // The recorded return site must fall inside the loaded image, between bias + lowestAddress and
  // that plus imageSize.
  EXPECT_GE(returnSite, library->loadBias + library->lowestAddress);
  EXPECT_LT(returnSite, library->loadBias + library->lowestAddress + library->imageSize);
}

TEST_F(GuestCrashTest, HostFunctionFaultNamesItselfAndTheGuestCaller) {
  const std::string lr = Hex(returnSite);
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        rig.Call("crash_through_host", {0});
      },
      testing::KilledBySignal(SIGSEGV),
      "\\[WIN32 EX 0xc0000005\\] rip=0x[0-9a-f]+ last_svc='host_write_null' LR=0x" + lr + " \\(qxv\\+0x" + lr +
          "\\)\n");
  // With a base set, the offset is LR minus base: an LR of base + 0x1234 prints as qxv+0x1234.
  const uint64_t base = library->loadBias;
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        SetGameLibraryBase(base);
        rig.Call("crash_through_host", {0});
      },
      testing::KilledBySignal(SIGSEGV),
      "last_svc='host_write_null' LR=0x" + lr + " \\(qxv\\+0x" + Hex(returnSite - base) + "\\)\n");
}

TEST_F(GuestCrashTest, FaultOnAnotherGuestThreadNamesThatThreadsLastCall) {
  const std::string lr = Hex(returnSite);
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        rig.Call("mark");
        std::thread worker([this] { rig.Call("crash_through_host", {0}); });
        worker.join();
      },
      testing::KilledBySignal(SIGSEGV), "last_svc='host_write_null' LR=0x" + lr + " ");
}

TEST_F(GuestCrashTest, FaultInRecompiledCodeStillReachesTheRecompiler) {
  // Two paths, depending on whether direct guest memory access is in use.
  if (guest::FastmemWanted()) {
    // A direct guest access: the recompiler turns the fault into a memory
    // callback, whose address check prints the fault line, and nothing before.
    EXPECT_DEATH(
        {
          InstallCrashReporters();
          rig.Call("mark");
          rig.Call("write_far");
        },
        "^\\[CPU FAULT\\] Write64 invalid addr=0x0004000000000000 PC=0x[0-9a-f]{16}");
    return;
  }
  // On the page table alone the lookup itself faults past the table's end:
  // the recompiler stops the process with its own assertion, which ends in
  // the terminate handler.
  EXPECT_EXIT(
      {
        InstallCrashReporters();
        // The recompiler dumps its code cache on standard output.
        std::freopen("/dev/null", "w", stdout);
        rig.Call("mark");
        rig.Call("write_far");
      },
      testing::ExitedWithCode(99),
      "\\[WIN32 EX 0xc0000005\\] rip=0x[0-9a-f]+ last_svc='host_mark' .*"
      "fastmem_patch_info.*\\[TERMINATE\\] last_svc='host_mark'");
}

TEST_F(GuestCrashTest, GuestThreadsGetAnAlternateSignalStack) {
  // Written only by the worker; join orders it before the check.
  bool enabled = false;
  std::thread worker([&] {
    stack_t before{};
    sigaltstack(nullptr, &before);
    rig.Call("mark");
    stack_t after{};
    sigaltstack(nullptr, &after);
    // A fresh std::thread starts with no alternate stack; after one guest call it has one of at
    // least 64 KiB.
    enabled = (before.ss_flags & SS_DISABLE) && !(after.ss_flags & SS_DISABLE) && after.ss_size >= 65536;
  });
  worker.join();
  EXPECT_TRUE(enabled);
}

TEST(CrashReporters, FaultCodes) {
  // The fault address is measured against stackLow, the lowest address of the faulting thread's
  // stack.
  const uint64_t low = 0x7f0000000000;
  struct Case {
    int signal;
    uint64_t address;
    uint64_t stackLow;
    uint32_t code;
  };
  // A SIGSEGV up to 1 MiB below stackLow is a stack overflow, with low - 1 MiB included and low -
  // 1 MiB - 1 not. Addresses above stackLow, a stackLow of 0 and any SIGBUS give an access
  // violation.
  const Case cases[] = {
      {SIGSEGV, 0, low, platform::kAccessViolation},
      {SIGSEGV, low - 8, low, platform::kStackOverflow},
      {SIGSEGV, low - 1024 * 1024, low, platform::kStackOverflow},
      {SIGSEGV, low - 1024 * 1024 - 1, low, platform::kAccessViolation},
      {SIGSEGV, low + 8, low, platform::kAccessViolation},
      {SIGSEGV, low - 8, 0, platform::kAccessViolation},
      {SIGBUS, low - 8, low, platform::kAccessViolation},
      {SIGILL, 0, low, platform::kIllegalInstruction},
      {SIGFPE, 0, low, platform::kIntegerDivide},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FaultCode(c.signal, c.address, c.stackLow), c.code) << c.signal << " " << c.address;
  }
}

}  // namespace
