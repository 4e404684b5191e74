// The configurator's settings and lists: loading, the option tables and the
// rows chosen in them, the version list, the edit fields read back, saving,
// the status line, the commands that change only the settings, and the
// release check's outcome.
#include "configurator/configurator_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "config/path_checks.h"
#include "config/setting_names.h"
#include "config/settings_file.h"
#include "configurator/field_rules.h"
#include "gamefiles/legacy_layout.h"
#include "gamefiles/save_files.h"
#include "gamefiles/saves_game_lock.h"
#include "platform/text.h"
#include "updater/update_staging.h"

const std::array<KeyBindingRow, 7> KeyBindingRows = {{
    {"Throttle", &PcConfig::key_throttle, &PcConfig::key_throttle_2},
    {"Brake", &PcConfig::key_brake, &PcConfig::key_brake_2},
    {"Steer left", &PcConfig::key_left, &PcConfig::key_left_2},
    {"Steer right", &PcConfig::key_right, &PcConfig::key_right_2},
    {"Camera", &PcConfig::key_camera, &PcConfig::key_camera_2},
    {"Look back", &PcConfig::key_rear_view, &PcConfig::key_rear_view_2},
    {"Pause", &PcConfig::key_pause, &PcConfig::key_pause_2},
}};

const std::array<ResolutionOption, 7> ResolutionOptions = {{
    {"Auto-fit monitor", 0, 0},
    {"1280 x 720", 1280, 720},
    {"1366 x 768", 1366, 768},
    {"1600 x 900", 1600, 900},
    {"1920 x 1080", 1920, 1080},
    {"2560 x 1440", 2560, 1440},
    {"Custom", -1, -1},
}};

const std::array<FrameRateCapOption, 8> FrameRateCapOptions = {{
    {"Uncapped", 0},
    {"30 FPS", 30},
    {"60 FPS", 60},
    {"90 FPS", 90},
    {"120 FPS", 120},
    {"144 FPS", 144},
    {"165 FPS", 165},
    {"240 FPS", 240},
}};

const std::array<RenderScaleOption, 5> RenderScaleOptions = {{
    {"75%", 0.75f},
    {"100%", 1.0f},
    {"125%", 1.25f},
    {"150%", 1.5f},
    {"200%", 2.0f},
}};

const std::array<AnisotropyOption, 4> AnisotropyOptions = {{
    {"Off", 1},
    {"4x", 4},
    {"8x", 8},
    {"16x", 16},
}};

namespace {

// A row chosen in a dropdown list: false for a dismissal or the current row.
bool TakeRow(int row, int& index) {
  if (row < 0 || row == index) return false;
  index = row;
  return true;
}

std::string FileValueText(int value) { return std::to_string(value); }

// The shortest text that reads back as the value: 1.3 as "1.3".
std::string FileValueText(float value) {
  char text[32];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// The row of `rows` whose value is `value`, else the row after them, which
// holds that value as the file's own row.
template <typename Rows, typename Value>
int RowOf(const Rows& rows, Value value, std::optional<Value>& fileValue) {
  fileValue.reset();
  for (size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].value == value) return static_cast<int>(row);
  }
  fileValue = value;
  return static_cast<int>(rows.size());
}

template <typename Rows, typename Value>
std::vector<std::string> RowLabels(const Rows& rows, const std::optional<Value>& fileValue) {
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.label);
  if (fileValue) labels.push_back(FileValueText(*fileValue) + " (settings file)");
  return labels;
}

// The value of row `index`: a fixed row's, or the file's own.
template <typename Rows, typename Value>
Value RowValue(const Rows& rows, int index, const std::optional<Value>& fileValue) {
  if (index >= 0 && static_cast<size_t>(index) < rows.size()) return rows[index].value;
  return fileValue.value_or(rows.back().value);
}

}  // namespace

ConfiguratorModel::ConfiguratorModel(const ConfiguratorOptions& options, MessageBoxes& boxes)
    : current_version(kProgramVersion), boxes(&boxes) {
  settings_path = options.settings_path.empty() ? FindConfigIniPath() : std::filesystem::path(options.settings_path);
  active_tab = std::clamp(options.start_tab, 0, 4);
  if (!options.simulated_version.empty()) current_version = options.simulated_version;
  base_folder = options.base_folder.empty() ? FindBaseFolder() : std::filesystem::path(options.base_folder);
  exe_folder = GetExecutableDir();
  std::string message;
  std::vector<UnreadableSetting> unreadable;
  if (!ReadPcConfigFile(settings_path, base_folder, config, message, &unreadable)) {
    std::fprintf(stderr, "[QXV] %s\n", message.c_str());
  }
  const std::string dropped = DropLegacyApkOfOtherLibraries(config, base_folder);
  RecordVersionSettings();
  // The Default layout's APK is its own when it is on record, or when there
  // is no version it could have come from.
  const std::vector<GameVersionEntry> installed = ListInstalledVersions(base_folder);
  NoteWhetherLegacyApkIsOwn(
      std::none_of(installed.begin(), installed.end(), [](const GameVersionEntry& v) { return !v.is_legacy; }));
  EnsureDefaultConfig(settings_path, config);
  data_status = GetGameDataStatus(config, base_folder);
  // The game named these when it started; the window shows what it uses instead.
  if (!unreadable.empty()) {
    const UnreadableSetting& first = unreadable.front();
    SetStatusMessage(first.key + "=" + first.value + " cannot be read, " + first.used + " is used",
                     kStatusAttention);
  }
  // The Files tab names the folder; every tab shows this line.
  if (!data_status.user_folder_problem.empty()) SetStatusMessage("Progress will not be kept", kStatusAttention);
  if (!UnusedFolderKeyLines(config).empty()) SetStatusMessage("A folder key is not used", kStatusAttention);
  if (!dropped.empty()) SetStatusMessage(dropped, kStatusAttention);
  written_settings_ = FormatPcConfigText(SettingsToWrite());
}

void ConfiguratorModel::SyncDropdownIndexes() {
  resolution_index = 6;
  for (int row = 0; row < 6; ++row) {
    if (ResolutionOptions[row].width == config.width && ResolutionOptions[row].height == config.height) {
      resolution_index = row;
      break;
    }
  }
  if (config.width == 0 && config.height == 0) resolution_index = 0;
  fps_cap_index = RowOf(FrameRateCapOptions, config.fps_cap, file_fps_cap);
  render_scale_index = RowOf(RenderScaleOptions, config.render_scale, file_render_scale);
  anisotropy_index = RowOf(AnisotropyOptions, config.anisotropy, file_anisotropy);
}

std::vector<std::string> ConfiguratorModel::FrameRateCapLabels() const {
  return RowLabels(FrameRateCapOptions, file_fps_cap);
}

std::vector<std::string> ConfiguratorModel::RenderScaleLabels() const {
  return RowLabels(RenderScaleOptions, file_render_scale);
}

std::vector<std::string> ConfiguratorModel::AnisotropyLabels() const {
  return RowLabels(AnisotropyOptions, file_anisotropy);
}

void ConfiguratorModel::RefreshVersionList() {
  const std::filesystem::path& base = base_folder;
  versions = ListInstalledVersions(base);
  const std::string& active = config.active_version;
  if (versions.empty()) {
    GameVersionEntry current;
    current.id = active;
    current.label = active.empty() ? "Default" : active;
    current.userdata_dir = config.userdata_dir;
    current.library_dir = config.work_bins_dir;
    current.is_legacy = active.empty();
    versions.push_back(std::move(current));
    version_index = 0;
    return;
  }
  for (size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].id == active) {
      version_index = static_cast<int>(i);
      return;
    }
  }
  version_index = 0;
  if (active.empty()) return;
  GameVersionEntry missing;
  missing.id = active;
  missing.label = active;
  missing.folder = base / "versions" / active;
  missing.userdata_dir = config.userdata_dir;
  missing.library_dir = config.work_bins_dir;
  versions.insert(versions.begin(), std::move(missing));
}

std::vector<std::string> ConfiguratorModel::VersionLabels() const {
  std::vector<std::string> labels;
  for (const GameVersionEntry& v : versions) labels.push_back(v.label);
  return labels;
}

bool ConfiguratorModel::EditFieldVisible(EditField field) const {
  switch (field) {
    case kCustomWidthField:
    case kCustomHeightField:
      return active_tab == 0 && resolution_index == 6;
    case kSteerRampField:
    case kSteerReturnField:
      return active_tab == 2;
    case kApkPathField:
    case kDataFolderField:
      return active_tab == 3;
    case kEditFieldCount:
      break;
  }
  return false;
}

bool ConfiguratorModel::ApplyEditedFields() {
  if (resolution_index == kCustomResolutionRow) {
    ApplyCustomSize(edit_fields[kCustomWidthField].text(), edit_fields[kCustomHeightField].text(), config.width,
                    config.height);
  } else {
    config.width = ResolutionOptions[resolution_index].width;
    config.height = ResolutionOptions[resolution_index].height;
  }
  config.fps_cap = RowValue(FrameRateCapOptions, fps_cap_index, file_fps_cap);
  config.render_scale = RowValue(RenderScaleOptions, render_scale_index, file_render_scale);
  config.anisotropy = RowValue(AnisotropyOptions, anisotropy_index, file_anisotropy);
  ApplySteeringRate(edit_fields[kSteerRampField].text(), kSteerRampMin, kSteerRampMax, config.steer_ramp_rate);
  ApplySteeringRate(edit_fields[kSteerReturnField].text(), kSteerReturnMin, kSteerReturnMax, config.steer_return_rate);
  // What was taken, not what was typed: "5,5" shows as 5.5 and text that is no number gives way to the setting.
  RefreshNumberFields();
  // A path the settings file cannot hold is refused here, where it was typed,
  // rather than lost when the file is written.
  bool taken = true;
  const std::pair<EditField, std::string PcConfig::*> paths[] = {{kApkPathField, &PcConfig::apk_path},
                                                                 {kDataFolderField, &PcConfig::readonly_files_dir}};
  for (const auto& [field, member] : paths) {
    // A field left as shown gives back the settings' own bytes, which need not be UTF-8.
    const std::string& text = edit_fields[field].value();
    if (SettingValueFits(text)) {
      // An emptied field is looked for below, as an empty key is.
      if (edit_fields[field].edited()) ChosePath(member);
      config.*member = text;
      // So are the user and library folders named that are not there: the
      // window has no field of their own.
      if (field == kDataFolderField && edit_fields[field].edited() && text.empty()) {
        for (std::string PcConfig::*folder : {&PcConfig::userdata_dir, &PcConfig::work_bins_dir}) {
          if (NamedFolderGone(config, folder)) (config.*folder).clear();
        }
      }
    } else {
      taken = false;
      SetStatusMessage(std::string(field == kApkPathField ? "APK path" : "Data folder") + kControlCharacterRefusal,
                       kStatusFailure);
    }
  }
  RestoreDerivedFlags(config);
  const TextField& dataField = edit_fields[kDataFolderField];
  const std::string givenData = dataField.edited() ? dataField.value() : std::string();
  ResolveGamePaths(config, base_folder);
  data_folder_left_out_ = DataFolderLeftOut(givenData) ? givenData : std::string();
  // A field left as shown shows what was found anew, so the next command
  // reads that back rather than pin what was found before; a refused one
  // keeps the text, with the reason on show.
  for (const auto& [field, member] : paths) {
    const std::string& shown = edit_fields[field].value();
    if (!edit_fields[field].edited() && SettingValueFits(shown) && shown != config.*member) {
      edit_fields[field].SetText(config.*member);
    }
  }
  return taken;
}

void ConfiguratorModel::RefreshNumberFields() {
  // An automatic size offers 1280 x 720 to edit; one automatic side shows as it is.
  const bool automatic = config.width == 0 && config.height == 0;
  edit_fields[kCustomWidthField].SetText(automatic ? FormatCustomWidth(0) : std::to_string(config.width));
  edit_fields[kCustomHeightField].SetText(automatic ? FormatCustomHeight(0) : std::to_string(config.height));
  edit_fields[kSteerRampField].SetText(FormatSteeringRate(config.steer_ramp_rate));
  edit_fields[kSteerReturnField].SetText(FormatSteeringRate(config.steer_return_rate));
}

void ConfiguratorModel::RefreshEditFields() {
  RefreshNumberFields();
  edit_fields[kApkPathField].SetText(config.apk_path);
  edit_fields[kDataFolderField].SetText(config.readonly_files_dir);
  data_status = GetGameDataStatus(config, base_folder);
}

bool ConfiguratorModel::ReadyToPlay() const { return IsGameDataReady(data_status); }

void ConfiguratorModel::SetStatusMessage(const std::string& text, ColorRef colour) {
  status_message = text;
  status_color = colour;
}

void ConfiguratorModel::MarkUnsaved() { SetStatusMessage(kUnsavedChanges, kStatusNeutral); }

PcConfig ConfiguratorModel::SettingsToWrite() const {
  PcConfig out = config;
  if (ApkOfOtherBuildPending()) {
    out.apk_path = recorded.apk_path;
    MarkFolder(out, &PcConfig::apk_path, recorded.apk_found);
  }
  return out;
}

void ConfiguratorModel::ChosePath(std::string PcConfig::*member) { MarkFolder(config, member, false); }

void ConfiguratorModel::NoteWhetherLegacyApkIsOwn(bool noVersionInstalled) {
  legacy_apk_own = noVersionInstalled || LegacyApkOnRecord(base_folder);
}

std::string ConfiguratorModel::TakeLegacyLayoutsOwnApk() {
  const std::string dropped = DropLegacyApkOfOtherLibraries(config, base_folder);
  NoteWhetherLegacyApkIsOwn(false);
  return dropped;
}

PcConfig ConfiguratorModel::LegacyLayoutToKeep(PcConfig left) const {
  // An APK the person named since it was recorded is the layout's own too,
  // and so is one whose libraries are the layout's.
  const bool named = left.apk_path != recorded.apk_path && !IsFoundFolder(left, &PcConfig::apk_path);
  if (!legacy_apk_own && !named &&
      CompareApkLibraries(left.apk_path, left.work_bins_dir) != ApkLibraries::kSame) {
    left.apk_path.clear();
  }
  return left;
}

void ConfiguratorModel::RecordVersionSettings() {
  recorded.apk_path = config.apk_path;
  recorded.readonly_files_dir = config.readonly_files_dir;
  recorded.online_mode = config.online_mode;
  recorded.apk_found = IsFoundFolder(config, &PcConfig::apk_path);
  recorded.data_found = IsFoundFolder(config, &PcConfig::readonly_files_dir);
}

void ConfiguratorModel::RecordSavedSettings() {
  const VersionOwn before = recorded;
  const bool keepApk = ApkOfOtherBuildPending();
  RecordVersionSettings();
  if (keepApk) {
    recorded.apk_path = before.apk_path;
    recorded.apk_found = before.apk_found;
    return;
  }
  // An APK the person named for the Default layout is its own from now on;
  // one found is as much its own as the one it had.
  if (config.active_version.empty() && recorded.apk_path != before.apk_path) {
    legacy_apk_own = !recorded.apk_path.empty() && (!recorded.apk_found || legacy_apk_own);
  }
}

bool ConfiguratorModel::ApkOfOtherBuildPending() const {
  return config.apk_path != recorded.apk_path &&
         CheckSelectedApk(config, base_folder).kind == ApkCheck::Kind::kOtherBuild;
}

bool ConfiguratorModel::AskToTakeApkOfOtherBuild() {
  const ApkCheck check = CheckSelectedApk(config, base_folder);
  const std::string version = config.active_version.empty() ? "Default (legacy)" : config.active_version;
  const std::string own = recorded.apk_path.empty() ? std::string() : " (" + recorded.apk_path + ")";
  if (!boxes->AskYesNo("APK of another build",
                       "The APK " + config.apk_path + " is of " + check.apk_build + ", but version \"" + version +
                           "\" was installed from " + InstalledBuildText(check) + ".\n\nUse this APK for \"" + version +
                           "\" anyway? Its resources are not unpacked into that version.\n\nNo keeps the version's own "
                           "APK" + own + "; Extract installs this one as a version of its own.",
                       BoxIcon::kWarning)) {
    return false;
  }
  recorded.apk_path = config.apk_path;
  recorded.apk_found = IsFoundFolder(config, &PcConfig::apk_path);
  if (config.active_version.empty()) {
    legacy_apk_own = true;
    // On record at once: a start drops an APK of other libraries than the
    // layout's unless the person took it.
    std::string reason;
    if (!KeepLegacyLayout(base_folder, LegacyLayoutToKeep(SettingsToWrite()), &reason, config.apk_path)) {
      boxes->Tell("Version profile not saved",
                  "The APK of the Default (legacy) layout could not be written to " +
                      LegacyProfilePath(base_folder).string() + ":\n" + reason +
                      "\n\nIt applies until the program closes; the next start looks for the layout's own APK.",
                  BoxIcon::kError);
    }
  }
  return true;
}

bool ConfiguratorModel::WriteSettingsFile(std::string& reason) {
  PcConfig record = SettingsToWrite();
  if (!SavePcConfig(settings_path, record, &reason)) return false;
  written_settings_ = FormatPcConfigText(record);
  // The line would otherwise claim changes the file already holds.
  if (status_message == kUnsavedChanges && !HasUnsavedSettings()) SetStatusMessage("", kStatusNeutral);
  return true;
}

bool ConfiguratorModel::HasUnsavedSettings() const {
  ConfiguratorModel saved = *this;
  saved.ApplyEditedFields();
  return FormatPcConfigText(saved.SettingsToWrite()) != written_settings_;
}

std::string ConfiguratorModel::SettingsNotWrittenText(const std::string& reason) const {
  return "Your settings could not be written to " + settings_path.string() + ":\n" + reason;
}

std::string ConfiguratorModel::ProfileNotWrittenText(const std::string& reason) const {
  return "The APK, game data folder and online mode of version \"" + config.active_version +
         "\" could not be written to its profile:\n" + reason;
}

bool ConfiguratorModel::SaveSettings() {
  std::string reason;
  if (WriteSettingsFile(reason)) return true;
  boxes->Tell("Settings not saved",
              SettingsNotWrittenText(reason) + "\n\nThey apply until the program closes and are lost after that.",
              BoxIcon::kError);
  return false;
}

bool ConfiguratorModel::SaveVersionProfile() {
  std::string reason;
  if (WriteVersionProfile(base_folder, config.active_version, SettingsToWrite(), &reason)) return true;
  boxes->Tell("Version profile not saved",
              ProfileNotWrittenText(reason) +
                  "\n\nThey apply until you switch to another version and are lost after that.",
              BoxIcon::kError);
  return false;
}

bool ConfiguratorModel::VersionProfileHoldsSettings() const {
  if (config.active_version.empty()) return true;
  // A name the writer refuses is told by the writer.
  if (config.active_version[0] == '.' || config.active_version.find('/') != std::string::npos) return false;
  const PcConfig out = AsWritten(SettingsToWrite());
  const VersionProfile held =
      ReadVersionProfileFile(base_folder / "versions" / config.active_version / "profile.ini");
  return held.online_mode_present && held.apk_path.value_or("") == out.apk_path &&
         held.readonly_files_dir.value_or("") == out.readonly_files_dir && held.online_mode == out.online_mode;
}

void ConfiguratorModel::SelectTab(int tab) {
  if (tab == active_tab || tab < 0 || tab > 4) return;
  ApplyEditedFields();
  active_tab = tab;
}

bool ConfiguratorModel::ToggleKeyCapture(int slot) {
  if (slot == capture_slot) {
    capture_slot = -1;
    SetStatusMessage("", kStatusNeutral);
    return true;
  }
  if (slot < 0 || slot > 13) return false;
  capture_slot = slot;
  SetStatusMessage(slot % 2 == 0 ? "Press a key to bind" : "Press key to bind · Del to clear", kStatusAttention);
  return true;
}

namespace {

bool SameKeyName(const std::string& a, const std::string& b) {
  std::string left = NormalizeBindingName(a);
  return !left.empty() && ToLower(left) == ToLower(NormalizeBindingName(b));
}

// The other actions that key `name` drives in the game besides row `rowIndex`.
std::string OtherActionsOfKey(const PcConfig& config, size_t rowIndex, const std::string& name) {
  std::vector<std::string> actions;
  for (size_t i = 0; i < KeyBindingRows.size(); ++i) {
    const KeyBindingRow& other = KeyBindingRows[i];
    if (i != rowIndex && (SameKeyName(config.*other.primary, name) || SameKeyName(config.*other.secondary, name))) {
      actions.push_back(other.label);
    }
  }
  if (SameKeyName(config.key_confirm, name)) actions.push_back("Confirm");
  // The back key follows the primary pause key unless the file says otherwise.
  if (SameKeyName(config.key_back, name) && !SameKeyName(config.key_pause, name)) actions.push_back("Back");
  if (SameKeyName("Tab", name)) actions.push_back("Select");
  std::string text;
  for (const std::string& action : actions) text += (text.empty() ? "" : ", ") + action;
  return text;
}

}  // namespace

bool ConfiguratorModel::CaptureKey(const std::string& name, bool erases) {
  if (capture_slot < 0 || capture_slot > 13) return false;
  const KeyBindingRow& row = KeyBindingRows[capture_slot / 2];
  const bool secondary = capture_slot % 2 == 1;
  if (secondary && erases) {
    (config.*row.secondary).clear();
    SetStatusMessage(std::string(row.label) + " secondary cleared", kStatusSuccess);
    capture_slot = -1;
    return true;
  }
  if (name.empty()) return false;
  // A character key a layout may name by a control character: the settings
  // file cannot keep it, so it is refused here and the slot stays armed.
  if (!SettingValueFits(name)) {
    SetStatusMessage(std::string(row.label) + ": this key cannot be stored, press another", kStatusFailure);
    return true;
  }
  if (const char* purpose = WindowKeyPurpose(name)) {
    const std::string label = std::string(row.label) + (secondary ? " (2nd)" : "");
    SetStatusMessage(label + ": " + name + " " + purpose + ", press another", kStatusFailure);
    return true;
  }
  const size_t rowIndex = static_cast<size_t>(capture_slot / 2);
  const std::string others = OtherActionsOfKey(config, rowIndex, name);
  if (secondary) {
    config.*row.secondary = name;
  } else {
    config.*row.primary = name;
    if (row.primary == &PcConfig::key_pause) config.key_back = name;
  }
  std::string status = std::string(row.label) + (secondary ? " (2nd) -> " : " -> ") + name;
  if (others.empty()) {
    SetStatusMessage(status, kStatusSuccess);
  } else {
    SetStatusMessage(status + " (" + name + " also drives " + others + ")", kStatusAttention);
  }
  capture_slot = -1;
  return true;
}

void ConfiguratorModel::ChooseResolution(int row) {
  if (TakeRow(row, resolution_index)) MarkUnsaved();
}

void ConfiguratorModel::ChooseFrameRateCap(int row) {
  if (!TakeRow(row, fps_cap_index)) return;
  config.fps_cap = RowValue(FrameRateCapOptions, row, file_fps_cap);
  MarkUnsaved();
}

void ConfiguratorModel::ChooseRenderScale(int row) {
  if (!TakeRow(row, render_scale_index)) return;
  config.render_scale = RowValue(RenderScaleOptions, row, file_render_scale);
  MarkUnsaved();
}

void ConfiguratorModel::ChooseAnisotropy(int row) {
  if (!TakeRow(row, anisotropy_index)) return;
  config.anisotropy = RowValue(AnisotropyOptions, row, file_anisotropy);
  MarkUnsaved();
}

void ConfiguratorModel::ResetKeys() {
  const PcConfig defaults;
  config.steer_ramp_rate = defaults.steer_ramp_rate;
  config.steer_return_rate = defaults.steer_return_rate;
  for (const KeyBindingRow& row : KeyBindingRows) {
    config.*row.primary = defaults.*row.primary;
    config.*row.secondary = defaults.*row.secondary;
  }
  config.key_confirm = defaults.key_confirm;
  config.key_back = defaults.key_back;
  RefreshEditFields();
  SetStatusMessage("Keys reset", kStatusSuccess);
}

void ConfiguratorModel::ResetToDefaults() {
  PcConfig fresh;
  fresh.active_version = config.active_version;
  fresh.apk_path = config.apk_path;
  fresh.readonly_files_dir = config.readonly_files_dir;
  fresh.userdata_dir = config.userdata_dir;
  fresh.work_bins_dir = config.work_bins_dir;
  fresh.unused_folders = config.unused_folders;
  fresh.ui_theme = config.ui_theme;
  fresh.discord_app_id = config.discord_app_id;
  config = fresh;
  ResolveGamePaths(config, base_folder);
  RefreshVersionList();
  SyncDropdownIndexes();
  RefreshEditFields();
  SetStatusMessage("Defaults restored", kStatusSuccess);
}

void ConfiguratorModel::ToggleAutoUpdate() {
  config.auto_install_updates = !config.auto_install_updates;
  SaveSettings();
  SetStatusMessage(config.auto_install_updates ? "Auto-update enabled" : "Auto-update off", kStatusSuccess);
}

bool ConfiguratorModel::PrepareToPlay() {
  // A refused field keeps the window open with the reason on show.
  if (!ApplyEditedFields()) return false;
  TellDataFolderLeftOut();
  // The game starts with the version's own APK unless the person takes the other one.
  if (ApkOfOtherBuildPending() && !AskToTakeApkOfOtherBuild()) {
    config.apk_path = recorded.apk_path;
    MarkFolder(config, &PcConfig::apk_path, recorded.apk_found);
    edit_fields[kApkPathField].SetText(config.apk_path);
  }
  RecordSavedSettings();
  SaveVersionProfile();
  data_status = GetGameDataStatus(config, base_folder);
  const bool ready = ReadyToPlay();
  if (ready && data_status.private_server_build && !data_status.depot_present) config.online_mode = true;
  // A failed save is told; the game still starts with these settings.
  SaveSettings();
  if (!ready) {
    active_tab = 3;
    SetStatusMessage("Add Android game files first", kStatusAttention);
    return false;
  }
  // The game would not start, and the reason would go to no window.
  std::string saves;
  if (!config.userdata_dir.empty()) saves = SecondGameRefusal(std::filesystem::path(config.userdata_dir) / "doc");
  if (!saves.empty()) {
    SetStatusMessage("Game already running", kStatusFailure);
    boxes->Tell("Game not started", saves, BoxIcon::kError);
    return false;
  }
  if (!config.userdata_dir.empty() && !FinishInterruptedSaveImport(config.userdata_dir, saves)) {
    SetStatusMessage("Save import half done", kStatusFailure);
    boxes->Tell("Game not started", saves + " The game does not start while the import is half done.",
                BoxIcon::kError);
    return false;
  }
  // An undo that left saves written since alone says which.
  if (!saves.empty()) boxes->Tell("Save import undone", saves, BoxIcon::kWarning);
  return true;
}

bool ConfiguratorModel::SaveBeforeRestart() {
  std::string lost;
  if (!ApplyEditedFields()) lost += status_message + ".\n";
  TellDataFolderLeftOut();
  // As Save asks: the restart would otherwise drop the choice unasked.
  if (ApkOfOtherBuildPending() && !AskToTakeApkOfOtherBuild()) {
    config.apk_path = recorded.apk_path;
    MarkFolder(config, &PcConfig::apk_path, recorded.apk_found);
    edit_fields[kApkPathField].SetText(config.apk_path);
  }
  RecordSavedSettings();
  // What the files hold already is not written again: a file that cannot
  // be written then loses nothing, and keeps no update from starting.
  std::string reason;
  if (!VersionProfileHoldsSettings() &&
      !WriteVersionProfile(base_folder, config.active_version, SettingsToWrite(), &reason)) {
    lost += ProfileNotWrittenText(reason) + "\n";
  }
  if (HasUnsavedSettings() && !WriteSettingsFile(reason)) lost += SettingsNotWrittenText(reason) + "\n";
  if (lost.empty()) return true;
  SetStatusMessage("Update not started", kStatusFailure);
  boxes->Tell("Update not started",
              lost + "\nThe update restarts the program, and what is not saved would be lost. Update again once it "
                     "can be saved.",
              BoxIcon::kError);
  return false;
}

bool ConfiguratorModel::DataFolderLeftOut(const std::string& given) const {
  return !given.empty() && SettingValueFits(given) &&
         NormalPath(std::filesystem::path(given)) != NormalPath(std::filesystem::path(config.readonly_files_dir));
}

bool ConfiguratorModel::TellDataFolderLeftOut() {
  if (data_folder_left_out_.empty()) return false;
  const std::string& given = data_folder_left_out_;
  std::string why;
  if (config.readonly_files_dir.empty()) {
    // Only a private-server build is given no data folder.
    why = "it is the stock game data folder that looking finds, and this private-server build downloads its own "
          "assets: its .depot would replace what the build downloaded into " +
          (std::filesystem::path(config.userdata_dir) / ".depot").string() +
          ". The build plays online without a Data folder.";
  } else {
    why = "looking takes " + config.readonly_files_dir + " instead.";
  }
  boxes->Tell("Data folder not kept", "The Data folder " + given + " is not kept: " + why, BoxIcon::kWarning);
  // The field shows what is kept, so the next command does not tell it again.
  edit_fields[kDataFolderField].SetText(config.readonly_files_dir);
  data_folder_left_out_.clear();
  return true;
}

void ConfiguratorModel::Save() {
  const bool taken = ApplyEditedFields();
  const bool dataLeftOut = TellDataFolderLeftOut();
  // The field keeps an APK of another build for Extract; the version keeps its own.
  const bool keptOwnApk = ApkOfOtherBuildPending() && !AskToTakeApkOfOtherBuild();
  RecordSavedSettings();
  const bool profileSaved = SaveVersionProfile();
  const bool ok = SaveSettings() && profileSaved;
  data_status = GetGameDataStatus(config, base_folder);
  if (!ok) {
    SetStatusMessage("Save failed", kStatusFailure);
  } else if (keptOwnApk) {
    SetStatusMessage("Saved; " + (config.active_version.empty() ? "Default (legacy)" : config.active_version) +
                         " keeps its own APK",
                     kStatusSuccess);
  } else if (dataLeftOut) {
    SetStatusMessage("Saved without the Data folder", kStatusAttention);
  } else if (taken) {
    SetStatusMessage("Saved", kStatusSuccess);
  }
}

std::string ConfiguratorModel::ClearUpdateLeftovers(bool told) {
  std::string failure;
  const bool cleared = RemoveUpdateLeftovers(exe_folder, &failure);
  not_applied_notice.clear();
  if (told) {
    not_applied_notice = TakeUpdateNotAppliedNotice(exe_folder);
    if (!not_applied_notice.empty()) SetStatusMessage("Last update not applied", kStatusFailure);
  } else if (!PendingUpdateNotAppliedNotice(exe_folder).empty()) {
    SetStatusMessage("Last update not applied", kStatusFailure);
  }
  if (cleared) return "";
  SetStatusMessage("Earlier update not undone", kStatusFailure);
  return "The undo stopped at " + failure + ".\n\n" + KeptBackupText(exe_folder);
}

void ConfiguratorModel::TakeReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual) {
  checking_update = false;
  if (info) release = std::move(*info);
  update_blocker.clear();
  if (!release.ok) {
    update_badge = "v" + current_version + " · Offline";
    if (manual) SetStatusMessage(release.error, kStatusAttention);
  } else if (!release.update_available) {
    update_badge = "v" + current_version + " · Up to date";
    if (manual) SetStatusMessage("You're up to date (v" + current_version + ")", kStatusSuccess);
  } else {
    update_badge = "v" + release.latest_version + " available";
    // The folder an undo kept would stop the apply once the program had closed.
    update_blocker = KeptBackupText(exe_folder);
    // The same version may fail the same way: the user hears why before it is offered again.
    const std::string notApplied = update_blocker.empty() ? UpdateNotAppliedText(exe_folder) : "";
    if (!notApplied.empty()) {
      SetStatusMessage("Update v" + release.latest_version + " available; the last one was not applied",
                       kStatusAttention);
      if (manual) boxes->Tell("Update not applied", notApplied, BoxIcon::kWarning);
    } else if (update_blocker.empty()) {
      SetStatusMessage("Update v" + release.latest_version + " available", kStatusAttention);
    } else {
      SetStatusMessage("Update v" + release.latest_version + " cannot be applied", kStatusFailure);
      if (manual) boxes->Tell("Update cannot be applied", update_blocker, BoxIcon::kWarning);
    }
  }
}

bool ConfiguratorModel::OffersUpdate(bool manual) const {
  if (!UpdateFound() || !update_blocker.empty()) return false;
  const bool skipped =
      !config.skipped_update_version.empty() && config.skipped_update_version == release.latest_version;
  return manual || !skipped;
}

void ConfiguratorModel::SkipUpdate() {
  config.skipped_update_version = release.latest_version;
  SaveSettings();
  SetStatusMessage("Skipped v" + release.latest_version, kStatusNeutral);
}
