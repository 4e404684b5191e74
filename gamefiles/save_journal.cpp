#include "gamefiles/save_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "gamefiles/file_tree.h"

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// A single name of our own making, never a way out of its folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The place a record names, refused unless it stays below `root`.
bool PlaceOf(const fs::path& root, const std::string& relative, fs::path& place) {
  place = root;
  for (const fs::path& part : fs::path(relative)) {
    if (!IsPlainName(part.string())) return false;
    place /= part;
  }
  return !relative.empty();
}

// The place of a record and the file its name gives in the same folder.
bool SideOf(const fs::path& root, const JournalRecord& record, fs::path& place, fs::path& side) {
  if (!PlaceOf(root, record.place, place) || !IsPlainName(record.name)) return false;
  side = place.parent_path() / record.name;
  return true;
}

// Keeps the first error of a series of steps that all run.
class FirstError {
 public:
  void Note(const std::error_code& ec) {
    if (!failed_) error_ = ec ? ec : std::make_error_code(std::errc::invalid_argument);
    failed_ = true;
  }
  bool Report(std::error_code& ec) const {
    if (failed_) ec = error_;
    return !failed_;
  }

 private:
  bool failed_ = false;
  std::error_code error_;
};

void SyncFolders(const std::set<fs::path>& folders, FirstError& errors) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (IsDirectoryNoThrow(folder) && !SyncPath(folder, ec)) errors.Note(ec);
  }
}

// Removes what the import added, saves and temporary files.
void RemoveAdded(const fs::path& root, const std::vector<JournalRecord>& records, std::set<fs::path>& changed,
                 FirstError& errors) {
  fs::path place;
  fs::path side;
  for (const JournalRecord& r : records) {
    std::error_code ec;
    if (r.step == JournalStep::kFileAdded) {
      if (!PlaceOf(root, r.place, place)) {
        errors.Note({});
        continue;
      }
      if (!fs::is_directory(fs::symlink_status(place, ec)) && !RemovePath(place, ec)) errors.Note(ec);
    } else if (r.step == JournalStep::kTemporary) {
      if (!SideOf(root, r, place, side)) {
        errors.Note({});
        continue;
      }
      if (!RemovePath(side, ec)) errors.Note(ec);
    } else {
      continue;
    }
    changed.insert(place.parent_path());
  }
}

void PutBackKeptSaves(const fs::path& root, const std::vector<JournalRecord>& records, std::set<fs::path>& changed,
                      FirstError& errors) {
  fs::path place;
  fs::path kept;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->step != JournalStep::kFileReplaced) continue;
    if (!SideOf(root, *it, place, kept)) {
      errors.Note({});
      continue;
    }
    RemoveReplaceLeftovers(kept);         // a copy kept aside that was cut short
    if (!ExistsNoFollow(kept)) continue;  // cut before the save got its second name
    std::error_code ec;
    if (!RenamePath(kept, place, ec)) {
      errors.Note(ec);
    } else if (ExistsNoFollow(kept) && !RemovePath(kept, ec)) {
      // Cut before the save was replaced: both names were of the old save,
      // and renaming one over the other leaves both.
      errors.Note(ec);
    }
    changed.insert(place.parent_path());
  }
}

void RemoveMadeFolders(const fs::path& root, const std::vector<JournalRecord>& records, std::set<fs::path>& changed,
                       FirstError& errors) {
  fs::path place;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->step != JournalStep::kFolderMade) continue;
    if (it->place.empty()) {
      place = root;
    } else if (!PlaceOf(root, it->place, place)) {
      errors.Note({});
      continue;
    }
    // A folder that now holds files of someone else's stays.
    std::error_code ignored;
    if (RemovePath(place, ignored)) changed.insert(place.parent_path());
  }
}

// Half a backup is worse than none: it looks like a complete one.
void RemoveUnfinishedBackup(const fs::path& besideDoc, const SaveJournal& journal, FirstError& errors) {
  const JournalRecord* partial = journal.Find(JournalStep::kBackupMade);
  if (!partial || journal.Find(JournalStep::kBackupNamed)) return;
  std::error_code ec;
  if (!IsPlainName(partial->place) || partial->place.rfind(std::string(".") + kSaveBackupPrefix, 0) != 0) {
    errors.Note({});
  } else if (!RemoveTree(besideDoc / partial->place, ec) || !SyncPath(besideDoc, ec)) {
    errors.Note(ec);
  }
}

}  // namespace

SaveJournal::SaveJournal(const fs::path& doc) {
  fs::path folder = NormalPath(doc);
  file_ = folder.parent_path() / ("." + folder.filename().string() + "_import");
}

SaveJournal::~SaveJournal() { CloseFile(); }

void SaveJournal::CloseFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

const JournalRecord* SaveJournal::Find(JournalStep step) const {
  for (const JournalRecord& r : records_) {
    if (r.step == step) return &r;
  }
  return nullptr;
}

bool SaveJournal::Create(std::error_code& ec) {
  fd_ = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    ec = LastError();
    return false;
  }
  if (SyncPath(file_.parent_path(), ec)) return true;
  std::error_code ignored;
  Remove(ignored);
  return false;
}

bool SaveJournal::Add(JournalRecord record, std::error_code& ec) {
  std::string bytes(1, static_cast<char>(record.step));
  bytes += record.place;
  bytes += '\0';
  bytes += record.name;
  bytes += '\0';
  bool ok = WriteAllTo(fd_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ec);
  if (ok && fdatasync(fd_) != 0) {
    ok = false;
    ec = LastError();
  }
  if (!ok) {
    // The step is not taken, and a torn record must not stand in front of
    // the next one.
    if (ftruncate(fd_, static_cast<off_t>(length_)) == 0) fdatasync(fd_);
    return false;
  }
  length_ += bytes.size();
  records_.push_back(std::move(record));
  return true;
}

bool SaveJournal::Load(std::error_code& ec) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file_, bytes, ec)) return false;
  std::string text(bytes.begin(), bytes.end());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t placeEnd = text.find('\0', pos + 1);
    size_t nameEnd = placeEnd == std::string::npos ? placeEnd : text.find('\0', placeEnd + 1);
    if (nameEnd == std::string::npos) break;
    records_.push_back({static_cast<JournalStep>(text[pos]), text.substr(pos + 1, placeEnd - pos - 1),
                        text.substr(placeEnd + 1, nameEnd - placeEnd - 1)});
    pos = nameEnd + 1;
  }
  return true;
}

bool SaveJournal::Remove(std::error_code& ec) {
  CloseFile();
  return RemovePath(file_, ec) && SyncPath(file_.parent_path(), ec);
}

bool RollBackImport(const fs::path& root, const SaveJournal& journal, std::error_code& ec) {
  FirstError errors;
  std::set<fs::path> changed;
  RemoveAdded(root, journal.records(), changed, errors);
  PutBackKeptSaves(root, journal.records(), changed, errors);
  RemoveMadeFolders(root, journal.records(), changed, errors);
  SyncFolders(changed, errors);
  RemoveUnfinishedBackup(journal.file().parent_path(), journal, errors);
  return errors.Report(ec);
}

bool TidyFinishedImport(const fs::path& root, const SaveJournal& journal, std::error_code& ec) {
  FirstError errors;
  std::set<fs::path> changed;
  fs::path place;
  fs::path side;
  for (const JournalRecord& r : journal.records()) {
    if (r.step != JournalStep::kFileReplaced && r.step != JournalStep::kTemporary) continue;
    std::error_code removeEc;
    if (!SideOf(root, r, place, side)) {
      errors.Note({});
      continue;
    }
    RemoveReplaceLeftovers(side);
    if (!RemovePath(side, removeEc)) {
      errors.Note(removeEc);
    } else {
      changed.insert(place.parent_path());
    }
  }
  // Gone for good before the journal that names them.
  SyncFolders(changed, errors);
  return errors.Report(ec);
}

bool FinishInterruptedImport(const fs::path& doc, std::string& message) {
  SaveJournal journal(doc);
  if (!ExistsNoFollow(journal.file())) return true;
  fs::path root = ResolvedPath(doc);
  bool finished = false;
  std::error_code ec;
  bool ok = !root.empty() && journal.Load(ec);
  if (ok) {
    finished = journal.Find(JournalStep::kFinished) != nullptr;
    ok = finished ? TidyFinishedImport(root, journal, ec) : RollBackImport(root, journal, ec);
  }
  if (ok && journal.Remove(ec)) return true;
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  message = std::string("An earlier save import was cut short and could not be ") +
            (finished ? "completed" : "undone") + " (" + ec.message() + ").";
  const JournalRecord* backup = journal.Find(JournalStep::kBackupNamed);
  if (backup && IsPlainName(backup->place)) {
    message += " Restore the saves from the backup in " + (journal.file().parent_path() / backup->place).string() + ".";
  }
  return false;
}

// No folder yet: nothing can be importing into it. A file system without
// locks (some network ones) imports unguarded, as it did before.
SaveImportLock::SaveImportLock(const fs::path& doc)
    : doc_(doc), lock_(NormalPath(doc).has_parent_path() ? NormalPath(doc).parent_path() : fs::path("."),
                       FolderLock::kTry) {}

bool SaveImportLock::Held(std::string& message) const {
  if (!lock_.busy()) return true;
  message = "Another save import into " + doc_.string() + " is running; try again once it has ended.";
  return false;
}

bool SyncPath(const fs::path& p, std::error_code& ec) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) ec = LastError();
  close(fd);
  return ok;
}

bool SyncTree(const fs::path& folder, std::error_code& ec) {
  bool synced = true;
  fs::path failed;
  bool walked = WalkWholeFolderTree(
      folder,
      [&](const fs::directory_entry& entry) {
        std::error_code statusEc;
        fs::file_status status = entry.symlink_status(statusEc);
        if (fs::is_regular_file(status) || fs::is_directory(status)) synced = SyncPath(entry.path(), ec);
        return synced;
      },
      failed, ec);
  return walked && synced && SyncPath(folder, ec);
}
