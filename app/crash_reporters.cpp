/*
 * Writes one last line to standard error when the process dies, naming the guest's last host call
 * and its return address, both raw and as an offset from the stored game library base.
 * InstallCrashReporters hooks std::terminate and hands ReportFault to the platform fault handlers.
 * The base is an atomic, so the handlers can read whatever SetGameLibraryBase last stored without
 * taking a lock.
 */
#include "app/crash_reporters.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "guest/guest_cpu.h"
#include "platform/fault_signals.h"
#include "platform/signal_line.h"

namespace {

// Relaxed ordering is enough for a single value read by the handlers; it stays 0 before the
// library loads, so the printed offset then equals the raw LR.
std::atomic<uint64_t> gameLibraryBase{0};

const char* LastSvcText() {
  const char* name = LastSvcName();
  return name ? name : "(null)";
}

// "[WIN32 EX 0x%08lx] rip=%p last_svc='%s' LR=0x%llx (qxv+0x%llx)\n", built
// by hand: this runs inside the signal handler.
void ReportFault(const platform::FaultInfo& fault) {
  uint64_t lr = LastSvcLr();
  platform::SignalLine line;
  line.Text("[WIN32 EX 0x").Hex(fault.code, 8).Text("] rip=");
  if (fault.instruction == 0) {
    line.Text("(nil)");
  } else {
    line.Text("0x").Hex(fault.instruction);
  }
  line.Text(" last_svc='").Text(LastSvcText()).Text("' LR=0x").Hex(lr);
  line.Text(" (qxv+0x").Hex(lr - gameLibraryBase.load(std::memory_order_relaxed)).Text(")\n");
  line.WriteTo(STDERR_FILENO);
}

}  // namespace

void SetGameLibraryBase(uint64_t base) { gameLibraryBase.store(base, std::memory_order_relaxed); }
uint64_t GameLibraryBase() { return gameLibraryBase.load(std::memory_order_relaxed); }

void TerminateHandler() {
  unsigned long long lr = LastSvcLr();
  std::fprintf(stderr, "[TERMINATE] last_svc='%s' LR=0x%llx (qxv+0x%llx)", LastSvcText(), lr, lr - GameLibraryBase());
  // current_exception is empty when terminate is called with no exception in flight; rethrowing it
  // is the only way to reach what().
  if (std::exception_ptr inFlight = std::current_exception()) {
    try {
      std::rethrow_exception(inFlight);
    } catch (const std::exception& e) {
      std::fprintf(stderr, " exception='%s'", e.what());
    } catch (...) {
      std::fprintf(stderr, " exception=(unknown)");
    }
  }
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  // _Exit ends the process without running atexit handlers or static destructors, so stderr is
  // flushed by hand just before.
  std::_Exit(99);
}

void InstallCrashReporters() {
  std::set_terminate(TerminateHandler);
  platform::InstallFaultHandlers(ReportFault);
}
