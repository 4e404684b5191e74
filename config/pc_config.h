#pragma once
// The one settings record of a run and the folders the program finds for
// itself. The settings file fills the record; the command line and the
// configurator change it; every subsystem reads it.
#include <array>
#include <filesystem>
#include <string>

// The largest window width or height: X holds window sizes in 16 bits and
// positions as signed 16-bit numbers, so a larger side would wrap around.
inline constexpr int kMaxWindowSide = 32767;

struct PcConfig {
  int width = 0;
  int height = 0;
  int window_mode = 0;  // 0 windowed, 1 borderless, 2 fullscreen
  bool fullscreen = false;
  bool borderless = false;
  float render_scale = 1.0f;
  int anisotropy = 16;
  int msaa_samples = 0;
  bool vsync = true;
  int fps_cap = 0;  // 0: no cap
  bool unlock_menu_fps = true;
  int quality_preset = 3;  // 0 low, 1 medium, 2 high, 3 ultra
  bool high_quality_preset = true;
  bool verbose_logs = false;
  bool android_tv_mode = false;
  float steer_ramp_rate = 4.5f;    // per second
  float steer_return_rate = 7.0f;  // per second
  std::string key_throttle = "W";
  std::string key_throttle_2 = "Up";
  std::string key_brake = "S";
  std::string key_brake_2 = "Space";
  std::string key_left = "A";
  std::string key_left_2 = "Left";
  std::string key_right = "D";
  std::string key_right_2 = "Right";
  std::string key_camera = "C";
  std::string key_camera_2;
  std::string key_rear_view = "V";
  std::string key_rear_view_2;
  std::string key_confirm = "Return";
  std::string key_back = "Escape";
  std::string key_pause = "Escape";
  std::string key_pause_2 = "P";
  std::string active_version;  // empty: the legacy layout
  std::string apk_path;
  std::string readonly_files_dir;
  std::string userdata_dir;
  std::string work_bins_dir;
  bool auto_check_updates = true;
  bool auto_install_updates = false;
  std::string skipped_update_version;
  bool online_mode = false;
  std::string online_ca_file;  // PEM authorities trusted besides the system's
  bool discord_rpc = true;
  std::string discord_app_id;
  std::string ui_theme;
  // What this run found itself for apk_path, readonly_files_dir,
  // userdata_dir and work_bins_dir, in that order, rather than read from a
  // file or took from the person: while a key holds what was found for it,
  // it is written empty, so each start looks for it again.
  std::array<std::string, 4> found_folders;
  // What the settings file named for a folder key, in the order of
  // found_folders, that the active version does not use, since a version
  // plays on its own folders: written back as it was, and taken by the
  // Default layout once it is selected; empty otherwise.
  std::array<std::string, 4> unused_folders;

  bool operator==(const PcConfig&) const = default;
};

// The folder keys, in the order of PcConfig::found_folders: while a key is
// empty, each run looks for its folder.
inline constexpr std::array<std::string PcConfig::*, 4> kFolderKeys = {
    &PcConfig::apk_path, &PcConfig::readonly_files_dir, &PcConfig::userdata_dir, &PcConfig::work_bins_dir};

// The folder key's name in the settings file ("userdata_dir", ...).
const char* FolderKeyName(std::string PcConfig::*member);
// The place of a folder key in PcConfig::found_folders; -1 for another field.
int FolderKeyIndex(std::string PcConfig::*member);

// Whether the folder key holds what this run found for it (never for an
// empty key or another field).
bool IsFoundFolder(const PcConfig& c, std::string PcConfig::*member);
// Marks the folder key's value as found by the program (`found`) or given.
void MarkFolder(PcConfig& c, std::string PcConfig::*member, bool found);
// The record as the settings file and the profiles hold it: a folder key
// the program found is empty there, so each start looks for it again; one
// the active version does not use holds what the file named.
PcConfig AsWritten(const PcConfig& c);

// fullscreen, borderless and high_quality_preset follow window_mode and
// quality_preset; every code path that changes those two calls this.
void RestoreDerivedFlags(PcConfig& c);

// The folder of the running executable (from /proc/self/exe), or the current
// working folder when that cannot be read.
std::filesystem::path GetExecutableDir();

// True when `folder`/../CMakeLists.txt exists as any kind of entry: the
// program runs from a build folder inside the source tree.
bool HasSourceTreeMarker(const std::filesystem::path& folder);

// The folder under which "versions", "userdata" and "work_bins" live: the
// executable's folder, or its parent inside a source tree. The overload takes
// the executable folder, so tests can point it anywhere.
std::filesystem::path FindBaseFolder();
std::filesystem::path FindBaseFolder(const std::filesystem::path& exeDir);
