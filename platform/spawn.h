#pragma once
// Starting helper programs without a shell: an argument vector, standard
// streams on /dev/null, no inherited descriptors but one asked for, and the
// child reaped.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class SpawnStatus { Started, NotFound, Failed };

struct SpawnResult {
  SpawnStatus status = SpawnStatus::Failed;
  int error = 0;  // errno of a failed start
  pid_t pid = 0;  // the child of a successful start
};

struct SpawnOptions {
  std::string folder;         // the child's working folder; empty: ours
  bool new_session = false;   // a session of its own, so it outlives our exit
  bool reap = true;           // a waiter thread reaps the child; false: the caller does
  int hand_on_fd = -1;        // one descriptor the child gets, as its descriptor 3; -1: none
  // With `reap`: called with the child's wait status once it has ended, on
  // the waiter thread (on the caller's, after waiting, when no thread can
  // be made).
  std::function<void(int wait_status)> on_exit;
};

// Starts argv[0] (looked up on PATH unless it holds a slash) with exactly
// `argv`, default signal handling and nothing blocked.
SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

// Spawn with the default options: the caller never blocks on the child.
SpawnResult SpawnDetached(const std::vector<std::string>& argv);

// Hands one web address or path to the desktop's opener, xdg-open; its end
// reaches `on_exit` as SpawnOptions describes.
SpawnResult OpenWithDesktop(const std::string& target, std::function<void(int wait_status)> on_exit = {});

}  // namespace platform
