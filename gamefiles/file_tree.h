#pragma once
// Folder walks and the file operations shared by the game-file code.
// Walks never throw: a folder that vanishes or cannot be read ends the walk
// with what was visited so far; folders without permission are skipped;
// links to folders are never entered.
// Every operation that removes, renames, creates, copies or writes refuses a
// path holding a NUL byte (EINVAL): the system would cut the path at the NUL
// and act on one of its parent folders instead.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "config/path_checks.h"
#include "platform/file_lock.h"

// Calls `visit` for every entry below `folder`, depth first in listing order,
// until it returns false. False when `folder` cannot be listed at all.
bool WalkFolderTree(const std::filesystem::path& folder,
                    const std::function<bool(const std::filesystem::directory_entry&)>& visit);

// Like WalkFolderTree, but nothing is passed over: a folder that cannot be
// listed or an entry whose kind cannot be read ends the walk with false,
// `failed` naming it and `ec` saying why. A false from `visit` ends it with
// true.
bool WalkWholeFolderTree(const std::filesystem::path& folder,
                         const std::function<bool(const std::filesystem::directory_entry&)>& visit,
                         std::filesystem::path& failed, std::error_code& ec);

bool HasNulByte(const std::filesystem::path& p);

// The checked forms of the std::filesystem operations. Each is true on
// success; on failure `ec` says why.
bool RemoveTree(const std::filesystem::path& p, std::error_code& ec);  // absent counts as removed
bool RemovePath(const std::filesystem::path& p, std::error_code& ec);  // one file, link or empty folder
bool RenamePath(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
bool CreateFolders(const std::filesystem::path& p, std::error_code& ec);  // true when it is a folder afterwards
bool CreateNewFolder(const std::filesystem::path& p, std::error_code& ec);  // true only when made by this call
bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
bool CopySymlink(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Whether renameat2 refused its flags rather than the change: EINVAL where
// the file system has no such flags (NFS, FUSE), ENOSYS where the kernel
// lacks the call.
bool RenameFlagsRefused(int error);

// Renames `from` to `to` only when nothing is there yet (EEXIST otherwise),
// in one step for a folder. File systems that refuse renameat2's flags with
// EINVAL (NFS, FUSE) get a check that the name is free before the rename (a
// folder can then replace no more than an empty folder made meanwhile), and
// a file takes its new name as a hard link before the old one goes.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Swaps `a` and `b` in one step. EINVAL where the file system cannot: the
// caller then needs a form of its own that survives a stop between two
// renames.
bool ExchangePaths(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec);

// Flushes the entries of `folder` (its renames, new and removed names).
bool SyncFolder(const std::filesystem::path& folder, std::error_code& ec);

// Flushes one file or folder to disk. File systems that cannot flush a
// folder answer EINVAL, which is taken as done.
bool SyncPath(const std::filesystem::path& p, std::error_code& ec);

// Flushes everything written to the file system that holds `p`: cheaper than
// a flush per file when thousands were written.
bool SyncFileSystemOf(const std::filesystem::path& p, std::error_code& ec);

// Renames `from` to prefix + "1", prefix + "2", ... inside `folder`, never
// over anything already there; `to` is the name taken.
bool RenameToFreshName(const std::filesystem::path& from, const std::filesystem::path& folder,
                       const std::string& prefix, std::filesystem::path& to, std::error_code& ec);

// Copies the tree below `from` into the existing folder `to`: folders made,
// files copied over what is there, links copied as links. `ec` holds the
// first error, which ends the copy.
void CopyFolderTree(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

enum class ReplaceStage { kDone, kOpen, kWrite, kRename };

// Whether a replaced file is flushed to the disk before its rename. Files
// written by the thousand (unpacked resources) skip it.
enum class FileSync { kEach, kNone };

// Fills a new file beside `destination` through `fill`, which writes to the
// open descriptor and returns false (with `ec` set) on failure, then renames
// it over `destination`, so a failure leaves an earlier file untouched. On
// failure the temporary file is gone and `ec` says why.
ReplaceStage ReplaceFileWith(const std::filesystem::path& destination,
                             const std::function<bool(int fd, std::error_code& ec)>& fill, std::error_code& ec,
                             FileSync sync = FileSync::kEach);

// Removes the temporary files that ReplaceFileWith calls for `destination`
// left beside it when the process was killed.
void RemoveReplaceLeftovers(const std::filesystem::path& destination);
void RemoveReplaceLeftovers(const std::vector<std::filesystem::path>& destinations);

ReplaceStage ReplaceFileContents(const std::filesystem::path& destination, const std::vector<uint8_t>& bytes,
                                 std::error_code& ec);

// ReplaceFileWith for a copy of the regular file `source`.
ReplaceStage ReplaceFileFromCopy(const std::filesystem::path& destination, const std::filesystem::path& source,
                                 std::error_code& ec);

// Writes all of `size` bytes; false with `ec` set when the system refuses.
bool WriteAllTo(int fd, const uint8_t* data, size_t size, std::error_code& ec);

// Copies what is left to read from `in` to `out`.
bool CopyDescriptor(int in, int out, std::error_code& ec);

// Whether a file written at `target` stays inside `root`: links that exist
// are followed by the test, and a link whose target is missing is refused,
// since writing it would create that target wherever it points.
bool IsContainedWriteTarget(const std::filesystem::path& target, const std::filesystem::path& root);

// The first line of a text file without its line end; empty when unreadable.
std::string ReadFirstLine(const std::filesystem::path& file);

// The whole file; false when it cannot be opened or read. A file too large
// for memory throws std::bad_alloc, so no caller mistakes it for unreadable.
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& bytes, std::error_code& ec);

// `p` resolved against the file system (weakly canonical); empty on error.
std::filesystem::path ResolvedPath(const std::filesystem::path& p);

// A lock on a folder (flock on the folder itself) for as long as it lives,
// between processes that take it the same way: exclusive, or shared with
// other shared holders. Waiting blocks until the holder lets go; otherwise
// busy() says another process holds it. A folder that is missing, or on a
// file system without locks, goes unlocked.
class FolderLock {
 public:
  enum Mode { kWait, kTry, kWaitShared, kTryShared };
  FolderLock(const std::filesystem::path& folder, Mode mode);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool busy() const { return hold_.busy(); }

 private:
  platform::FlockHold hold_;
};
