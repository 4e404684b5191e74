#pragma once
// Helpers for running the apply script in tests: a stand-in for the old
// program, a marker program that records where it was started, and waits.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

// A program that writes its tag and working folder into "started.txt" there,
// and "leaked" when descriptor `watchedFd` reached it.
inline std::string MarkerProgram(const std::string& tag, int watchedFd = 99) {
  std::string fd = std::to_string(watchedFd);
  return "#!/bin/sh\nleak=\nif [ -e /proc/$$/fd/" + fd + " ]; then leak=' leaked'; fi\nprintf '%s %s%s' '" + tag +
         "' \"$PWD\" \"$leak\" > started.txt\n" + std::string(1100, '#') + "\n";
}

inline void WriteExecutable(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  chmod(p.c_str(), 0755);
}

// A child that sleeps for `seconds` and is left unreaped when it ends.
inline pid_t StartStandIn(const char* seconds) {
  pid_t pid = 0;
  char sleepName[] = "sleep";
  std::string s = seconds;
  char* argv[] = {sleepName, s.data(), nullptr};
  posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ);
  return pid;
}

// The helper's exit status, or -1 when it did not end in time (a hang).
inline int WaitForHelper(pid_t pid, int timeoutMs = 120000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

inline bool WaitForFile(const std::filesystem::path& p, int timeoutMs = 120000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
