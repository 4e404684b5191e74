// The commands behind the configurator's dropdowns, the "Files & saves"
// buttons, the key reset, the links, Play, Save, Reset and the theme.
#include <cstdio>

#include "config/path_checks.h"
#include "config/settings_file.h"
#include "configurator/configurator_state.h"
#include "configurator/embedded_assets.h"
#include "configurator/field_rules.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/save_files.h"
#include "gamefiles/version_delete.h"

namespace fs = std::filesystem;

namespace {

// Opened through the opener by command kinds 27 and 28 in HandleMoreCommands.
constexpr const char* kProjectPageUrl = "https://github.com/zentoro-pc/zentoro-pc-ruzo";
constexpr const char* kDonationPageUrl = "https://github.com/sponsors/zentoro-pc";

// Each filter pairs the text shown in the picker with its semicolon-separated patterns; the "All
// Files" row lets a file with another extension be chosen.
const std::vector<FileFilter> kApkFilters = {{"Android APK (*.apk)", "*.apk"}, {"All Files (*.*)", "*.*"}};
// One filter takes both single .dat saves and .zip backups, so either kind can be picked together
// in one multi-file selection.
const std::vector<FileFilter> kImportFilters = {{"QXV Save Files (*.dat;*.zip)", "*.dat;*.zip"},
                                                {"All Files (*.*)", "*.*"}};
// Export offers a single .dat or a full .zip; the chosen destination goes unchanged to
// ExportSaveBackupZip.
const std::vector<FileFilter> kExportFilters = {{"QXV Save File (*.dat)", "*.dat"},
                                                {"Full Save Backup (*.zip)", "*.zip"}};

// Collects each row's label in table order, so the row number a dropdown returns is also an index
// into the same option table.
template <typename Rows>
std::vector<std::string> Labels(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

// Only the target moves; the current value stays, so the animation slides from where it is toward
// the new state.
void Retarget(AnimatedValue& value, float target) { value.target = target; }

// Clicks on the configurator while a picker was open are stale once it closes.
void DropInputFromPicking() {
  // Without the video subsystem there is no event queue to clear.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Pumping first pulls events still pending at the platform into SDL's queue, so the flush below
  // catches them too.
  SDL_PumpEvents();
  // Flushes every event type from key-down through mouse-wheel in SDL's numbering, which takes in
  // keyboard, text input and mouse events but leaves window and quit events queued.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

// A folder and its missing parents; an error leaves the opener to report.
void CreateFolders(const fs::path& folder) {
  // The error code keeps a failure from throwing; a folder that already exists is not an error.
  std::error_code ec;
  fs::create_directories(folder, ec);
}

}  // namespace

// The list opens anchored on the control's first hit region (item 0) and is given the window's
// client height in pixels. When answer_dropdown is set it answers the list in place of the modal
// loop. Callers treat a negative result as no choice.
int ConfiguratorState::ShowDropdownPopup(int kind, const std::vector<std::string>& labels, int current) {
  HitRegion region = FindHitRegion(kind, 0);
  PixelRect anchor{region.left, region.top, region.right - region.left, region.bottom - region.top};
  int clientHeight = DipToPixels(ClientHeightDip(palette), dpi);
  open_list.emplace(labels, current, anchor, dpi, clientHeight);
  if (answer_dropdown) {
    answer_dropdown(*open_list);
  } else {
    RunDropdownLoop();
  }
  // The result must be read before reset destroys the list; Invalidate then repaints the window
  // without it.
  int result = open_list->result();
  open_list.reset();
  Invalidate();
  return result;
}

// Called after an edit changes config without writing the file, so the status line shows the file
// is behind.
void ConfiguratorState::MarkUnsaved() { SetStatusMessage("Unsaved changes", kStatusNeutral); }

// The kinds are the Control numbers 4 to 7; each case shows its option table, and a cancelled list
// (negative row) or the row already chosen changes nothing.
void ConfiguratorState::PickFromOptionList(int kind) {
  switch (kind) {
    case 4: {
      // Resolution only stores its index and refreshes the tab's edit controls; unlike the other
      // three lists it writes no config field here.
      int row = ShowDropdownPopup(kind, Labels(ResolutionOptions), resolution_index);
      if (row < 0 || row == resolution_index) return;
      resolution_index = row;
      ShowTabEditControls();
      MarkUnsaved();
      return;
    }
    case 5: {
      int row = ShowDropdownPopup(kind, Labels(FrameRateCapOptions), fps_cap_index);
      if (row < 0 || row == fps_cap_index) return;
      fps_cap_index = row;
      // The row indexes FrameRateCapOptions directly, because Labels kept the table's order.
      config.fps_cap = FrameRateCapOptions[row].value;
      MarkUnsaved();
      return;
    }
    case 6: {
      int row = ShowDropdownPopup(kind, Labels(RenderScaleOptions), render_scale_index);
      if (row < 0 || row == render_scale_index) return;
      render_scale_index = row;
      config.render_scale = RenderScaleOptions[row].value;
      MarkUnsaved();
      return;
    }
    case 7: {
      int row = ShowDropdownPopup(kind, Labels(AnisotropyOptions), anisotropy_index);
      if (row < 0 || row == anisotropy_index) return;
      anisotropy_index = row;
      config.anisotropy = AnisotropyOptions[row].value;
      MarkUnsaved();
      return;
    }
    default:
      return;
  }
}

void ConfiguratorState::SwitchVersion() {
  // Typed field values go into config first, so they are in the profile saved below.
  ApplyEditedFields();
  // The list is reread before it is shown, so its rows match the version folders on disk.
  RefreshVersionList();
  std::vector<std::string> labels;
  for (const GameVersionEntry& v : versions) labels.push_back(v.label);
  int row = ShowDropdownPopup(8, labels, version_index);
  // A cancel (negative), the current row, or a row past the list's end leaves everything as it is.
  if (row < 0 || row == version_index || row >= static_cast<int>(versions.size())) return;
  // The outgoing version's profile is written before ApplyGameVersion replaces config's version
  // settings with the chosen version's.
  SaveVersionProfile();
  GameVersionEntry chosen = versions[row];
  ApplyGameVersion(base_folder, chosen.id, config);
  version_index = row;
  // A version's profile includes its online mode, so the switch is sent toward the value the new
  // version brought.
  Retarget(anim_online, config.online_mode ? 1.0f : 0.0f);
  RefreshEditFields();
  SaveSettings();
  SetStatusMessage("Switched to " + chosen.label, kStatusSuccess);
  StartAnimation();
}

// Defaults come from a default-constructed PcConfig. Each KeyBindingRow names its primary and
// secondary PcConfig members by member pointer, so every row of the table is copied without naming
// fields here; the steering rates and the confirm and back keys lie outside the table and are
// copied one by one.
void ConfiguratorState::ResetKeys() {
  const PcConfig defaults;
  config.steer_ramp_rate = defaults.steer_ramp_rate;
  config.steer_return_rate = defaults.steer_return_rate;
  for (const KeyBindingRow& row : KeyBindingRows) {
    config.*row.primary = defaults.*row.primary;
    config.*row.secondary = defaults.*row.secondary;
  }
  config.key_confirm = defaults.key_confirm;
  config.key_back = defaults.key_back;
  // Fields are refreshed so the edit controls show the restored values.
  RefreshEditFields();
  SetStatusMessage("Keys reset", kStatusSuccess);
}

// The folder is created first so the opener has something to show; a creation error is left for
// the opener to report.
void ConfiguratorState::OpenFolder(const fs::path& folder) {
  CreateFolders(folder);
  opener->Open(folder.string());
}

void ConfiguratorState::DeleteVersion() {
  ApplyEditedFields();
  const std::string name = config.active_version;
  // An empty active_version stands for the legacy layout, whose userdata and work_bins sit
  // directly under base_folder.
  const std::string display = name.empty() ? "Default (legacy)" : name;
  // The question names exactly the folders the deletion removes: the version
  // folder as the settings name it, or the legacy folders at the base.
  fs::path folder = name.empty() ? fs::path() : VersionFolderPath(base_folder, name);
  std::string details;
  if (!name.empty()) {
    // A named version loses one folder that holds both userdata and work_bins; the legacy case
    // lists both folders under the base instead.
    details = "\xE2\x80\xA2 Version folder (userdata & work_bins):\n  " + folder.string();
  } else {
    details = "\xE2\x80\xA2 userdata:\n  " + NormalPath(base_folder / "userdata").string() +
              "\n\xE2\x80\xA2 work_bins:\n  " + NormalPath(base_folder / "work_bins").string();
  }
  std::string question = "Delete version \"" + display + "\"?\n\n" + details +
                         "\n\nOther versions are untouched. Export your save first if you want to keep progress.";
  // Answering no returns before anything on disk is touched.
  if (!boxes->AskYesNo("Delete version folder", question, BoxIcon::kWarning)) return;
  // Both delete routines fill report, which the final box shows whether or not the removal worked.
  std::string report;
  bool ok = name.empty() ? DeleteVersionFolder(base_folder, name, config.readonly_files_dir, report)
                         : DeleteVersionFolderNamed(base_folder, name, config.readonly_files_dir, report);
  // A version whose removal stopped halfway is already out of the list.
  if (ok || (!name.empty() && !ExistsNoFollow(folder))) {
    // The first remaining installed version becomes active; with none left the version and both
    // data paths are cleared and ResolveGamePaths derives them again from base_folder. Only this
    // path saves the settings, so after a failed delete of a folder that still exists the file
    // keeps its old version.
    std::vector<GameVersionEntry> left = ListInstalledVersions(base_folder);
    if (left.empty()) {
      config.active_version.clear();
      config.userdata_dir.clear();
      config.work_bins_dir.clear();
      ResolveGamePaths(config, base_folder);
    } else {
      ApplyGameVersion(base_folder, left.front().id, config);
    }
    SaveSettings();
  }
  // These refreshes run whether or not the deletion worked, so the list, switch and fields match
  // the disk after a partial removal.
  RefreshVersionList();
  Retarget(anim_online, config.online_mode ? 1.0f : 0.0f);
  RefreshEditFields();
  // The status line and the box share one outcome text; the box adds the report.
  const char* outcome = ok ? "Version deleted" : "Delete failed";
  SetStatusMessage(outcome, ok ? kStatusSuccess : kStatusFailure);
  boxes->Tell(outcome, report, ok ? BoxIcon::kInformation : BoxIcon::kError);
  StartAnimation();
}

void ConfiguratorState::BrowseForApk() {
  std::string path;
  // PickOpenFile returns false both on cancel and when no picker exists; only the second case gets
  // a hint to type the path.
  bool picked = PickOpenFile(*dialogs, "Select Zentoro APK", kApkFilters, path);
  DropInputFromPicking();
  if (!picked) {
    if (!dialogs->Available()) SetStatusMessage("Type the APK path into the field", kStatusNeutral);
    return;
  }
  // A path SettingValueFits refuses is not taken, and the status line gives the control-character
  // refusal.
  if (!SettingValueFits(path)) {
    SetStatusMessage(std::string("APK path") + kControlCharacterRefusal, kStatusFailure);
    return;
  }
  // Config and the field are set together, so the next ApplyEditedFields reads the same path back.
  config.apk_path = path;
  edit_fields[kApkPathField].SetText(path);
  SetStatusMessage("APK selected", kStatusNeutral);
}

void ConfiguratorState::ExtractApk() {
  // Applying the fields first lets a path typed into the field count.
  ApplyEditedFields();
  if (config.apk_path.empty()) {
    SetStatusMessage("Select a Zentoro APK first", kStatusFailure);
    return;
  }
  SetStatusMessage("Extracting libraries...", kStatusNeutral);
  // The extraction blocks the window: show the status before it starts.
  PaintWindow();
  std::string version;
  std::string report;
  // On success version holds the name shown in the status line; report feeds the box either way.
  bool ok = InstallVersionFromApk(config.apk_path, base_folder, config, version, report);
  // The list, the online switch and the fields are refreshed after a failed run too; only success
  // saves the settings.
  RefreshVersionList();
  Retarget(anim_online, config.online_mode ? 1.0f : 0.0f);
  RefreshEditFields();
  if (ok) {
    SaveSettings();
    SetStatusMessage("Ready: " + version, kStatusSuccess);
    boxes->Tell("Extraction complete", report, BoxIcon::kInformation);
  } else {
    SetStatusMessage("Extraction failed", kStatusFailure);
    boxes->Tell("Extraction failed", report, BoxIcon::kError);
  }
  StartAnimation();
}

void ConfiguratorState::ChooseDataFolder() {
  std::string chosen;
  bool picked = PickFolder(*dialogs, "Select com.qo.games.qv_row folder", chosen);
  DropInputFromPicking();
  // With a working picker a cancel ends here; without one the field's text is checked instead.
  if (!picked) {
    if (dialogs->Available()) return;
    // Without a folder picker the typed path is the one to check.
    chosen = edit_fields[kDataFolderField].text();
    if (chosen.empty()) {
      SetStatusMessage("Type the data folder path into the field", kStatusNeutral);
      return;
    }
  }
  fs::path normalized;
  std::string message;
  // The control-character check runs before ValidateGameDataFolder, so a refused value is never
  // checked on disk.
  if (!SettingValueFits(chosen)) {
    SetStatusMessage(std::string("Data folder") + kControlCharacterRefusal, kStatusFailure);
    return;
  }
  // ValidateGameDataFolder gives back a normalized path and, on failure, the message for the box;
  // the status line names the missing .depot folder.
  if (!ValidateGameDataFolder(chosen, normalized, message)) {
    SetStatusMessage(".depot folder not found", kStatusFailure);
    boxes->Tell("Data folder", message, BoxIcon::kWarning);
    return;
  }
  // The normalized path, not the typed one, is stored and written back into the field.
  config.readonly_files_dir = normalized.string();
  edit_fields[kDataFolderField].SetText(config.readonly_files_dir);
  // The data folder is part of the version profile, so it is written there as well as to the
  // settings; data_status is recomputed in between so the files' status reflects the new folder.
  SaveVersionProfile();
  data_status = GetGameDataStatus(config);
  SaveSettings();
  SetStatusMessage("Data folder verified", kStatusSuccess);
}

void ConfiguratorState::ImportSaves() {
  // Typed fields are applied first, since userdata_dir is read below.
  ApplyEditedFields();
  std::vector<std::string> chosen;
  bool picked = PickOpenFiles(*dialogs, "Import save file", kImportFilters, chosen);
  DropInputFromPicking();
  if (!picked) return;
  std::vector<fs::path> files(chosen.begin(), chosen.end());
  std::string report;
  // All chosen files go to ImportSaveFiles in one call; data_status is recomputed because the
  // saves on disk may have changed.
  bool ok = ImportSaveFiles(files, config.userdata_dir, report);
  data_status = GetGameDataStatus(config);
  SetStatusMessage(ok ? "Save imported" : "Import failed", ok ? kStatusSuccess : kStatusFailure);
  boxes->Tell(ok ? "Import complete" : "Import failed", report, ok ? BoxIcon::kInformation : BoxIcon::kError);
}

void ConfiguratorState::ExportSaves() {
  ApplyEditedFields();
  std::string destination;
  bool picked = PickSaveFile(*dialogs, *boxes, "Export save file", kExportFilters, "character.2.dat", destination);
  DropInputFromPicking();
  if (!picked) return;
  std::string report;
  // A failed export is shown with a warning icon, unlike import's error icon.
  bool ok = ExportSaveBackupZip(config.userdata_dir, destination, report);
  SetStatusMessage(ok ? "Save exported" : "Export failed", ok ? kStatusSuccess : kStatusFailure);
  boxes->Tell(ok ? "Export complete" : "Export failed", report, ok ? BoxIcon::kInformation : BoxIcon::kWarning);
}

void ConfiguratorState::Play() {
  // A refused field keeps the window open with the reason on the status line.
  if (!ApplyEditedFields()) return;
  SaveVersionProfile();
  data_status = GetGameDataStatus(config);
  // Ready means the libraries are present and either the depot is present or the build is a
  // private-server one. Example: libraries present, no depot, private-server build: ready, and
  // online_mode is forced on before the settings are saved.
  bool ready = data_status.libraries_present && (data_status.depot_present || data_status.private_server_build);
  if (ready && data_status.private_server_build && !data_status.depot_present) config.online_mode = true;
  // A failed save is told; the game still starts with these settings.
  SaveSettings();
  // Not ready: tab 3 is selected and its animation retargeted, and the window stays open with an
  // attention status.
  if (!ready) {
    active_tab = 3;
    Retarget(anim_tab, 3.0f);
    ShowTabEditControls();
    SetStatusMessage("Add Android game files first", kStatusAttention);
    StartAnimation();
    return;
  }
  // play_chosen marks this close as a Play, as opposed to closing the window.
  play_chosen = true;
  DestroyWindow();
}

void ConfiguratorState::Save() {
  // Every step always runs: the profile is written before the settings, and the && order still
  // calls SaveSettings when the profile failed. Either failure shows "Save failed"; a refused
  // field leaves its own reason on the status line instead of "Saved".
  const bool taken = ApplyEditedFields();
  const bool profileSaved = SaveVersionProfile();
  const bool ok = SaveSettings() && profileSaved;
  data_status = GetGameDataStatus(config);
  if (!ok) {
    SetStatusMessage("Save failed", kStatusFailure);
  } else if (taken) {
    SetStatusMessage("Saved", kStatusSuccess);
  }
}

// Returns true once written; otherwise an error box names what stays unsaved and false is
// returned.
bool ConfiguratorState::SaveVersionProfile() {
  std::string reason;
  if (WriteVersionProfile(base_folder, config.active_version, config, &reason)) return true;
  boxes->Tell("Version profile not saved",
              "The APK, game data folder and online mode of version \"" + config.active_version +
                  "\" could not be written to its profile:\n" + reason +
                  "\n\nThey apply until you switch to another version and are lost after that.",
              BoxIcon::kError);
  return false;
}

// Writes to settings_path; on failure the box gives that path and the reason, and false is
// returned.
bool ConfiguratorState::SaveSettings() {
  std::string reason;
  if (SavePcConfig(settings_path, config, &reason)) return true;
  boxes->Tell("Settings not saved",
              "Your settings could not be written to " + settings_path.string() + ":\n" + reason +
                  "\n\nThey apply until the program closes and are lost after that.",
              BoxIcon::kError);
  return false;
}

// Only the version, the APK and data paths, the userdata and work_bins folders, the theme and
// discord_app_id survive; every other setting takes PcConfig's default.
void ConfiguratorState::ResetToDefaults() {
  PcConfig fresh;
  fresh.active_version = config.active_version;
  fresh.apk_path = config.apk_path;
  fresh.readonly_files_dir = config.readonly_files_dir;
  fresh.userdata_dir = config.userdata_dir;
  fresh.work_bins_dir = config.work_bins_dir;
  fresh.ui_theme = config.ui_theme;
  fresh.discord_app_id = config.discord_app_id;
  config = fresh;
  // Game paths are derived again from base_folder for the kept values; the dropdown indexes and
  // fields then follow the new config.
  ResolveGamePaths(config, base_folder);
  RefreshVersionList();
  SyncDropdownIndexes();
  RefreshEditFields();
  // Each animated control heads for its restored value, so switches and segments slide rather than
  // jump.
  Retarget(anim_window_mode, static_cast<float>(config.window_mode));
  Retarget(anim_quality, static_cast<float>(config.quality_preset));
  Retarget(anim_vsync, config.vsync ? 1.0f : 0.0f);
  Retarget(anim_menu_fps, config.unlock_menu_fps ? 1.0f : 0.0f);
  Retarget(anim_verbose, config.verbose_logs ? 1.0f : 0.0f);
  Retarget(anim_online, config.online_mode ? 1.0f : 0.0f);
  Retarget(anim_discord, config.discord_rpc ? 1.0f : 0.0f);
  Retarget(anim_auto_update, config.auto_install_updates ? 1.0f : 0.0f);
  ShowTabEditControls();
  SetStatusMessage("Defaults restored", kStatusSuccess);
  StartAnimation();
}

void ConfiguratorState::PlayChime() {
  // Any earlier chime's device is closed first, so repeated clicks restart the sound instead of
  // piling up open devices.
  if (chime_device != 0) SDL_CloseAudioDevice(chime_device);
  chime_device = 0;
  // Audio is initialised on first use; if that fails nothing plays.
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  EmbeddedAsset wav = ChimeSoundWav();
  SDL_AudioSpec spec{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  // With freesrc set to 1, SDL_LoadWAV_RW closes the memory stream whether or not loading
  // succeeds.
  if (SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data, static_cast<int>(wav.size)), 1, &spec, &samples, &length) ==
      nullptr) {
    return;
  }
  // The device opens in the WAV's own format with no callback, so samples go in through
  // SDL_QueueAudio; it stays open in chime_device until the next chime.
  chime_device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  if (chime_device != 0) {
    SDL_QueueAudio(chime_device, samples, length);
    SDL_PauseAudioDevice(chime_device, 0);
  }
  // SDL_QueueAudio copies the samples, so the buffer can be freed while the device plays.
  SDL_FreeWAV(samples);
}

void ConfiguratorState::HandleMoreCommands(int kind, int index) {
  // Kinds are the Control numbers; any kind without a case does nothing here.
  switch (kind) {
    case 4:
    case 5:
    case 6:
    case 7:
      PickFromOptionList(kind);
      return;
    case 8:
      SwitchVersion();
      return;
    case 15:
      ResetKeys();
      return;
    case 16:
      ApplyEditedFields();
      // An empty active_version is the legacy layout, so the base folder itself opens; otherwise
      // versions/<name> under it.
      OpenFolder(config.active_version.empty() ? base_folder : base_folder / "versions" / config.active_version);
      return;
    case 17:
      DeleteVersion();
      return;
    case 18:
      BrowseForApk();
      return;
    case 19:
      ExtractApk();
      return;
    case 20:
      ChooseDataFolder();
      return;
    case 21:
      ImportSaves();
      return;
    case 22:
      ExportSaves();
      return;
    case 23:
      ApplyEditedFields();
      OpenFolder(fs::path(config.userdata_dir) / "doc");
      return;
    case 24:
      // Unlike the dropdown edits, this switch writes the settings at once.
      config.auto_install_updates = !config.auto_install_updates;
      Retarget(anim_auto_update, config.auto_install_updates ? 1.0f : 0.0f);
      StartAnimation();
      SaveSettings();
      SetStatusMessage(config.auto_install_updates ? "Auto-update enabled" : "Auto-update off", kStatusSuccess);
      return;
    case 27:
      opener->Open(kProjectPageUrl);
      return;
    case 28:
      opener->Open(kDonationPageUrl);
      return;
    case 29:
      Play();
      return;
    case 30:
      Save();
      return;
    case 31:
      ResetToDefaults();
      return;
    case 32:
      // Flips between "teto" and the empty theme; ApplyTheme(true) restyles at once and the choice
      // is saved.
      config.ui_theme = config.ui_theme == "teto" ? "" : "teto";
      ApplyTheme(true);
      SaveSettings();
      return;
    case 33:
      PlayChime();
      // The picture jumps to 1.05 and eases back toward its target of 1.0.
      anim_picture.value = 1.05f;
      anim_picture.target = 1.0f;
      StartAnimation();
      return;
    default:
      return;
  }
}
