#pragma once
// The journal of a save import: a file beside the save folder (the folder
// itself, links followed, so every way to it meets one journal) in which each
// step of the import is recorded and flushed before it is taken. A save the
// import replaces keeps a second name in its own folder until the import has
// finished, so an import cut short (killed, power lost, disk full) can be
// undone without new room, or completed when every save had been written.
// What each new save holds is noted before it takes its place, so an undo
// that comes late (its journal found only through one of several links to
// the folder, or the folder reached another way meanwhile) leaves a save
// written there since as it is.
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "gamefiles/file_tree.h"

// Backups of the save folder are named "doc_backup_<stamp>" beside it.
inline constexpr char kSaveBackupPrefix[] = "doc_backup_";

enum class JournalStep : char {
  kBackupMade = 'B',    // place: the hidden name beside doc the backup is made under
  kBackupNamed = 'K',   // whole and on disk; place: its name beside doc
  kFolderMade = 'F',    // place: the folder, empty for doc itself
  kFileAdded = 'A',     // place: a save that was not there
  kFileReplaced = 'R',  // name: the replaced save's second name
  kTemporary = 'T',     // name: the file the new save is written to
  kFileWritten = 'W',   // name: what that file holds, SaveFingerprint text; it is on disk and about to take the place
  kFinished = 'C',      // every save is written and on disk
};

// One step. Places are relative to the resolved doc folder and hold no link;
// names are of files in the place's folder.
struct JournalRecord {
  JournalStep step;
  std::string place;
  std::string name;
};

// The size and CRC-32 of a save the import wrote, so an undo can tell it
// from a save written there since.
struct SaveFingerprint {
  uint64_t size = 0;
  uint32_t crc = 0;

  void Add(const uint8_t* data, size_t count);
  // "<size> <crc, 8 hexadecimal digits>"
  std::string Text() const;
  static bool FromText(const std::string& text, SaveFingerprint& out);
  bool operator==(const SaveFingerprint& other) const { return size == other.size && crc == other.crc; }
};

// The fingerprint of the regular file at `file`, never followed through a
// link; false when it is none or cannot be read.
bool FingerprintOf(const std::filesystem::path& file, SaveFingerprint& out);

// What reading a journal found. Each record carries its length and a CRC-32,
// and is flushed before its step is taken, so only the last one can be torn
// by a power cut: a record that fails its check with nothing whole behind it
// announced a step that never started.
enum class JournalReading {
  kWhole,        // every record passed its check
  kCut,          // the last record, or a zero tail, was never written whole; left out
  kDamaged,      // a record that fails its check stands before a whole one
  kUnknownStep,  // a whole record names a step this program does not know
};

// Where a journal is: beside the resolved folder, or beside the link to it
// through which an earlier layout reached it.
enum class JournalPlace { kBesideFolder, kBesideLink };

class SaveJournal {
 public:
  explicit SaveJournal(const std::filesystem::path& doc, JournalPlace place = JournalPlace::kBesideFolder);
  ~SaveJournal();
  SaveJournal(const SaveJournal&) = delete;
  SaveJournal& operator=(const SaveJournal&) = delete;

  const std::filesystem::path& file() const { return file_; }
  const std::vector<JournalRecord>& records() const { return records_; }
  const JournalRecord* Find(JournalStep step) const;

  // Makes a new journal; one another import left is never reused.
  bool Create(std::error_code& ec);
  // Records a step and flushes it. On failure the journal is as it was.
  bool Add(JournalRecord record, std::error_code& ec);
  // Reads the journal an earlier import left; reading() then says what was
  // found. A journal without record checks, from before they were added, is
  // read without its last record unless that one finished the import: it
  // may be torn, and its step, never needed to put saves back, left at most
  // a file or folder of the import's own.
  bool Load(std::error_code& ec);
  JournalReading reading() const { return reading_; }
  // When the journal was last written to, its last record: as Load found
  // it, or as Add left it.
  const timespec& last_written() const { return last_written_; }
  // The record such a journal ended with, left out; null when none was.
  const JournalRecord* unchecked_last() const { return unchecked_last_.empty() ? nullptr : &unchecked_last_[0]; }
  bool Remove(std::error_code& ec);

 private:
  void CloseFile();
  void LoadUnchecked(const std::vector<uint8_t>& bytes);

  std::filesystem::path file_;
  int fd_ = -1;
  size_t length_ = 0;
  std::vector<JournalRecord> records_;
  JournalReading reading_ = JournalReading::kWhole;
  std::vector<JournalRecord> unchecked_last_;
  timespec last_written_{};
};

// Puts back what the journal's import did: what it added goes first (saves
// and temporary files), since their room is what a full disk lacks; each
// kept save is then renamed over the save that replaced it, which takes no
// new room; then the folders it made go, and a backup it had not finished.
// A save changed since the import wrote it (reached through a way to the
// folder that did not meet the journal) is left as it is, and its place
// relative to `root` goes to `left_alone`: it no longer holds what a record
// noted the import wrote there, or, for a journal whose records note none,
// it changed after the journal's last record. `root` is the resolved doc
// folder. False, with the first error, when something could not be put
// back.
bool RollBackImport(const std::filesystem::path& root, const SaveJournal& journal, std::vector<std::string>& left_alone,
                    std::error_code& ec);

// Removes what the left-out last step of a journal without record checks
// may have made, where its record names that exactly: a temporary file, a
// second name of the save itself, an empty folder or a partial backup.
// Nothing else is touched, as the record may be torn.
void RemoveUncheckedStepLeftover(const std::filesystem::path& root, const SaveJournal& journal);

// Removes the kept saves and temporary files of an import that finished.
bool TidyFinishedImport(const std::filesystem::path& root, const SaveJournal& journal, std::error_code& ec);

// Whether an import into `doc` left a journal in either place.
bool ImportJournalLeft(const std::filesystem::path& doc);

// Completes or undoes the imports the journals of `doc` record, if there are
// any, and removes the journals. When an undo left saves changed since
// alone, `message` names them and it is still true. False with a message
// for the user when that cannot be done; the journal then stays for the next try. A damaged
// journal changes nothing: the message says where the journal, the backup
// and the kept saves are, and what to do.
bool FinishInterruptedImport(const std::filesystem::path& doc, std::string& message);

// While it lives, no other process imports into `doc` (a lock on the folder
// that holds the resolved doc and the journal): an undo must never run under
// an import that is still running, nor under a game or an export, which hold
// the lock shared.
class SaveImportLock {
 public:
  explicit SaveImportLock(const std::filesystem::path& doc);
  SaveImportLock(const SaveImportLock&) = delete;
  SaveImportLock& operator=(const SaveImportLock&) = delete;

  // False when another process holds the lock; `message` then says whether
  // a game, an export or an import holds it.
  bool Held(std::string& message) const;
  // Only games and exports hold it: they let no import in, so no journal can
  // appear.
  bool HeldShared() const { return held_shared_; }

 private:
  std::filesystem::path doc_;
  FolderLock lock_;
  bool held_shared_ = false;
  bool held_by_export_ = false;
};

// Where the journal and the locks of `doc` belong: the folder itself, links
// followed, so every way to it meets the same ones.
std::filesystem::path ResolvedDoc(const std::filesystem::path& doc);

// The folder whose lock guards imports into `doc`: the one that holds the
// resolved doc.
std::filesystem::path SaveLockFolder(const std::filesystem::path& doc);

// What a game or an export holds on the saves of userdata_dir/"doc" while it
// reads them: the saves' lock, shared, taken once no import is left cut
// short; an export also marks the resolved doc itself, shared, which tells an
// import that meets it that an export holds the saves.
struct SavesHold {
  std::unique_ptr<FolderLock> mark;
  std::unique_ptr<FolderLock> lock;
};

// Ends an import that was cut short and takes `hold`; a game waits for an
// import that is running, an export is refused. False, with `message` set,
// when an import is running (exports) or left half done.
bool HoldSaves(const std::filesystem::path& userdata_dir, bool exporting, SavesHold& hold, std::string& message);

// What an import, an undo or an export that meets a running import is told.
std::string ImportRunningMessage(const std::filesystem::path& doc);

// Flushes every file and folder below `folder`, and `folder` itself.
bool SyncTree(const std::filesystem::path& folder, std::error_code& ec);
