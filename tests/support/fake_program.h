#pragma once
// A fake program placed first on PATH for the life of the object. Each run
// records its process id, its arguments (one "arg:" line each), where its
// standard streams point, which descriptors it holds and its ignored and
// blocked signal masks, in a file of its own, then exits with the status it
// was given; the test reads the records back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "waiting.h"

class FakeProgram {
 public:
  explicit FakeProgram(const std::string& name, int exitStatus = 0) {
    char pattern[] = "/tmp/qxv_fake_program_XXXXXX";
    folder_ = mkdtemp(pattern);
    records_ = folder_ / "records";
    std::filesystem::create_directory(records_);
    const std::filesystem::path script = folder_ / "bin" / name;
    std::filesystem::create_directory(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\n"
                          << "dir='" << records_.string() << "'\n"
                          << "fd0=$(readlink /proc/$$/fd/0); fd1=$(readlink /proc/$$/fd/1); "
                             "fd2=$(readlink /proc/$$/fd/2); fd3=$(readlink /proc/$$/fd/3)\n"
                          << "fds=$(ls /proc/$$/fd | tr '\\n' ' ')\n"
                          << "sigign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); "
                             "sigblk=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\n"
                          << "{\n"
                          << "  echo \"pid:$$\"\n"
                          << "  for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                          << "  echo \"fd0:$fd0\"; echo \"fd1:$fd1\"; echo \"fd2:$fd2\"; echo \"fd3:$fd3\"; echo \"fds: $fds\"\n"
                          << "  echo \"sigign:$sigign\"; echo \"sigblk:$sigblk\"\n"
                          << "} > \"$dir/$$.tmp\"\n"
                          << "mv \"$dir/$$.tmp\" \"$dir/$$.rec\"\n"
                          << "exit " << exitStatus << "\n";
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    setenv("PATH", (script.parent_path().string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeProgram() {
    setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The finished records so far, each as its lines.
  std::vector<std::vector<std::string>> Records() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& entry : std::filesystem::directory_iterator(records_)) {
      if (entry.path().extension() != ".rec") continue;
      std::ifstream in(entry.path());
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      out.push_back(std::move(lines));
    }
    return out;
  }

  // Waits for `count` finished runs.
  std::vector<std::vector<std::string>> WaitForRuns(size_t count) const {
    if (!WaitUntil([&] { return Records().size() >= count; })) {
      ADD_FAILURE() << "the fake program did not run " << count << " time(s)";
    }
    return Records();
  }

  // The "arg:" lines of one record, without their prefix.
  static std::vector<std::string> Args(const std::vector<std::string>& record) {
    std::vector<std::string> args;
    for (const std::string& line : record) {
      if (line.rfind("arg:", 0) == 0) args.push_back(line.substr(4));
    }
    return args;
  }
  // The value of the first line starting with `key` and a colon.
  static std::string Value(const std::vector<std::string>& record, const std::string& key) {
    for (const std::string& line : record) {
      if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path records_;
  std::string oldPath_;
};

// Waits until `pid` no longer exists, not even as a zombie.
inline bool WaitUntilReaped(pid_t pid) {
  return WaitUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; });
}
