#include "platform/fault_signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackSize = 256 * 1024;
// A fault this far below a thread's stack is taken for running off its end.
constexpr uint64_t kOverflowReach = 1024 * 1024;

std::atomic<FaultReporter> activeReporter{nullptr};
std::atomic<GeneratedCodeCheck> generatedCodeCheck{nullptr};
struct sigaction previousActions[std::size(kSignals)];
std::once_flag installOnce;

// The calling thread's stack bottom: a plain value, read by the handler.
thread_local uint64_t threadStackLow = 0;

// The alternate stack we made for the calling thread, freed at its end.
struct AltStackHolder {
  void* block = nullptr;
  ~AltStackHolder() {
    if (!block) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(block, kAltStackSize + static_cast<size_t>(getpagesize()));
  }
};
thread_local AltStackHolder altStackHolder;

uint64_t ThreadStackLow() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  uint64_t result = pthread_attr_getstack(&attr, &low, &size) == 0 ? reinterpret_cast<uint64_t>(low) : 0;
  pthread_attr_destroy(&attr);
  return result;
}

size_t IndexOf(int signal) {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == signal) return i;
  }
  return 0;
}

// Hands the fault to the handler that was installed before ours. A default
// action is put back and the handler returns: the faulting instruction runs
// again and the fault ends the process as usual. A signal that another
// process or raise() sent has no instruction to run again, so when the
// default action is in place afterwards it is sent once more and ends the
// process as soon as the handler returns.
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = previousActions[IndexOf(signal)];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (previous.sa_handler == SIG_IGN) return;
  } else {
    previous.sa_handler(signal);
  }
  if (info->si_code > 0) return;
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) {
    raise(signal);
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  // The recompiler takes back only segmentation faults; any other signal
  // from its code ends the process, reported like every other fault.
  GeneratedCodeCheck check = signal == SIGSEGV ? generatedCodeCheck.load(std::memory_order_acquire) : nullptr;
  if (check && check(static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]))) {
    errno = savedErrno;
    PassOn(signal, info, context);
    return;
  }
  FaultReporter reporter = activeReporter.load(std::memory_order_acquire);
  if (reporter) {
    uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
    FaultInfo fault;
    fault.signal = signal;
    fault.address = address;
    fault.instruction = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    fault.code = FaultCode(signal, address, threadStackLow);
    reporter(fault);
  }
  errno = savedErrno;
  PassOn(signal, info, context);
}

void InstallHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &previousActions[i]);
  }
}

}  // namespace

uint32_t FaultCode(int signal, uint64_t address, uint64_t stackLow) {
  switch (signal) {
    case SIGILL:
      return kIllegalInstruction;
    case SIGFPE:
      return kIntegerDivide;
    case SIGSEGV:
      if (stackLow != 0 && address < stackLow && stackLow - address <= kOverflowReach) return kStackOverflow;
      return kAccessViolation;
    default:
      return kAccessViolation;
  }
}

void SetGeneratedCodeCheck(GeneratedCodeCheck check) { generatedCodeCheck.store(check, std::memory_order_release); }

void InstallFaultHandlers(FaultReporter reporter) {
  activeReporter.store(reporter, std::memory_order_release);
  EnsureAltSignalStack();
  std::call_once(installOnce, InstallHandlers);
}

void EnsureAltSignalStack() {
  if (threadStackLow == 0) threadStackLow = ThreadStackLow();
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  // One inaccessible page below the stack turns an overflow of the handler
  // itself into a plain fault instead of silent corruption.
  size_t guard = static_cast<size_t>(getpagesize());
  void* block = mmap(nullptr, kAltStackSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  mprotect(block, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(block) + guard;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(block, kAltStackSize + guard);
    return;
  }
  altStackHolder.block = block;
}

}  // namespace platform
