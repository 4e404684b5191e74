/*
 * Runs the log_calls fixture against the registered bionic runtime and captures standard error.
 * log_print writes one "[LOG/priority tag] text" line only while verbose logging is on. It returns
 * the length of the formatted text when it prints and 0 when verbose logging is off.
 */
#include <gtest/gtest.h>

#include <string>

#include "bionic/bionic_runtime.h"
#include "guest_rig.h"
#include "platform/verbose.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.RegisterAll();
    rig.Load(GuestFixture("log_calls"));
    rig.Link();
  }
  // Verbose logging is process-wide, so it is switched off again after each test.
  void TearDown() override { SetVerboseLogging(false); }

  // Runs `call` with standard error captured; returns what was written.
  template <typename F>
  std::string Stderr(F call) {
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
  }

  GuestRig rig;
  // Declared after rig so that it is built after rig, since it takes rig's cpu and loader.
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};

TEST_F(LogTest, WritesOneLineOnlyWhenVerbose) {
  int32_t n = -1;
  SetVerboseLogging(false);
  EXPECT_EQ(Stderr([&] { n = ReturnedInt(rig.Call("log_print", 6, "tag", "ab%d", 5)); }), "");
  EXPECT_EQ(n, 0);

  SetVerboseLogging(true);
  EXPECT_EQ(Stderr([&] { n = ReturnedInt(rig.Call("log_print", 6, "tag", "ab%d", 5)); }), "[LOG/6 tag] ab5\n");
  EXPECT_EQ(n, 3);
}

TEST_F(LogTest, NullTagFormatAndTrailingNewline) {
  SetVerboseLogging(true);
  int32_t n = -1;
  // A null tag prints as "?".
  EXPECT_EQ(Stderr([&] { n = ReturnedInt(rig.Call("log_print", 4, 0, "x=%d", 1)); }), "[LOG/4 ?] x=1\n");
  EXPECT_EQ(n, 3);
  // A null format prints an empty message and counts 0.
  EXPECT_EQ(Stderr([&] { n = ReturnedInt(rig.Call("log_print", 3, "t", 0, 0)); }), "[LOG/3 t] \n");
  EXPECT_EQ(n, 0);
  // The message's own trailing newline is kept and one more is appended.
  EXPECT_EQ(Stderr([&] { rig.Call("log_print", 5, "t", "line\n", 0); }), "[LOG/5 t] line\n\n");
}

TEST_F(LogTest, VprintReadsSaveAreaThenStack) {
  SetVerboseLogging(true);
  int32_t n = -1;
  // via_vlog's two ints, 11 and 22, must come out of its variadic list in order, first from the
  // register save area and then from the stack, giving the five characters "11,22".
  EXPECT_EQ(Stderr([&] { n = ReturnedInt(rig.Call("via_vlog")); }), "[LOG/3 vtag] 11,22\n");
  EXPECT_EQ(n, 5);
}

TEST_F(LogTest, SyslogNamesLeaveX0Alone) {
  for (uint64_t which = 0; which < 3; ++which) {
    // x0 goes in holding a marker value and must come back unchanged after each of the three names
    // selected by which.
    EXPECT_EQ(rig.Call("x0_after", which, 0x1234567890ABCDEFull), 0x1234567890ABCDEFull) << which;
  }
}

}  // namespace
