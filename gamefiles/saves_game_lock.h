#pragma once
// One game at a time on one doc folder. A running game holds a lock of its
// own, exclusive, on a file beside the resolved doc (".<doc>_game"), so every
// way to the folder, links followed, meets it, and the system lets it go when
// the game's process ends, however it ends. The file keeps the holder's
// process id, so a refusal can name it. Exports and the saves' shared hold
// (save_files.h) are not concerned: they still run beside a game.
#include <sys/types.h>

#include <filesystem>
#include <string>

class SavesGameLock {
 public:
  // kGame makes the file and writes its process id into it for others to
  // read; kLook changes nothing, and only holds the lock, to check for a game
  // or keep one from starting meanwhile.
  enum Role { kGame, kLook };

  // Tries to take the lock of `doc` without waiting. A folder that is
  // missing, or a file system without locks, goes unlocked.
  SavesGameLock(const std::filesystem::path& doc, Role role);
  ~SavesGameLock();
  SavesGameLock(const SavesGameLock&) = delete;
  SavesGameLock& operator=(const SavesGameLock&) = delete;

  // Another holder has it: a game runs on these saves.
  bool busy() const { return busy_; }
  // The process id of that game when it can be known, else 0.
  pid_t holder() const { return holder_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
  pid_t holder_ = 0;
};

// The file whose lock says a game runs on `doc`.
std::filesystem::path SavesGameLockFile(const std::filesystem::path& doc);

// "A game is running on the saves in <doc> (process <holder>)", without the
// process when it is 0; callers add what was refused.
std::string GameRunningOnSavesText(const std::filesystem::path& doc, pid_t holder);

// What a second game on the saves of `doc` is told while `holder` runs.
std::string SecondGameText(const std::filesystem::path& doc, pid_t holder);

// SecondGameText when a game runs on the saves of `doc`, else "".
std::string SecondGameRefusal(const std::filesystem::path& doc);
