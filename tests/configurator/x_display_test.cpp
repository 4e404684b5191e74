// The X servers the tests run on keep a client that is still connecting. An
// X server that resets when its last running client leaves drops every
// connection that has not finished its setup, so a program starting while a
// test's xdotool poll ends failed at once with "x11 not available".
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "x_helpers.h"

namespace {

// A Unix socket connected to `display` (":N" or ":N.S") that sends nothing:
// a client between its connect and its setup; -1 when it cannot connect.
int ConnectWithoutSetup(const std::string& display) {
  size_t colon = display.find(':');
  if (colon == std::string::npos) return -1;
  std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  std::string path = "/tmp/.X11-unix/X" + number;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a client still connecting to `display` keeps its connection while
// another client comes and goes.
::testing::AssertionResult KeepsAConnectingClient(const std::string& display) {
  int fd = ConnectWithoutSetup(display);
  if (fd < 0) return ::testing::AssertionFailure() << "cannot connect to " << display;
  std::string client = "DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1";
  if (std::system(client.c_str()) != 0) {
    close(fd);
    return ::testing::AssertionFailure() << "xdotool could not use " << display;
  }
  // A resetting server drops the connection as soon as the other client has
  // gone; a server that keeps it sends nothing, as nothing was asked.
  pollfd p{fd, POLLIN, 0};
  bool dropped = poll(&p, 1, 2000) > 0;
  close(fd);
  if (dropped) {
    return ::testing::AssertionFailure() << "the X server on " << display
                                         << " dropped a client that was still connecting when its last running "
                                            "client left (a server reset: start it with -noreset)";
  }
  return ::testing::AssertionSuccess();
}

TEST(XDisplayTest, TheTestsDisplayKeepsAClientThatIsStillConnecting) {
  ASSERT_TRUE(HaveDisplay()) << "runs under an X server";
  EXPECT_TRUE(KeepsAConnectingClient(std::getenv("DISPLAY")));
}

TEST(XDisplayTest, APrivateDisplayKeepsAClientThatIsStillConnecting) {
  PrivateDisplay display;
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
  EXPECT_TRUE(KeepsAConnectingClient(display.name));
}

}  // namespace
