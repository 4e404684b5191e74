/*
 * Wraps the POSIX and std::filesystem calls the game-file code uses so that each reports through
 * an error_code and refuses, via Refused, any path holding a NUL byte before touching the disk.
 * ReplaceFileWith is the core of safe writes: CreateTempBeside makes a uniquely named file next to
 * the destination, the caller's fill writes it, an optional fsync follows, and a rename swaps it
 * in. RemoveReplaceLeftovers finds the temporaries of killed runs by the same TempPrefixFor
 * naming. RenameNoReplace tries renameat2 first and falls back to RenameIntoFreeName only when the
 * flags are refused. FolderLock turns its Mode into an flock operation for platform::FlockHold.
 */
#include "gamefiles/file_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>

#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

// CreateTempBeside tries the suffixes 0 to 99 and RenameToFreshName the suffixes 1 to 1000 before
// giving up with file_exists.
constexpr int kTempNameAttempts = 100;
constexpr int kFreshNameAttempts = 1000;
// CopyDescriptor's buffer size: 65536 bytes per read.
constexpr size_t kCopyChunk = 1 << 16;

// Must be called right after the failing call, before close or any other call that could overwrite
// errno.
std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// Stops at the first path with a NUL and sets invalid_argument; the list holds pointers, so
// checking several paths copies none.
bool Refused(std::initializer_list<const fs::path*> paths, std::error_code& ec) {
  for (const fs::path* p : paths) {
    if (HasNulByte(*p)) {
      ec = std::make_error_code(std::errc::invalid_argument);
      return true;
    }
  }
  return false;
}

// `flags` is O_DIRECTORY for folders. errno is read only when fsync failed, thanks to the
// short-circuit, and the error is taken before close can change errno.
bool SyncOpened(const fs::path& p, int flags, std::error_code& ec) {
  ec.clear();
  if (Refused({&p}, ec)) return false;
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  // File systems that cannot flush a folder answer EINVAL: nothing to wait for.
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) ec = LastError();
  close(fd);
  return ok;
}

// For "save.dat" this gives ".save.dat.part"; CreateTempBeside appends the pid, "_" and a counter,
// as in ".save.dat.part1234_0".
std::string TempPrefixFor(const fs::path& destination) { return "." + destination.filename().string() + ".part"; }

// Whether `entry` is a temporary file made for a file named one of `names`:
// it starts with the TempPrefixFor of that name.
bool IsTempOfAny(const std::string& entry, const std::set<std::string>& names) {
  if (entry.empty() || entry[0] != '.') return false;
  // Every ".part" is tried because a name may itself contain one: for ".a.part.b.part42_0" the
  // first match gives "a" and the second gives "a.part.b".
  for (size_t at = entry.find(".part", 1); at != std::string::npos; at = entry.find(".part", at + 1)) {
    if (names.count(entry.substr(1, at - 1)) > 0) return true;
  }
  return false;
}

// A new file beside `destination`. It takes the mode of the file it will
// replace, so a save only its owner could read stays that way; a file that
// is new follows the umask like any file the program creates.
int CreateTempBeside(const fs::path& destination, fs::path& temp, std::error_code& ec) {
  fs::path folder = destination.parent_path();
  struct stat replaced {};
  // Only a regular file's mode is inherited; a link, folder or missing destination gets 0666
  // narrowed by the umask.
  bool replacing = stat(destination.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  mode_t mode = replacing ? replaced.st_mode & 07777 : 0666;
  std::string stem = TempPrefixFor(destination) + std::to_string(getpid()) + "_";
  for (int i = 0; i < kTempNameAttempts; ++i) {
    temp = folder / (stem + std::to_string(i));
    // O_EXCL makes the open fail with EEXIST instead of reusing a file that already exists, so
    // each call owns the file it gets; special bits beyond 0777 are applied afterwards by fchmod.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd >= 0) {
      // Created under the umask, which may have narrowed the replaced mode.
      if (!replacing || fchmod(fd, mode) == 0) return fd;
      ec = LastError();
      close(fd);
      std::error_code ignored;
      fs::remove(temp, ignored);
      temp.clear();
      return -1;
    }
    // Any error other than a taken name cannot be fixed by trying another suffix.
    if (errno != EEXIST) break;
  }
  ec = LastError();
  temp.clear();
  return -1;
}

// RenameNoReplace where renameat2 takes no flags. A folder is renamed in
// one step after a check that the name is free: what appears there meanwhile
// can only be replaced when it is an empty folder. A file takes its new name
// as a hard link first, which never replaces anything; without hard links, a
// check just before the rename is the best there is.
bool RenameIntoFreeName(const fs::path& from, const fs::path& to, std::error_code& ec) {
  struct stat info {};
  if (lstat(from.c_str(), &info) != 0) {
    ec = LastError();
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    // link fails with EEXIST when the name is taken, so nothing is replaced. Other link failures,
    // such as a file system without hard links, fall through to the check-then-rename below.
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) == 0) return true;
      ec = LastError();
      // Undoes the new name so the file is left under `from` only; `ec` keeps the unlink error.
      unlink(to.c_str());
      return false;
    }
    if (errno == EEXIST) {
      ec = LastError();
      return false;
    }
  }
  // lstat so a dangling link at `to` still counts as taken.
  if (lstat(to.c_str(), &info) == 0) {
    ec = std::make_error_code(std::errc::file_exists);
    return false;
  }
  // Anything but ENOENT leaves unknown whether the name is free, so the rename is not risked.
  if (errno != ENOENT) {
    ec = LastError();
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  ec = LastError();
  return false;
}

// Visits each entry before descending into it. Kinds come from symlink_status, so links to folders
// are never entered. `stopped` carries a false from `visit` out of every level, which then return
// true without reading further.
bool WalkWhole(const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& visit,
               fs::path& failed, std::error_code& ec, bool& stopped) {
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) {
      failed = entry.path();
      return false;
    }
    if (!visit(entry)) {
      stopped = true;
      return true;
    }
    if (fs::is_directory(status) && !WalkWhole(entry.path(), visit, failed, ec, stopped)) return false;
    if (stopped) return true;
  }
  // Covers both a folder that cannot be opened and an increment that fails partway through.
  if (ec) {
    failed = folder;
    return false;
  }
  return true;
}

}  // namespace

bool WalkFolderTree(const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  // An increment error just ends the loop, and the walk still answers true: only an unlistable
  // start folder gives false.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!visit(*it)) break;
  }
  return true;
}

bool WalkWholeFolderTree(const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& visit,
                         fs::path& failed, std::error_code& ec) {
  failed.clear();
  ec.clear();
  bool stopped = false;
  return WalkWhole(folder, visit, failed, ec, stopped);
}

bool HasNulByte(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// remove_all reports no error for a missing path.
bool RemoveTree(const fs::path& p, std::error_code& ec) {
  ec.clear();
  if (Refused({&p}, ec)) return false;
  fs::remove_all(p, ec);
  return !ec;
}

bool RemovePath(const fs::path& p, std::error_code& ec) {
  ec.clear();
  if (Refused({&p}, ec)) return false;
  fs::remove(p, ec);
  return !ec;
}

bool RenamePath(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (Refused({&from, &to}, ec)) return false;
  fs::rename(from, to, ec);
  return !ec;
}

bool CreateFolders(const fs::path& p, std::error_code& ec) {
  ec.clear();
  if (Refused({&p}, ec)) return false;
  fs::create_directories(p, ec);
  if (ec) return false;
  // Whatever create_directories reports, `p` must be a folder afterwards: an existing file there
  // gives not_a_directory.
  if (IsDirectoryNoThrow(p)) return true;
  ec = std::make_error_code(std::errc::not_a_directory);
  return false;
}

bool CreateNewFolder(const fs::path& p, std::error_code& ec) {
  ec.clear();
  if (Refused({&p}, ec)) return false;
  if (fs::create_directory(p, ec)) return true;
  // create_directory answers false without an error when a folder is already there; file_exists
  // tells the caller it was not made by this call.
  if (!ec) ec = std::make_error_code(std::errc::file_exists);
  return false;
}

bool CopyFileOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (Refused({&from, &to}, ec)) return false;
  // Our own loop rather than fs::copy_file, which reports a full disk as a
  // bare input/output error.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ec = LastError();
    return false;
  }
  struct stat info {};
  int out = -1;
  if (fstat(in, &info) != 0) {
    ec = LastError();
  } else if (!S_ISREG(info.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    // The source's permission bits apply only when `to` is created; an existing file is truncated
    // and keeps its own mode.
    out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) ec = LastError();
  }
  bool ok = out >= 0 && CopyDescriptor(in, out, ec);
  // A close error is reported only when the copy had succeeded, so the first failure stays in
  // `ec`.
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    ec = LastError();
  }
  close(in);
  return ok;
}

bool CopySymlink(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (Refused({&from, &to}, ec)) return false;
  fs::copy_symlink(from, to, ec);
  return !ec;
}

bool RenameFlagsRefused(int error) { return error == EINVAL || error == ENOSYS; }

bool RenameNoReplace(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (Refused({&from, &to}, ec)) return false;
  // One atomic step that fails with EEXIST when `to` exists; the fallback is used only when the
  // flags themselves are refused.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!RenameFlagsRefused(errno)) {
    ec = LastError();
    return false;
  }
  return RenameIntoFreeName(from, to, ec);
}

bool ExchangePaths(const fs::path& a, const fs::path& b, std::error_code& ec) {
  ec.clear();
  if (Refused({&a, &b}, ec)) return false;
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  ec = LastError();
  return false;
}

bool SyncFolder(const fs::path& folder, std::error_code& ec) { return SyncOpened(folder, O_DIRECTORY, ec); }

bool SyncPath(const fs::path& p, std::error_code& ec) { return SyncOpened(p, 0, ec); }

bool SyncFileSystemOf(const fs::path& p, std::error_code& ec) {
  ec.clear();
  if (Refused({&p}, ec)) return false;
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  bool ok = syncfs(fd) == 0;
  if (!ok) ec = LastError();
  close(fd);
  return ok;
}

bool RenameToFreshName(const fs::path& from, const fs::path& folder, const std::string& prefix, fs::path& to,
                       std::error_code& ec) {
  ec.clear();
  if (Refused({&from, &folder}, ec)) return false;
  // With "old1" and "old2" taken, this ends with `to` as folder/"old3". An error other than
  // file_exists stops at once, and running out of suffixes leaves file_exists in `ec`.
  for (int n = 1; n <= kFreshNameAttempts; ++n) {
    to = folder / (prefix + std::to_string(n));
    if (RenameNoReplace(from, to, ec)) return true;
    if (ec != std::errc::file_exists) break;
  }
  to.clear();
  return false;
}

void CopyFolderTree(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (Refused({&from, &to}, ec)) return;
  // The iterator does not follow links to folders by default, so such links arrive here as link
  // entries and are copied as links.
  fs::recursive_directory_iterator it(from, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::path target = to / it->path().lexically_relative(from);
    fs::file_status status = it->symlink_status(ec);
    if (ec) return;
    if (fs::is_symlink(status)) {
      // copy_symlink will not overwrite, so whatever is at the target goes first.
      if (ExistsNoFollow(target)) RemovePath(target, ec);
      if (!ec) CopySymlink(it->path(), target, ec);
    } else if (fs::is_directory(status)) {
      // An existing folder is not an error; sockets, FIFOs and other kinds are skipped silently.
      fs::create_directory(target, ec);
    } else if (fs::is_regular_file(status)) {
      CopyFileOver(it->path(), target, ec);
    }
    if (ec) return;
  }
}

bool WriteAllTo(int fd, const uint8_t* data, size_t size, std::error_code& ec) {
  size_t done = 0;
  // Writes may be partial: `done` advances until all `size` bytes are out. EINTR is retried, and a
  // write of zero bytes becomes no_space_on_device so the loop cannot spin.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = LastError();
      return false;
    }
    if (n == 0) {
      ec = std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CopyDescriptor(int in, int out, std::error_code& ec) {
  std::vector<uint8_t> chunk(kCopyChunk);
  for (;;) {
    // Reads until end of file (n == 0); each chunk is passed whole to WriteAllTo before the next
    // read.
    ssize_t n = read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = LastError();
      return false;
    }
    if (n == 0) return true;
    if (!WriteAllTo(out, chunk.data(), static_cast<size_t>(n), ec)) return false;
  }
}

ReplaceStage ReplaceFileWith(const fs::path& destination, const std::function<bool(int fd, std::error_code& ec)>& fill,
                             std::error_code& ec, FileSync sync) {
  ec.clear();
  if (Refused({&destination}, ec)) return ReplaceStage::kOpen;
  fs::path temp;
  int fd = CreateTempBeside(destination, temp, ec);
  if (fd < 0) return ReplaceStage::kOpen;
  // `fill` may fail without setting `ec`; io_error is put in below so the caller always gets a
  // reason.
  bool written = fill(fd, ec);
  // Flushing before the rename keeps the new name from pointing at unwritten data after a crash;
  // FileSync::kNone skips it.
  if (written && sync == FileSync::kEach && fsync(fd) != 0) {
    written = false;
    ec = LastError();
  }
  if (close(fd) != 0 && written) {
    written = false;
    ec = LastError();
  }
  std::error_code removeEc;
  if (!written) {
    if (!ec) ec = std::make_error_code(std::errc::io_error);
    fs::remove(temp, removeEc);
    return ReplaceStage::kWrite;
  }
  ec.clear();
  // The rename swaps the file in one step, so readers see either the old contents or the new.
  fs::rename(temp, destination, ec);
  if (ec) {
    fs::remove(temp, removeEc);
    return ReplaceStage::kRename;
  }
  return ReplaceStage::kDone;
}

void RemoveReplaceLeftovers(const fs::path& destination) { RemoveReplaceLeftovers(std::vector<fs::path>{destination}); }

void RemoveReplaceLeftovers(const std::vector<fs::path>& destinations) {
  // Each folder is read once, however many of its files are named: an
  // import of thousands of saves into one folder stays linear.
  std::map<fs::path, std::set<std::string>> byFolder;
  for (const fs::path& destination : destinations) {
    // Paths with a NUL are dropped; the names are grouped by their parent folder.
    if (!HasNulByte(destination)) byFolder[destination.parent_path()].insert(destination.filename().string());
  }
  for (const auto& [folder, names] : byFolder) {
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code typeEc;
      // Folders are never removed, and an entry whose kind cannot be read is left alone.
      if (IsTempOfAny(it->path().filename().string(), names) && !it->is_directory(typeEc) && !typeEc) {
        leftovers.push_back(it->path());
      }
    }
    // Removal happens after the listing so the folder does not change while it is being iterated;
    // removal errors are ignored.
    for (const fs::path& leftover : leftovers) fs::remove(leftover, ec);
  }
}

ReplaceStage ReplaceFileContents(const fs::path& destination, const std::vector<uint8_t>& bytes,
                                 std::error_code& ec) {
  return ReplaceFileWith(
      destination, [&](int fd, std::error_code& e) { return WriteAllTo(fd, bytes.data(), bytes.size(), e); }, ec);
}

ReplaceStage ReplaceFileFromCopy(const fs::path& destination, const fs::path& source, std::error_code& ec) {
  ec.clear();
  if (Refused({&source}, ec)) return ReplaceStage::kOpen;
  // The source is opened before any temporary file is made, so a missing source stops at kOpen
  // with the destination untouched.
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ec = LastError();
    return ReplaceStage::kOpen;
  }
  ReplaceStage stage =
      ReplaceFileWith(destination, [&](int out, std::error_code& e) { return CopyDescriptor(in, out, e); }, ec);
  close(in);
  return stage;
}

bool IsContainedWriteTarget(const fs::path& target, const fs::path& root) {
  if (root.empty() || HasNulByte(target) || !IsPathUnderRoot(target, root)) return false;
  std::error_code ec;
  // A target that is not a link passes once the containment check holds; a link passes only when
  // what it points at exists.
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
  return fs::exists(fs::status(target, ec));
}

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // Drops the '\r' of a CRLF line end. An unreadable file makes getline fail and leaves the line
  // empty.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ReadWholeFile(const fs::path& file, std::vector<uint8_t>& bytes, std::error_code& ec) {
  bytes.clear();
  ec.clear();
  if (Refused({&file}, ec)) return false;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    // Set so that LastError below reports a folder or other non-regular file as EISDIR.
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
      // A file that shrinks ends the loop with what was read: st_size 100 but only 60 bytes
      // readable gives 60 bytes and true. Growth past st_size is not read.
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

// Returns an empty path on error instead of throwing.
fs::path ResolvedPath(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? fs::path() : r;
}

namespace {

// -1 for a path with a NUL or a folder that cannot be opened.
int OpenFolderToLock(const fs::path& folder) {
  return HasNulByte(folder) ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int FolderLockOperation(FolderLock::Mode mode) {
  // kWait gives LOCK_EX, kTry gives LOCK_EX|LOCK_NB, kWaitShared gives LOCK_SH, and kTryShared
  // gives LOCK_SH|LOCK_NB.
  const int operation = mode == FolderLock::kWait || mode == FolderLock::kTry ? LOCK_EX : LOCK_SH;
  return mode == FolderLock::kTry || mode == FolderLock::kTryShared ? operation | LOCK_NB : operation;
}

}  // namespace

// The descriptor and the operation go to hold_, which holds the lock for the object's life.
FolderLock::FolderLock(const fs::path& folder, Mode mode) : hold_(OpenFolderToLock(folder), FolderLockOperation(mode)) {}

FolderLock::~FolderLock() = default;
