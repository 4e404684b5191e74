#pragma once
// HOME set for the length of a test: the user's own folder, which the game's
// lock on its saves falls back to, for this process and the programs it
// starts.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class UserFolderAs {
 public:
  explicit UserFolderAs(const std::filesystem::path& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", home.c_str(), 1);
  }
  ~UserFolderAs() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  UserFolderAs(const UserFolderAs&) = delete;
  UserFolderAs& operator=(const UserFolderAs&) = delete;

 private:
  std::optional<std::string> old_;
};
