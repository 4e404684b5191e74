#include "gamefiles/saves_game_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "config/path_checks.h"
#include "gamefiles/file_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLongestIdText = 24;

// A look makes no file: with none there, no game has run on the saves.
int OpenLockFile(const fs::path& file, SavesGameLock::Role role) {
  if (HasNulByte(file)) return -1;
  // Never through a link: the id is written into it.
  int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (role == SavesGameLock::kGame ? O_CREAT : 0), 0644);
  // A user folder the game cannot write still locks, without the id.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

void WriteOwnId(int fd) {
  const std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0) return;
  (void)!pwrite(fd, text.data(), text.size(), 0);
}

// The id the holder wrote, when that process still runs: a holder that has
// not written its own yet leaves the id of an earlier game, which has ended.
pid_t ReadHolder(int fd) {
  char text[kLongestIdText] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  long id = 0;
  ssize_t i = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9' && id < 1'000'000'000L; ++i) id = id * 10 + (text[i] - '0');
  if (i == 0 || i >= n || text[i] != '\n' || id <= 0) return 0;
  const pid_t holder = static_cast<pid_t>(id);
  return kill(holder, 0) == 0 || errno == EPERM ? holder : 0;
}

}  // namespace

fs::path SavesGameLockFile(const fs::path& doc) {
  fs::path resolved = ResolvedPath(doc);
  if (resolved.empty()) resolved = NormalPath(doc);
  return resolved.parent_path() / ("." + resolved.filename().string() + "_game");
}

SavesGameLock::SavesGameLock(const fs::path& doc, Role role) {
  fd_ = OpenLockFile(SavesGameLockFile(doc), role);
  if (fd_ < 0) return;
  int result = 0;
  do {
    result = flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    if (role == kGame) WriteOwnId(fd_);
    return;
  }
  busy_ = errno == EWOULDBLOCK;
  if (busy_) holder_ = ReadHolder(fd_);
  close(fd_);
  fd_ = -1;
}

SavesGameLock::~SavesGameLock() {
  if (fd_ >= 0) close(fd_);
}

std::string GameRunningOnSavesText(const fs::path& doc, pid_t holder) {
  std::string text = "A game is running on the saves in " + doc.string();
  if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  return text;
}

std::string SecondGameText(const fs::path& doc, pid_t holder) {
  return GameRunningOnSavesText(doc, holder) +
         "; a second game on them would overwrite its progress, so this one does not start. Close that game "
         "first.";
}

std::string SecondGameRefusal(const fs::path& doc) {
  SavesGameLock look(doc, SavesGameLock::kLook);
  return look.busy() ? SecondGameText(doc, look.holder()) : std::string();
}
