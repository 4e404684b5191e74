#pragma once
// The helper that replaces the program after it exits: a fixed POSIX sh
// script beside the executable, started in its own session with every path
// passed as an argument. It holds the folder's update lock throughout, keeps
// each file it replaces until every new file is in place and on disk, then
// records that in one rename before it removes anything; when a file cannot
// be replaced, it puts them all back.
#include <sys/types.h>

#include <filesystem>
#include <string>

struct ApplyScriptOptions {
  pid_t program_pid = 0;   // the process to wait for; 0: this one
  int wait_checks = 60;    // checks of that process before giving up
  int copy_attempts = 15;  // tries of the copy before giving up
  std::string pause_seconds = "1";  // between checks and between tries
};

// The script's text; it takes: pid, staging folder, program folder, archive,
// program file, backup folder, wait checks, copy attempts, pause, finished
// folder, lock file.
const char* ApplyUpdateScriptText();

// Writes the script into `exeFolder` and starts it. `helper` receives the
// script's process id (tests wait for it).
bool WriteApplyUpdateScript(const std::filesystem::path& staging, const std::filesystem::path& archive,
                            const std::filesystem::path& exeFolder, std::string& error);
bool WriteApplyUpdateScript(const std::filesystem::path& staging, const std::filesystem::path& archive,
                            const std::filesystem::path& exeFolder, const ApplyScriptOptions& options,
                            std::string& error, pid_t* helper = nullptr);
