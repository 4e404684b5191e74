// What the desktop opener tells about an xdg-open that ended: nothing for a
// success, else what failed and, where it helps, what to do.
#include "configurator/desktop_opener.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

TEST(DesktopOpener, EndedOpenersSayWhatFailed) {
  struct Case {
    int wait_status;
    std::string why;
  };
  const Case cases[] = {
      {0, ""},
      {1 << 8, "xdg-open refused its command line (exit status 1)."},
      {2 << 8, "xdg-open found no such file or folder (exit status 2)."},
      {3 << 8,
       "xdg-open found no program to open it with (exit status 3). Install a web browser or file manager, or choose "
       "a default one for your desktop."},
      {4 << 8, "the program xdg-open chose could not open it (exit status 4)."},
      {77 << 8, "xdg-open failed (exit status 77)."},
      {SIGKILL, "xdg-open was ended by signal 9 (Killed)."},
  };
  for (const Case& c : cases) EXPECT_EQ(XdgOpenFailure(c.wait_status), c.why) << c.wait_status;
}

}  // namespace
