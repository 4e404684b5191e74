/*
 * Starts a program through posix_spawnp with stdin and stdout on /dev/null and stderr joined to
 * stdout. Descriptors from 3 up are closed, except one optional descriptor handed on as 3. The
 * child gets default signal dispositions and an empty mask. The caller gets a status, an
 * errno-style code and the pid. When asked, a detached thread waits for the child and passes its
 * wait status to a callback.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

void Reap(pid_t pid, const std::function<void(int)>& onExit) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  if (onExit) onExit(status);
}

// A child that outlives the call must still be reaped; without a thread to
// wait on, the caller waits.
void ReapInBackground(pid_t pid, const std::function<void(int)>& onExit) {
  try {
    std::thread(Reap, pid, onExit).detach();
  } catch (const std::system_error&) {
    Reap(pid, onExit);
  }
}

}  // namespace

SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  SpawnResult result;
  // An empty argument list or program name fails with EINVAL before any spawn state is built.
  if (argv.empty() || argv[0].empty()) {
    result.error = EINVAL;
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    result.error = ENOMEM;
    return result;
  }
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    result.error = ENOMEM;
    return result;
  }
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The dup2 comes after the open of descriptor 1, so stderr lands on /dev/null as well.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int firstClosed = 3;
  if (rc == 0 && options.hand_on_fd >= 0) {
    // The handed-on descriptor becomes 3, so closing starts at 4 and keeps it open in the child.
    rc = posix_spawn_file_actions_adddup2(&actions, options.hand_on_fd, 3);
    firstClosed = 4;
  }
  // Every other inherited descriptor is closed in the child, whether it is close-on-exec or not.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);
  if (rc == 0 && !options.folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  // Ignored signals stay ignored across exec (this process ignores SIGPIPE),
  // and the calling thread's mask is inherited: the child starts clean.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // ENOENT from posix_spawnp means the program was not found on the search path; any other code
    // counts as a general failure.
    result.status = rc == ENOENT ? SpawnStatus::NotFound : SpawnStatus::Failed;
    result.error = rc;
    return result;
  }
  // A child that exits unwaited stays a zombie, so it is reaped here when the options ask for it.
  if (options.reap) ReapInBackground(pid, options.on_exit);
  result.status = SpawnStatus::Started;
  result.pid = pid;
  return result;
}

// Uses the default options throughout.
SpawnResult SpawnDetached(const std::vector<std::string>& argv) { return Spawn(argv, {}); }

// Runs xdg-open on the target; on_exit is the only option changed from its defaults.
SpawnResult OpenWithDesktop(const std::string& target, std::function<void(int wait_status)> on_exit) {
  SpawnOptions options;
  options.on_exit = std::move(on_exit);
  return Spawn({"xdg-open", target}, options);
}

}  // namespace platform
