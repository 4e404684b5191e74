#pragma once
// Helpers for running the apply script in tests: a stand-in for the old
// program, a marker program that records where it was started, and waits.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "waiting.h"

extern char** environ;

// A program that writes its tag and working folder into "started.txt" there,
// and "leaked" when descriptor `watchedFd`, or one on the folder's update
// lock, reached it.
inline std::string MarkerProgram(const std::string& tag, int watchedFd = 99) {
  std::string fd = std::to_string(watchedFd);
  return "#!/bin/sh\nleak=\nif [ -e /proc/$$/fd/" + fd + " ]; then leak=' leaked'; fi\n"
         "for f in /proc/$$/fd/*; do case $(readlink \"$f\") in */_update.lock) leak=' leaked' ;; esac; done\n"
         "printf '%s %s%s' '" + tag + "' \"$PWD\" \"$leak\" > started.txt\n" + std::string(1100, '#') + "\n";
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

// Checks of the old program's end before the script gives up, each a pause
// apart: however long a busy machine delays the stand-in's end, it comes first.
inline constexpr int kPatientWaitChecks = 2000;

// The helper's exit status, or -1 when it did not end before the hang limit.
inline int WaitForHelper(pid_t pid) {
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool WaitForFile(const std::filesystem::path& p) {
  return WaitUntil([&] {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > 0;
  });
}
