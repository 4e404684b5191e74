#pragma once
// One game at a time on one doc folder. A running game holds a lock of its
// own, exclusive, on a file beside the resolved doc (".<doc>_game"), so every
// way to the folder, links followed, meets it, and the system lets it go when
// the game's process ends, however it ends. Where that file cannot be made
// beside a doc folder that is there (the folder holding it cannot be
// written, or its file system keeps no locks), the lock is taken on a file
// in the user's own folder named after the resolved doc; every taker and
// look meets both places. The file keeps the holder's process id, so a
// refusal can name it. Exports and the saves' shared hold (save_files.h)
// are not concerned: they still run beside a game.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_lock.h"

class SavesGameLock {
 public:
  // kGame makes the file and writes its process id into it for others to
  // read; kLook changes nothing, and only holds the lock, to check for a game
  // or keep one from starting meanwhile; kDeletion is such a look that a
  // version deletion holds, and names itself in a file already there.
  enum Role { kGame, kLook, kDeletion };

  // Tries to take the lock of `doc` without waiting, beside the saves and in
  // the user's own folder. A game that can take neither (a file system
  // without locks, no user folder) goes unlocked and says so in
  // unguarded(); without a doc folder nothing needs keeping out.
  SavesGameLock(const std::filesystem::path& doc, Role role);
  ~SavesGameLock();
  SavesGameLock(const SavesGameLock&) = delete;
  SavesGameLock& operator=(const SavesGameLock&) = delete;

  // Another holder has it: a game runs on these saves, or a deletion looks.
  bool busy() const { return busy_; }
  // The process id of that holder when it can be known, else 0.
  pid_t holder() const { return holder_; }
  // The holder is a version deletion.
  bool deletion() const { return deletion_; }
  // For kGame: empty when a lock is held or there is no doc folder to keep;
  // else why none could be made.
  const std::string& unguarded() const { return unguarded_; }
  // What a refusal says the holder is doing on the saves of `doc`.
  std::string HolderText(const std::filesystem::path& doc) const;

 private:
  bool TakePlace(const std::filesystem::path& file, Role role, bool create, std::string& failure);

  std::vector<std::unique_ptr<platform::FlockHold>> holds_;
  bool busy_ = false;
  pid_t holder_ = 0;
  bool deletion_ = false;
  std::string unguarded_;
};

// The file whose lock says a game runs on `doc`.
std::filesystem::path SavesGameLockFile(const std::filesystem::path& doc);

// The same lock's file in the user's own folder, for saves beside which none
// can be made.
std::filesystem::path SavesGameFallbackLockFile(const std::filesystem::path& doc);

// "A game is running on the saves in <doc> (process <holder>)", without the
// process when it is 0; callers add what was refused.
std::string GameRunningOnSavesText(const std::filesystem::path& doc, pid_t holder);

// What a second game on the saves of `doc` is told while `holder` runs.
std::string SecondGameText(const std::filesystem::path& doc, pid_t holder);

// What a game on the saves of `doc` is told while `lock` finds them held: a
// game running (SecondGameText) or a version deletion.
std::string SecondGameText(const std::filesystem::path& doc, const SavesGameLock& lock);

// SecondGameText when a game runs on the saves of `doc` or a deletion looks
// at them, else "".
std::string SecondGameRefusal(const std::filesystem::path& doc);
