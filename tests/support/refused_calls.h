#pragma once
// In a forked child: system calls answered with an error without running, as
// file systems without some feature or a failing disk answer them, made with
// a seccomp filter. A filter lasts for the rest of the child's life.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fault_injection.h"

namespace fault_injection {

// Adds a seccomp filter, which the process cannot drop again. Empty on
// success, else a skip text.
inline std::string InstallSeccompFilter(std::vector<sock_filter> program) {
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return kSkip + "no_new_privs: " + std::strerror(errno);
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return kSkip + "seccomp: " + std::strerror(errno);
  return {};
}

namespace seccomp_parts {

// Words of seccomp_data a filter loads.
constexpr uint32_t kNumber = offsetof(seccomp_data, nr);
constexpr uint32_t ArgLow(int n) { return offsetof(seccomp_data, args) + 8 * n; }
constexpr uint32_t ArgHigh(int n) { return ArgLow(n) + 4; }

constexpr uint32_t ReturnError(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
}

// Lets every call of another architecture through and leaves the call's
// number loaded.
inline std::vector<sock_filter> Prologue() {
  return {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumber),
  };
}

inline void Append(std::vector<sock_filter>& program, std::initializer_list<sock_filter> more) {
  program.insert(program.end(), more);
}

// Lets the call through unless its word at `offset` is `value`.
inline void AllowUnless(std::vector<sock_filter>& program, uint32_t offset, uint32_t value) {
  Append(program, {
                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset),
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                  });
}

}  // namespace seccomp_parts

// Every call in `numbers` fails with `error`, as hard links do on FAT and
// some FUSE file systems.
inline std::string RefuseCalls(std::initializer_list<uint32_t> numbers, int error) {
  using namespace seccomp_parts;
  std::vector<sock_filter> program = Prologue();
  for (uint32_t number : numbers) {
    Append(program, {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1), BPF_STMT(BPF_RET | BPF_K, ReturnError(error))});
  }
  Append(program, {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)});
  return InstallSeccompFilter(program);
}

// renameat2 with any flag fails with `error`: EINVAL, as on NFS and on FUSE
// file systems (ntfs-3g, sshfs), or ENOSYS, as where the kernel lacks the
// call; without flags it works.
inline std::string RefuseRenameFlags(int error = EINVAL) {
  using namespace seccomp_parts;
  std::vector<sock_filter> program = Prologue();
  AllowUnless(program, kNumber, __NR_renameat2);
  Append(program, {
                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(4)),
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                      BPF_STMT(BPF_RET | BPF_K, ReturnError(error)),
                  });
  return InstallSeccompFilter(program);
}

// Every pread of any file from exactly `offset` fails with `error`, as a
// read of a bad disk block does.
inline std::string FailReadsAt(uint64_t offset, int error) {
  using namespace seccomp_parts;
  std::vector<sock_filter> program = Prologue();
  AllowUnless(program, kNumber, __NR_pread64);
  AllowUnless(program, ArgLow(3), static_cast<uint32_t>(offset));
  AllowUnless(program, ArgHigh(3), static_cast<uint32_t>(offset >> 32));
  Append(program, {BPF_STMT(BPF_RET | BPF_K, ReturnError(error))});
  return InstallSeccompFilter(program);
}

}  // namespace fault_injection
