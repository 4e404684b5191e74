#pragma once
// Installed game versions under the base folder: "versions"/<name> with its
// own "userdata", "work_bins"/"lib"/"arm64-v8a" and "profile.ini", plus the
// legacy layout directly under the base folder. Also the rule that turns the
// settings record's path fields into the effective folders of a run.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/pc_config.h"

struct GameVersionEntry {
  std::string id;  // folder name; empty for the legacy entry
  std::string label;
  std::filesystem::path folder;
  std::filesystem::path userdata_dir;
  std::filesystem::path library_dir;
  std::string apk_path;
  std::string readonly_files_dir;
  bool online_mode = false;
  bool is_legacy = false;
  bool libraries_present = false;  // library_dir/"libZentoro.so" is a regular file
};

// The folders beside the program in which the game data is looked for (each
// with "files" inside); updates never install into them.
inline constexpr std::array<const char*, 2> kGameDataFolderNames = {"com.qo.games.qv_row", "game_data"};

// Makes the effective folders of `cfg` consistent with `active_version` and
// looks for the game data folder and the APK when their keys are empty, with
// a version selected or not; a key found before (PcConfig::found_folders) is
// looked for again, and what is looked for is marked found. A key that names
// just what looking finds is marked found too, whoever wrote it. A version's
// user and library folders are derived from its name and marked found; a
// key naming another folder for them is set aside (PcConfig::unused_folders)
// and given back to the key once the Default layout is selected. A
// private-server build, in any layout, is never given a data folder by
// looking, nor keeps a key naming what looking finds: it downloads its
// assets. A name that starts with ".", holds a control character or a
// character that cannot be in a folder name is cleared. The overload
// without a base folder uses FindBaseFolder().
void ResolveGamePaths(PcConfig& cfg);
void ResolveGamePaths(PcConfig& cfg, const std::filesystem::path& base);

// One line for each folder key `cfg` set aside (PcConfig::unused_folders):
// the key, its folder, and the version's own folder used instead.
std::vector<std::string> UnusedFolderKeyLines(const PcConfig& cfg);

// Switches `cfg` to version `name` (empty: the legacy layout), taking the APK,
// game data folder and online mode from the version's profile when it has one
// (for the legacy layout "legacy_profile.ini" in the base folder, which also
// gives its user and library folders when set by hand), then looking for
// what is left empty. A layout keeps nothing of the one left: without an
// online mode on record it plays offline, or online for a private-server
// build.
bool ApplyGameVersion(const std::filesystem::path& base, const std::string& name, PcConfig& cfg);

// Version folders sorted by lower-cased name, then the legacy entry when
// "userdata" or "work_bins" exists under the base folder, or the user or
// library folder its "legacy_profile.ini" names (set by hand) exists.
// Removes first what deletions stopped midway left:
// versions/".<name>.deleting-<n>" and the legacy ".userdata.deleting-<n>"
// and ".work_bins.deleting-<n>".
std::vector<GameVersionEntry> ListInstalledVersions(const std::filesystem::path& base);

// ".<name>.deleting-": followed by a number, the hidden name a deletion
// gives a folder before it removes it, so a removal cut short never leaves a
// half version in the list.
std::string DeletionNamePrefix(const std::string& name);

// What one "profile.ini" holds; a key it does not hold is unset (empty).
struct VersionProfile {
  std::optional<std::string> apk_path;
  std::optional<std::string> readonly_files_dir;
  bool online_mode = false;
  bool online_mode_present = false;
  // The build the version's libraries were installed from ("apk_build="), as
  // the user reads it; empty in a profile an older program wrote.
  std::string apk_build;
  // The legacy layout's APK of other libraries than its own, which the
  // person took for it knowingly ("apk_accepted="); empty otherwise.
  std::string apk_accepted;
  // The legacy layout's own user and library folders, when set by hand.
  std::optional<std::string> userdata_dir;
  std::optional<std::string> work_bins_dir;
};

// The one reader of a profile's text; the keys of values holding a control
// character are ignored and added to `refused` when given.
VersionProfile ParseVersionProfile(std::string_view text, std::vector<std::string>* refused = nullptr);

// The same from a file (nothing when it cannot be read); each ignored value
// is named in one line on standard error.
VersionProfile ReadVersionProfileFile(const std::filesystem::path& file);

// Writes the profile of version `name` from `cfg` (through a temporary file
// and a rename) into base/"versions"/`name`, the version's folder as it is
// named on disk: a name for a new version is made safe by its maker. A
// folder the program found (PcConfig::found_folders) is written empty. The
// build its libraries came from ("apk_build=") is `build` when given (none
// when empty), else the one the profile records already. True when written
// completely, or when `name` is empty; false, with `error` when given, when
// the name is no plain folder name, when a path holds a control character
// (the reader refuses those), or when the file cannot be written.
bool WriteVersionProfile(const std::filesystem::path& base, const std::string& name, const PcConfig& cfg,
                         std::string* error = nullptr, const std::string* build = nullptr);

// Writes what the legacy layout `cfg` selects keeps (its APK, game data,
// user and library folders as given, online mode) into
// base/"legacy_profile.ini", for when it is chosen again; nothing when `cfg`
// selects a version, or when the layout has nothing of its own (no
// "userdata" or "work_bins" in the base folder, no user or library folder
// set by hand, no APK the person took for it).
// Folders the program found are written empty.
// The build its libraries are taken to be ("apk_build=") is `build` (none
// when empty); `acceptedApk` is recorded ("apk_accepted=") while the layout
// names that APK: one of another build the person took for it knowingly.
// A caller that cannot tell the layout's APK for its own passes none.
bool WriteLegacyProfile(const std::filesystem::path& base, const PcConfig& cfg, std::string* error = nullptr,
                        const std::string& build = "", const std::string& acceptedApk = "");

// base/"legacy_profile.ini".
std::filesystem::path LegacyProfilePath(const std::filesystem::path& base);

// Whether "legacy_profile.ini" records the legacy layout's APK or its build:
// then the APK the layout is given back is its own. Without that record (an
// installation an earlier release made) it may be a version's.
bool LegacyApkOnRecord(const std::filesystem::path& base);

// The profile of the version `cfg` selects, beside its user folder
// (versions/<name>/userdata); empty for the legacy layout.
std::filesystem::path SelectedVersionProfile(const PcConfig& cfg);

// A safe folder name of at most 48 characters, never empty.
std::string SanitizeVersionName(const std::string& text);
