#pragma once
// Helpers for the few tests that need the X display: running a check in a
// child process without one, and driving a window with xdotool.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline bool HaveDisplay() { return getenv("DISPLAY") != nullptr && *getenv("DISPLAY") != '\0'; }

// The exit code of `check` run in a child process whose environment has no
// display.
inline int RunWithoutDisplay(const std::function<int()> &check) {
  pid_t child = fork();
  if (child == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Waits for a window titled `title`, focuses it and then runs the xdotool
// commands `then` (further runs joined with "&& xdotool"); gives up after
// 20 seconds. The keys go in a second run,
// without a window to aim at, so they arrive as real key presses: toolkits
// ignore events sent straight to a window.
inline int DriveWindow(const std::string &title, const std::string &then) {
  std::string focus = "timeout 20 xdotool search --sync --name '" + title + "' windowfocus --sync %1 >/dev/null 2>&1";
  int rc = std::system(focus.c_str());
  if (rc != 0) return rc;
  std::string keys = "timeout 20 sh -c \"xdotool sleep 1 " + then + "\" >/dev/null 2>&1";
  return std::system(keys.c_str());
}
