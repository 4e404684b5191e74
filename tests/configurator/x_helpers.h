#pragma once
// Helpers for the few tests that need an X display: running a check in a
// child process without one, a private X server that no other test's window
// can take the keyboard focus from, and driving a window with xdotool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "waiting.h"

extern char** environ;

inline bool HaveDisplay() { return getenv("DISPLAY") != nullptr && *getenv("DISPLAY") != '\0'; }

// Waits for child `pid` until it ends or the hang limit passes (then kills it).
// Its exit code, or 128 when it was killed.
inline int WaitForChild(pid_t pid) {
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 128;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The exit code of `check` run in a child process whose environment has
// `display` as its X display (none when empty); 128 when it was killed.
inline int RunInChild(const std::string& display, const std::function<int()>& check) {
  pid_t child = fork();
  if (child == 0) {
    if (display.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display.c_str(), 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    _exit(check());
  }
  return WaitForChild(child);
}

inline int RunWithoutDisplay(const std::function<int()>& check) { return RunInChild("", check); }

// Runs `program` (with `args`) on `display` with its standard output in
// `output`, as a fresh process started with posix_spawn, so no lock of this
// process's threads is inherited; 128 when it was killed.
inline int RunProgramOnDisplay(const std::string& display, const std::string& program, const std::string& output,
                               const std::vector<std::string>& args = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("GSETTINGS_BACKEND=memory");  // no session bus for the toolkit's settings
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<std::string> words = args;
  std::vector<char*> argv = {path.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  return WaitForChild(child);
}

// An Xvfb of this test alone; `name` is empty when it could not start.
struct PrivateDisplay {
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, static_cast<int>(kHangLimit.count())) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  pid_t pid = -1;
  std::string name;
};

// On `display`: waits for a window titled `title` to show (a toolkit names
// its window before its widgets are ready for keys), focuses it and then runs
// the xdotool commands `then` (further runs joined with "&& xdotool"); gives
// up at `limit` without the window (the hang limit unless a caller only
// sweeps up what may be left). The keys go in a second run, without a window
// to aim at, so they arrive as real key presses: toolkits ignore events sent
// straight to a window.
inline int DriveWindow(const std::string& display, const std::string& title, const std::string& then,
                       std::chrono::seconds limit = std::chrono::duration_cast<std::chrono::seconds>(kHangLimit)) {
  std::string env = "DISPLAY=" + display + " ";
  std::string timeout = "timeout " + std::to_string(limit.count()) + " ";
  // xdotool's complaints go to the test's own error output, so a failure
  // says which step the display refused.
  std::string focus = env + timeout + "xdotool search --sync --onlyvisible --name '" + title +
                      "' windowfocus --sync %1 >/dev/null";
  // A window the toolkit maps again while it is being focused fails the
  // focus once: look for it again until it holds still or the limit passes.
  auto until = std::chrono::steady_clock::now() + limit;
  int rc = std::system(focus.c_str());
  while (rc != 0 && WIFEXITED(rc) && WEXITSTATUS(rc) != 124 && std::chrono::steady_clock::now() < until) {
    std::fprintf(stderr, "(test: focusing the window \"%s\" on %s failed with exit %d; trying again)\n", title.c_str(),
                 display.c_str(), WEXITSTATUS(rc));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rc = std::system(focus.c_str());
  }
  if (rc != 0) return rc;
  std::string keys = env + timeout + "sh -c \"xdotool sleep 1 " + then + "\" >/dev/null";
  rc = std::system(keys.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "(test: the keys \"%s\" for the window \"%s\" on %s failed with status %d)\n", then.c_str(),
                 title.c_str(), display.c_str(), rc);
  }
  return rc;
}
