#pragma once
// The steps by which code changes files, seen from outside: the code runs in
// a forked child whose calls that write, flush, create, rename, link or
// remove stop, by a seccomp filter, for the parent, which is shown each of
// them with the paths it names before the kernel runs it. The parent may end
// the child there with SIGKILL, as a crash or the user would, which is how
// a test kills a multi-step change before each of its steps in turn. Other
// calls run untraced, at full speed, unless every open is asked for too,
// which stops a reader between two of its files.
//
// The traced child runs its body on one thread and starts no process: the
// filter passes to new threads and processes, which no one traces, so their
// file changes would fail with ENOSYS.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "refused_calls.h"

namespace fault_injection {

struct FileStep {
  std::string call;                // "renameat2", "fsync", ...
  // As the call names them, made absolute; for descriptors, what they name;
  // "/" for sync, which flushes everything.
  std::vector<std::string> paths;
};

// What the runners below return for a child they killed.
inline const std::string kKilled = "killed";

// Which calls the child stops at: those that change files, or every open as
// well, or also every look at a path's status (stat, lstat and the like),
// which stops code between two looks that hold no file open.
enum class StepsShown { kFileChanges, kFileChangesAndOpens, kFileChangesOpensAndLooks };

namespace detail {

enum Arg { kNone, kFd, kPath, kDirFd };  // kDirFd: a folder descriptor and the path after it

struct FileCall {
  uint32_t number;
  const char* name;
};

// Calls that change files: every write, flush, size, mode or owner change,
// folder, rename, link and removal, grouped by what their arguments name.
struct FileCalls {
  Arg args[3];  // in the calls' order; kNone passes over one argument
  std::vector<FileCall> calls;
};
inline const FileCalls kFileCalls[] = {
    {{kFd},
     {{__NR_write, "write"}, {__NR_pwrite64, "pwrite64"}, {__NR_writev, "writev"}, {__NR_pwritev, "pwritev"},
      {__NR_pwritev2, "pwritev2"}, {__NR_fsync, "fsync"}, {__NR_fdatasync, "fdatasync"}, {__NR_syncfs, "syncfs"},
      {__NR_ftruncate, "ftruncate"}, {__NR_fallocate, "fallocate"}, {__NR_fchmod, "fchmod"}, {__NR_fchown, "fchown"}}},
    {{kPath},
     {{__NR_creat, "creat"}, {__NR_truncate, "truncate"}, {__NR_chmod, "chmod"}, {__NR_chown, "chown"},
      {__NR_lchown, "lchown"}, {__NR_mkdir, "mkdir"}, {__NR_rmdir, "rmdir"}, {__NR_unlink, "unlink"}}},
    {{kDirFd},
     {{__NR_mkdirat, "mkdirat"}, {__NR_unlinkat, "unlinkat"}, {__NR_fchmodat, "fchmodat"},
      {__NR_fchownat, "fchownat"}}},
    {{kPath, kPath}, {{__NR_rename, "rename"}, {__NR_link, "link"}}},
    {{kDirFd, kDirFd}, {{__NR_renameat, "renameat"}, {__NR_renameat2, "renameat2"}, {__NR_linkat, "linkat"}}},
    {{kNone, kPath}, {{__NR_symlink, "symlink"}}},
    {{kNone, kDirFd}, {{__NR_symlinkat, "symlinkat"}}},
    {{kFd, kFd}, {{__NR_sendfile, "sendfile"}}},
    {{kFd, kNone, kFd}, {{__NR_copy_file_range, "copy_file_range"}}},
    {{}, {{__NR_sync, "sync"}}},
};

// Looks at a path's status, shown only when asked.
inline const FileCalls kLookCalls[] = {
    {{kPath}, {{__NR_stat, "stat"}, {__NR_lstat, "lstat"}}},
    {{kDirFd}, {{__NR_newfstatat, "newfstatat"}, {__NR_statx, "statx"}}},
};

// Opens are file calls too when they may write: open(path, flags) and
// openat(folder, path, flags).
constexpr uint32_t kWritingOpen = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

// Stops the child for its tracer before every call above, and every open
// when `shown` asks; lets the rest run.
inline std::vector<sock_filter> FileCallFilter(StepsShown shown) {
  using namespace seccomp_parts;
  std::vector<sock_filter> program = Prologue();
  if (shown != StepsShown::kFileChanges) {
    for (uint32_t number : {static_cast<uint32_t>(__NR_openat), static_cast<uint32_t>(__NR_open)}) {
      Append(program,
             {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE)});
    }
  }
  if (shown == StepsShown::kFileChangesOpensAndLooks) {
    for (const FileCalls& group : kLookCalls) {
      for (const FileCall& call : group.calls) {
        Append(program, {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 1),
                         BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE)});
      }
    }
  }
  for (const FileCalls& group : kFileCalls) {
    for (const FileCall& call : group.calls) {
      Append(program,
             {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE)});
    }
  }
  Append(program, {
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(2)),
                      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWritingOpen, 0, 1),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 4),
                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)),
                      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWritingOpen, 0, 1),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                  });
  return program;
}

inline std::string ReadLink(const std::string& link) {
  char text[PATH_MAX];
  ssize_t n = readlink(link.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

inline std::string FdPath(pid_t pid, int fd) {
  if (fd == AT_FDCWD) return ReadLink("/proc/" + std::to_string(pid) + "/cwd");
  return ReadLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

inline std::string ChildString(pid_t pid, uint64_t address) {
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

inline std::string ChildPath(pid_t pid, int dirFd, uint64_t address) {
  std::string path = ChildString(pid, address);
  if (!path.empty() && path[0] == '/') return path;
  return FdPath(pid, dirFd) + "/" + path;
}

// The paths of FileStep for arguments `args` of kinds `kinds`.
inline std::vector<std::string> ArgPaths(pid_t pid, const Arg (&kinds)[3], const uint64_t (&args)[6]) {
  std::vector<std::string> paths;
  size_t next = 0;
  for (Arg kind : kinds) {
    if (kind == kNone) {
      ++next;
    } else if (kind == kFd) {
      paths.push_back(FdPath(pid, static_cast<int>(args[next++])));
    } else if (kind == kPath) {
      paths.push_back(ChildPath(pid, AT_FDCWD, args[next++]));
    } else {
      paths.push_back(ChildPath(pid, static_cast<int>(args[next]), args[next + 1]));
      next += 2;
    }
  }
  if (paths.empty()) paths.push_back("/");
  return paths;
}

// The step of the call the child stopped at; false when it cannot be read.
inline bool ReadStep(pid_t pid, FileStep& step) {
  __ptrace_syscall_info info{};
  if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
      info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
    return false;
  }
  const auto& a = info.seccomp.args;
  if (info.seccomp.nr == __NR_open || info.seccomp.nr == __NR_openat) {
    bool at = info.seccomp.nr == __NR_openat;
    step.call = at ? "openat" : "open";
    step.paths = {ChildPath(pid, at ? static_cast<int>(a[0]) : AT_FDCWD, a[at ? 1 : 0])};
    return true;
  }
  auto find = [&](const FileCalls* begin, const FileCalls* end) {
    for (const FileCalls* group = begin; group != end; ++group) {
      for (const FileCall& call : group->calls) {
        if (call.number == info.seccomp.nr) {
          step.call = call.name;
          step.paths = ArgPaths(pid, group->args, info.seccomp.args);
          return true;
        }
      }
    }
    return false;
  };
  return find(std::begin(kFileCalls), std::end(kFileCalls)) || find(std::begin(kLookCalls), std::end(kLookCalls));
}

// In the child: stops until the parent traces it, then stops at every file
// call. Empty on success, else a skip text.
inline std::string BecomeTraced(StepsShown shown) {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) return kSkip + "ptrace: " + std::strerror(errno);
  raise(SIGSTOP);
  return InstallSeccompFilter(FileCallFilter(shown));
}

}  // namespace detail

// Runs `body` in a forked child, as RunInChild does, and shows `watch` each
// of its steps that change files (and its opens, as `shown` asks) before it
// runs; `watch` returns false to kill the child there, and may do anything
// meanwhile, while the child waits. Returns kKilled, or what RunInChild would (kSkip when
// the child cannot be traced here).
inline std::string RunInChildWatchingSteps(const std::function<std::string()>& body,
                                           const std::function<bool(const FileStep&)>& watch,
                                           StepsShown shown = StepsShown::kFileChanges) {
  using namespace detail;
  bool killed = false;
  std::string skipped;
  std::string text = RunForked(
      [&] {
        std::string skip = BecomeTraced(shown);
        return skip.empty() ? body() : skip;
      },
      [&](pid_t pid) {
        int status = 0;
        bool first = true;
        for (;;) {
          if (waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR) continue;
            return status;
          }
          if (!WIFSTOPPED(status)) return status;
          int signal = WSTOPSIG(status);
          if (first) {
            // The child's own SIGSTOP, before its filter.
            first = false;
            signal = 0;
            if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) != 0) {
              skipped = kSkip + "ptrace options: " + std::strerror(errno);
              kill(pid, SIGKILL);
            }
          } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
            signal = 0;
            FileStep step;
            if (!ReadStep(pid, step)) {
              skipped = kSkip + "the traced call cannot be read";
              kill(pid, SIGKILL);
            } else if (!watch(step)) {
              killed = true;
              kill(pid, SIGKILL);
            }
          }
          ptrace(PTRACE_CONT, pid, nullptr, signal);
        }
      });
  if (!skipped.empty()) return skipped;
  return killed ? kKilled : text;
}

// Kills `body` just before its `step`-th step that changes a file, counting
// from 1; what RunInChildWatchingSteps returns. Raise `step` until the body
// finishes to cut it at every step.
inline std::string RunInChildKilledAtStep(int step, const std::function<std::string()>& body) {
  int seen = 0;
  return RunInChildWatchingSteps(body, [&](const FileStep&) { return ++seen != step; });
}

// Every step `body` takes that changes a file, in order, into `steps`; what
// RunInChild returns.
inline std::string RunInChildRecordingSteps(const std::function<std::string()>& body, std::vector<FileStep>& steps) {
  steps.clear();
  return RunInChildWatchingSteps(body, [&](const FileStep& step) {
    steps.push_back(step);
    return true;
  });
}

}  // namespace fault_injection
