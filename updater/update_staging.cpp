#include "updater/update_staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "config/game_versions.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/zip_diagnosis.h"
#include "platform/path_containment.h"
#include "platform/text.h"
#include "updater/update_download.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSmallestArchive = 22;
constexpr uintmax_t kSmallestProgram = 1024;
constexpr unsigned kZipHostUnix = 3;
constexpr uint16_t kMethodStored = 0;
constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kFileMode = 0644;
// Nobody else may open a staged file while it is being written.
constexpr mode_t kStagingFolderMode = 0700;

// Why the walk refused the archive, in the walker's own reading, naming it.
std::string DiagnoseUnreadableArchive(ZipSource& source, const fs::path& archive) {
  const std::string name = archive.filename().string();
  ZipDirectoryFacts facts;
  ZipArchiveProblem problem = DiagnoseZipArchive(source, &facts);
  if (facts.read_error) {
    return "Could not read downloaded update archive " + name + ": " + facts.read_error.message() + ".";
  }
  switch (problem) {
    case ZipArchiveProblem::kCannotOpen:
    case ZipArchiveProblem::kTooSmall:
    case ZipArchiveProblem::kNoEndRecord: return "Downloaded update archive " + name + " " + kZipCutShortText + ".";
    case ZipArchiveProblem::kDirectoryOutOfBounds:
    case ZipArchiveProblem::kDirectoryDamaged:
    case ZipArchiveProblem::kCountDamaged:
    case ZipArchiveProblem::kEndRecordsDiffer:
      return "Corrupt ZIP central directory: " + name + " " + ZipDamageText(facts) + ".";
    case ZipArchiveProblem::kZip64: return "Update archive refused: " + name + " is " + Zip64Text(facts) + ".";
    case ZipArchiveProblem::kNone: break;
  }
  // The walker gave up for this machine's reasons (memory), not the archive's.
  return "Could not read the ZIP central directory of downloaded update archive " + name + ".";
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
                             kUpdateFinishedName, kUpdateLockName, kUpdateArchiveName, kApplyScriptName,
                             kStagingCompleteName}) {
    if (kept(folder)) return "";
  }
  for (const char* folder : kGameDataFolderNames) {
    if (kept(folder)) return "";
  }
  for (const std::string& note : {std::string(kUpdateNotAppliedName), std::string(kUpdateNotAppliedToldName),
                                  std::string(kUpdateNotAppliedName) + ".part"}) {
    if (kept(note)) return "";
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

// Stages one entry of `archive` at `target` through a temporary file and a
// rename, drawing on `budget`; empty on success, else the message.
std::string StageEntry(ZipSource& source, const std::string& archive, const ZipEntry& entry, const std::string& name,
                       const fs::path& target, EntryKind kind, ZipBudget& budget) {
  ReplaceStage stage = ReplaceStage::kDone;
  std::error_code ec;
  ZipEntryProblem problem = ZipEntryProblem::kNone;
  switch (ExtractZipEntryTo(source, entry, target, budget, stage, ec, FileSync::kEach, &problem)) {
    case ZipStreamResult::kDone: break;
    case ZipStreamResult::kDamaged:
      // A read the disk failed says nothing of the download's bytes.
      if (problem == ZipEntryProblem::kReadFailed) {
        const std::error_code readError =
            source.read_error() ? source.read_error() : std::make_error_code(std::errc::io_error);
        return "Could not read downloaded update archive " + archive + ": " + readError.message() + ".";
      }
      return "Downloaded update archive " + archive + " " + ZipEntryRefusalText(problem, entry) + ".";
    case ZipStreamResult::kOverBudget:
      return "Update archive " + archive + " would unpack to more than " + FormatByteSize(budget.max_bytes()) + ".";
    case ZipStreamResult::kSinkFailed:
      return stage == ReplaceStage::kOpen ? "Failed writing staged update file: " + name
                                          : "Disk error writing staged file: " + name;
  }
  switch (CheckExtractedZipEntry(target, entry, ec)) {
    case ZipFileCheck::kMatches: break;
    case ZipFileCheck::kUnreadable: return "Disk error writing staged file: " + name;
    case ZipFileCheck::kSizeDiffers:
    case ZipFileCheck::kCrcDiffers: return "Update archive entry failed its integrity check: " + name;
  }
  if (chmod(target.c_str(), kind == EntryKind::Executable ? kExecutableMode : kFileMode) != 0) {
    return "Disk error writing staged file: " + name;
  }
  return "";
}


// Removes the program folder's folders that the apply marked in its "made"
// tree as its own, innermost first, each once it is empty.
void RemoveMadeFolders(const fs::path& backup, const fs::path& exeFolder) {
  const fs::path root = backup / "made";
  std::error_code ec;
  std::vector<fs::path> made;
  fs::recursive_directory_iterator it(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == kMadeFolderMark && fs::is_regular_file(it->symlink_status(ec))) {
      made.push_back(it->path().parent_path().lexically_relative(root));
    }
  }
  std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const fs::path& rel : made) {
    const fs::path folder = exeFolder / rel;
    std::error_code step;
    if (fs::is_directory(fs::symlink_status(folder, step)) && fs::is_empty(folder, step)) fs::remove(folder, step);
  }
}

// The apply script's own roll back, for an apply that did not get to it:
// names marked in "added" are removed, files kept in "old" moved back over
// the new ones, unless its new copy is still in the "new" tree and the file
// in its place, and the folders it made go once empty. Every entry is
// tried; false with the first failure named.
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
      const fs::path rel = entry.lexically_relative(root);
      fs::path target = exeFolder / rel;
      std::error_code step;
      // Its new copy was never moved in, and the file is where it was.
      if (fs::exists(fs::symlink_status(backup / "new" / rel, step)) && fs::exists(fs::symlink_status(target, step))) {
        continue;
      }
      if (std::string(tree) == "added") {
        fs::remove(target, step);
      } else {
        fs::create_directories(target.parent_path(), step);
        if (!step) fs::rename(entry, target, step);
      }
      if (step) failed(target, step);
    }
  }
  RemoveMadeFolders(backup, exeFolder);
  return ok;
}

// What an apply script makes in its backup folder: the new copies, the
// replaced files (and copies of them being made) and the marks of added
// names and of the folders it made. Anything else there is not an apply's.
constexpr const char* kApplyTrees[] = {"new", "old", "added", "part", "made"};

// Files no update made in one of the apply's own folders, where an apply
// needs the name for itself.
std::string ForeignFilesText(const fs::path& folder) {
  return folder.string() + " holds files that no update made. Move them elsewhere and remove that folder; "
                           "no update can be applied until then.";
}

// An earlier apply's own folder that the system would not let go.
std::string UnremovableFolderText(const fs::path& folder, const std::string& failure) {
  return folder.string() + ", left by an earlier update, could not be removed (" + failure +
         "). Remove that folder; no update can be applied until then.";
}

// Removes `path` and everything below it, as far as it can; empty when it
// is gone, else the first entry that stayed, with the system's reason.
std::string RemoveTree(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return "";
  std::string failure;
  if (fs::is_directory(status)) {
    std::vector<fs::path> entries;
    fs::directory_iterator it(path, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    if (ec) return path.string() + ": " + ec.message();
    for (const fs::path& entry : entries) {
      std::string stayed = RemoveTree(entry);
      if (failure.empty()) failure = stayed;
    }
  }
  if (!fs::remove(path, ec) && ec && failure.empty()) failure = path.string() + ": " + ec.message();
  return failure;
}

// Whether `folder` exists and holds something besides an apply's trees; a
// file or link of its name is in the way as much.
bool HoldsForeignFiles(const fs::path& folder);

// Removes the trees an apply made in `folder`, then the folder when nothing
// else is left; empty when it is gone, else why it stays: files no apply
// made, or what the system refused to remove.
std::string RemoveApplyFolder(const fs::path& folder) {
  std::error_code ec;
  if (HoldsForeignFiles(folder)) {
    for (const char* tree : kApplyTrees) RemoveTree(folder / tree);
    return ForeignFilesText(folder);
  }
  std::string failure;
  for (const char* tree : kApplyTrees) {
    std::string stayed = RemoveTree(folder / tree);
    if (failure.empty()) failure = stayed;
  }
  if (!failure.empty()) return UnremovableFolderText(folder, failure);
  if (fs::remove(folder, ec) || !fs::exists(fs::symlink_status(folder, ec))) return "";
  return UnremovableFolderText(folder, folder.string() + ": " + ec.message());
}

bool HoldsForeignFiles(const fs::path& folder) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(folder, ec);
  if (!fs::exists(status)) return false;
  if (!fs::is_directory(status)) return true;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::none_of(std::begin(kApplyTrees), std::end(kApplyTrees), [&](const char* t) { return name == t; })) {
      return true;
    }
  }
  return false;
}

// A note longer than this is cut: it ends up in one line and one box.
constexpr size_t kLongestNote = 2000;

// The note's last line names the program file it was written about, as the
// apply script's `stat -L -c '%s:%Y'` prints it.
constexpr const char* kNoteProgramLine = "program file: ";

// The program file's size and modification second, which any other build
// put in its place changes; empty when it cannot be read. (Device and inode
// numbers may change when the disk is mounted again.)
std::string ProgramIdentity(const fs::path& program) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return "";
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec);
}

// The program file as it will be once what an unfinished apply replaced is
// put back: its kept copy in the backup folder, unless its new copy was
// never moved in.
fs::path SettledProgram(const fs::path& exeFolder) {
  std::error_code ec;
  const fs::path program = exeFolder / kProgramFileName;
  const fs::path backup = exeFolder / kUpdateBackupName;
  const bool swapped = !(fs::exists(fs::symlink_status(backup / "new" / kProgramFileName, ec)) &&
                         fs::exists(fs::symlink_status(program, ec)));
  const fs::path kept = backup / "old" / kProgramFileName;
  return swapped && fs::exists(fs::symlink_status(kept, ec)) ? kept : program;
}

struct Note {
  std::string cause;    // in one line
  std::string program;  // the program file's identity when it was written; empty when unknown
};

Note ReadNote(const fs::path& file) {
  std::vector<uint8_t> bytes;
  std::error_code ec;
  ReadWholeFile(file, bytes, ec);
  std::string text(bytes.begin(), bytes.end());
  Note note;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t last = text.rfind('\n');
  const size_t at = last == std::string::npos ? 0 : last + 1;
  if (text.compare(at, std::strlen(kNoteProgramLine), kNoteProgramLine) == 0) {
    note.program = text.substr(at + std::strlen(kNoteProgramLine));
    text.resize(at);
  }
  note.cause = text.substr(0, kLongestNote);
  for (char& c : note.cause) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!note.cause.empty() && note.cause.back() == ' ') note.cause.pop_back();
  return note;
}

// The note's text unless it was written about another program file than the
// one there now (once an unfinished apply is undone): a program put in by
// hand since is not the one left as it was.
bool ReadCurrentNote(const fs::path& exeFolder, const char* name, std::string& cause) {
  std::error_code ec;
  const fs::path file = exeFolder / name;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  Note note = ReadNote(file);
  if (!note.program.empty()) {
    const std::string now = ProgramIdentity(SettledProgram(exeFolder));
    if (!now.empty() && now != note.program) return false;
  }
  cause = note.cause;
  return true;
}

std::string NotAppliedText(const std::string& cause) {
  return "The last update was not applied, and the program was left as it was: " + cause +
         " Check for updates to try again.";
}

// An update unpacked whole whose apply never recorded itself finished: the
// apply script removes the complete mark only after that record. No apply
// starts while an earlier one's finished folder stands, so one here is this
// apply's record.
bool UnappliedUpdateWaits(const fs::path& exeFolder) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(exeFolder / kUpdateStagingName / kStagingCompleteName, ec)) &&
         !fs::exists(fs::symlink_status(exeFolder / kUpdateFinishedName, ec));
}

// The cause of an update not applied whose apply left no note: it was
// stopped before it could write one, or never started.
std::string UnknownCause(const fs::path& exeFolder) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(exeFolder / kUpdateBackupName, ec))) {
    return "the apply was cut short, as by a logout, a crash or a power cut, and what it had replaced is put "
           "back.";
  }
  return "the apply was stopped before it replaced any file, as by a logout, a crash or a power cut.";
}

bool HasNote(const fs::path& exeFolder) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(exeFolder / kUpdateNotAppliedName, ec)) ||
         fs::exists(fs::symlink_status(exeFolder / kUpdateNotAppliedToldName, ec));
}

// Whether a note is there that was written about another program file.
bool HasOutdatedNote(const fs::path& exeFolder) {
  std::error_code ec;
  std::string cause;
  for (const char* name : {kUpdateNotAppliedName, kUpdateNotAppliedToldName}) {
    if (fs::exists(fs::symlink_status(exeFolder / name, ec)) && !ReadCurrentNote(exeFolder, name, cause)) return true;
  }
  return false;
}

// Why `name` cannot be staged over what the program folder holds: a folder
// where the update has a file, or a file where it needs a folder; empty when
// it can.
std::string TypeChangeText(const fs::path& exeFolder, const std::string& name) {
  std::error_code ec;
  fs::path at = exeFolder;
  fs::path rel(name);
  for (auto part = rel.begin(); part != rel.end(); ++part) {
    at /= *part;
    const bool last = std::next(part) == rel.end();
    fs::file_status link = fs::symlink_status(at, ec);
    if (!fs::exists(link)) return "";
    const bool folder = fs::is_directory(fs::status(at, ec));
    if (last && folder) {
      return "Update archive entry " + name + " would replace the folder " + at.string() +
             " with a file. Move that folder out of the program folder and try the update again.";
    }
    if (!last && !folder) {
      return "Update archive entry " + name + " needs a folder where " + at.string() +
             " is a file. Move that file out of the program folder and try the update again.";
    }
  }
  return "";
}

}  // namespace

bool ApplyUpdateArchive(const fs::path& archive, const fs::path& staging, const fs::path& exeFolder,
                        std::string& error, const UpdateStagingLimits& limits) {
  const std::string archiveName = archive.filename().string();
  ZipSource source(archive);
  if (!source.ok()) {
    error = "Could not open downloaded update archive " + archiveName + ".";
    return false;
  }
  if (source.size() < kSmallestArchive) {
    error = "Downloaded update archive " + archiveName + " " + kZipCutShortText + ".";
    return false;
  }
  std::vector<ZipEntry> entries;
  ZipOverlap overlap;
  ZipWalkResult walk = WalkZipDirectoryStrictly(
      source,
      [&entries](const ZipEntry& e) {
        entries.push_back(e);
        return true;
      },
      overlap);
  if (walk == ZipWalkResult::kUnreadable) {
    error = DiagnoseUnreadableArchive(source, archive);
    return false;
  }
  // Which of the entries holds the real file cannot be told: an update is
  // never staged with a guess.
  if (walk == ZipWalkResult::kOverlapping) {
    error = "Update archive " + archiveName + " refused: " + ZipOverlapText(overlap) + ".";
    return false;
  }
  if (entries.size() > limits.max_entries) {
    error = "Update archive " + archiveName + " holds more than " + std::to_string(limits.max_entries) + " entries.";
    return false;
  }

  std::error_code ec;
  RemoveUpdateStaging(staging);
  fs::create_directories(staging, ec);
  if (!fs::is_directory(staging, ec) || chmod(staging.c_str(), kStagingFolderMode) != 0) {
    error = "Could not create update staging folder (check folder write permissions).";
    return false;
  }
  bool settingsFileExists = fs::is_regular_file(exeFolder / kSettingsFileName, ec);

  int staged = 0;
  // Each staged name and the size its file must have once the walk is done.
  std::map<std::string, uint64_t> sizes;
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
      error = "Update archive " + archiveName + " would unpack to more than " + FormatByteSize(limits.max_bytes) + ".";
      return false;
    }
    fs::path target = (staging / name).lexically_normal();
    // An entry the rules above let through is staged or the unpack fails:
    // an update is never applied with a file of it left out.
    std::error_code where;
    const fs::path canonical = fs::weakly_canonical(target, where);
    if (where) {
      error = "Update archive entry cannot be staged under " + staging.string() + " (" + where.message() +
              "): " + name;
      return false;
    }
    if (!target.has_filename() || !IsPathUnderRoot(canonical, staging)) {
      error = "Update archive entry would be staged outside " + staging.string() + ": " + name;
      return false;
    }
    if (name == kProgramFileName) kind = EntryKind::Executable;
    // The apply replaces files one rename at a time and cannot turn a file
    // into a folder or back.
    error = TypeChangeText(exeFolder, name);
    if (!error.empty()) return false;
    fs::create_directories(target.parent_path(), ec);
    error = StageEntry(source, archiveName, entry, name, target, kind, budget);
    if (!error.empty()) return false;
    sizes[name] = fs::file_size(target, ec);
    ++staged;
  }

  fs::path program = staging / kProgramFileName;
  if (staged == 0 || !fs::is_regular_file(program, ec) || fs::file_size(program, ec) < kSmallestProgram) {
    error = "Update archive " + archiveName + " did not contain a valid qxv_pc.exe.";
    return false;
  }
  // Something else may have changed the folder meanwhile: every file written
  // must still be there, whole.
  for (const auto& [name, size] : sizes) {
    fs::path file = staging / name;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || fs::file_size(file, ec) != size) {
      error = "Staged update file " + file.string() +
              " changed or went missing while the update was unpacked. Try the update again.";
      return false;
    }
  }
  // The mark that the apply script asks for comes after every staged file is on disk.
  if (!SyncFileSystemOf(staging, ec) ||
      ReplaceFileContents(staging / kStagingCompleteName, {}, ec) != ReplaceStage::kDone) {
    error = "Disk error writing staged file: " + std::string(kStagingCompleteName);
    return false;
  }
  return true;
}

namespace {

int OpenUpdateLockFile(const fs::path& exeFolder) {
  const fs::path file = exeFolder / kUpdateLockName;
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return fd >= 0 ? fd : open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

UpdateFolderLock::UpdateFolderLock(const fs::path& exeFolder)
    : hold_(OpenUpdateLockFile(exeFolder), LOCK_EX | LOCK_NB) {}

UpdateFolderLock::~UpdateFolderLock() = default;

bool RemoveUpdateLeftovers(const fs::path& exeFolder, std::string* failure) {
  UpdateFolderLock lock(exeFolder);
  // An apply script or a download is at work: everything here is its own.
  if (lock.busy()) return true;
  std::error_code ec;
  // What a note's writing left when it was cut short, the script's or a start's.
  const fs::path note = exeFolder / kUpdateNotAppliedName;
  fs::remove(exeFolder / (std::string(kUpdateNotAppliedName) + ".part"), ec);
  RemoveReplaceLeftovers(note);
  // A note stays, whatever else is here, until a new download drops it, or
  // until the program file is no longer the one it was written about: one
  // put in by hand since (or by an apply) is not the one left as it was.
  if (HasOutdatedNote(exeFolder)) {
    ForgetUpdateNotApplied(exeFolder);
  } else if (UnappliedUpdateWaits(exeFolder) && !HasNote(exeFolder)) {
    const std::string text = UnknownCause(exeFolder) + "\n" + kNoteProgramLine +
                             ProgramIdentity(SettledProgram(exeFolder)) + "\n";
    ReplaceFileContents(note, std::vector<uint8_t>(text.begin(), text.end()), ec);
  }
  RemoveUpdateStaging(exeFolder / kUpdateStagingName);
  fs::remove(exeFolder / kUpdateArchiveName, ec);
  fs::remove(exeFolder / kApplyScriptName, ec);
  // Every file of a finished apply is in place; its old copies are not needed.
  fs::path finished = exeFolder / kUpdateFinishedName;
  if (fs::exists(fs::symlink_status(finished, ec))) {
    const std::string stays = RemoveApplyFolder(finished);
    if (!stays.empty()) std::fprintf(stderr, "[QXV] Warning: %s\n", stays.c_str());
  }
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
    const std::string stays = RemoveApplyFolder(backup);
    if (!stays.empty()) std::fprintf(stderr, "[QXV] Warning: %s\n", stays.c_str());
    return true;
  }
  // One line, saying what the configurator's box says.
  std::fprintf(stderr, "[QXV] Warning: The undo stopped at %s. %s\n", firstFailure.c_str(),
               KeptBackupTextUnderLock(exeFolder).c_str());
  if (failure != nullptr) *failure = firstFailure;
  return false;
}

std::string KeptBackupTextUnderLock(const fs::path& exeFolder) {
  std::error_code ec;
  for (const char* name : {kUpdateBackupName, kUpdateFinishedName}) {
    fs::path folder = exeFolder / name;
    // Files no update made, where an apply needs the name for itself.
    if (HoldsForeignFiles(folder)) return ForeignFilesText(folder);
  }
  fs::path backup = exeFolder / kUpdateBackupName;
  if (fs::exists(fs::symlink_status(backup, ec))) {
    return "An earlier update could not be undone, and the files it replaced are kept in " + backup.string() +
           ". Put them back into the program folder and remove that folder; no update can be applied until then.";
  }
  // The apply must record itself under this name; nothing in a finished
  // apply's folder is needed, so it goes now, or the reason it stays is told.
  fs::path finished = exeFolder / kUpdateFinishedName;
  if (!fs::exists(fs::symlink_status(finished, ec))) return "";
  return RemoveApplyFolder(finished);
}

std::string KeptBackupText(const fs::path& exeFolder) {
  UpdateFolderLock lock(exeFolder);
  // The backup folder is the running apply's own, and nothing in it is to be moved.
  if (lock.busy()) {
    return "An update is being downloaded or applied in " + exeFolder.string() +
           " right now. Start the program again once it has finished.";
  }
  return KeptBackupTextUnderLock(exeFolder);
}

void RemoveUpdateStaging(const fs::path& staging) {
  std::error_code ec;
  fs::remove(staging / kStagingCompleteName, ec);
  fs::remove_all(staging, ec);
}

std::string UpdateNotAppliedText(const fs::path& exeFolder) {
  std::string cause;
  for (const char* name : {kUpdateNotAppliedName, kUpdateNotAppliedToldName}) {
    if (ReadCurrentNote(exeFolder, name, cause)) return NotAppliedText(cause);
  }
  UpdateFolderLock lock(exeFolder);
  if (lock.busy() || !UnappliedUpdateWaits(exeFolder) || HasOutdatedNote(exeFolder)) return "";
  return NotAppliedText(UnknownCause(exeFolder));
}

namespace {

// The untold note's text, read under the folder's lock; empty when there is
// none or an apply or a download is at work.
std::string UntoldNotice(const fs::path& exeFolder, const UpdateFolderLock& lock) {
  std::string cause;
  if (lock.busy() || !ReadCurrentNote(exeFolder, kUpdateNotAppliedName, cause)) return "";
  return NotAppliedText(cause);
}

}  // namespace

std::string TakeUpdateNotAppliedNotice(const fs::path& exeFolder) {
  UpdateFolderLock lock(exeFolder);
  const std::string text = UntoldNotice(exeFolder, lock);
  if (text.empty()) return "";
  // Told once: where the rename fails, the next start tells it again.
  std::error_code ec;
  fs::rename(exeFolder / kUpdateNotAppliedName, exeFolder / kUpdateNotAppliedToldName, ec);
  return text;
}

std::string PendingUpdateNotAppliedNotice(const fs::path& exeFolder) {
  UpdateFolderLock lock(exeFolder);
  return UntoldNotice(exeFolder, lock);
}

void ForgetUpdateNotApplied(const fs::path& exeFolder) {
  std::error_code ec;
  RemoveReplaceLeftovers(exeFolder / kUpdateNotAppliedName);
  fs::remove(exeFolder / kUpdateNotAppliedName, ec);
  fs::remove(exeFolder / kUpdateNotAppliedToldName, ec);
  fs::remove(exeFolder / (std::string(kUpdateNotAppliedName) + ".part"), ec);
}
