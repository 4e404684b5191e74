/*
 * Helpers over the settings record. They look up the four folder keys and track which folder
 * values this run found for itself. They build the copy of the record that the settings file and
 * profiles hold. They also locate the executable's folder and the base folder derived from it.
 */
#include "config/pc_config.h"

#include <unistd.h>

#include <vector>

#include "config/path_checks.h"

namespace fs = std::filesystem;

void RestoreDerivedFlags(PcConfig& c) {
  c.high_quality_preset = c.quality_preset == 3;
  c.fullscreen = c.window_mode == 2;
  c.borderless = c.window_mode == 1;
}

// kNames must follow the order of kFolderKeys, since the index from FolderKeyIndex picks the name;
// any other field gets an empty name.
const char* FolderKeyName(std::string PcConfig::*member) {
  static constexpr const char* kNames[] = {"apk_path", "readonly_files_dir", "userdata_dir", "work_bins_dir"};
  const int index = FolderKeyIndex(member);
  return index >= 0 ? kNames[index] : "";
}

int FolderKeyIndex(std::string PcConfig::*member) {
  for (size_t i = 0; i < kFolderKeys.size(); ++i) {
    if (kFolderKeys[i] == member) return static_cast<int>(i);
  }
  return -1;
}

bool IsFoundFolder(const PcConfig& c, std::string PcConfig::*member) {
  const int index = FolderKeyIndex(member);
  // The mark holds only while the key still equals the recorded value, so a key changed after
  // marking reads as given, not found.
  return index >= 0 && !(c.*member).empty() && c.found_folders[index] == c.*member;
}

void MarkFolder(PcConfig& c, std::string PcConfig::*member, bool found) {
  const int index = FolderKeyIndex(member);
  if (index >= 0) c.found_folders[index] = found ? c.*member : std::string();
}

PcConfig AsWritten(const PcConfig& c) {
  PcConfig out = c;
  for (size_t i = 0; i < kFolderKeys.size(); ++i) {
    if (IsFoundFolder(c, kFolderKeys[i])) (out.*kFolderKeys[i]).clear();
    // A set-aside value replaces whatever the key holds, even a found folder just cleared, so the
    // file gets back what it named.
    if (!c.unused_folders[i].empty()) out.*kFolderKeys[i] = c.unused_folders[i];
  }
  out.found_folders = {};
  out.unused_folders = {};
  return out;
}

fs::path GetExecutableDir() {
  std::vector<char> buffer(32768);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A result as long as the buffer may be cut short, so only a shorter one is used; readlink
  // writes no terminator, hence the explicit length.
  if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
    return fs::path(std::string(buffer.data(), static_cast<size_t>(n))).parent_path();
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

bool HasSourceTreeMarker(const fs::path& folder) {
  std::error_code ec;
  // symlink_status lets a dangling link count as present.
  fs::file_status status = fs::symlink_status(folder / ".." / "CMakeLists.txt", ec);
  return !ec && fs::exists(status);
}

fs::path FindBaseFolder() { return FindBaseFolder(GetExecutableDir()); }

fs::path FindBaseFolder(const fs::path& exeDir) {
  if (!HasSourceTreeMarker(exeDir)) return exeDir;
  // Example: "/src/build" beside "/src/CMakeLists.txt" gives "/src".
  return NormalPath(exeDir / "..");
}
