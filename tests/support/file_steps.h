#pragma once
// The steps by which code changes files, seen from outside: the code runs in
// a forked child traced with ptrace, and each system call that writes,
// flushes, creates, renames, links or removes is shown, with the paths it
// names, before the kernel runs it. The watcher may end the child there with
// SIGKILL, as a crash or a power cut would, which is how a test kills a
// multi-step change before each of its steps in turn.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace file_steps {

struct Step {
  std::string call;                // "renameat2", "fsync", ...
  std::vector<std::string> paths;  // as the call names them, made absolute; for descriptors, what they name
};

enum class Outcome { kFinished, kKilled, kFailed };

namespace detail {

enum Arg { kNone, kFd, kPath, kDirFd };  // kDirFd: a folder descriptor and the path after it

struct CallInfo {
  long number;
  const char* name;
  Arg args[2];
};

// Calls that change files; descriptors and paths in the order of the
// call's arguments.
inline const CallInfo kCalls[] = {
    {SYS_write, "write", {kFd, kNone}},
    {SYS_pwrite64, "pwrite64", {kFd, kNone}},
    {SYS_writev, "writev", {kFd, kNone}},
    {SYS_pwritev, "pwritev", {kFd, kNone}},
    {SYS_fsync, "fsync", {kFd, kNone}},
    {SYS_fdatasync, "fdatasync", {kFd, kNone}},
    {SYS_ftruncate, "ftruncate", {kFd, kNone}},
    {SYS_fallocate, "fallocate", {kFd, kNone}},
    {SYS_fchmod, "fchmod", {kFd, kNone}},
    {SYS_fchown, "fchown", {kFd, kNone}},
    {SYS_copy_file_range, "copy_file_range", {kFd, kFd}},
    {SYS_sendfile, "sendfile", {kFd, kFd}},
    {SYS_creat, "creat", {kPath, kNone}},
    {SYS_truncate, "truncate", {kPath, kNone}},
    {SYS_chmod, "chmod", {kPath, kNone}},
    {SYS_chown, "chown", {kPath, kNone}},
    {SYS_lchown, "lchown", {kPath, kNone}},
    {SYS_mkdir, "mkdir", {kPath, kNone}},
    {SYS_rmdir, "rmdir", {kPath, kNone}},
    {SYS_unlink, "unlink", {kPath, kNone}},
    {SYS_rename, "rename", {kPath, kPath}},
    {SYS_link, "link", {kPath, kPath}},
    {SYS_symlink, "symlink", {kNone, kPath}},
    {SYS_mkdirat, "mkdirat", {kDirFd, kNone}},
    {SYS_unlinkat, "unlinkat", {kDirFd, kNone}},
    {SYS_fchmodat, "fchmodat", {kDirFd, kNone}},
    {SYS_fchownat, "fchownat", {kDirFd, kNone}},
    {SYS_renameat, "renameat", {kDirFd, kDirFd}},
    {SYS_renameat2, "renameat2", {kDirFd, kDirFd}},
    {SYS_linkat, "linkat", {kDirFd, kDirFd}},
    {SYS_symlinkat, "symlinkat", {kNone, kDirFd}},
};

inline std::string ReadLink(const std::string& link) {
  char text[PATH_MAX];
  ssize_t n = readlink(link.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

inline std::string FdPath(pid_t pid, long long fd) {
  if (fd == AT_FDCWD) return ReadLink("/proc/" + std::to_string(pid) + "/cwd");
  return ReadLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

inline std::string ChildString(pid_t pid, unsigned long long address) {
  std::string out;
  char chunk[256];
  while (out.size() < PATH_MAX) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + out.size()), sizeof chunk};
    ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) {
      // The string may end just before an unmapped page: read byte by byte.
      remote.iov_len = 1;
      local.iov_len = 1;
      if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != 1) break;
      n = 1;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\0') return out;
      out += chunk[i];
    }
  }
  return out;
}

inline std::string Absolute(pid_t pid, long long dirFd, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return FdPath(pid, dirFd) + "/" + path;
}

// The step a call entry stands for; false for calls that change no file.
inline bool Describe(pid_t pid, const __ptrace_syscall_info& info, Step& step) {
  const auto& args = info.entry.args;
  // Opening changes a file only when it creates or truncates one.
  if (info.entry.nr == SYS_openat || info.entry.nr == SYS_open) {
    bool at = info.entry.nr == SYS_openat;
    if ((args[at ? 2 : 1] & (O_CREAT | O_TRUNC)) == 0) return false;
    step.call = at ? "openat" : "open";
    step.paths = {Absolute(pid, at ? static_cast<int>(args[0]) : AT_FDCWD, ChildString(pid, args[at ? 1 : 0]))};
    return true;
  }
  for (const CallInfo& call : kCalls) {
    if (call.number != static_cast<long>(info.entry.nr)) continue;
    step.call = call.name;
    step.paths.clear();
    const auto& a = args;
    size_t next = 0;
    for (Arg kind : call.args) {
      if (kind == kNone) {
        ++next;
      } else if (kind == kFd) {
        step.paths.push_back(FdPath(pid, static_cast<long long>(a[next++])));
      } else if (kind == kPath) {
        step.paths.push_back(Absolute(pid, AT_FDCWD, ChildString(pid, a[next++])));
      } else {
        long long dirFd = static_cast<int>(a[next]);
        step.paths.push_back(Absolute(pid, dirFd, ChildString(pid, a[next + 1])));
        next += 2;
      }
    }
    return true;
  }
  return false;
}

}  // namespace detail

// Runs `body` in a traced child. `watch` sees each step before it runs and
// returns false to kill the child there. kFailed when tracing is not
// possible here or the child ended abnormally without being killed.
inline Outcome RunSteps(const std::function<void()>& body, const std::function<bool(const Step&)>& watch) {
  pid_t pid = fork();
  if (pid < 0) return Outcome::kFailed;
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);
    body();
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Outcome::kFailed;
  }
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) break;
    signal = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? Outcome::kFinished : Outcome::kFailed;
    if (WIFSIGNALED(status)) return Outcome::kFailed;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // a signal for the child: pass it on
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) break;
    Step step;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !detail::Describe(pid, info, step)) continue;
    if (!watch(step)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return Outcome::kKilled;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return Outcome::kFailed;
}

// Every step `body` takes, in order.
inline std::vector<Step> RecordSteps(const std::function<void()>& body, Outcome& outcome) {
  std::vector<Step> steps;
  outcome = RunSteps(body, [&](const Step& s) {
    steps.push_back(s);
    return true;
  });
  return steps;
}

// Kills `body` before its step number `index` (counted from 0); kFinished
// when it has fewer steps.
inline Outcome KillBeforeStep(const std::function<void()>& body, size_t index) {
  size_t seen = 0;
  return RunSteps(body, [&](const Step&) { return seen++ != index; });
}

}  // namespace file_steps
