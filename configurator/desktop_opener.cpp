/*
 * Starts xdg-open on a target through the platform spawn helper and turns the outcome into text
 * the user can act on. A failure to start at all is written into `why` at once. A process that
 * starts but later exits badly, or is killed by a signal, reaches the spawn callback, where
 * XdgOpenFailure turns its wait status into text for `failedLater`.
 */
#include "configurator/desktop_opener.h"

#include <sys/wait.h>

#include <cstring>
#include <utility>

#include "platform/spawn.h"

bool XdgOpener::Open(const std::string& target, std::string& why, LateFailure failedLater) {
  // The lambda takes ownership of the callback because it runs after Open has returned. A clean
  // exit gives an empty failure, and an empty callback is skipped, so neither reports anything.
  platform::SpawnResult r = platform::OpenWithDesktop(target, [failedLater = std::move(failedLater)](int status) {
    const std::string failure = XdgOpenFailure(status);
    if (!failure.empty() && failedLater) failedLater(failure);
  });
  if (r.status == platform::SpawnStatus::NotFound) {
    why = "xdg-open was not found. Install xdg-utils (apt install xdg-utils).";
  } else if (r.status == platform::SpawnStatus::Failed) {
    why = std::string("xdg-open could not be started: ") + std::strerror(r.error) + ".";
  }
  // Only Started returns true. `why` is written only for NotFound and Failed and is otherwise left
  // as the caller passed it.
  return r.status == platform::SpawnStatus::Started;
}

std::string XdgOpenFailure(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    return std::string("xdg-open was ended by signal ") + std::to_string(WTERMSIG(waitStatus)) + " (" +
           strsignal(WTERMSIG(waitStatus)) + ").";
  }
  // A status that is neither signalled nor exited, such as a stopped child, counts as no failure.
  if (!WIFEXITED(waitStatus)) return {};
  // The exit statuses xdg-open documents.
  switch (WEXITSTATUS(waitStatus)) {
    case 0:
      return {};
    case 1:
      return "xdg-open refused its command line (exit status 1).";
    case 2:
      return "xdg-open found no such file or folder (exit status 2).";
    case 3:
      return "xdg-open found no program to open it with (exit status 3). Install a web browser or file manager, "
             "or choose a default one for your desktop.";
    case 4:
      return "the program xdg-open chose could not open it (exit status 4).";
    default:
      return "xdg-open failed (exit status " + std::to_string(WEXITSTATUS(waitStatus)) + ").";
  }
}
