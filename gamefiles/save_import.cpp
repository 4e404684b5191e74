// Import of save files and backup archives into userdata_dir/"doc". Every
// chosen file and archive is checked before anything changes; then "doc" is
// copied to a backup folder that is flushed to disk, and each save replaced
// through a temporary file and a rename. Each step is recorded first in the
// import's journal (save_journal.h), and a replaced save keeps a second name
// until the import has finished, so a failure puts every save back at once,
// and an import that was cut short is completed or undone by the next one.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "gamefiles/file_tree.h"
#include "gamefiles/save_archive_shape.h"
#include "gamefiles/save_files.h"
#include "gamefiles/save_journal.h"
#include "gamefiles/saves_game_lock.h"
#include "gamefiles/zip_diagnosis.h"
#include "platform/path_containment.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Past this many backups in one second something else is creating them.
constexpr int kMaxBackupSuffix = 1000;
constexpr size_t kNoArchive = static_cast<size_t>(-1);
constexpr int kFreshNameAttempts = 100;
constexpr size_t kCopyChunk = 1 << 16;
// A report names this many places an archive's left-out entries lay in.
constexpr size_t kLeftOutPlacesShown = 5;

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// Gives the whole backup at `partial` its name in `beside`, the folder that
// holds doc: "doc_backup_<stamp>", with "_2", "_3", ... when the name is
// taken, so an earlier backup is never replaced.
fs::path NameBackup(const fs::path& partial, const fs::path& beside, const std::string& stamp, std::error_code& ec) {
  for (int n = 1; n <= kMaxBackupSuffix; ++n) {
    fs::path folder = beside / (kSaveBackupPrefix + stamp + (n > 1 ? "_" + std::to_string(n) : ""));
    if (ExistsNoFollow(folder)) continue;
    if (RenamePath(partial, folder, ec)) return folder;
    if (ec != std::errc::file_exists && ec != std::errc::directory_not_empty) return {};
  }
  ec = std::make_error_code(std::errc::file_exists);
  return {};
}

bool SamePath(const fs::path& a, const fs::path& b) {
  fs::path ra = ResolvedPath(a);
  return !ra.empty() && ra == ResolvedPath(b);
}

// A second name for the save at `place`, in its own folder: a hard link
// takes no room, and renaming it back takes none. File systems without hard
// links get a copy, filled and flushed under a temporary name with the save's
// mode, so the kept name never holds part of a save that an undo would put
// back.
bool KeepSave(const fs::path& place, const fs::path& kept, std::error_code& ec) {
  if (linkat(AT_FDCWD, place.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) return true;
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOSYS) {
    ec = LastError();
    return false;
  }
  struct stat info {};
  if (lstat(place.c_str(), &info) != 0) {
    ec = LastError();
    return false;
  }
  if (S_ISLNK(info.st_mode)) return CopySymlink(place, kept, ec);
  int in = open(place.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ec = LastError();
    return false;
  }
  ReplaceStage stage = ReplaceFileWith(
      kept,
      [&](int out, std::error_code& e) {
        if (!CopyDescriptor(in, out, e)) return false;
        if (fchmod(out, info.st_mode & 07777) == 0) return true;
        e = LastError();
        return false;
      },
      ec);
  close(in);
  return stage == ReplaceStage::kDone && SyncPath(kept, ec);
}

// A name beside `like` that nothing holds: "." + its name + `mark` + a
// number, within the file system's name length.
bool FreshName(const fs::path& like, const std::string& mark, std::string& name, std::error_code& ec) {
  std::string base = like.filename().string();
  for (int n = 0; n < kFreshNameAttempts; ++n) {
    std::string suffix = mark + std::to_string(getpid()) + "_" + std::to_string(n);
    name = "." + base.substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
    if (!ExistsNoFollow(like.parent_path() / name)) return true;
  }
  ec = std::make_error_code(std::errc::file_exists);
  return false;
}

// Writes a save at `place` through the new file `temp` beside it: filled by
// `fill`, which adds what it writes to the fingerprint, flushed, noted by
// `note` with that fingerprint, then renamed over `place`. It takes the mode
// of the save it replaces, so a save only its owner could read stays that
// way; a new one follows the umask. On failure `temp` is gone and `place` as
// it was.
bool WriteThrough(const fs::path& place, const fs::path& temp,
                  const std::function<bool(int, SaveFingerprint&, std::error_code&)>& fill,
                  const std::function<bool(const SaveFingerprint&, std::error_code&)>& note, std::error_code& ec) {
  struct stat replaced {};
  bool replacing = stat(place.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  mode_t mode = replacing ? replaced.st_mode & 07777 : 0666;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  // Created under the umask, which may have narrowed the replaced mode.
  bool ok = !replacing || fchmod(fd, mode) == 0;
  if (!ok) ec = LastError();
  SaveFingerprint written;
  ok = ok && fill(fd, written, ec);
  if (ok && fsync(fd) != 0) {
    ok = false;
    ec = LastError();
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    ec = LastError();
  }
  ok = ok && note(written, ec);
  if (ok && rename(temp.c_str(), place.c_str()) != 0) {
    ok = false;
    ec = LastError();
  }
  if (ok) return true;
  if (!ec) ec = std::make_error_code(std::errc::io_error);
  unlink(temp.c_str());
  return false;
}

// Copies the regular file `source` to `fd`.
bool CopyFileTo(const fs::path& source, int fd, SaveFingerprint& written, std::error_code& ec) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ec = LastError();
    return false;
  }
  std::vector<uint8_t> chunk(kCopyChunk);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        ok = false;
        ec = LastError();
      }
      break;
    }
    if (!WriteAllTo(fd, chunk.data(), static_cast<size_t>(n), ec)) {
      ok = false;
      break;
    }
    written.Add(chunk.data(), static_cast<size_t>(n));
  }
  close(in);
  return ok;
}

// What a report tells of one archive: the entries left out of the saves and
// where they lay, and where its main saves went.
struct ArchiveReport {
  std::string archive;
  std::string saves_folder;  // in the archive
  SavesChoice choice = SavesChoice::kEarlierRule;
  uint64_t left_out = 0;  // outside the saves' folder
  std::set<std::string> places;
  uint64_t mac_details = 0;
  std::set<std::string> mac_places;
  // Left out by their names, as the archive holds them: a part ".." would
  // land outside doc, and a link in doc leads out of it.
  std::vector<std::string> climbing;
  std::vector<std::string> through_links;
  bool writes_main_save = false;
  // Each main save the archive restored, by its folder there, with where it
  // now lies in doc.
  std::vector<std::pair<std::string, fs::path>> main_saves;
};

// "1 archive entry", "2 archive entries".
std::string ArchiveEntriesText(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " archive entry" : " archive entries");
}

// Where an archive's main saves went when none of them became the main
// save: a copy in a folder is one the game does not read.
std::string MainSavesText(const ArchiveReport& report) {
  if (report.writes_main_save || report.main_saves.empty()) return {};
  std::vector<std::string> places;
  for (const auto& [folder, now] : report.main_saves) {
    places.push_back((folder.empty() ? std::string("its top") : folder) + " (now " + now.string() + ")");
  }
  const bool one = places.size() == 1;
  return " " + report.archive + " holds the main save " + kMainSaveName + " only in " +
         ListedNames(places, kLeftOutPlacesShown) + ", which the game does not read: to restore " +
         (one ? "it as the main save, zip that folder" : "one as the main save, zip its folder") +
         " alone and import that archive.";
}

// The entries of an archive left out for their names, each named.
std::string NamedLeftOutText(const ArchiveReport& report, const fs::path& doc) {
  std::string text;
  if (!report.climbing.empty()) {
    text += " Left out " + ArchiveEntriesText(report.climbing.size()) + " of " + report.archive +
            (report.climbing.size() == 1 ? " whose name leads" : " whose names lead") +
            " out of the saves' folder: " + ListedNames(report.climbing, kLeftOutPlacesShown) + ".";
  }
  if (!report.through_links.empty()) {
    text += " Left out " + ArchiveEntriesText(report.through_links.size()) + " of " + report.archive +
            " that would be written through a link out of " + doc.string() + ": " +
            ListedNames(report.through_links, kLeftOutPlacesShown) + ".";
  }
  return text;
}

// " Left out 3 archive entries of saves.zip in .DS_Store and __MACOSX/ (a
// Mac's file details), which are not saves.", or empty.
std::string MacDetailsText(const ArchiveReport& report) {
  if (report.mac_details == 0) return {};
  return " Left out " + ArchiveEntriesText(report.mac_details) + " of " + report.archive + " in " +
         ListedNames(report.mac_places, report.mac_places.size()) + " (a Mac's file details), which are not saves.";
}

// Why one entry keeps the whole archive out, naming both.
std::string EntryRefusalText(const std::string& zip, ZipEntryProblem problem, const ZipEntry& entry,
                             const std::error_code& readError) {
  if (problem == ZipEntryProblem::kEncrypted) {
    return "Zip archive " + zip + " " + ZipEntryRefusalText(problem, entry) +
           ": unpack it with the tool that made it and import the files.";
  }
  if (problem == ZipEntryProblem::kReadFailed && readError) {
    return "Could not read backup zip " + zip + ": " + readError.message() + ".";
  }
  return "Zip archive " + zip + " " + ZipEntryRefusalText(problem, entry) + "; nothing was imported.";
}

// One import: the planned saves of every chosen file, then their writing,
// and the way back when a write fails.
class SaveImport {
 public:
  explicit SaveImport(const fs::path& doc)
      : doc_(doc), root_(ResolvedPath(doc)), journal_(doc) {}

  // Checks every entry of one backup archive (its data must decode within
  // the import's budget) and plans the good ones. False with the archive's
  // message; nothing is written.
  bool PlanArchive(const fs::path& zip, uint64_t& count, std::string& message);

  // Plans one save file, under its own name or as the main save; false when
  // it would be written through a link out of doc.
  bool PlanFile(const fs::path& file, SaveFileName naming);

  // Starts the journal beside doc, making the folders it needs.
  bool Begin(std::error_code& ec);

  // Copies doc to a new backup folder beside it, and beside the journal that
  // names it, and flushes the copy.
  bool Backup(fs::path& backup, std::error_code& ec);

  // Writes the plan in order. False at the first failure, with a message
  // naming the file.
  bool Apply(std::string& failure);

  // Flushes what Apply wrote and records the import as finished, from which
  // point it stands; then drops the kept saves and the journal.
  bool Finish(std::string& failure);

  // Puts back everything the unfinished import did, and removes a backup it
  // had not finished. False when something could not be put back; the
  // journal then stays for the next import to try again.
  bool Undo();

  const fs::path& journal_file() const { return journal_.file(); }
  // What each archive's report tells.
  const std::vector<ArchiveReport>& archive_reports() const { return reports_; }
  // Saves planned under a name the game does not read: neither the main
  // save nor one doc held.
  const std::vector<fs::path>& unread() const { return unread_; }
  // Saves planned under their own name over one doc held, which may be a
  // copy an earlier import left there: not the main save.
  const std::vector<fs::path>& replaced_own() const { return replaced_own_; }
  // Whether the plan writes the main save.
  bool WritesMainSave() const {
    const fs::path main = Target(kMainSaveName);
    return std::any_of(plan_.begin(), plan_.end(),
                       [&](const Planned& p) { return !p.same_file && Target(p.name) == main; });
  }

 private:
  struct Planned {
    size_t archive = kNoArchive;
    ZipEntry entry;
    fs::path source;
    std::string name;
    bool same_file = false;
  };

  fs::path Target(const std::string& name) const { return (doc_ / name).lexically_normal(); }
  // Writable without leaving doc: neither a link at the target nor one of
  // its folders leads out of it.
  bool StaysInDoc(const fs::path& target) const {
    return IsContainedWriteTarget(target, root_) && IsPathUnderRoot(target.parent_path(), root_);
  }
  // `path` (already resolved) relative to the resolved doc; false outside.
  bool Relative(const fs::path& path, std::string& relative) const;
  bool MakeParents(const fs::path& target, std::error_code& ec);
  // Records what the save about to be written at `target` replaces, keeping
  // the replaced save under a second name, and the temporary file it is
  // written to: `place`, its name relative to doc, and `temp`.
  bool Prepare(const fs::path& target, fs::path& place, std::string& relative, fs::path& temp, std::error_code& ec);

  fs::path doc_;
  fs::path root_;
  std::vector<std::unique_ptr<ZipSource>> archives_;
  // What each archive may write, as planned.
  std::vector<ZipBudget> budgets_;
  std::vector<fs::path> archive_paths_;
  std::vector<Planned> plan_;
  SaveJournal journal_;
  std::vector<fs::path> journal_folders_;  // made for the journal
  std::set<fs::path> written_;             // places already recorded
  std::set<fs::path> changed_folders_;
  std::vector<ArchiveReport> reports_;
  std::vector<fs::path> unread_;
  std::vector<fs::path> replaced_own_;
};

bool SaveImport::PlanArchive(const fs::path& zip, uint64_t& count, std::string& message) {
  auto source = std::make_unique<ZipSource>(zip);
  const std::string zipName = zip.filename().string();
  ZipDirectoryFacts facts;
  ZipOverlap overlap;
  std::vector<ZipEntry> entries;
  ZipWalkResult listed = ListZipEntriesStrictly(*source, entries, facts, overlap);
  if (listed == ZipWalkResult::kUnreadable) {
    message = SaveArchiveRefusalText(zip, facts);
    return false;
  }
  // Which of two entries over the same bytes holds the save cannot be told.
  if (listed == ZipWalkResult::kOverlapping) {
    message = "Zip archive " + zipName + " is damaged: " + ZipOverlapText(overlap) + "; nothing was imported.";
    return false;
  }
  for (const ZipEntry& entry : entries) {
    if (entry.name.find('\0') == std::string::npos) continue;
    message = "Zip archive " + zipName + " is damaged: the name of an entry holds a NUL byte, which no file's name "
              "can; nothing was imported.";
    return false;
  }
  const bool exported = facts.comment == kSaveExportComment;
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  ArchiveSaves saves = DecideArchiveSaves(names, exported);
  names = {};
  if (!saves.rivals.empty()) {
    message = "Zip archive " + zipName + " holds the main save " + kMainSaveName + " in " +
              std::to_string(saves.rivals.size()) + " folders, " + ListedNames(saves.rivals, saves.rivals.size()) +
              ": zip the one to restore on its own.";
    return false;
  }
  // This program's export comes back whole, as far as the export writes.
  ZipBudget budget = exported ? ZipBudget(kExportedSavesMaxBytes, kExportedSavesMaxEntries)
                              : ZipBudget(kSavesMaxBytes, kSavesMaxEntries);
  std::vector<Planned> planned;
  ArchiveReport report;
  report.archive = zipName;
  report.saves_folder = saves.folder;
  report.choice = saves.choice;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntryPlace& place = saves.entries[i];
    switch (place.use) {
      case EntryUse::kLeftOut:
        ++report.left_out;
        report.places.insert(place.place);
        continue;
      case EntryUse::kMacDetails:
        ++report.mac_details;
        report.mac_places.insert(place.place);
        continue;
      case EntryUse::kClimbsOut: report.climbing.push_back(entries[i].name); continue;
      case EntryUse::kFolder: continue;
      case EntryUse::kSave: break;
    }
    const fs::path target = Target(place.name);
    if (!StaysInDoc(target)) {
      report.through_links.push_back(entries[i].name);
      continue;
    }
    // Every byte is checked before anything changes: one entry that fails
    // keeps the whole archive out.
    const auto discard = [](const uint8_t*, size_t) { return true; };
    ZipEntryProblem problem = ZipEntryProblem::kNone;
    ZipStreamResult result = budget.TakeEntry() ? StreamZipEntry(*source, entries[i], discard, &budget, &problem)
                                                : ZipStreamResult::kOverBudget;
    if (result == ZipStreamResult::kOverBudget) {
      message = "Zip archive " + zipName + " holds too much to import (" + ZipBudgetText(budget) + ").";
      return false;
    }
    if (result != ZipStreamResult::kDone) {
      message = EntryRefusalText(zipName, problem, entries[i], source->read_error());
      return false;
    }
    planned.push_back({archives_.size(), entries[i], {}, place.name, false});
    const size_t slash = place.name.rfind('/');
    if (place.name.compare(slash + 1, std::string::npos, kMainSaveName) == 0) {
      report.main_saves.emplace_back(place.name.substr(0, slash + 1), target);
    }
    report.writes_main_save = report.writes_main_save || target == Target(kMainSaveName);
  }
  if (planned.empty()) {
    message = "Zip archive " + zipName + " contained no valid save files." + MacDetailsText(report) +
              NamedLeftOutText(report, doc_);
    if (report.left_out > 0) {
      message += " Left out " + ArchiveEntriesText(report.left_out) + " outside " +
                 (report.saves_folder.empty() ? std::string("its doc folder") : report.saves_folder) + ": " +
                 ListedNames(report.places, kLeftOutPlacesShown) + ".";
    }
    return false;
  }
  count += planned.size();
  reports_.push_back(std::move(report));
  plan_.insert(plan_.end(), planned.begin(), planned.end());
  archives_.push_back(std::move(source));
  budgets_.emplace_back(budget.max_bytes(), budget.max_entries());
  archive_paths_.push_back(zip);
  return true;
}

bool SaveImport::PlanFile(const fs::path& file, SaveFileName naming) {
  std::string name = naming == SaveFileName::kMainSave ? kMainSaveName : file.filename().string();
  fs::path target = Target(name);
  if (!StaysInDoc(target)) return false;
  bool same = SamePath(file, target);
  if (name != kMainSaveName && !ExistsNoFollow(target)) {
    unread_.push_back(target);
  } else if (name != kMainSaveName && !same) {
    replaced_own_.push_back(target);
  }
  plan_.push_back({kNoArchive, {}, file, name, same});
  return true;
}

bool SaveImport::Begin(std::error_code& ec) {
  ec.clear();
  if (root_.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  std::vector<fs::path> missing;
  for (fs::path p = journal_.file().parent_path(); !p.empty() && !ExistsNoFollow(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  bool made = true;
  for (auto it = missing.rbegin(); made && it != missing.rend(); ++it) {
    made = CreateNewFolder(*it, ec);
    if (made) journal_folders_.push_back(*it);
  }
  if (made && journal_.Create(ec)) return true;
  std::error_code ignored;
  for (auto it = journal_folders_.rbegin(); it != journal_folders_.rend(); ++it) RemovePath(*it, ignored);
  return false;
}

bool SaveImport::Backup(fs::path& backup, std::error_code& ec) {
  // Made under a hidden name and named only once whole and on disk, so no
  // "doc_backup_" folder ever holds half a backup.
  fs::path userdata = journal_.file().parent_path();
  std::string stamp = FormatTimestamp();
  std::string partialName;
  if (!FreshName(userdata / (kSaveBackupPrefix + stamp), ".partial", partialName, ec) ||
      !journal_.Add({JournalStep::kBackupMade, partialName, {}}, ec)) {
    return false;
  }
  fs::path partial = userdata / partialName;
  if (!CreateNewFolder(partial, ec)) return false;
  CopyFolderTree(doc_, partial, ec);
  if (ec || !SyncTree(partial, ec)) return false;
  backup = NameBackup(partial, userdata, stamp, ec);
  if (backup.empty()) return false;
  // On disk before the first save is replaced: it is what the user falls
  // back on when the import cannot be put back.
  bool named = SyncPath(userdata, ec) && journal_.Add({JournalStep::kBackupNamed, backup.filename().string(), {}}, ec);
  std::error_code ignored;
  if (!named) RemoveTree(backup, ignored);
  return named;
}

bool SaveImport::Relative(const fs::path& path, std::string& relative) const {
  fs::path r = path.lexically_relative(root_);
  if (r.empty() || *r.begin() == "..") return false;
  relative = r == "." ? std::string() : r.generic_string();
  return true;
}

bool SaveImport::MakeParents(const fs::path& target, std::error_code& ec) {
  std::vector<fs::path> missing;
  for (fs::path p = target.parent_path(); !p.empty() && !ExistsNoFollow(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    fs::path folder = ResolvedPath(*it);
    std::string relative;
    if (folder.empty() || !Relative(folder, relative)) {
      ec = std::make_error_code(std::errc::permission_denied);
      return false;
    }
    if (!journal_.Add({JournalStep::kFolderMade, relative, {}}, ec) || !CreateNewFolder(*it, ec)) return false;
    changed_folders_.insert(folder.parent_path());
  }
  ec.clear();
  return true;
}

bool SaveImport::Prepare(const fs::path& target, fs::path& place, std::string& relative, fs::path& temp,
                         std::error_code& ec) {
  fs::path folder = ResolvedPath(target.parent_path());
  place = folder / target.filename();
  if (folder.empty() || !Relative(place, relative) || !StaysInDoc(target)) {
    // A link changed under doc since the import was planned.
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  // The first write to a place says what was there before the import.
  if (written_.insert(place).second) {
    changed_folders_.insert(folder);
    fs::file_status status = fs::symlink_status(place, ec);
    if (status.type() == fs::file_type::not_found) {
      if (!journal_.Add({JournalStep::kFileAdded, relative, {}}, ec)) return false;
    } else if (ec) {
      return false;
    } else if (fs::is_directory(status)) {
      ec = std::make_error_code(std::errc::is_a_directory);
      return false;
    } else {
      std::string kept;
      if (!FreshName(place, ".kept", kept, ec) || !journal_.Add({JournalStep::kFileReplaced, relative, kept}, ec) ||
          !KeepSave(place, folder / kept, ec) || !SyncPath(folder, ec)) {
        return false;
      }
    }
  }
  std::string tempName;
  if (!FreshName(place, ".part", tempName, ec)) return false;
  temp = folder / tempName;
  return journal_.Add({JournalStep::kTemporary, relative, tempName}, ec);
}

bool SaveImport::Apply(std::string& failure) {
  for (const Planned& p : plan_) {
    if (p.same_file) continue;
    fs::path target = Target(p.name);
    fs::path place;
    std::string relative;
    fs::path temp;
    std::error_code ec;
    bool ready = MakeParents(target, ec) && Prepare(target, place, relative, temp, ec);
    // Noted before the save takes its place, so an undo knows it from one
    // written there since.
    auto note = [&](const SaveFingerprint& written, std::error_code& noteEc) {
      return journal_.Add({JournalStep::kFileWritten, relative, written.Text()}, noteEc);
    };
    if (p.archive == kNoArchive) {
      auto copy = [&](int fd, SaveFingerprint& written, std::error_code& copyEc) {
        return CopyFileTo(p.source, fd, written, copyEc);
      };
      if (!ready || !WriteThrough(place, temp, copy, note, ec)) {
        failure = "Failed copying " + p.name + ": " + ec.message() + ".";
        return false;
      }
      continue;
    }
    std::string zip = archive_paths_[p.archive].filename().string();
    ZipStreamResult result = ZipStreamResult::kSinkFailed;
    ZipBudget& budget = budgets_[p.archive];
    if (ready && !budget.TakeEntry()) result = ZipStreamResult::kOverBudget;
    if (ready && result != ZipStreamResult::kOverBudget) {
      auto extract = [&](int fd, SaveFingerprint& written, std::error_code& writeEc) {
        result = StreamZipEntry(
            *archives_[p.archive], p.entry,
            [&](const uint8_t* data, size_t n) { return WriteAllTo(fd, data, n, writeEc); }, &budget);
        // A whole entry was checked to be the recorded size and CRC-32: its
        // fingerprint, without a second pass over its bytes.
        if (result == ZipStreamResult::kDone) written = {p.entry.uncompressed_size, p.entry.crc32};
        return result == ZipStreamResult::kDone;
      };
      if (!WriteThrough(place, temp, extract, note, ec) && result == ZipStreamResult::kDone) {
        result = ZipStreamResult::kSinkFailed;
      }
    }
    if (result == ZipStreamResult::kDamaged || result == ZipStreamResult::kOverBudget) {
      failure = "Failed reading " + p.name + " from " + zip + ": the archive changed while it was imported.";
      return false;
    }
    if (result != ZipStreamResult::kDone) {
      failure = "Failed writing " + p.name + " from " + zip + ": " + ec.message() + ".";
      return false;
    }
  }
  return true;
}

bool SaveImport::Finish(std::string& failure) {
  std::error_code ec;
  bool synced = true;
  for (const fs::path& folder : changed_folders_) synced = synced && SyncPath(folder, ec);
  if (!synced || !journal_.Add({JournalStep::kFinished, {}, {}}, ec)) {
    failure = "Could not finish the import: " + ec.message() + ".";
    return false;
  }
  // What is left is tidying, which the next import completes when it cannot
  // be done here.
  if (TidyFinishedImport(root_, journal_, ec)) journal_.Remove(ec);
  return true;
}

bool SaveImport::Undo() {
  std::error_code ec;
  std::vector<std::string> leftAlone;  // none: the lock kept every other writer out
  if (!RollBackImport(root_, journal_, leftAlone, ec) || !journal_.Remove(ec)) return false;
  for (auto it = journal_folders_.rbegin(); it != journal_folders_.rend(); ++it) RemovePath(*it, ec);
  return true;
}

}  // namespace

bool FinishInterruptedSaveImport(const fs::path& userdata_dir, std::string& message) {
  message.clear();
  fs::path doc = userdata_dir / "doc";
  {
    // Looking needs the lock only shared: an import or export that comes
    // meanwhile meets what truly holds the saves, never this look.
    FolderLock look(SaveLockFolder(doc), FolderLock::kTryShared);
    if (!look.busy() && !ImportJournalLeft(doc)) return true;
  }
  SaveImportLock lock(doc);
  // Running games and exports have let no import in since they started.
  if (lock.HeldShared() && !ImportJournalLeft(doc)) return true;
  return lock.Held(message) && FinishInterruptedImport(doc, message);
}

bool HoldSaves(const fs::path& userdata_dir, bool exporting, SavesHold& hold, std::string& message) {
  fs::path doc = userdata_dir / "doc";
  message.clear();
  // Ending a cut import needs the lock alone, so it is let go in between,
  // and an import may start and be cut short again there. Looking for one
  // needs it only shared, as the hold itself. The mark comes first: an
  // import that finds the lock shared then finds the mark too.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (exporting) hold.mark = std::make_unique<FolderLock>(ResolvedPath(doc), FolderLock::kWaitShared);
    // An export is refused at once, not kept waiting, while an import runs.
    hold.lock = std::make_unique<FolderLock>(SaveLockFolder(doc),
                                             exporting ? FolderLock::kTryShared : FolderLock::kWaitShared);
    if (hold.lock->busy()) {
      message = ImportRunningMessage(doc);
      return false;
    }
    if (!ImportJournalLeft(doc)) return true;
    hold.lock.reset();
    hold.mark.reset();
    if (!FinishInterruptedSaveImport(userdata_dir, message)) return false;
  }
  message = "Save imports into " + doc.string() + " were cut short again while " +
            (exporting ? "the saves were exported." : "the game started.");
  return false;
}

SavesInUse::SavesInUse() = default;
SavesInUse::~SavesInUse() = default;

bool SavesInUse::Take(const fs::path& userdata_dir, std::string& message) {
  const fs::path doc = userdata_dir / "doc";
  std::error_code ignored;
  CreateFolders(SaveLockFolder(doc), ignored);
  // Two games on one doc would each overwrite what the other saved.
  game_ = std::make_unique<SavesGameLock>(doc, SavesGameLock::kGame);
  another_game_ = game_->busy();
  if (another_game_) {
    message = SecondGameText(doc, *game_);
    game_.reset();
    return false;
  }
  unguarded_ = game_->unguarded();
  SavesHold hold;
  if (!HoldSaves(userdata_dir, false, hold, message)) return false;
  lock_ = std::move(hold.lock);
  return true;
}

namespace {

// The import itself, under the lock, once earlier imports have ended.
bool ImportUnderLock(const std::vector<fs::path>& files, const fs::path& doc, SaveFileName naming,
                     std::string& message) {
  SaveImport import(doc);
  uint64_t count = 0;
  for (const fs::path& file : files) {
    if (!IsRegularFileNoThrow(file)) continue;
    if (HasExtension(file, ".zip")) {
      if (!import.PlanArchive(file, count, message)) return false;
    } else if (import.PlanFile(file, naming)) {
      ++count;
    }
  }
  if (count == 0) {
    message = "No valid save files were imported.";
    return false;
  }
  const bool heldMainSave = ExistsNoFollow(doc / kMainSaveName);

  std::error_code ec;
  if (!import.Begin(ec)) {
    message = "Aborted import: could not write " + import.journal_file().string() + " (" + ec.message() + ").";
    return false;
  }
  std::string backupNote;
  fs::path backup;
  uint64_t existing = 0;
  uint64_t existingBytes = 0;
  if (CountFilesAndBytes(doc, existing, existingBytes) && existing > 0) {
    if (!import.Backup(backup, ec)) {
      import.Undo();
      message = "Aborted import: could not create backup (" + ec.message() + ").";
      return false;
    }
    backupNote = " Backup saved to " + backup.filename().string() + ".";
  }

  std::string failure;
  if (!import.Apply(failure) || !import.Finish(failure)) {
    bool restored = import.Undo();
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
  message = "Imported " + std::to_string(count) + " save file(s).";
  if (naming == SaveFileName::kMainSave) {
    for (const fs::path& file : files) {
      if (IsRegularFileNoThrow(file) && !HasExtension(file, ".zip")) {
        message += " Restored " + file.filename().string() + " as the main save " + kMainSaveName + ".";
      }
    }
  }
  // A copy the game never reads must not pass for a restored save.
  for (const fs::path& unread : import.unread()) {
    message += " The game does not read " + unread.string() +
               ": it was written under its own name, not as the main save " + kMainSaveName + ".";
  }
  // doc may hold such a name only as the copy an earlier import left there,
  // which the game does not read either.
  for (const fs::path& replaced : import.replaced_own()) {
    message += " Replaced " + replaced.string() + " under its own name.";
  }
  uint64_t phoneLeftOut = 0;
  for (const ArchiveReport& report : import.archive_reports()) {
    if (report.choice == SavesChoice::kEarlierRule) {
      phoneLeftOut += report.left_out;
    } else if (report.left_out > 0) {
      message += " Restored the saves of " + report.saves_folder + " in " + report.archive + "; left out " +
                 ArchiveEntriesText(report.left_out) + " outside it: " +
                 ListedNames(report.places, kLeftOutPlacesShown) + ".";
    }
    message += MacDetailsText(report) + NamedLeftOutText(report, doc) + MainSavesText(report);
  }
  if (phoneLeftOut > 0) {
    message += " Left out " + ArchiveEntriesText(phoneLeftOut) +
               " outside its doc folder (game data, caches), which are not saves.";
  }
  // Whatever was chosen, the person learns when their progress stayed as it was.
  if (heldMainSave && !import.WritesMainSave()) {
    message += std::string(" The main save ") + kMainSaveName + " was not changed.";
  }
  message += backupNote;
  return true;
}

}  // namespace

bool ImportSaveFiles(const std::vector<fs::path>& files, const fs::path& userdata_dir, std::string& message,
                     SaveFileName naming) {
  if (files.empty()) {
    message = "No save files selected.";
    return false;
  }
  fs::path doc = userdata_dir / "doc";
  message.clear();
  SaveImportLock lock(doc);
  if (!lock.Held(message) || !FinishInterruptedImport(doc, message)) return false;
  // What ending an earlier import had to tell comes first.
  std::string earlier;
  earlier.swap(message);
  bool imported = ImportUnderLock(files, doc, naming, message);
  if (!earlier.empty()) message = earlier + " " + message;
  return imported;
}

bool ImportSavesFromZip(const fs::path& zip, const fs::path& doc, uint64_t& count, std::string& message) {
  message.clear();
  SaveImportLock lock(doc);
  if (!lock.Held(message) || !FinishInterruptedImport(doc, message)) return false;
  SaveImport import(doc);
  uint64_t planned = 0;
  std::string failure;
  std::error_code ec;
  bool ok = import.PlanArchive(zip, planned, failure);
  if (ok && !import.Begin(ec)) {
    failure = "Could not write " + import.journal_file().string() + ": " + ec.message() + ".";
    ok = false;
  }
  if (ok && (!import.Apply(failure) || !import.Finish(failure))) {
    import.Undo();
    ok = false;
  }
  if (ok) {
    count += planned;
    return true;
  }
  // After what ending an earlier import had to tell, if anything.
  message += (message.empty() ? "" : " ") + failure;
  return false;
}
