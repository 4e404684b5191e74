#pragma once
// The helper that replaces the program after it exits: a fixed POSIX sh
// script beside the executable, started in its own session with every path
// passed as an argument. It holds the folder's update lock throughout and
// applies only a staging folder marked complete. Every new copy and a link
// to (or copy of) every file it replaces are on disk before the first file
// is replaced, each by one rename over it, so no replaced file is ever
// missing; once all are in place and on disk, one rename records that before
// anything is removed. When a file cannot be replaced, it puts them all back.
#include <sys/types.h>

#include <filesystem>
#include <string>

struct ApplyScriptOptions {
  pid_t program_pid = 0;   // the process to wait for; 0: this one
  int wait_checks = 60;    // checks of that process before giving up
  int copy_attempts = 15;  // tries of the copy before giving up
  std::string pause_seconds = "1";  // between checks and between tries
  // The folder's update lock, held by the caller: the script gets it, so the
  // lock is never let go between the unpacking and the apply. -1: the
  // script takes the lock itself.
  int lock_fd = -1;
};

// The script's text; it takes: pid, staging folder, program folder, archive,
// program file, backup folder, wait checks, copy attempts, pause, finished
// folder, lock file, staging's complete mark, "3" when its descriptor 3 is
// the lock, held, and the not-applied note and its told name.
const char* ApplyUpdateScriptText();

// Whether the file system of `exeFolder` has room for what the script writes
// before it replaces anything: a copy of every staged file, and its folders.
// False, with the sizes in `error`, when it has not. (Where hard links are
// refused it also copies the files it replaces; a shortfall then is told by
// the script's note.)
bool HasRoomToApply(const std::filesystem::path& staging, const std::filesystem::path& exeFolder,
                    std::string& error);

// Writes the script into `exeFolder` and starts it. `helper` receives the
// script's process id (tests wait for it).
bool WriteApplyUpdateScript(const std::filesystem::path& staging, const std::filesystem::path& archive,
                            const std::filesystem::path& exeFolder, std::string& error);
bool WriteApplyUpdateScript(const std::filesystem::path& staging, const std::filesystem::path& archive,
                            const std::filesystem::path& exeFolder, const ApplyScriptOptions& options,
                            std::string& error, pid_t* helper = nullptr);
