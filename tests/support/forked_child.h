#pragma once
// A child forked at this moment that does nothing until it is killed, as a
// helper forked by another thread (GLib's D-Bus start, an opener) would: it
// shares every open file description the test process has right now, the
// locks held on them included. It also ends when the test process dies.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

class ForkedChild {
 public:
  ForkedChild() {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) pause();
    }
  }
  ~ForkedChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};
