#include "platform/fault_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr int kReportedExit = 10;

// Ends the process at once, whatever handler would come after it.
void ExitReported(const platform::FaultInfo&) { _exit(kReportedExit); }

bool ExitedReported(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kReportedExit; }

bool EndedUnreported(int status) { return !ExitedReported(status); }

bool InRecompiledCode(uint64_t) { return true; }

struct RoutingCase {
  const char* name;
  int signal;
  platform::GeneratedCodeCheck check;
  bool reported;
};

// Only a SIGSEGV from recompiled code is the recompiler's: it turns those
// into memory callbacks and handles no other signal, so every other fault
// there ends the process reported, like a fault anywhere else.
const RoutingCase kRoutingCases[] = {
    {"SIGSEGV in recompiled code", SIGSEGV, InRecompiledCode, false},
    {"SIGSEGV elsewhere", SIGSEGV, nullptr, true},
    {"SIGBUS in recompiled code", SIGBUS, InRecompiledCode, true},
    {"SIGILL in recompiled code", SIGILL, InRecompiledCode, true},
    {"SIGFPE in recompiled code", SIGFPE, InRecompiledCode, true},
};

TEST(FaultSignalsDeathTest, OnlySegmentationFaultsInRecompiledCodePassUnreported) {
  for (const RoutingCase& c : kRoutingCases) {
    bool (*const ended)(int) = c.reported ? ExitedReported : EndedUnreported;
    EXPECT_EXIT(
        {
          platform::InstallFaultHandlers(ExitReported);
          platform::SetGeneratedCodeCheck(c.check);
          // A raised signal does not come back once passed on to the default action.
          std::raise(c.signal);
          std::_Exit(1);
        },
        ended, "")
        << c.name;
  }
}

}  // namespace
