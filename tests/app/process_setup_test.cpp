/*
 * Checks process-wide setup in forked children, because it changes the descriptors, signal
 * actions, SDL hints and locale of the whole process. Each child returns a bit mask of failed
 * checks as its exit code, so 0 means that every check passed and any other value shows which ones
 * failed.
 */
#include "app/process_setup.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs `body` in a child process and gives its exit code: each failed check
// sets its own bit.
template <typename Body>
int InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that did not exit normally, for example one killed by a signal, gives 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool OnDevNull(int fd) {
  char target[64] = {};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminating zero; the zeroed buffer, with one byte held back, supplies it.
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 && std::strcmp(target, "/dev/null") == 0;
}

TEST(ProcessSetupTest, ClosedStandardDescriptorsAreReopenedOnDevNull) {
  // Masks of closed descriptors: bit 0 is stdin, bit 1 stdout, bit 2 stderr; 5 closes stdin and
  // stderr, and 7 closes all three.
  for (int closed : {1, 2, 4, 5, 7}) {
    int code = InChild([closed] {
      for (int fd = 0; fd <= 2; ++fd) {
        if (closed & (1 << fd)) close(fd);
      }
      ReopenClosedStandardDescriptors();
      int bits = 0;
      for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) bits |= 1 << fd;
        // Bits 8, 16 and 32 mark a closed descriptor that was reopened on something other than
        // /dev/null.
        if ((closed & (1 << fd)) && !OnDevNull(fd)) bits |= 8 << fd;
      }
      // With 0-2 all open, the lowest free descriptor is at least 3; a lower one means a standard
      // descriptor was left free.
      int next = open("/dev/zero", O_RDONLY);
      if (next < 3) bits |= 64;
      return bits;
    });
    EXPECT_EQ(code, 0) << "closed mask " << closed;
  }
}

TEST(ProcessSetupTest, ProcessWideRules) {
  int code = InChild([] {
    PrepareProcess();
    int bits = 0;
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    if (action.sa_handler != SIG_IGN) bits |= 1;
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) bits |= 2;
    const char* locale = std::setlocale(LC_ALL, nullptr);
    if (locale == nullptr || std::strcmp(locale, "C") != 0) bits |= 4;
    sigaction(SIGFPE, nullptr, &action);
    if (action.sa_handler == SIG_DFL) bits |= 8;
    return bits;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
