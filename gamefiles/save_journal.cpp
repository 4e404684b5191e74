#include "gamefiles/save_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "gamefiles/file_tree.h"

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// A record: this mark, the step, the lengths of place and name (16 bits
// each, low byte first), place, name, and the CRC-32 of all that. Journals
// from before records had checks begin with a step letter instead.
constexpr uint8_t kRecordMark = 0x1E;
constexpr size_t kRecordHead = 6;
constexpr size_t kRecordCheck = 4;
constexpr size_t kMaxField = 0xFFFF;

bool IsKnownStep(uint8_t step) {
  switch (static_cast<JournalStep>(step)) {
    case JournalStep::kBackupMade:
    case JournalStep::kBackupNamed:
    case JournalStep::kFolderMade:
    case JournalStep::kFileAdded:
    case JournalStep::kFileReplaced:
    case JournalStep::kTemporary:
    case JournalStep::kFileWritten:
    case JournalStep::kFinished:
      return true;
  }
  return false;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

void AppendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t ReadLe(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

std::vector<uint8_t> EncodeRecord(const JournalRecord& record) {
  std::vector<uint8_t> out = {kRecordMark, static_cast<uint8_t>(record.step)};
  AppendLe(out, static_cast<uint32_t>(record.place.size()), 2);
  AppendLe(out, static_cast<uint32_t>(record.name.size()), 2);
  out.insert(out.end(), record.place.begin(), record.place.end());
  out.insert(out.end(), record.name.begin(), record.name.end());
  AppendLe(out, Crc32(out.data(), out.size()), 4);
  return out;
}

// The record at `pos` if it passes its check, whatever its step; `next` is
// where the one after it begins.
bool DecodeRecord(const std::vector<uint8_t>& bytes, size_t pos, JournalRecord& record, size_t& next) {
  if (bytes.size() - pos < kRecordHead + kRecordCheck || bytes[pos] != kRecordMark) return false;
  const uint8_t* head = bytes.data() + pos;
  size_t placeSize = ReadLe(head + 2, 2);
  size_t nameSize = ReadLe(head + 4, 2);
  size_t body = kRecordHead + placeSize + nameSize;
  if (bytes.size() - pos - kRecordCheck < body || ReadLe(head + body, 4) != Crc32(head, body)) return false;
  const char* text = reinterpret_cast<const char*>(head + kRecordHead);
  record = {static_cast<JournalStep>(head[1]), std::string(text, placeSize), std::string(text + placeSize, nameSize)};
  next = pos + body + kRecordCheck;
  return true;
}

bool IsZeroFrom(const std::vector<uint8_t>& bytes, size_t pos) {
  for (size_t i = pos; i < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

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

// Whether `name` is one FreshName gives beside `base`: "." + (a start of)
// base + mark + digits + "_" + digits.
bool IsOwnName(const std::string& name, const std::string& base, const std::string& mark) {
  size_t at = name.rfind(mark);
  if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2) return false;
  if (base.compare(0, at - 1, name, 1, at - 1) != 0) return false;
  std::string number = name.substr(at + mark.size());
  size_t underscore = number.find('_');
  auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  return underscore != std::string::npos && digits(number.substr(0, underscore)) &&
         digits(number.substr(underscore + 1));
}

// The save itself under a second name, a hard link or, where the file
// system has none, a whole copy (of a link: a link to the same place).
bool SameSave(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0 || (sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) {
    return false;
  }
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (S_ISLNK(sa.st_mode)) {
    std::error_code ea;
    std::error_code eb;
    fs::path ta = fs::read_symlink(a, ea);
    return !ea && ta == fs::read_symlink(b, eb) && !eb;
  }
  if (!S_ISREG(sa.st_mode)) return false;
  std::vector<uint8_t> bytesA;
  std::vector<uint8_t> bytesB;
  std::error_code ec;
  return sa.st_size == sb.st_size && ReadWholeFile(a, bytesA, ec) && ReadWholeFile(b, bytesB, ec) && bytesA == bytesB;
}

// The fingerprints of what the import wrote to each place, in order.
using WrittenSaves = std::map<std::string, std::vector<SaveFingerprint>>;

WrittenSaves WrittenByImport(const std::vector<JournalRecord>& records) {
  WrittenSaves written;
  SaveFingerprint fingerprint;
  for (const JournalRecord& r : records) {
    if (r.step == JournalStep::kFileWritten && SaveFingerprint::FromText(r.name, fingerprint)) {
      written[r.place].push_back(fingerprint);
    }
  }
  return written;
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What an undo needs to tell the import's own saves from saves written
// since, which it leaves alone.
struct UndoCheck {
  const WrittenSaves& written;
  const timespec& journal_written;
  std::set<std::string>& left_alone;

  // Whether the save at `place` is as the import left it. Each save the
  // import wrote is noted in a record before it takes its place, so a save
  // it wrote holds what one of those notes. Journals from before records
  // noted that are judged by time: the import changed a save only before its
  // last record, or in the step that record announced, whose save is then
  // taken as changed since, the safe side when the two cannot be told apart.
  bool LeftByImport(const fs::path& place, const std::string& relative) const {
    auto notes = written.find(relative);
    if (notes != written.end()) {
      SaveFingerprint now;
      return FingerprintOf(place, now) &&
             std::find(notes->second.begin(), notes->second.end(), now) != notes->second.end();
    }
    struct stat info {};
    return lstat(place.c_str(), &info) == 0 && !Later(info.st_ctim, journal_written);
  }
};

// Removes what the import added, saves and temporary files.
void RemoveAdded(const fs::path& root, const std::vector<JournalRecord>& records, const UndoCheck& check,
                 std::set<fs::path>& changed, FirstError& errors) {
  fs::path place;
  fs::path side;
  for (const JournalRecord& r : records) {
    std::error_code ec;
    if (r.step == JournalStep::kFileAdded) {
      if (!PlaceOf(root, r.place, place)) {
        errors.Note({});
        continue;
      }
      if (!ExistsNoFollow(place) || fs::is_directory(fs::symlink_status(place, ec))) continue;
      if (!check.LeftByImport(place, r.place)) {
        check.left_alone.insert(r.place);
        continue;
      }
      if (!RemovePath(place, ec)) errors.Note(ec);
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

// A save changed since the import keeps its place; the kept one goes when
// the import's backup holds it too.
void PutBackKeptSaves(const fs::path& root, const std::vector<JournalRecord>& records, const UndoCheck& check,
                      bool backupNamed, std::set<fs::path>& changed, FirstError& errors) {
  fs::path place;
  fs::path kept;
  // Copies kept aside that were cut short go first, each folder read once.
  std::vector<fs::path> keptCopies;
  for (const JournalRecord& r : records) {
    if (r.step == JournalStep::kFileReplaced && SideOf(root, r, place, kept)) keptCopies.push_back(kept);
  }
  RemoveReplaceLeftovers(keptCopies);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->step != JournalStep::kFileReplaced) continue;
    if (!SideOf(root, *it, place, kept)) {
      errors.Note({});
      continue;
    }
    if (!ExistsNoFollow(kept)) {
      // Cut before the save got its second name, or an undo that left a save
      // written since alone was cut short after it let the kept one go.
      if (ExistsNoFollow(place) && !check.LeftByImport(place, it->place)) check.left_alone.insert(it->place);
      continue;
    }
    std::error_code ec;
    if (!SameSave(place, kept) && !check.LeftByImport(place, it->place)) {
      check.left_alone.insert(it->place);
      if (backupNamed && !RemovePath(kept, ec)) errors.Note(ec);
      if (backupNamed) changed.insert(place.parent_path());
      continue;
    }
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

// What is where after an import whose journal cannot be trusted, and what
// the user does about it; nothing was changed.
std::string DamagedJournalMessage(const fs::path& doc, const SaveJournal& journal) {
  fs::path beside = journal.file().parent_path();
  std::string message = "The journal of an earlier save import, " + journal.file().string() +
                        (journal.reading() == JournalReading::kUnknownStep
                             ? ", records a step this version of the program does not know"
                             : ", is damaged") +
                        ", so that import can be neither completed nor undone; no save was changed.";
  const JournalRecord* backup = journal.Find(JournalStep::kBackupNamed);
  if (backup && IsPlainName(backup->place)) {
    message += " The saves from before it are in " + (beside / backup->place).string() + ".";
  } else {
    message += " The saves from before it are in the newest folder in " + beside.string() + " whose name begins with \"" +
               kSaveBackupPrefix + "\", if it made one.";
  }
  message += " Saves it replaced are kept beside the new ones in " + doc.string() +
             " under hidden names that hold \".kept\". Put back the saves you want from there, then delete " +
             journal.file().string() + ".";
  return message;
}

}  // namespace

fs::path ResolvedDoc(const fs::path& doc) {
  fs::path resolved = ResolvedPath(doc);
  return resolved.empty() ? NormalPath(doc) : resolved;
}

namespace {

void AddLine(std::string& message, const std::string& line) {
  if (!message.empty()) message += " ";
  message += line;
}

// What an undo that left saves changed since alone tells.
std::string LeftAloneMessage(const fs::path& doc, const SaveJournal& journal, const std::vector<std::string>& places) {
  std::string names;
  for (const std::string& place : places) names += (names.empty() ? "" : ", ") + place;
  std::string message = "An earlier save import into " + doc.string() +
                        " was cut short and has been undone, except for saves written since then, which were left as "
                        "they are: " +
                        names + ".";
  const JournalRecord* backup = journal.Find(JournalStep::kBackupNamed);
  if (backup && IsPlainName(backup->place)) {
    message += " The saves from before that import are in " + (journal.file().parent_path() / backup->place).string() +
               ".";
    return message;
  }
  for (const JournalRecord& r : journal.records()) {
    if (r.step == JournalStep::kFileReplaced && std::find(places.begin(), places.end(), r.place) != places.end()) {
      message += " The saves they replaced are kept beside them under hidden names that hold \".kept\".";
      break;
    }
  }
  return message;
}

// Completes or undoes the import `journal` records, if it was left.
bool FinishJournal(const fs::path& doc, SaveJournal& journal, std::string& message) {
  if (!ExistsNoFollow(journal.file())) return true;
  fs::path root = ResolvedPath(doc);
  bool finished = false;
  std::error_code ec;
  bool ok = !root.empty() && journal.Load(ec);
  if (ok && (journal.reading() == JournalReading::kDamaged || journal.reading() == JournalReading::kUnknownStep)) {
    message = DamagedJournalMessage(doc, journal);
    return false;
  }
  std::vector<std::string> leftAlone;
  if (ok) {
    finished = journal.Find(JournalStep::kFinished) != nullptr;
    // The left-out step's own file first: the folders it may sit in go with
    // the undo only once empty.
    if (!finished) RemoveUncheckedStepLeftover(root, journal);
    ok = finished ? TidyFinishedImport(root, journal, ec) : RollBackImport(root, journal, leftAlone, ec);
  }
  if (ok && journal.Remove(ec)) {
    if (!leftAlone.empty()) AddLine(message, LeftAloneMessage(doc, journal, leftAlone));
    return true;
  }
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  message = std::string("An earlier save import was cut short and could not be ") +
            (finished ? "completed" : "undone") + " (" + ec.message() + ").";
  const JournalRecord* backup = journal.Find(JournalStep::kBackupNamed);
  if (backup && IsPlainName(backup->place)) {
    message += " Restore the saves from the backup in " + (journal.file().parent_path() / backup->place).string() + ".";
  }
  return false;
}

}  // namespace

void SaveFingerprint::Add(const uint8_t* data, size_t count) {
  size += count;
  while (count > 0) {
    uInt piece = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, data, piece));
    data += piece;
    count -= piece;
  }
}

std::string SaveFingerprint::Text() const {
  char crcText[9];
  std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(crc));
  return std::to_string(size) + " " + crcText;
}

bool SaveFingerprint::FromText(const std::string& text, SaveFingerprint& out) {
  size_t space = text.find(' ');
  if (space == std::string::npos || space == 0 || space > 20 || text.size() - space - 1 != 8) return false;
  std::string sizeText = text.substr(0, space);
  std::string crcText = text.substr(space + 1);
  if (sizeText.find_first_not_of("0123456789") != std::string::npos ||
      crcText.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return false;
  }
  errno = 0;
  unsigned long long size = std::strtoull(sizeText.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  out.size = size;
  out.crc = static_cast<uint32_t>(std::strtoul(crcText.c_str(), nullptr, 16));
  return true;
}

bool FingerprintOf(const fs::path& file, SaveFingerprint& out) {
  out = {};
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::vector<uint8_t> chunk(1 << 16);
  while (ok) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.Add(chunk.data(), static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

SaveJournal::SaveJournal(const fs::path& doc, JournalPlace place) {
  fs::path folder = place == JournalPlace::kBesideFolder ? ResolvedDoc(doc) : NormalPath(doc);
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
  if (record.place.size() > kMaxField || record.name.size() > kMaxField) {
    ec = std::make_error_code(std::errc::filename_too_long);
    return false;
  }
  std::vector<uint8_t> bytes = EncodeRecord(record);
  bool ok = WriteAllTo(fd_, bytes.data(), bytes.size(), ec);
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
  struct stat info {};
  if (fstat(fd_, &info) == 0) last_written_ = info.st_mtim;
  return true;
}

bool SaveJournal::Load(std::error_code& ec) {
  std::vector<uint8_t> bytes;
  struct stat info {};
  if (lstat(file_.c_str(), &info) != 0) {
    ec = LastError();
    return false;
  }
  last_written_ = info.st_mtim;
  if (!ReadWholeFile(file_, bytes, ec)) return false;
  records_.clear();
  unchecked_last_.clear();
  reading_ = JournalReading::kWhole;
  if (!bytes.empty() && bytes[0] != kRecordMark && bytes[0] != 0) {
    LoadUnchecked(bytes);
    return true;
  }
  JournalRecord record;
  size_t next = 0;
  for (size_t pos = 0; pos < bytes.size(); pos = next) {
    if (!DecodeRecord(bytes, pos, record, next)) {
      // Torn, unless a whole record follows.
      reading_ = JournalReading::kCut;
      for (size_t later = pos + 1; later < bytes.size(); ++later) {
        if (DecodeRecord(bytes, later, record, next)) {
          reading_ = JournalReading::kDamaged;
          break;
        }
      }
      return true;
    }
    if (!IsKnownStep(static_cast<uint8_t>(record.step))) {
      reading_ = JournalReading::kUnknownStep;
      return true;
    }
    records_.push_back(std::move(record));
  }
  return true;
}

void SaveJournal::LoadUnchecked(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  bool partial = false;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\0' && IsZeroFrom(bytes, pos)) break;
    if (!IsKnownStep(bytes[pos])) {
      reading_ = JournalReading::kDamaged;
      return;
    }
    size_t placeEnd = text.find('\0', pos + 1);
    size_t nameEnd = placeEnd == std::string::npos ? placeEnd : text.find('\0', placeEnd + 1);
    if (nameEnd == std::string::npos) {
      partial = true;
      break;
    }
    records_.push_back({static_cast<JournalStep>(text[pos]), text.substr(pos + 1, placeEnd - pos - 1),
                        text.substr(placeEnd + 1, nameEnd - placeEnd - 1)});
    pos = nameEnd + 1;
  }
  // Bytes after the last record are the torn one; otherwise the last record
  // may be torn itself, unless it is the finish, which has no fields to tear.
  if (!partial && !records_.empty() && records_.back().step != JournalStep::kFinished) {
    unchecked_last_.push_back(std::move(records_.back()));
    records_.pop_back();
    partial = true;
  }
  if (partial) reading_ = JournalReading::kCut;
}

bool SaveJournal::Remove(std::error_code& ec) {
  CloseFile();
  return RemovePath(file_, ec) && SyncPath(file_.parent_path(), ec);
}

bool RollBackImport(const fs::path& root, const SaveJournal& journal, std::vector<std::string>& left_alone,
                    std::error_code& ec) {
  FirstError errors;
  std::set<fs::path> changed;
  const WrittenSaves written = WrittenByImport(journal.records());
  std::set<std::string> leftAlone;
  const UndoCheck check{written, journal.last_written(), leftAlone};
  RemoveAdded(root, journal.records(), check, changed, errors);
  PutBackKeptSaves(root, journal.records(), check, journal.Find(JournalStep::kBackupNamed) != nullptr, changed, errors);
  RemoveMadeFolders(root, journal.records(), changed, errors);
  SyncFolders(changed, errors);
  RemoveUnfinishedBackup(journal.file().parent_path(), journal, errors);
  left_alone.assign(leftAlone.begin(), leftAlone.end());
  return errors.Report(ec);
}

void RemoveUncheckedStepLeftover(const fs::path& root, const SaveJournal& journal) {
  const JournalRecord* last = journal.unchecked_last();
  if (!last) return;
  fs::path place;
  fs::path side;
  std::error_code ignored;
  switch (last->step) {
    case JournalStep::kTemporary:
      if (SideOf(root, *last, place, side) && IsOwnName(last->name, place.filename().string(), ".part")) {
        RemovePath(side, ignored);
      }
      break;
    case JournalStep::kFileReplaced:
      // Not yet replaced, as no temporary file was recorded after it.
      if (SideOf(root, *last, place, side) && IsOwnName(last->name, place.filename().string(), ".kept") &&
          SameSave(place, side)) {
        RemovePath(side, ignored);
      }
      break;
    case JournalStep::kFolderMade:
      if (PlaceOf(root, last->place, place) && fs::is_directory(fs::symlink_status(place, ignored))) {
        RemovePath(place, ignored);  // only while empty
      }
      break;
    case JournalStep::kBackupMade:
      if (IsPlainName(last->place) && IsOwnName(last->place, last->place.substr(1), ".partial") &&
          last->place.rfind(std::string(".") + kSaveBackupPrefix, 0) == 0) {
        RemoveTree(journal.file().parent_path() / last->place, ignored);
      }
      break;
    default:
      return;
  }
  if (place.has_parent_path()) SyncPath(place.parent_path(), ignored);
}

bool TidyFinishedImport(const fs::path& root, const SaveJournal& journal, std::error_code& ec) {
  FirstError errors;
  std::set<fs::path> changed;
  fs::path place;
  fs::path side;
  std::vector<std::pair<fs::path, fs::path>> sides;  // place, side
  for (const JournalRecord& r : journal.records()) {
    if (r.step != JournalStep::kFileReplaced && r.step != JournalStep::kTemporary) continue;
    if (!SideOf(root, r, place, side)) {
      errors.Note({});
      continue;
    }
    sides.emplace_back(place, side);
  }
  std::vector<fs::path> leftoversOf;
  for (const auto& pair : sides) leftoversOf.push_back(pair.second);
  RemoveReplaceLeftovers(leftoversOf);
  for (const auto& [saved, temporary] : sides) {
    std::error_code removeEc;
    if (!RemovePath(temporary, removeEc)) {
      errors.Note(removeEc);
    } else {
      changed.insert(saved.parent_path());
    }
  }
  // Gone for good before the journal that names them.
  SyncFolders(changed, errors);
  return errors.Report(ec);
}

bool ImportJournalLeft(const fs::path& doc) {
  return ExistsNoFollow(SaveJournal(doc).file()) ||
         ExistsNoFollow(SaveJournal(doc, JournalPlace::kBesideLink).file());
}

bool FinishInterruptedImport(const fs::path& doc, std::string& message) {
  message.clear();
  // Beside the folder first: an import that left its journal there ran after
  // any that left one beside a link. Without a link both are one file.
  SaveJournal journal(doc);
  if (!FinishJournal(doc, journal, message)) return false;
  SaveJournal besideLink(doc, JournalPlace::kBesideLink);
  return FinishJournal(doc, besideLink, message);
}

fs::path SaveLockFolder(const fs::path& doc) {
  fs::path folder = ResolvedDoc(doc);
  return folder.has_parent_path() ? folder.parent_path() : fs::path(".");
}

// No folder yet: nothing can be importing into it. A file system without
// locks (some network ones) imports unguarded, as it did before.
SaveImportLock::SaveImportLock(const fs::path& doc) : doc_(doc), lock_(SaveLockFolder(doc), FolderLock::kTry) {
  // Imports hold it alone, games and exports together; exports also mark doc.
  if (!lock_.busy()) return;
  held_shared_ = !FolderLock(SaveLockFolder(doc), FolderLock::kTryShared).busy();
  held_by_export_ = held_shared_ && FolderLock(ResolvedDoc(doc), FolderLock::kTry).busy();
}

bool SaveImportLock::Held(std::string& message) const {
  if (!lock_.busy()) return true;
  if (held_by_export_) {
    message = "An export of the saves in " + doc_.string() +
              " is running; saves are not imported or put back under it. Try again once it has ended.";
  } else if (held_shared_) {
    message = "A game is running on the saves in " + doc_.string() +
              "; saves are not imported or put back under it. Close the game, then try again.";
  } else {
    message = ImportRunningMessage(doc_);
  }
  return false;
}

std::string ImportRunningMessage(const fs::path& doc) {
  return "Another save import into " + doc.string() + " is running; try again once it has ended.";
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
