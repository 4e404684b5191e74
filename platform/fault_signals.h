#pragma once
// Last-chance fault reporting: SIGSEGV, SIGBUS, SIGILL and SIGFPE run a
// reporter on an alternate signal stack, then go on to whatever handler was
// there before (the recompiler keeps its own for faults in generated code),
// so the fault ends the process as it would have without us.
#include <cstdint>

namespace platform {

// Exception codes that name the kind of fault in crash lines.
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kIntegerDivide = 0xC0000094;
constexpr uint32_t kStackOverflow = 0xC00000FD;

struct FaultInfo {
  int signal;
  uint32_t code;         // one of the codes above
  uint64_t instruction;  // address of the faulting instruction
  uint64_t address;      // the faulting data address, where the signal has one
};

// Runs in signal context on the failing thread: async-signal-safe only.
using FaultReporter = void (*)(const FaultInfo& fault);

// Installs the handlers once (later calls change only the reporter) and gives
// the calling thread its alternate stack.
void InstallFaultHandlers(FaultReporter reporter);

// Gives the calling thread an alternate signal stack unless it has one, so a
// stack overflow can still be reported; freed when the thread ends. Every
// thread that runs guest code or is a worker of the program calls this.
void EnsureAltSignalStack();

// Says whether a faulting instruction lies in recompiled code whose guest
// accesses go straight to host memory: the recompiler turns segmentation
// faults there into calls of its memory callbacks, so those pass to its
// handler unreported (it takes no other signal). Runs in signal context:
// async-signal-safe only.
using GeneratedCodeCheck = bool (*)(uint64_t instruction);
void SetGeneratedCodeCheck(GeneratedCodeCheck check);

// The exception code for a signal: stack overflow when a SIGSEGV hits just
// below the stack of a thread whose bounds are known.
uint32_t FaultCode(int signal, uint64_t address, uint64_t stackLow);

}  // namespace platform
