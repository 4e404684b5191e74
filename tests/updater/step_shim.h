#pragma once
// A PATH shim for the apply script's file operations: every run of mv, cp,
// ln, rm, rmdir, mkdir, sync and flock is counted and logged, and at one chosen step the
// script is cut short (its whole process group killed) before the command
// runs, part-way through it or right after it; or the command fails, or it
// waits until the test lets it go on.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "waiting.h"

enum class StepCut { kNone, kBefore, kDuring, kAfter, kFail, kPause };

// One logged command: its name and the operands after "--".
struct ShimStep {
  std::string name;
  std::vector<std::string> operands;
};

class StepShim {
 public:
  StepShim() {
    for (const char* name : {"mv", "cp", "ln", "rm", "rmdir", "mkdir", "sync", "flock"}) {
      std::filesystem::path p = folder_.Put(std::string("bin/") + name, kShimText);
      chmod(p.c_str(), 0755);
    }
  }

  // Sets the environment that the next helper inherits: the shim first on
  // PATH, with `cut` at step `step` (counted from 1). Count and log start over.
  void Arm(int step, StepCut cut) {
    std::error_code ec;
    for (const char* file : {"log", "paused", "resume"}) std::filesystem::remove(folder_.path / file, ec);
    folder_.Put("count", "0\n");
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
    setenv("QXV_SHIM_PATH", saved_path_.c_str(), 1);
    setenv("PATH", ((folder_.path / "bin").string() + ":" + saved_path_).c_str(), 1);
    setenv("QXV_SHIM_DIR", folder_.path.c_str(), 1);
    setenv("QXV_SHIM_AT", std::to_string(cut == StepCut::kNone ? 0 : step).c_str(), 1);
    setenv("QXV_SHIM_MODE", ModeName(cut), 1);
  }
  // Puts the environment back once the helper has started.
  void Restore() {
    setenv("PATH", saved_path_.c_str(), 1);
    for (const char* name : {"QXV_SHIM_PATH", "QXV_SHIM_DIR", "QXV_SHIM_AT", "QXV_SHIM_MODE"}) unsetenv(name);
  }

  std::vector<ShimStep> Log() const {
    std::vector<ShimStep> steps;
    std::ifstream in(folder_.path / "log");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string number;
      ShimStep step;
      std::getline(fields, number, ' ');
      std::getline(fields, step.name, '\t');
      std::string operand;
      while (std::getline(fields, operand, '\t')) step.operands.push_back(operand);
      steps.push_back(step);
    }
    return steps;
  }

  // Whether a step waits for Resume() now.
  bool Paused() const { return std::filesystem::exists(folder_.path / "paused"); }
  // A paused step waits here until Resume().
  bool WaitForPause() const { return WaitUntil([&] { return std::filesystem::exists(folder_.path / "paused"); }); }
  void Resume() const { folder_.Put("resume", ""); }

 private:
  static const char* ModeName(StepCut cut) {
    switch (cut) {
      case StepCut::kBefore: return "before";
      case StepCut::kDuring: return "during";
      case StepCut::kAfter: return "after";
      case StepCut::kFail: return "fail";
      case StepCut::kPause: return "pause";
      case StepCut::kNone: break;
    }
    return "none";
  }

  // "During" leaves what the command would have done halfway: a copy with
  // half its bytes, a removal that took one file, the outermost missing
  // folder of a mkdir. A rename or a sync has no halfway state to show.
  static constexpr const char* kShimText = R"SH(#!/bin/sh
name=${0##*/}
dir=$QXV_SHIM_DIR
read -r step <"$dir/count"
step=$((step + 1))
echo "$step" >"$dir/count"
ops=
seen=
for a do
  if [ -n "$seen" ]; then ops="$ops	$a"; elif [ "$a" = -- ]; then seen=1; fi
done
printf '%s %s%s\n' "$step" "$name" "$ops" >>"$dir/log"
if [ "$step" -ne "$QXV_SHIM_AT" ]; then
  PATH=$QXV_SHIM_PATH "$name" "$@"
  exit
fi
halfway() {
  while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
  [ $# -gt 0 ] || return 0
  shift
  case $name in
    cp) head -c $(($(wc -c <"$1") / 2)) "$1" >"$2" ;;
    rm)
      for t do
        [ -e "$t" ] || [ -L "$t" ] || continue
        f=$(find "$t" -type f -print -quit 2>/dev/null)
        PATH=$QXV_SHIM_PATH rm -rf -- "${f:-$t}"
        break
      done ;;
    mkdir)
      p=$1
      while [ ! -d "${p%/*}" ]; do p=${p%/*}; done
      PATH=$QXV_SHIM_PATH mkdir -- "$p" 2>/dev/null ;;
  esac
}
case $QXV_SHIM_MODE in
  during) halfway "$@" ;;
  after) PATH=$QXV_SHIM_PATH "$name" "$@" ;;
  fail) exit 1 ;;
  pause)
    : >"$dir/paused"
    while [ ! -e "$dir/resume" ]; do sleep 0.01; done
    PATH=$QXV_SHIM_PATH "$name" "$@"
    exit ;;
esac
kill -KILL 0
)SH";

  TempFolder folder_;
  std::string saved_path_;
};

// Whether a process of `group` still runs. One that has ended and waits to be
// collected (by init, for the orphans of a killed script, which can take a
// while) holds no file and no lock any more.
inline bool GroupStillRuns(pid_t group) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid pgrp ...: comm may hold anything, so read after its last ')'.
    size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// Waits until no process of the helper's group runs any more, so nothing
// holds the folder's lock or changes a file.
inline bool WaitForGroupGone(pid_t group) {
  return WaitUntil([&] { return !GroupStillRuns(group); });
}
