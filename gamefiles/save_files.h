#pragma once
// The user's saves in userdata_dir/"doc": import of single save files and of
// backup archives (after a copy of "doc" to a time-stamped backup folder),
// and export of the main save file or of the whole folder as a ZIP archive.
// Results are a boolean plus one message for the user.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class FolderLock;
class SavesGameLock;
struct ZipDirectoryFacts;

// The game's main save in "doc".
inline constexpr char kMainSaveName[] = "character.2.dat";

// The comment of every archive the export writes: an archive that carries it
// is restored as it lies, its top as the saves' folder.
inline constexpr char kSaveExportComment[] = "qxv_pc save export";

// What an import restores of this program's export: all that the export
// writes (at most 65,535 files), up to 4 GiB in all, which the export keeps
// to. Any other archive gives at most 4,096 files and 512 MiB.
inline constexpr uint64_t kExportedSavesMaxBytes = 4ull << 30;
inline constexpr uint64_t kExportedSavesMaxEntries = 65535;

// How a chosen save file is named in doc: under its own name, or as the main
// save (an export the person renamed, restored as what it was).
enum class SaveFileName { kOwn, kMainSave };

// Imports the chosen files into userdata_dir/"doc": ".zip" files as backup
// archives, every other regular file as a save file. Every chosen archive is
// checked before anything changes. Existing saves are then copied to a new
// "doc_backup_<timestamp>" folder beside the resolved "doc" (never an
// existing one; a backup that fails is removed) and flushed to disk, and each
// save is replaced through a temporary file and a rename. The first failure
// stops the import and puts back every save as it was; the message names the
// file and the backup. A journal beside the resolved "doc" lets
// FinishInterruptedSaveImport do the same for an import that was killed or
// lost its power. Refused while a game or an export holds the saves.
// Which folder of an archive is restored as doc is DecideArchiveSaves's
// choice (save_archive_shape.h); a Mac's file details are never restored, and
// the message names the saves' folder, what was left out and where, and
// where the archive's main saves went when none became the main save.
// An archive whose directory cannot be read whole (cut short, damaged, or a
// ZIP64 archive past the reader's limits) is refused, naming why, and so is
// one of whose entries to be written any fails its checks (checksum, sizes,
// local header, password, method), naming the entry. This program's export
// comes back whole, byte for byte (kExportedSavesMaxEntries); any other
// archive holds at most 4,096 files and 512 MiB of saves.
// Entries whose names hold a part "..", or that would be written through a
// link out of doc, are left out and named in the message. A save file
// written under a name the game does not read (neither the main save nor one
// doc held) is named as such, and so is one written over a file doc held
// under its name. When doc held the main save and the import leaves it as it
// was, the message says so.
bool ImportSaveFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& userdata_dir,
                     std::string& message, SaveFileName naming = SaveFileName::kOwn);

// Whether importing `file` alone would write a save the game does not read:
// a ".dat" file named neither as the main save nor as a save doc holds.
bool WouldBeUnreadSave(const std::filesystem::path& file, const std::filesystem::path& userdata_dir);

// Copies the saves of from_userdata/"doc" into to_userdata/"doc", which
// holds no file yet (a new version's), held as an export holds them: the
// copy is made under a hidden name beside it, flushed, then renamed into
// place whole. `count` is the number of files copied; none to copy is true
// with 0. False with the reason, nothing copied.
bool CopySavesIntoNewUserFolder(const std::filesystem::path& from_userdata, const std::filesystem::path& to_userdata,
                                uint64_t& count, std::string& message);

// Writes the save files of one backup archive below `doc`, adding the number
// written to `count`. `message` is set on failure, when every save is as it
// was, and to tell of saves an earlier import's undo left alone.
bool ImportSavesFromZip(const std::filesystem::path& zip, const std::filesystem::path& doc, uint64_t& count,
                        std::string& message);

// Why a backup archive whose directory the import cannot read is refused,
// naming the archive: `facts` as DiagnoseZipArchive found them.
std::string SaveArchiveRefusalText(const std::filesystem::path& zip, const ZipDirectoryFacts& facts);

// Ends an import that was cut short (killed, power lost): one that had
// written and flushed every save is completed, any other undone, so "doc"
// holds wholly the old saves or wholly the new ones, but for saves written
// there since, which an undo leaves as they are: true, with `message` naming
// them. Import and export call it first (their message then begins with
// that); the start should call it before the game reads its saves. Looking
// holds the saves only as a game does. False, with `message` set, when
// something could not be put back; the journal then stays for the next try.
bool FinishInterruptedSaveImport(const std::filesystem::path& userdata_dir, std::string& message);

// What a running game holds on its saves for as long as it runs: an import
// into userdata_dir/"doc", or the undo of one, is refused while it is held,
// with a message that a game is running, and so is a second game. Exports
// share the hold with the game; every way to one doc folder, links followed,
// meets the same hold.
class SavesInUse {
 public:
  SavesInUse();
  ~SavesInUse();
  SavesInUse(const SavesInUse&) = delete;
  SavesInUse& operator=(const SavesInUse&) = delete;

  // Refuses at once when another game runs on the saves (SecondGameText,
  // saves_game_lock.h). Then ends an import that was cut short, as
  // FinishInterruptedSaveImport does (with its message), waiting for one
  // that is running, and holds the saves. False, with `message` set, when
  // another game holds them, or when an import is left half done: saves the
  // game wrote would be replaced by a later undo of it.
  bool Take(const std::filesystem::path& userdata_dir, std::string& message);

  // Whether Take was refused because another game runs on the saves.
  bool AnotherGameHoldsThem() const { return another_game_; }
  // After Take: empty when a second game is kept out, else the line that
  // says the saves are not guarded against one, and why.
  const std::string& Unguarded() const { return unguarded_; }

 private:
  std::unique_ptr<SavesGameLock> game_;
  std::unique_ptr<FolderLock> lock_;
  bool another_game_ = false;
  std::string unguarded_;
};

// A ".zip" destination gets an archive of the whole doc folder, any other a
// copy of "character.2.dat". A file or folder of doc that cannot be read fails
// the export, naming it. The destination is replaced only once the new file
// is complete. The saves are held as a game holds them from the check to the
// last byte written, so an import that meets the export is refused.
bool ExportSaveBackupZip(const std::filesystem::path& userdata_dir, const std::filesystem::path& destination,
                         std::string& message);

// Local time as "YYYYMMDD_hhmmss".
std::string FormatTimestamp();

// Whether the last component's extension, ASCII lower-cased, is exactly `ext`
// (given lower-case with its dot).
bool HasExtension(const std::filesystem::path& path, const char* ext);

// Regular files below `folder` and their total size (links to folders not
// entered). False with zero counts when `folder` is not a folder.
bool CountFilesAndBytes(const std::filesystem::path& folder, uint64_t& files, uint64_t& bytes);
