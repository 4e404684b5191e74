#include "platform/fault_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t reported = 0;

void NoteReport(const platform::FaultInfo&) { reported = 1; }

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
    EXPECT_EXIT(
        {
          platform::InstallFaultHandlers(NoteReport);
          platform::SetGeneratedCodeCheck(c.check);
          // A raised signal does not come back once handled.
          std::raise(c.signal);
          std::_Exit(reported ? 10 : 20);
        },
        ::testing::ExitedWithCode(c.reported ? 10 : 20), "")
        << c.name;
  }
}

}  // namespace
