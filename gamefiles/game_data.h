#pragma once
// What the start-up path and the configurator know about the selected game
// version: its libraries and build, the read-only game data folder (".depot"
// with the asset packs), the texture family and UI asset set found there,
// the saves, and a one-line status text. Also the check of a folder the user
// picks as game data folder, and the upkeep of the writable download cache
// userdata/".depot". Everything here only reads, except SyncUserDepotCache
// and the put-back of a library folder an install stopped midway left aside
// (GetGameDataStatus, the start-up's first look at the libraries).
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/pc_config.h"
#include "gamefiles/known_builds.h"

struct GameDataScan {
  int texture_family = 0;  // 0 ATC, 1 ETC1, 2 DXT, 3 PVRTC: the most files; 0 when none
  int ui_asset_set = 0;    // 0 auto (none found), 1 480x320, 2 960x640, 3 2048x1536
  uint64_t atc_count = 0;
  uint64_t etc_count = 0;
  uint64_t dxt_count = 0;
  uint64_t pvrtc_count = 0;
  uint64_t gui_480_count = 0;   // at most 500 per depot folder
  uint64_t gui_960_count = 0;   // at most 500 per depot folder
  uint64_t gui_2048_count = 0;  // at most 500 per depot folder
  bool asset_list_present = false;
  std::string asset_list_id;  // empty when no cache header was found
};

// The APK the settings name, against the selected version.
struct ApkCheck {
  enum class Kind { kFits, kMissing, kOtherBuild };
  Kind kind = Kind::kFits;  // kFits also when no APK is named or either build cannot be told
  std::string apk_build;      // kOtherBuild: the APK's build
  std::string version_build;  // kOtherBuild: the build the version's libraries were installed from, if known
  std::string line;           // one line naming the APK and what is wrong; empty for kFits
};

// Whether the APK `cfg` names is there, and of the build the selected
// version was installed from (as its profile records it). For the Default
// (legacy) layout its own libraries tell, where they can be compared with
// the APK's; else the build its "legacy_profile.ini" in the base folder
// `base` records.
ApkCheck CheckSelectedApk(const PcConfig& cfg, const std::filesystem::path& base);

// The build the selected version was installed from, as the texts name it:
// "another build" when it is not known.
std::string InstalledBuildText(const ApkCheck& check);

struct GameDataStatus {
  bool libraries_present = false;
  bool stock_build = false;
  bool known_variant = false;
  bool private_server_build = false;
  bool depot_present = false;
  bool data_folder_missing = false;  // the game data folder a file names (not one found) is not there
  // The same for the user and library folders of a place moved away (see
  // NamedFolderGone): "The user folder userdata_dir=<path> is not there
  // ..." for each, or empty.
  std::string folders_not_there;
  std::string depot_problem;  // the game data's ".depot" and why it cannot be read; empty when absent or readable
  bool saves_present = false;
  uint64_t save_count = 0;
  GameDataScan scan;  // filled when ".depot" is present or the build is a private-server one
  std::string library_sha256;
  std::string user_folder_problem;  // see UserFolderWriteProblem
  ApkCheck apk;
  std::string status_text;
  // What a line too short for status_text shows first: the folder to take
  // or set, with its key, of a gone folder the text names; empty otherwise.
  std::string status_lead;
};

// The two counters every texture walk of one scan shares.
struct TextureScanCounters {
  uint64_t matches = 0;  // stops the scan at 300
  uint64_t visited = 0;  // stops the scan at 4000
};

// Whether the folder key names a folder that is not there, nor the folder
// it would be made in: one a file named (the program did not find it) for a
// place copied or moved away since.
bool NamedFolderGone(const PcConfig& cfg, std::string PcConfig::*member);

// For the user or library folder key: "The user folder userdata_dir=<path>
// is not there (moved or renamed?): ..." with the remedy, when
// NamedFolderGone; empty otherwise. The text names the folder that looking
// again (base folder `base`) takes, says when it is new and empty, and how
// to name the folder's new place instead. Where this installation holds
// MovedInstallationsFolder of the key, the text names it and says how to
// choose it, or that looking again takes it.
std::string FolderGoneText(const PcConfig& cfg, std::string PcConfig::*member, const std::filesystem::path& base);

// The folder under `base` at the place the named folder lay in an
// installation of this one's name (`saves` of `<old>/Zentoro/saves` for
// `base` `<new>/Zentoro`): what a moved installation holds where that
// folder lay. Empty when there is none, and for a match of the last name
// alone. It is never used on its own: only the person knows it is the same
// folder.
std::filesystem::path MovedInstallationsFolder(const std::filesystem::path& named, const std::filesystem::path& base);

// Why the game could not write its saves into `userdata` ("user folder
// <path> cannot be written (<cause>)"); empty when it can, or when the folder
// is missing but could be made. Only looks.
std::string UserFolderWriteProblem(const std::filesystem::path& userdata);

// The libraries are there and so is the game data, or the build needs none;
// and no user folder named for a place moved away would be made anew.
bool IsGameDataReady(const GameDataStatus& status);

// The status of the layout `cfg` selects; `base` is the base folder of its
// version folders.
GameDataStatus GetGameDataStatus(const PcConfig& cfg, const std::filesystem::path& base,
                                 const KnownBuildTable& builds = DefaultKnownBuilds());

// Either folder may be empty.
GameDataScan CheckGameData(const std::filesystem::path& gameDataDir, const std::filesystem::path& userdataDir);

// Counts texture files below `folder` by their endings into `scan`, until the
// shared counters reach their limits.
void ScanTextureVariants(const std::filesystem::path& folder, GameDataScan& scan, TextureScanCounters& counters);

// The build id in folder/".depot"/"asset_list_base.txtCache.txt", at most 56
// printable characters; empty when absent, short or of another kind.
std::string ReadAssetListId(const std::filesystem::path& folder);

// Regular files below `folder`, counting stops at `limit`; 0 when not a folder.
uint64_t CountFilesUpTo(const std::filesystem::path& folder, uint64_t limit);

// Accepts a folder holding ".depot", a package folder holding
// "files"/".depot", or the ".depot" folder itself; `normalized` is the folder
// that holds ".depot".
bool ValidateGameDataFolder(const std::filesystem::path& folder, std::filesystem::path& normalized,
                            std::string& message);

// Clears userdata/".depot" when it was filled from other game data, and
// records where it comes from. Never touches a cache that is, or overlaps,
// the game data's own ".depot". False, with the reason in `message`, when a
// stale cache could not be cleared (nothing is recorded then); otherwise true
// and `message` is empty unless there is something to report.
bool SyncUserDepotCache(const std::filesystem::path& gameDataDir, const std::filesystem::path& userdataDir,
                        std::string& message);
