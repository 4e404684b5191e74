#include "platform/termination_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

volatile sig_atomic_t g_earlier_runs = 0;

void EarlierHandler(int) { g_earlier_runs = g_earlier_runs + 1; }

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Each check of the child is one bit of its exit code: 0 when all held.
int WatchChecks(int signal) {
  std::signal(signal, EarlierHandler);
  int failed = 0;
  {
    platform::TerminationWatch watch;
    if (watch.fd() < 0) return 1;
    if (watch.Requested() || Readable(watch.fd())) failed |= 2;
    raise(signal);
    if (!watch.Requested() || !Readable(watch.fd())) failed |= 4;
    if (g_earlier_runs != 0) failed |= 8;  // the watch stands in for the earlier handler
    {
      platform::TerminationWatch inner;
      if (inner.fd() != watch.fd()) failed |= 16;
    }
    if (g_earlier_runs != 0) failed |= 32;  // only the outer watch hands the request on
  }
  if (g_earlier_runs != 1) failed |= 64;  // heard once the watch ended
  raise(signal);
  if (g_earlier_runs != 2) failed |= 128;  // and it is back in place
  return failed;
}

int ExitCodeOfChild(int (*body)(int), int signal) {
  pid_t child = fork();
  if (child == 0) _exit(body(signal));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(TerminationWatch, ARequestWaitsForTheWatchThenReachesTheEarlierHandler) {
  for (int signal : {SIGTERM, SIGINT}) {
    EXPECT_EQ(ExitCodeOfChild(WatchChecks, signal), 0) << strsignal(signal);
  }
}

// With the default action before it, the request ends the process as soon
// as the watch ends, not before.
TEST(TerminationWatch, UnderTheDefaultActionTheProcessEndsWithTheWatch) {
  auto body = [](int signal) {
    std::signal(signal, SIG_DFL);
    {
      platform::TerminationWatch watch;
      raise(signal);
      if (!watch.Requested()) return 2;
    }
    return 3;  // never reached: the request ended the process
  };
  for (int signal : {SIGTERM, SIGINT}) {
    EXPECT_EQ(ExitCodeOfChild(body, signal), 1000 + signal) << strsignal(signal);
  }
}

// A signal the program was started to ignore (SIGINT of a background job)
// stays ignored under the watch, while the other still comes to it.
TEST(TerminationWatch, ASignalIgnoredWhenTheWatchBeginsIsLeftAlone) {
  auto body = [](int ignored) {
    const int other = ignored == SIGINT ? SIGTERM : SIGINT;
    std::signal(ignored, SIG_IGN);
    std::signal(other, EarlierHandler);
    int failed = 0;
    {
      platform::TerminationWatch watch;
      if (watch.fd() < 0) return 1;
      struct sigaction now {};
      sigaction(ignored, nullptr, &now);
      if (now.sa_handler != SIG_IGN) failed |= 2;
      raise(ignored);
      if (watch.Requested() || Readable(watch.fd())) failed |= 4;
      raise(other);
      if (!watch.Requested() || !Readable(watch.fd())) failed |= 8;
    }
    if (g_earlier_runs != 1) failed |= 16;
    struct sigaction after {};
    sigaction(ignored, nullptr, &after);
    if (after.sa_handler != SIG_IGN) failed |= 32;
    return failed;
  };
  for (int signal : {SIGINT, SIGTERM}) {
    EXPECT_EQ(ExitCodeOfChild(body, signal), 0) << strsignal(signal) << " ignored";
  }
}

}  // namespace
