/*
 * Guest file and path calls are served here with host descriptors and the virtual file system.
 * Descriptors below kFirstGuestSocket are real host descriptors; socket descriptors are routed to
 * the emulated socket table before any range check. Open resolves a path for reading or writing
 * depending on the flags, may seed the writable copy through CopyOnWrite, then opens it on the
 * host. Failures are reported through the guest's errno. Calls with no counterpart answer with
 * fixed errors or fixed successes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bionic/android_abi.h"
#include "bionic/families.h"
#include "bionic/file_calls.h"
#include "bionic/fortify.h"
#include "bionic/guest_errno.h"
#include "bionic/socket_table.h"
#include "bionic/virtual_fs.h"
#include "platform/device_profile.h"

namespace fs = std::filesystem;

namespace {

// Host descriptors the guest may use: below the emulated sockets' range.
bool IsGuestHostFd(int fd) { return fd < kFirstGuestSocket; }

// This is the shared answer for descriptors that are neither emulated sockets nor in the host
// range.
int BadDescriptor() {
  SetGuestErrno(EBADF);
  return -1;
}

// A new host descriptor in the socket range is closed instead of handed out.
int HandOut(int fd) {
  if (fd < 0) {
    // Host failures carry the host errno across into the guest's errno.
    SetGuestErrnoFromCrt();
    return -1;
  }
  if (!IsGuestHostFd(fd)) {
    close(fd);
    SetGuestErrno(EMFILE);
    return -1;
  }
  return fd;
}

int Open(BionicRuntime& rt, const char* path, int flags) {
  // A null path fails with EFAULT before any resolution is attempted.
  if (!path) {
    SetGuestErrno(EFAULT);
    return -1;
  }
  const VirtualFs& vfs = *rt.Fs();
  bool writing = HasWriteIntent(flags);
  // Write intent selects ResolveWrite, whose result always lies under the user folder, so the
  // read-only folder is never opened for writing.
  fs::path host = writing ? vfs.ResolveWrite(path) : vfs.ResolveRead(path);
  if (host.empty()) {
    // An empty resolution means a write the guest may not make (EACCES) or a read with nothing to
    // find (ENOENT).
    SetGuestErrno(writing ? EACCES : ENOENT);
    return -1;
  }
  // Read-write and append opens first copy the readable original into the write location, so
  // existing content survives. A write-only open without append starts from whatever already
  // exists there.
  if ((flags & kGuestAccessMode) >= kGuestReadWrite || (flags & kGuestAppend)) vfs.CopyOnWrite(path, host);
  return HandOut(open(host.c_str(), HostOpenFlags(flags), 0666));
}

int Close(int fd) {
  if (fd < 0) return BadDescriptor();
  // Sockets are checked first because their numbers lie outside the host range and would otherwise
  // be rejected.
  if (CloseGuestSocket(fd)) return 0;
  if (!IsGuestHostFd(fd)) return BadDescriptor();
  if (close(fd) != 0) {
    SetGuestErrnoFromCrt();
    return -1;
  }
  return 0;
}

int64_t Read(int fd, void* buffer, uint32_t count) {
  // Emulated sockets are dispatched before the range check, as in Close.
  if (IsGuestSocket(fd)) return GuestSocketRead(fd, buffer, count);
  if (!IsGuestHostFd(fd)) return BadDescriptor();
  ssize_t n = read(fd, buffer, count);
  if (n < 0) SetGuestErrnoFromCrt();
  return n;
}

// Told the buffer's size, a read that could pass it ends the process as the
// Android C library does, before anything is written.
int64_t ReadChk(int fd, void* buffer, uint32_t count, uint64_t bufferSize) {
  CheckFortifiedWrite("read", count, bufferSize);
  return Read(fd, buffer, count);
}

int64_t Write(int fd, const void* buffer, uint32_t count) {
  if (IsGuestSocket(fd)) return GuestSocketWrite(fd, buffer, count);
  if (!IsGuestHostFd(fd)) return BadDescriptor();
  ssize_t n = write(fd, buffer, count);
  if (n < 0) SetGuestErrnoFromCrt();
  return n;
}

int64_t Lseek64(int fd, int64_t offset, int origin) {
  // This has no socket branch, so a socket descriptor gets EBADF.
  if (!IsGuestHostFd(fd)) return BadDescriptor();
  off_t at = lseek(fd, offset, origin);
  if (at < 0) SetGuestErrnoFromCrt();
  return at;
}

int Fsync(int fd) { return IsGuestHostFd(fd) ? fsync(fd) : BadDescriptor(); }

int Ftruncate(int fd, int64_t size) {
  if (!IsGuestHostFd(fd)) return BadDescriptor();
  return ftruncate(fd, size) == 0 ? 0 : -1;
}

int Fcntl(int fd, int command, uint64_t argument) {
  // Non-socket descriptors get 0 without any host call, whatever the command.
  return IsGuestSocket(fd) ? GuestSocketFcntl(fd, command, argument) : 0;
}

int Ioctl(int fd, uint32_t request, void* argument) {
  return IsGuestSocket(fd) ? GuestSocketIoctl(fd, request, argument) : 0;
}

int Pipe(int* guestFds) {
  if (!guestFds) {
    SetGuestErrno(EFAULT);
    return -1;
  }
  int fds[2];
  // O_CLOEXEC keeps host child processes from inheriting the pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetGuestErrnoFromCrt();
    return -1;
  }
  // Both ends must fall in the host range; otherwise both are closed so neither leaks, and the
  // call fails with EMFILE.
  if (!IsGuestHostFd(fds[0]) || !IsGuestHostFd(fds[1])) {
    close(fds[0]);
    close(fds[1]);
    SetGuestErrno(EMFILE);
    return -1;
  }
  guestFds[0] = fds[0];
  guestFds[1] = fds[1];
  return 0;
}

int NotSupported() {
  SetGuestErrno(ENOSYS);
  return -1;
}

int NotATerminal() {
  SetGuestErrno(ENOTTY);
  return -1;
}

// The ResolveWrite path of a guest path that a call removes or changes; empty
// (with EACCES) when the guest may not.
fs::path WritePath(BionicRuntime& rt, const char* path) {
  // A null path also yields an empty result and so EACCES.
  fs::path host = path ? rt.Fs()->ResolveWrite(path) : fs::path();
  if (host.empty()) SetGuestErrno(EACCES);
  return host;
}

int Access(BionicRuntime& rt, const char* path) {
  // Only existence through the read mapping is tested. The mode argument is not read, and a null
  // path is tried as "".
  fs::path host = rt.Fs()->ResolveRead(path ? path : "");
  std::error_code ec;
  if (!host.empty() && fs::exists(host, ec)) return 0;
  SetGuestErrno(ENOENT);
  return -1;
}

int Rmdir(BionicRuntime& rt, const char* path) {
  fs::path host = WritePath(rt, path);
  if (host.empty()) return -1;
  std::error_code ec;
  return fs::remove(host, ec) ? 0 : -1;
}

int Unlink(BionicRuntime& rt, const char* path) {
  fs::path host = WritePath(rt, path);
  if (host.empty()) return -1;
  std::error_code ec;
  // Every removal failure is reported as ENOENT.
  if (fs::remove(host, ec)) return 0;
  SetGuestErrno(ENOENT);
  return -1;
}

int Rename(BionicRuntime& rt, const char* from, const char* to) {
  // Both paths go through the write mapping, so the source must be a path the guest may change.
  fs::path hostFrom = WritePath(rt, from);
  if (hostFrom.empty()) return -1;
  fs::path hostTo = WritePath(rt, to);
  if (hostTo.empty()) return -1;
  std::error_code ec;
  fs::rename(hostFrom, hostTo, ec);
  if (!ec) return 0;
  SetGuestErrno(ENOENT);
  return -1;
}

int Truncate(BionicRuntime& rt, const char* path, int64_t size) {
  fs::path host = WritePath(rt, path);
  if (host.empty()) return -1;
  std::error_code ec;
  fs::resize_file(host, static_cast<uintmax_t>(size), ec);
  return ec ? -1 : 0;
}

// The guest always works in its storage folder.
char* Getcwd(char* buffer, uint64_t size) {
  const std::string cwd(platform::kDevice.storageRoot);
  if (!buffer) {
    // With no buffer, exactly enough is allocated for the folder name and terminator, and size is
    // replaced by that amount.
    size = cwd.size() + 1;
    buffer = static_cast<char*>(std::malloc(size));
    if (!buffer) {
      SetGuestErrno(ENOMEM);
      return nullptr;
    }
  } else if (size == 0) {
    SetGuestErrno(ERANGE);
    return nullptr;
  }
  // A caller buffer that is too short receives the first size-1 characters, terminated, not
  // ERANGE.
  std::strncpy(buffer, cwd.c_str(), size - 1);
  buffer[size - 1] = 0;
  return buffer;
}

char* Realpath(const char* path, char* buffer) {
  // The path is returned unchanged, with no resolution; a null path is copied as "".
  if (!path) path = "";
  size_t length = std::strlen(path);
  // The length excludes the terminator, so the longest accepted path has kGuestPathMax-1
  // characters.
  if (length >= kGuestPathMax) {
    SetGuestErrno(ENAMETOOLONG);
    return nullptr;
  }
  if (!buffer) {
    buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer) {
      SetGuestErrno(ENOMEM);
      return nullptr;
    }
  }
  std::memcpy(buffer, path, length + 1);
  return buffer;
}

int64_t Readlink() {
  // There are no links in the guest's view, so every readlink fails with EINVAL.
  SetGuestErrno(EINVAL);
  return -1;
}

const char* Basename(const char* path) {
  // The result points into the input after its last slash. "/a/b" gives "b" and "dir/" gives "",
  // while null or empty gives ".".
  if (!path || !*path) return ".";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// Access mode 3 opens the host file read-write, so it writes like mode 2.
bool HasWriteIntent(int guestFlags) {
  // Create, truncate or append with read-only access still counts as a write. For example, a
  // read-only open with the create flag resolves through ResolveWrite.
  return (guestFlags & kGuestAccessMode) != 0 || (guestFlags & (kGuestCreate | kGuestTruncate | kGuestAppend)) != 0;
}

int HostOpenFlags(int guestFlags) {
  int access = guestFlags & kGuestAccessMode;
  // Access bits 0 give read-only and kGuestWriteOnly gives write-only. Every other value,
  // including 3, gives read-write.
  int host = access == 0 ? O_RDONLY : access == kGuestWriteOnly ? O_WRONLY : O_RDWR;
  if (guestFlags & kGuestCreate) host |= O_CREAT;
  if (guestFlags & kGuestExclusive) host |= O_EXCL;
  if (guestFlags & kGuestTruncate) host |= O_TRUNC;
  if (guestFlags & kGuestAppend) host |= O_APPEND;
  // Every descriptor opened for the guest is close-on-exec on the host.
  return host | O_CLOEXEC;
}

void AddFileFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("open", Open);
  t.Add("__open_2", Open);
  t.Add("close", Close);
  t.Add("read", Read);
  t.Add("__read_chk", ReadChk);
  t.Add("write", Write);
  t.Add("lseek64", Lseek64);
  t.Add("fsync", Fsync);
  t.Add("ftruncate", Ftruncate);
  t.Add("truncate", Truncate);
  t.Add("fcntl", Fcntl);
  t.Add("ioctl", Ioctl);
  t.Add("pipe", Pipe);
  // sendfile returns a 64-bit count, so the -1 is widened.
  t.Add("sendfile", [] { return int64_t{NotSupported()}; });
  t.Add("dup2", NotSupported);
  t.Add("symlink", NotSupported);
  t.Add("link", NotSupported);
  t.Add("tcgetattr", NotATerminal);
  t.Add("tcsetattr", NotATerminal);
  // fchown reports success without changing anything.
  t.Add("fchown", [] { return 0; });
  t.Add("access", Access);
  t.Add("rmdir", Rmdir);
  t.Add("unlink", Unlink);
  t.Add("remove", Unlink);
  t.Add("rename", Rename);
  t.Add("getcwd", Getcwd);
  // chdir succeeds without effect, which matches Getcwd's fixed answer.
  t.Add("chdir", [] { return 0; });
  t.Add("utimes", [] { return 0; });
  t.Add("realpath", Realpath);
  t.Add("readlink", Readlink);
  // The same limit is answered for every path and every query.
  t.Add("pathconf", [] { return int64_t{255}; });
  t.Add("basename", Basename);
}
