#pragma once
// Runs build/qxv_pc as a child process on the test's display with the dummy
// audio driver, its standard streams captured in files; a run that outlasts
// the hang limit is killed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "waiting.h"

extern char** environ;

struct ProgramResult {
  int exit_code = -1;  // -1: killed at the hang limit, or ended by a signal
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The standard output of a shell command line.
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// For a program that could not open the X display it was given: whether that
// display answers a client now, so a failure tells a fault of the test
// machine's X server from one of the program.
inline std::string DisplayNote(const std::string& err) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || err.find("[QXV] SDL_Init failed: ") == std::string::npos) return "";
  bool answers = std::system("xdotool getdisplaygeometry >/dev/null 2>&1") == 0;
  return std::string("\n(test machine: the program could not open the X display ") + display +
         (answers ? ", which answers other clients: the X server refused or dropped the program's connection)\n"
                  : ", which answers no client: the X server is gone or cannot be reached)\n");
}

// `folder` holds the captured streams; `whileRunning(pid)` is called every
// 20 ms until the child ends. `program` may be a link to build/qxv_pc in
// another folder, which is then the program's own folder. `variables`
// ("NAME=value") replace the same names of the test's environment.
template <typename Poll>
ProgramResult RunProgramPolling(const std::vector<std::string>& args, const std::filesystem::path& folder,
                                Poll whileRunning, const std::string& program = QXV_PROGRAM,
                                const std::vector<std::string>& variables = {"SDL_AUDIODRIVER=dummy"}) {
  std::filesystem::path outPath = folder / "stdout.txt";
  std::filesystem::path errPath = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& v : variables) replaced = replaced || entry.rfind(v.substr(0, v.find('=') + 1), 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), variables.begin(), variables.end());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  ProgramResult result;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    whileRunning(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  if (status == -1) result.err += "\n(killed by the test at the hang limit)\n";
  result.err += DisplayNote(result.err);
  return result;
}

inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  return RunProgramPolling(args, folder, [](pid_t) {});
}

// "key=value" lines of the synthetic game's state file.
inline std::map<std::string, std::string> ReadStateFile(const std::filesystem::path& path) {
  std::map<std::string, std::string> state;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}
