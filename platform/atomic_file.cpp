#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::atomic<unsigned> temporaryCounter{0};

void SetError(std::string* error, const char* what, const std::filesystem::path& path, int code) {
  if (error) *error = std::string(what) + " " + path.string() + ": " + std::strerror(code);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file a rewrite replaces: its permission bits, owner and group, so a
// rewrite does not change who may read it, also when root rewrites a user's
// file (a settings save under sudo).
struct Existing {
  bool present = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

Existing ExistingFile(const std::filesystem::path& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// ".<name>.tmp-<pid>-<n>", the name cut so the whole stays a valid file name.
std::string TemporaryName(const std::string& name) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(getpid()),
                temporaryCounter.fetch_add(1, std::memory_order_relaxed));
  size_t room = NAME_MAX - 1 - std::strlen(suffix);
  return "." + name.substr(0, room) + suffix;
}

// The temporary file takes the replaced file's owner and group, then its
// mode (a change of owner clears the set-id bits). Only root may give a file
// away, and only to a group it belongs to may anyone else: a user who
// rewrites a file of someone else's in a folder of their own gets it as a
// file of their own, as with any file they make there.
bool TakeOver(int fd, const Existing& existing) {
  if (!existing.present) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (st.st_uid != existing.owner || st.st_gid != existing.group) {
    if (fchown(fd, existing.owner, existing.group) != 0 &&
        (errno != EPERM || (fchown(fd, static_cast<uid_t>(-1), existing.group) != 0 && errno != EPERM))) {
      return false;
    }
  }
  return fchmod(fd, existing.mode) == 0;
}

// Flushes the folder entry a rename changed. File systems that cannot flush
// a folder answer EINVAL, which is taken as done.
bool SyncFolder(const std::filesystem::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  int code = errno;
  close(fd);
  errno = code;
  return ok;
}

constexpr int kMaxLinkHops = 40;

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data, std::string* error) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Created under the umask: a new file ends up 0666 less the umask, and a
  // replacement is never more open than the file it replaces, not even
  // before its mode is restored below.
  const Existing existing = ExistingFile(path);
  const mode_t createMode = existing.present ? (existing.mode & 0777) : 0666;
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / TemporaryName(path.filename().string());
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetError(error, "cannot create a temporary file beside", path, errno);
    return false;
  }
  bool ok = WriteAll(fd, data) && TakeOver(fd, existing) && fsync(fd) == 0;
  int code = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    SetError(error, "cannot write", path, code);
    return false;
  }
  // The rename itself is on disk only once the folder is.
  if (!SyncFolder(folder)) {
    SetError(error, "cannot flush the folder of", path, errno);
    return false;
  }
  return true;
}

bool WriteFileInNewFolders(const std::filesystem::path& path, std::string_view data, std::string* error) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      SetError(error, "cannot create the folder", folder, ec.value());
      return false;
    }
  }
  return WriteFileAtomically(path, data, error);
}

bool LinkTarget(const std::filesystem::path& path, std::filesystem::path& target, std::string* error) {
  std::filesystem::path current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::symlink_status(current, ec);
    if (ec || !std::filesystem::is_symlink(status)) {
      target = current;
      return true;
    }
    std::filesystem::path text = std::filesystem::read_symlink(current, ec);
    if (ec) {
      SetError(error, "cannot read the link", current, ec.value());
      return false;
    }
    current = text.is_absolute() ? text : current.parent_path() / text;
  }
  SetError(error, "too many levels of links at", path, ELOOP);
  return false;
}

}  // namespace platform
