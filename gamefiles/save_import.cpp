// Import of save files and backup archives into userdata_dir/"doc". Every
// chosen file and archive is checked before anything changes; then "doc" is
// copied to a backup folder, and each save replaced through a temporary file
// and a rename. The first failure stops the import and puts back what it had
// already replaced.
#include <algorithm>
#include <memory>

#include "gamefiles/file_tree.h"
#include "gamefiles/save_files.h"
#include "gamefiles/zip_diagnosis.h"
#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

// Past this many backups in one second something else is creating them.
constexpr int kMaxBackupSuffix = 1000;
constexpr size_t kNoArchive = static_cast<size_t>(-1);

// A fresh "doc_backup_<stamp>" folder, with "_2", "_3", ... when the name is
// taken, so an earlier backup is never written into.
fs::path CreateBackupFolder(const fs::path& userdata, const std::string& stamp, std::error_code& ec) {
  if (!CreateFolders(userdata, ec)) return {};
  for (int n = 1; n <= kMaxBackupSuffix; ++n) {
    std::string name = "doc_backup_" + stamp + (n > 1 ? "_" + std::to_string(n) : "");
    fs::path folder = userdata / name;
    if (CreateNewFolder(folder, ec)) return folder;
    if (ec != std::errc::file_exists) return {};
  }
  ec = std::make_error_code(std::errc::file_exists);
  return {};
}

bool SamePath(const fs::path& a, const fs::path& b) {
  fs::path ra = ResolvedPath(a);
  return !ra.empty() && ra == ResolvedPath(b);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The name below doc that a backup entry stands for, or empty to skip it.
std::string SaveNameFromEntry(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return {};
  if (StartsWith(name, "files/doc/")) {
    name.erase(0, 10);
  } else if (StartsWith(name, "doc/")) {
    name.erase(0, 4);
  }
  size_t begin = name.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  name.erase(0, begin);
  if (name.find("..") != std::string::npos || name.find(':') != std::string::npos) return {};
  return name;
}

// One import: the planned saves of every chosen file, then their writing,
// and the way back when a write fails.
class SaveImport {
 public:
  explicit SaveImport(const fs::path& doc)
      : doc_(doc), root_(ResolvedPath(doc)), budget_(kSavesMaxBytes, kSavesMaxEntries) {}

  // Checks every entry of one backup archive (its data must decode within
  // the import's budget) and plans the good ones. False with the archive's
  // message; nothing is written.
  bool PlanArchive(const fs::path& zip, uint64_t& count, std::string& message);

  // Plans one save file; false when it would be written through a link out
  // of doc.
  bool PlanFile(const fs::path& file);

  // Writes the plan in order. False at the first failure, with a message
  // naming the file.
  bool Apply(std::string& failure);

  // Puts back every file Apply replaced: from `backup` when the file was
  // there before, else by removing it; and removes the folders it made.
  // False when something could not be put back.
  bool Undo(const fs::path& backup);

 private:
  struct Planned {
    size_t archive = kNoArchive;
    ZipEntry entry;
    fs::path source;
    std::string name;
    bool same_file = false;
  };
  struct Replaced {
    std::string name;
    bool existed;
  };

  fs::path Target(const std::string& name) const { return (doc_ / name).lexically_normal(); }
  // Writable without leaving doc: neither a link at the target nor one of
  // its folders leads out of it.
  bool StaysInDoc(const fs::path& target) const {
    return IsContainedWriteTarget(target, root_) && IsPathUnderRoot(target.parent_path(), root_);
  }
  bool MakeParents(const fs::path& target, std::error_code& ec);

  fs::path doc_;
  fs::path root_;
  ZipBudget budget_;
  std::vector<std::unique_ptr<ZipSource>> archives_;
  std::vector<fs::path> archive_paths_;
  std::vector<Planned> plan_;
  std::vector<Replaced> replaced_;
  std::vector<fs::path> made_folders_;
};

bool SaveImport::PlanArchive(const fs::path& zip, uint64_t& count, std::string& message) {
  auto source = std::make_unique<ZipSource>(zip);
  switch (DiagnoseZipArchive(*source)) {
    case ZipArchiveProblem::kCannotOpen:
      message = "Could not open backup zip.";
      return false;
    case ZipArchiveProblem::kTooSmall:
      message = "Invalid zip file.";
      return false;
    case ZipArchiveProblem::kNoEndRecord:
      message = "Invalid zip archive (missing EOCD).";
      return false;
    case ZipArchiveProblem::kDirectoryOutOfBounds:
      message = "Corrupt zip directory.";
      return false;
    case ZipArchiveProblem::kNone:
      break;
  }
  std::vector<Planned> planned;
  bool tooLarge = false;
  bool readable = WalkZipDirectory(*source, [&](const ZipEntry& entry) {
    std::string name = SaveNameFromEntry(entry.name);
    if (name.empty() || !StaysInDoc(Target(name))) return true;
    if (!budget_.TakeEntry()) {
      tooLarge = true;
      return false;
    }
    ZipStreamResult result = StreamZipEntry(*source, entry, [](const uint8_t*, size_t) { return true; }, &budget_);
    tooLarge = result == ZipStreamResult::kOverBudget;
    if (result == ZipStreamResult::kDone) planned.push_back({archives_.size(), entry, {}, name, false});
    return !tooLarge;
  });
  if (!readable) {
    message = "Corrupt zip directory.";
    return false;
  }
  if (tooLarge) {
    message = "Zip archive " + zip.filename().string() + " holds too much to import (" + ZipBudgetText(budget_) + ").";
    return false;
  }
  if (planned.empty()) {
    message = "Zip archive contained no valid save files.";
    return false;
  }
  count += planned.size();
  plan_.insert(plan_.end(), planned.begin(), planned.end());
  archives_.push_back(std::move(source));
  archive_paths_.push_back(zip);
  return true;
}

bool SaveImport::PlanFile(const fs::path& file) {
  std::string name = file.filename().string();
  fs::path target = Target(name);
  if (!StaysInDoc(target)) return false;
  plan_.push_back({kNoArchive, {}, file, name, SamePath(file, target)});
  return true;
}

bool SaveImport::MakeParents(const fs::path& target, std::error_code& ec) {
  std::vector<fs::path> missing;
  for (fs::path p = target.parent_path(); !p.empty() && !ExistsNoFollow(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateNewFolder(*it, ec)) return false;
    made_folders_.push_back(*it);
  }
  ec.clear();
  return true;
}

bool SaveImport::Apply(std::string& failure) {
  ZipBudget budget(budget_.max_bytes(), budget_.max_entries());
  for (const Planned& p : plan_) {
    if (p.same_file) continue;
    fs::path target = Target(p.name);
    bool existed = ExistsNoFollow(target);
    std::error_code ec;
    bool written = MakeParents(target, ec);
    if (p.archive == kNoArchive) {
      if (written) written = ReplaceFileFromCopy(target, p.source, ec) == ReplaceStage::kDone;
      if (!written) {
        failure = "Failed copying " + p.name + ": " + ec.message() + ".";
        return false;
      }
    } else {
      std::string zip = archive_paths_[p.archive].filename().string();
      ReplaceStage stage = ReplaceStage::kDone;
      ZipStreamResult result = ZipStreamResult::kSinkFailed;
      if (written) result = ExtractZipEntryTo(*archives_[p.archive], p.entry, target, budget, stage, ec);
      if (result == ZipStreamResult::kDamaged || result == ZipStreamResult::kOverBudget) {
        failure = "Failed reading " + p.name + " from " + zip + ": the archive changed while it was imported.";
        return false;
      }
      if (result != ZipStreamResult::kDone) {
        failure = "Failed writing " + p.name + " from " + zip + ": " + ec.message() + ".";
        return false;
      }
    }
    replaced_.push_back({p.name, existed});
  }
  return true;
}

bool SaveImport::Undo(const fs::path& backup) {
  bool ok = true;
  std::vector<std::string> done;
  for (const Replaced& r : replaced_) {
    // The first record of a name says what was there before the import.
    if (std::find(done.begin(), done.end(), r.name) != done.end()) continue;
    done.push_back(r.name);
    fs::path target = Target(r.name);
    std::error_code ec;
    if (!r.existed) {
      ok = RemovePath(target, ec) && ok;
      continue;
    }
    fs::path saved = backup.empty() ? fs::path() : backup / r.name;
    fs::file_status status = fs::symlink_status(saved, ec);
    if (fs::is_regular_file(status)) {
      ok = ReplaceFileFromCopy(target, saved, ec) == ReplaceStage::kDone && ok;
    } else if (fs::is_symlink(status)) {
      ok = RemovePath(target, ec) && CopySymlink(saved, target, ec) && ok;
    } else {
      ok = false;
    }
  }
  for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
    std::error_code ec;
    RemovePath(*it, ec);
  }
  return ok;
}

}  // namespace

bool ImportSaveFiles(const std::vector<fs::path>& files, const fs::path& userdata_dir, std::string& message) {
  if (files.empty()) {
    message = "No save files selected.";
    return false;
  }
  fs::path doc = userdata_dir / "doc";
  SaveImport import(doc);
  uint64_t count = 0;
  for (const fs::path& file : files) {
    if (!IsRegularFileNoThrow(file)) continue;
    if (HasExtension(file, ".zip")) {
      if (!import.PlanArchive(file, count, message)) return false;
    } else if (import.PlanFile(file)) {
      ++count;
    }
  }
  if (count == 0) {
    message = "No valid save files were imported.";
    return false;
  }

  std::string backupNote;
  fs::path backup;
  uint64_t existing = 0;
  uint64_t existingBytes = 0;
  if (CountFilesAndBytes(doc, existing, existingBytes) && existing > 0) {
    std::error_code ec;
    backup = CreateBackupFolder(userdata_dir, FormatTimestamp(), ec);
    if (!ec) CopyFolderTree(doc, backup, ec);
    if (ec) {
      // Half a backup is worse than none: it looks like a complete one.
      std::error_code removeEc;
      if (!backup.empty()) RemoveTree(backup, removeEc);
      message = "Aborted import: could not create backup (" + ec.message() + ").";
      return false;
    }
    backupNote = " Backup saved to " + backup.filename().string() + ".";
  }

  std::string failure;
  if (!import.Apply(failure)) {
    bool restored = import.Undo(backup);
    message = failure;
    if (restored) {
      message += " The import was undone";
      message += backup.empty() ? "." : "; the backup is in " + backup.string() + ".";
    } else if (!backup.empty()) {
      message += " Not every save could be put back; restore them from the backup in " + backup.string() + ".";
    } else {
      message += " Not every imported file could be removed again.";
    }
    return false;
  }
  message = "Imported " + std::to_string(count) + " save file(s)." + backupNote;
  return true;
}

bool ImportSavesFromZip(const fs::path& zip, const fs::path& doc, uint64_t& count, std::string& message) {
  SaveImport import(doc);
  uint64_t planned = 0;
  if (!import.PlanArchive(zip, planned, message)) return false;
  std::string failure;
  if (!import.Apply(failure)) {
    // Without a backup only the files this archive added can be taken back.
    import.Undo({});
    message = failure;
    return false;
  }
  count += planned;
  return true;
}
