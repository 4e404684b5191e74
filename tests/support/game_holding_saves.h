#pragma once
// A process holding a user folder's saves as a running game does: a forked
// child that takes SavesInUse and keeps it until it is killed, as a crash
// would end a game. It also ends when the test process dies.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "gamefiles/save_files.h"

class GameHoldingSaves {
 public:
  explicit GameHoldingSaves(const std::filesystem::path& userdata) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(ready[0]);
      SavesInUse saves;
      std::string message;
      const char held = saves.Take(userdata, message) ? 'y' : 'n';
      (void)!write(ready[1], &held, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    ssize_t n = 0;
    while ((n = read(ready[0], &held, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    held_ = n == 1 && held == 'y';
  }
  ~GameHoldingSaves() { Kill(); }
  GameHoldingSaves(const GameHoldingSaves&) = delete;
  GameHoldingSaves& operator=(const GameHoldingSaves&) = delete;

  // Whether the child took the saves.
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

  // Ends the child at once, without any clean-up of its own.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};
