#pragma once
// Unpacking a downloaded update beside the executable, and clearing what an
// earlier update left there. The user's settings file and data folders are
// never part of an update.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_lock.h"

// Fixed names in the executable's folder.
inline constexpr const char* kUpdateArchiveName = "_update_download.zip";
inline constexpr const char* kUpdateStagingName = "_update_staging";
inline constexpr const char* kApplyScriptName = "_apply_update.sh";
// The apply script's own folder: new copies waiting to be moved in and the
// files they replaced, kept until every file is in place.
inline constexpr const char* kUpdateBackupName = "_update_backup";
// The backup folder's name once every file is in place: nothing in it is
// needed any more.
inline constexpr const char* kUpdateFinishedName = "_update_finished";
// Locked (flock) by the apply script while it works and by the start-up's
// clean-up, so neither changes the folder under the other.
inline constexpr const char* kUpdateLockName = "_update.lock";
// Written into the staging folder last, once every staged file is in place
// and on disk: the apply script applies no staging folder without it.
inline constexpr const char* kStagingCompleteName = "_update_complete";
// Why the last update was not applied, left for the program's next start by
// the apply script (or by the start itself when the script left none); once
// a start has told the user, it is renamed to the told name, where the
// update check still finds it.
inline constexpr const char* kUpdateNotAppliedName = "_update_not_applied.txt";
inline constexpr const char* kUpdateNotAppliedToldName = "_update_not_applied_told.txt";
// Marks, in the apply script's "made" tree, a folder the apply made in the
// program folder; no staged name can hold "..", so no folder is named so.
inline constexpr const char* kMadeFolderMark = "..made";
inline constexpr const char* kProgramFileName = "qxv_pc";
inline constexpr const char* kSettingsFileName = "qxv_pc.ini";

// What one update may unpack: bytes written in total and directory entries.
struct UpdateStagingLimits {
  uint64_t max_bytes = uint64_t{512} << 20;
  size_t max_entries = 8192;
};

// Unpacks `archive` into a fresh `staging` folder, entry by entry straight to
// disk. Every entry to be staged must be a readable regular file matching its
// recorded CRC-32, or the staging fails; staged files get mode 0755 when the archive marks them
// executable (the program always), else 0644. An entry that would turn a
// file of `exeFolder` into a folder, or a folder into a file, fails it too,
// and an archive whose entries overlap is refused before anything is staged.
// Once every file written is still in place and on disk, the staging gets
// its complete mark. The caller holds the folder's lock (UpdateFolderLock).
bool ApplyUpdateArchive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                        const std::filesystem::path& exeFolder, std::string& error,
                        const UpdateStagingLimits& limits = {});

// Removes the staging folder, the archive and the apply script, and what a
// finished apply left. A backup folder still there belongs to an apply that
// was cut short or could not undo itself, and may hold the only copy of
// replaced files: each is put back and each added name removed first, and
// the folder goes only when all of that worked and is on disk. False, with
// `failure` naming what could not be put back, when the backup folder stays.
// Of the backup and finished folders only an apply's own trees go: anything
// else keeps its folder, and is told, as is a folder the system would not let
// go. An update staged whole and not applied is noted first
// (UpdateNotAppliedText); a note is kept until a new download, or until the
// program file is no longer the one it was written about. While an apply
// script or a download holds the folder's lock, everything is left to it.
bool RemoveUpdateLeftovers(const std::filesystem::path& exeFolder, std::string* failure = nullptr);

// Why no update can be applied in `exeFolder`, naming the backup folder that
// an undo could not finish and kept, or an earlier apply's finished folder
// that could not be removed, with the system's reason (such a folder is
// removed here when it can be); empty when there is none. While an apply
// script holds the folder's lock, the folder is its own: the text then says
// an update is being applied.
std::string KeptBackupText(const std::filesystem::path& exeFolder);

// KeptBackupText for one who holds the folder's lock itself.
std::string KeptBackupTextUnderLock(const std::filesystem::path& exeFolder);

// What the user is told about an update that was unpacked whole and not
// applied, with its cause when known; empty when none waits and the last one
// was applied, and while an apply or a download holds the folder's lock.
std::string UpdateNotAppliedText(const std::filesystem::path& exeFolder);

// UpdateNotAppliedText once, for a start to tell: the note is then marked
// told, and later starts answer empty.
std::string TakeUpdateNotAppliedNotice(const std::filesystem::path& exeFolder);

// What TakeUpdateNotAppliedNotice would answer, for a start that tells
// nobody: the note stays for the next start.
std::string PendingUpdateNotAppliedNotice(const std::filesystem::path& exeFolder);

// Drops the note of an update not applied: a new download begins. The caller
// holds the folder's lock.
void ForgetUpdateNotApplied(const std::filesystem::path& exeFolder);

// Removes a staging folder, its complete mark first, so a removal cut short
// never leaves part of it marked complete.
void RemoveUpdateStaging(const std::filesystem::path& staging);

// The folder's update lock (flock on its lock file), taken without waiting
// and let go when this goes, unless its descriptor was handed on to a process
// that keeps it. The apply script opens the same file, so both lock one.
class UpdateFolderLock {
 public:
  explicit UpdateFolderLock(const std::filesystem::path& exeFolder);
  ~UpdateFolderLock();
  UpdateFolderLock(const UpdateFolderLock&) = delete;
  UpdateFolderLock& operator=(const UpdateFolderLock&) = delete;
  // Another process or descriptor holds it: an apply or a download runs.
  bool busy() const { return hold_.busy(); }
  // This holds it; the descriptor (close-on-exec) for handing it on.
  bool held() const { return hold_.held(); }
  int fd() const { return hold_.fd(); }
  // The apply script took the descriptor over, and with it the hold.
  void HandedOn() { hold_.HandedOn(); }

 private:
  platform::FlockHold hold_;
};
