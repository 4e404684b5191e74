#include "gamefiles/saves_game_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "config/path_checks.h"
#include "gamefiles/save_journal.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLongestIdText = 32;
constexpr char kDeletionMark[] = " deletion";

// A look makes no file: with none there, no game has run on the saves.
// Answers -1 with the system's reason when the file cannot be opened.
int OpenLockFile(const fs::path& file, bool create, std::string& failure) {
  if (HasNulByte(file)) {
    failure = "the path holds a NUL byte";
    return -1;
  }
  // Never through a link: the id is written into it.
  int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
  const int error = errno;
  // A file there that cannot be written still locks, without the id.
  if (fd < 0 && (error == EACCES || error == EROFS)) fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) failure = std::strerror(error);
  return fd;
}

void WriteOwnId(int fd, SavesGameLock::Role role) {
  const std::string text = std::to_string(getpid()) + (role == SavesGameLock::kDeletion ? kDeletionMark : "") + "\n";
  if (ftruncate(fd, 0) != 0) return;
  (void)!pwrite(fd, text.data(), text.size(), 0);
}

struct Holder {
  pid_t pid = 0;
  bool deletion = false;
};

// The id the holder wrote, when that process still runs: a holder that has
// not written its own yet leaves the id of an earlier one, which has ended.
Holder ReadHolder(int fd) {
  char text[kLongestIdText] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  long id = 0;
  ssize_t i = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9' && id < 1'000'000'000L; ++i) id = id * 10 + (text[i] - '0');
  const std::string_view rest(text + i, static_cast<size_t>(n - i));
  const bool deletion = rest == std::string(kDeletionMark) + "\n";
  if (i == 0 || (rest != "\n" && !deletion) || id <= 0) return {};
  const pid_t holder = static_cast<pid_t>(id);
  if (kill(holder, 0) != 0 && errno != EPERM) return {};
  return {holder, deletion};
}

fs::path UserFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

}  // namespace

fs::path SavesGameLockFile(const fs::path& doc) {
  return SaveLockFolder(doc) / ("." + ResolvedDoc(doc).filename().string() + "_game");
}

fs::path SavesGameFallbackLockFile(const fs::path& doc) {
  const fs::path home = UserFolder();
  if (home.empty()) return {};
  const std::string resolved = ResolvedDoc(doc).string();
  // Named after the resolved doc, so every way to it meets one file.
  const std::string name = platform::Sha256Hex(resolved.data(), resolved.size()).substr(0, 32);
  return home / ".cache" / "qxv_pc" / ("." + name + "_game");
}

bool SavesGameLock::TakePlace(const fs::path& file, Role role, bool create, std::string& failure) {
  if (file.empty()) {
    failure = "no user folder is known";
    return false;
  }
  if (create) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
  }
  auto hold = std::make_unique<platform::FlockHold>(OpenLockFile(file, create, failure), LOCK_EX | LOCK_NB);
  if (hold->busy()) {
    busy_ = true;
    const Holder holder = ReadHolder(hold->fd());
    holder_ = holder.pid;
    deletion_ = holder.deletion;
    return false;
  }
  if (!hold->held()) {
    if (failure.empty()) failure = "the file system keeps no locks there";
    return false;
  }
  if (role != kLook) WriteOwnId(hold->fd(), role);
  holds_.push_back(std::move(hold));
  return true;
}

SavesGameLock::SavesGameLock(const fs::path& doc, Role role) {
  const fs::path beside = SavesGameLockFile(doc);
  std::string besideFailure;
  const bool besideHeld = TakePlace(beside, role, role == kGame, besideFailure);
  if (busy_) return;
  // A game that could not make the first file took this one; without a
  // save folder no game can write saves there, and none needs keeping out.
  std::error_code ec;
  const bool savesThere = fs::is_directory(ResolvedDoc(doc), ec);
  const fs::path fallback = SavesGameFallbackLockFile(doc);
  std::string fallbackFailure;
  const bool fallbackHeld = TakePlace(fallback, role, role == kGame && !besideHeld && savesThere, fallbackFailure);
  if (busy_) {
    holds_.clear();
    return;
  }
  if (role == kGame && !besideHeld && !fallbackHeld && savesThere) {
    unguarded_ = "The saves in " + doc.string() + " are not guarded against a second game: no lock could be made at " +
                 beside.string() + " (" + besideFailure + ") nor at " + fallback.string() + " (" + fallbackFailure +
                 ").";
  }
}

SavesGameLock::~SavesGameLock() = default;

std::string SavesGameLock::HolderText(const fs::path& doc) const {
  if (!deletion_) return GameRunningOnSavesText(doc, holder_);
  return "A deletion of the version that holds the saves in " + doc.string() + " is running (process " +
         std::to_string(holder_) + ")";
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

std::string SecondGameText(const fs::path& doc, const SavesGameLock& lock) {
  if (!lock.deletion()) return SecondGameText(doc, lock.holder());
  return lock.HolderText(doc) + "; the game does not start on saves being deleted. Start it once the deletion has "
                                "ended.";
}

std::string SecondGameRefusal(const fs::path& doc) {
  SavesGameLock look(doc, SavesGameLock::kLook);
  return look.busy() ? SecondGameText(doc, look) : std::string();
}
