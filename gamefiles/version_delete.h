#pragma once
// Deleting an installed game version: a folder under "versions", or the
// legacy "userdata" and "work_bins" folders at the base folder. Every target
// is resolved first; nothing outside "versions", no file-system root and
// never the read-only game data folder (or a folder holding it) is removed.
// Links inside a removed tree are removed as links; their targets stay.
// While a game runs on the saves of a user folder that would go
// (saves_game_lock.h), nothing is removed and the message says so.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SafeRemoveContext {
  std::filesystem::path protected_dir;  // the resolved game data folder; empty when none
  std::vector<std::string> errors;      // in the order they arose
  uint64_t removed = 0;
};

// Deletes version `name` (sanitised), or the legacy layout when `name` is
// empty. `readonly_files_dir` is the current game data folder, may be empty.
bool DeleteVersionFolder(const std::filesystem::path& base, const std::string& name,
                         const std::filesystem::path& readonly_files_dir, std::string& message);

// Deletes base/"versions"/folderName with the name taken as it is (the
// folder the settings point at), refusing hidden names, separators and NUL.
// The folder is first renamed to a hidden name, so a removal that fails
// halfway leaves no half version in the list.
bool DeleteVersionFolderNamed(const std::filesystem::path& base, const std::string& folderName,
                              const std::filesystem::path& readonly_files_dir, std::string& message);

// The folder DeleteVersionFolderNamed removes.
std::filesystem::path VersionFolderPath(const std::filesystem::path& base, const std::string& folderName);

// Deletes a user folder and the "work_bins" folder that holds `library_dir`
// (or `library_dir` itself when no "work_bins" lies within three levels).
// Both are always attempted; every error line is reported.
bool DeleteVersionData(const std::filesystem::path& userdata, const std::filesystem::path& library_dir,
                       const std::filesystem::path& readonly_files_dir, std::string& message);

// Removes one tree or file when it exists and is safe, renaming it to a
// hidden name beside it first; `what` names it in the error lines.
void SafeRemove(SafeRemoveContext& ctx, const std::filesystem::path& target, const char* what);

// False for an empty path, a root, and a folder that is or holds
// `protected_dir`.
bool IsSafeRemovalTarget(const std::filesystem::path& protected_dir, const std::filesystem::path& target);
