#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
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

// The existing file's permission bits, so a rewrite does not change who may
// read the file; -1 for a new file.
int ExistingMode(const std::filesystem::path& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int>(st.st_mode & 07777);
  return -1;
}

constexpr int kMaxLinkHops = 40;

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data, std::string* error) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Created under the umask: a new file ends up 0666 less the umask, and a
  // replacement is never more open than the file it replaces, not even
  // before its mode is restored below.
  const int existing = ExistingMode(path);
  const mode_t createMode = existing < 0 ? 0666 : static_cast<mode_t>(existing & 0777);
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(getpid()),
                  temporaryCounter.fetch_add(1, std::memory_order_relaxed));
    temporary = folder / ("." + path.filename().string() + suffix);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetError(error, "cannot create a temporary file beside", path, errno);
    return false;
  }
  bool ok = WriteAll(fd, data) && (existing < 0 || fchmod(fd, static_cast<mode_t>(existing)) == 0) && fsync(fd) == 0;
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
  }
  return ok;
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
