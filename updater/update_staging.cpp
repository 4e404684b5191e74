#include "updater/update_staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/game_versions.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/zip_directory.h"
#include "gamefiles/zip_reader.h"
#include "platform/path_containment.h"
#include "platform/text.h"
#include "updater/update_download.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSmallestArchive = 22;
constexpr uintmax_t kSmallestProgram = 1024;
constexpr size_t kLargestEndRecord = 22 + 0xFFFF;
constexpr unsigned kZipHostUnix = 3;
constexpr uint16_t kMethodStored = 0;
constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kFileMode = 0644;
// Nobody else may open a staged file while it is being written.
constexpr mode_t kStagingFolderMode = 0700;
constexpr size_t kCrcBlock = 64 * 1024;

// Why the walk refused the archive: no end record, or a directory outside it.
std::string DiagnoseUnreadableArchive(ZipSource& source) {
  size_t tailLength = static_cast<size_t>(std::min<uint64_t>(source.size(), kLargestEndRecord));
  std::vector<uint8_t> tail(tailLength);
  size_t end = 0;
  if (!source.ReadAt(source.size() - tailLength, tailLength, tail.data()) ||
      !FindZipEndOfCentralDirectory(tail.data(), tail.size(), end)) {
    return "Downloaded file is not a valid ZIP archive.";
  }
  return "Corrupt ZIP central directory.";
}

// The entry's name as it will be staged, or empty when the entry is skipped:
// folders, names that climb out or name a drive, the user's own files, and
// the updater's own names, which the apply script works in.
std::string StagedName(const ZipEntry& entry, bool settingsFileExists) {
  std::string name = entry.name;
  // The file system would end the name at a NUL byte, after the rules below
  // had looked at all of it.
  if (name.find('\0') != std::string::npos) return "";
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return "";
  // Empty and "." components go, so "./userdata/x" meets the rules below as
  // "userdata/x".
  std::string clean;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") clean += (clean.empty() ? "" : "/") + part;
    start = end + 1;
  }
  name = clean;
  if (name.empty() || name.find("..") != std::string::npos || name.find(':') != std::string::npos) return "";
  std::string lower = ToLower(name);
  if (settingsFileExists && lower == kSettingsFileName) return "";
  // A file of a kept folder's own name would stand where that folder belongs.
  auto kept = [&lower](const std::string& folder) { return lower == folder || lower.starts_with(folder + "/"); };
  for (const char* folder : {"userdata", "work_bins", "versions", kUpdateStagingName, kUpdateBackupName,
                             kUpdateFinishedName, kUpdateLockName, kUpdateArchiveName, kApplyScriptName}) {
    if (kept(folder)) return "";
  }
  for (const char* folder : kGameDataFolderNames) {
    if (kept(folder)) return "";
  }
  return name;
}

enum class EntryKind { File, Executable, Folder, Other };

// What a Unix archive records the entry to be; entries from elsewhere are
// plain files.
EntryKind KindOf(const ZipEntry& entry) {
  if ((entry.version_made_by >> 8) != kZipHostUnix) return EntryKind::File;
  mode_t mode = static_cast<mode_t>(entry.external_attributes >> 16);
  mode_t type = mode & S_IFMT;
  if (type == S_IFDIR) return EntryKind::Folder;
  if (type != 0 && type != S_IFREG) return EntryKind::Other;
  return (mode & 0111) != 0 ? EntryKind::Executable : EntryKind::File;
}

// The size the walker will produce at most, from the directory's record.
uint64_t ClaimedSize(const ZipEntry& entry) {
  return entry.method == kMethodStored ? entry.compressed_size : entry.uncompressed_size;
}

bool FileCrc32(const fs::path& file, uint32_t& crc) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> block(kCrcBlock);
  uLong sum = crc32(0, nullptr, 0);
  ssize_t n = 0;
  while ((n = read(fd, block.data(), block.size())) > 0) sum = crc32(sum, block.data(), static_cast<uInt>(n));
  close(fd);
  crc = static_cast<uint32_t>(sum);
  return n == 0;
}

// Stages one entry at `target` through a temporary file and a rename, drawing
// on `budget`; empty on success, else the message.
std::string StageEntry(ZipSource& source, const ZipEntry& entry, const std::string& name, const fs::path& target,
                       EntryKind kind, ZipBudget& budget) {
  ReplaceStage stage = ReplaceStage::kDone;
  std::error_code ec;
  switch (ExtractZipEntryTo(source, entry, target, budget, stage, ec)) {
    case ZipStreamResult::kDone: break;
    case ZipStreamResult::kDamaged: return "Update archive entry could not be read: " + name;
    case ZipStreamResult::kOverBudget:
      return "Update archive would unpack to more than " + FormatByteSize(budget.max_bytes()) + ".";
    case ZipStreamResult::kSinkFailed:
      return stage == ReplaceStage::kOpen ? "Failed writing staged update file: " + name
                                          : "Disk error writing staged file: " + name;
  }
  uint32_t crc = 0;
  if (!FileCrc32(target, crc)) return "Disk error writing staged file: " + name;
  if (crc != entry.crc32) return "Update archive entry failed its integrity check: " + name;
  if (chmod(target.c_str(), kind == EntryKind::Executable ? kExecutableMode : kFileMode) != 0) {
    return "Disk error writing staged file: " + name;
  }
  return "";
}


// The apply script's own roll back, for an apply that did not get to it:
// names marked in "added" are removed, files kept in "old" moved back over
// the new ones. Every entry is tried; false with the first failure named.
bool UndoUnfinishedApply(const fs::path& backup, const fs::path& exeFolder, std::string& firstFailure) {
  bool ok = true;
  auto failed = [&](const fs::path& p, const std::error_code& ec) {
    if (ok) firstFailure = p.string() + ": " + ec.message();
    ok = false;
  };
  for (const char* tree : {"added", "old"}) {
    fs::path root = backup / tree;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec))) continue;
    std::vector<fs::path> kept;
    fs::recursive_directory_iterator it(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!fs::is_directory(it->symlink_status(ec))) kept.push_back(it->path());
    }
    if (ec) failed(root, ec);
    for (const fs::path& entry : kept) {
      fs::path target = exeFolder / entry.lexically_relative(root);
      std::error_code step;
      if (std::string(tree) == "added") {
        fs::remove(target, step);
      } else {
        fs::create_directories(target.parent_path(), step);
        if (!step) fs::rename(entry, target, step);
      }
      if (step) failed(target, step);
    }
  }
  return ok;
}

// The folder's update lock, taken without waiting and let go when this goes.
// It opens the file as the script does, so both lock the same one; where it
// cannot be opened, no apply script can hold it either.
class UpdateFolderLock {
 public:
  explicit UpdateFolderLock(const fs::path& exeFolder) {
    fs::path file = exeFolder / kUpdateLockName;
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    int rc = 0;
    do {
      rc = flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    busy_ = rc != 0 && errno == EWOULDBLOCK;
  }
  ~UpdateFolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  UpdateFolderLock(const UpdateFolderLock&) = delete;
  UpdateFolderLock& operator=(const UpdateFolderLock&) = delete;
  // An apply script holds it.
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace

bool ApplyUpdateArchive(const fs::path& archive, const fs::path& staging, const fs::path& exeFolder,
                        std::string& error, const UpdateStagingLimits& limits) {
  ZipSource source(archive);
  if (!source.ok()) {
    error = "Could not open downloaded update archive.";
    return false;
  }
  if (source.size() < kSmallestArchive) {
    error = "Downloaded update archive is corrupt.";
    return false;
  }
  std::vector<ZipEntry> entries;
  if (!ListZipEntries(source, entries)) {
    error = DiagnoseUnreadableArchive(source);
    return false;
  }
  if (entries.size() > limits.max_entries) {
    error = "Update archive holds more than " + std::to_string(limits.max_entries) + " entries.";
    return false;
  }

  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (!fs::is_directory(staging, ec) || chmod(staging.c_str(), kStagingFolderMode) != 0) {
    error = "Could not create update staging folder (check folder write permissions).";
    return false;
  }
  bool settingsFileExists = fs::is_regular_file(exeFolder / kSettingsFileName, ec);

  int staged = 0;
  // Entries were counted above; the budget bounds the bytes written.
  ZipBudget budget(limits.max_bytes, entries.size());
  for (const ZipEntry& entry : entries) {
    std::string name = StagedName(entry, settingsFileExists);
    if (name.empty()) continue;
    EntryKind kind = KindOf(entry);
    if (kind == EntryKind::Folder) continue;
    if (kind == EntryKind::Other) {
      error = "Update archive entry is not a regular file: " + name;
      return false;
    }
    if (ClaimedSize(entry) > limits.max_bytes - budget.bytes()) {
      error = "Update archive would unpack to more than " + FormatByteSize(limits.max_bytes) + ".";
      return false;
    }
    fs::path target = (staging / name).lexically_normal();
    if (!target.has_filename() || !IsPathUnderRoot(target, staging)) continue;
    if (name == kProgramFileName) kind = EntryKind::Executable;
    fs::create_directories(target.parent_path(), ec);
    error = StageEntry(source, entry, name, target, kind, budget);
    if (!error.empty()) return false;
    ++staged;
  }

  fs::path program = staging / kProgramFileName;
  if (staged == 0 || !fs::is_regular_file(program, ec) || fs::file_size(program, ec) < kSmallestProgram) {
    error = "Update archive did not contain a valid qxv_pc.exe.";
    return false;
  }
  return true;
}

bool RemoveUpdateLeftovers(const fs::path& exeFolder, std::string* failure) {
  UpdateFolderLock lock(exeFolder);
  // An apply script is at work: everything here is its own.
  if (lock.busy()) return true;
  std::error_code ec;
  fs::remove_all(exeFolder / kUpdateStagingName, ec);
  fs::remove(exeFolder / kUpdateArchiveName, ec);
  fs::remove(exeFolder / kApplyScriptName, ec);
  // Every file of a finished apply is in place; its old copies are not needed.
  fs::remove_all(exeFolder / kUpdateFinishedName, ec);
  fs::path backup = exeFolder / kUpdateBackupName;
  if (!fs::exists(fs::symlink_status(backup, ec))) return true;
  std::string firstFailure;
  bool ok = UndoUnfinishedApply(backup, exeFolder, firstFailure);
  // The files put back are on disk before the folder with their copies goes.
  if (ok && !SyncFileSystemOf(exeFolder, ec)) {
    firstFailure = exeFolder.string() + ": " + ec.message();
    ok = false;
  }
  if (ok) {
    fs::remove_all(backup, ec);
    return true;
  }
  std::fprintf(stderr, "[QXV] Warning: an unfinished update could not be undone (%s); the replaced files stay in %s\n",
               firstFailure.c_str(), backup.string().c_str());
  if (failure != nullptr) *failure = firstFailure;
  return false;
}

std::string KeptBackupText(const fs::path& exeFolder) {
  fs::path backup = exeFolder / kUpdateBackupName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(backup, ec))) return "";
  return "An earlier update could not be undone, and the files it replaced are kept in " + backup.string() +
         ". Put them back into the program folder and remove that folder; no update can be applied until then.";
}
