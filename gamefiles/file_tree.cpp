#include "gamefiles/file_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTempNameAttempts = 100;

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A new file beside `destination`; the mode follows the umask like any file
// the program creates.
int CreateTempBeside(const fs::path& destination, fs::path& temp, std::error_code& ec) {
  fs::path folder = destination.parent_path();
  std::string stem = "." + destination.filename().string() + ".part" + std::to_string(getpid()) + "_";
  for (int i = 0; i < kTempNameAttempts; ++i) {
    temp = folder / (stem + std::to_string(i));
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  ec = LastError();
  temp.clear();
  return -1;
}

}  // namespace

bool WalkFolderTree(const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!visit(*it)) break;
  }
  return true;
}

void CopyFolderTree(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  fs::recursive_directory_iterator it(from, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::path target = to / it->path().lexically_relative(from);
    fs::file_status status = it->symlink_status(ec);
    if (ec) return;
    if (fs::is_symlink(status)) {
      std::error_code existsEc;
      if (fs::exists(fs::symlink_status(target, existsEc))) fs::remove(target, ec);
      if (!ec) fs::copy_symlink(it->path(), target, ec);
    } else if (fs::is_directory(status)) {
      fs::create_directory(target, ec);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return;
  }
}

ReplaceStage ReplaceFileContents(const fs::path& destination, const std::vector<uint8_t>& bytes,
                                 std::error_code& ec) {
  ec.clear();
  fs::path temp;
  int fd = CreateTempBeside(destination, temp, ec);
  if (fd < 0) return ReplaceStage::kOpen;
  bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!written) ec = LastError();
  if (close(fd) != 0 && written) {
    written = false;
    ec = LastError();
  }
  std::error_code removeEc;
  if (!written) {
    fs::remove(temp, removeEc);
    return ReplaceStage::kWrite;
  }
  fs::rename(temp, destination, ec);
  if (ec) {
    fs::remove(temp, removeEc);
    return ReplaceStage::kRename;
  }
  return ReplaceStage::kDone;
}

bool IsContainedWriteTarget(const fs::path& target, const fs::path& root) {
  if (root.empty() || !IsPathUnderRoot(target, root)) return false;
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
  return fs::exists(fs::status(target, ec));
}

bool WriteFileBytes(const fs::path& target, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ReadWholeFile(const fs::path& file, std::vector<uint8_t>& bytes, std::error_code& ec) {
  bytes.clear();
  ec.clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    errno = EISDIR;
    ok = false;
  }
  if (ok) {
    try {
      bytes.resize(static_cast<size_t>(info.st_size));
    } catch (...) {
      close(fd);
      throw;
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n == 0) bytes.resize(done);  // the file shrank while read
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  if (!ok) {
    ec = LastError();
    bytes.clear();
  }
  close(fd);
  return ok;
}

fs::path ResolvedPath(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? fs::path() : r;
}
