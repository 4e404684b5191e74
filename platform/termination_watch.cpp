#include "platform/termination_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace platform {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};

// Shared with the handler, which may run on any thread.
volatile sig_atomic_t g_termination_write_fd = -1;
volatile sig_atomic_t g_termination_signal = 0;

// Touched only by the thread that makes and ends watches.
int g_termination_read_fd = -1;
int g_watch_depth = 0;
bool g_watch_installed = false;
struct sigaction g_handlers_before_watch[2];
bool g_signal_taken[2] = {false, false};

void OnTerminationRequest(int signal) {
  const int saved = errno;
  if (g_termination_signal == 0) g_termination_signal = signal;
  const int fd = g_termination_write_fd;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationWatch::TerminationWatch() {
  if (g_watch_depth++ > 0) return;
  g_termination_signal = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_termination_read_fd = fds[0];
  g_termination_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationRequest;
  sigemptyset(&action.sa_mask);
  for (int signal : kTerminationSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    g_signal_taken[i] = false;
    if (sigaction(kTerminationSignals[i], nullptr, &g_handlers_before_watch[i]) != 0) continue;
    // Whoever started the program chose to have it ignored (a background job's SIGINT): so it stays.
    if (g_handlers_before_watch[i].sa_handler == SIG_IGN) continue;
    g_signal_taken[i] = sigaction(kTerminationSignals[i], &action, &g_handlers_before_watch[i]) == 0;
  }
  g_watch_installed = true;
}

TerminationWatch::~TerminationWatch() {
  if (--g_watch_depth > 0 || !g_watch_installed) return;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    if (g_signal_taken[i]) sigaction(kTerminationSignals[i], &g_handlers_before_watch[i], nullptr);
    g_signal_taken[i] = false;
  }
  g_watch_installed = false;
  const int writeFd = g_termination_write_fd;
  g_termination_write_fd = -1;
  close(writeFd);
  close(g_termination_read_fd);
  g_termination_read_fd = -1;
  const int came = g_termination_signal;
  g_termination_signal = 0;
  // The handler we stood in for hears of it now, as if it had come just here.
  if (came != 0) raise(came);
}

int TerminationWatch::fd() const { return g_watch_installed ? g_termination_read_fd : -1; }

bool TerminationWatch::Requested() const { return g_termination_signal != 0; }

}  // namespace platform
