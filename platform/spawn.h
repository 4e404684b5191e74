#pragma once
// Starting helper programs without a shell: an argument vector, standard
// streams on /dev/null, no inherited descriptors, and the child reaped.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

enum class SpawnStatus { Started, NotFound, Failed };

struct SpawnResult {
  SpawnStatus status = SpawnStatus::Failed;
  int error = 0;  // errno of a failed start
  pid_t pid = 0;  // the child of a successful start
};

// Starts argv[0], looked up on PATH, with exactly `argv`. A waiter thread
// reaps the child, so the caller never blocks on it.
SpawnResult SpawnDetached(const std::vector<std::string>& argv);

// Hands one web address or path to the desktop's opener, xdg-open.
SpawnResult OpenWithDesktop(const std::string& target);

}  // namespace platform
