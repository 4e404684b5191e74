#pragma once
// What the configurator edits, apart from any window: the settings and the
// file they go to, the installed versions, the rows chosen in the option
// lists, the typed text of the edit fields, the status line and the release
// check's outcome; and what each command does to them. Nothing here needs
// SDL, so it is tested on its own.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/game_versions.h"
#include "config/pc_config.h"
#include "configurator/configurator.h"
#include "configurator/message_boxes.h"
#include "configurator/text_field.h"
#include "configurator/theme_palette.h"
#include "gamefiles/game_data.h"
#include "updater/release_check.h"

// The fields that take typed input, in their control order.
enum EditField { kCustomWidthField, kCustomHeightField, kSteerRampField, kSteerReturnField, kApkPathField,
                 kDataFolderField, kEditFieldCount };

// The status line after a change that is not written yet.
inline constexpr const char* kUnsavedChanges = "Unsaved changes";

// Follows "APK path" or "Data folder" on the status line.
inline constexpr const char* kControlCharacterRefusal = " refused: it holds a control character";

// Key-binding rows of the "Controls" tab; slot 2r is the primary key of row
// r, slot 2r + 1 its secondary key.
struct KeyBindingRow {
  const char* label;
  std::string PcConfig::*primary;
  std::string PcConfig::*secondary;
};
extern const std::array<KeyBindingRow, 7> KeyBindingRows;

struct ResolutionOption {
  const char* label;
  int width;
  int height;
};
extern const std::array<ResolutionOption, 7> ResolutionOptions;
inline constexpr int kCustomResolutionRow = 6;
struct FrameRateCapOption {
  const char* label;
  int value;
};
extern const std::array<FrameRateCapOption, 8> FrameRateCapOptions;
struct RenderScaleOption {
  const char* label;
  float value;
};
extern const std::array<RenderScaleOption, 5> RenderScaleOptions;
struct AnisotropyOption {
  const char* label;
  int value;
};
extern const std::array<AnisotropyOption, 4> AnisotropyOptions;

class ConfiguratorModel {
 public:
  // Takes the options and loads the settings (writing a default file when
  // there is none); `boxes` tells the user what could not be saved.
  ConfiguratorModel(const ConfiguratorOptions& options, MessageBoxes& boxes);

  // Lists, indexes and fields (configurator_model.cpp).
  // A value no fixed row holds selects a row of its own after the fixed ones.
  void SyncDropdownIndexes();
  // The rows of the lists, with that row of the file's value when there is one.
  std::vector<std::string> FrameRateCapLabels() const;
  std::vector<std::string> RenderScaleLabels() const;
  std::vector<std::string> AnisotropyLabels() const;
  void RefreshVersionList();
  std::vector<std::string> VersionLabels() const;
  bool EditFieldVisible(EditField field) const;
  // Takes the fields' text into the settings; false when a field's text was
  // refused (the status line says why). The number fields then show the
  // numbers taken. A data folder typed that looking does not keep is noted
  // for TellDataFolderLeftOut.
  bool ApplyEditedFields();
  // Tells in a box the data folder given that the settings do not keep, and
  // why (a private-server build's stock data folder); false when none.
  bool TellDataFolderLeftOut();
  // Shows the settings in the fields and looks at the game files again.
  void RefreshEditFields();
  // Shows the settings' size and steering rates in their fields.
  void RefreshNumberFields();
  bool ReadyToPlay() const;
  bool UpdateFound() const { return release.ok && release.update_available; }
  void SetStatusMessage(const std::string& text, ColorRef colour);
  void MarkUnsaved();
  // Writes the settings file; on failure tells the user why and answers false.
  // Once nothing waits to be saved, "Unsaved changes" leaves the status line.
  bool SaveSettings();
  // Whether "Save" would write what the file does not hold yet: a change, a
  // row chosen or a text typed since the file was last written or read.
  bool HasUnsavedSettings() const;
  // The record the file and the version's profile are written from: the
  // settings, with the APK the active version keeps in place of one of
  // another build the person has not taken for it.
  PcConfig SettingsToWrite() const;
  // The user chose the path of `member`: it is written as it is from now on.
  void ChosePath(std::string PcConfig::*member);
  // Notes whether the APK the Default layout has now is its own (see
  // legacy_apk_own), after the window opened or the layout was chosen.
  void NoteWhetherLegacyApkIsOwn(bool noVersionInstalled);
  // After the Default layout was chosen: drops an APK of other libraries than
  // its own that a file names (DropLegacyApkOfOtherLibraries), then notes
  // whether the APK is its own. The line that tells a dropped APK, or empty.
  std::string TakeLegacyLayoutsOwnApk();
  // What the Default layout keeps of `left` (its settings) when it is left
  // for a version: an APK it may have taken from a version is not kept.
  PcConfig LegacyLayoutToKeep(PcConfig left) const;
  // Notes the APK, data folder and online mode the active version has now as
  // the ones it keeps; an APK of another build only once the person took it.
  void RecordVersionSettings();
  // The same after Save, Play or Update now: an APK of another build stays
  // out until the person takes it.
  void RecordSavedSettings();
  // Whether the APK the settings name is of another build than the active
  // version was installed from, and not yet taken for it.
  bool ApkOfOtherBuildPending() const;
  // Asks whether that APK is to be the version's own; true when taken. No,
  // and a closed question, keep the version's own APK.
  bool AskToTakeApkOfOtherBuild();
  // Writes the current version's profile (none for the legacy layout); on
  // failure tells the user why and answers false.
  bool SaveVersionProfile();
  // Whether the current version's profile holds what would be written to it
  // (true for the legacy layout, which has none).
  bool VersionProfileHoldsSettings() const;
  // The lines a box tells when the settings file, or the version's profile,
  // could not be written for `reason`.
  std::string SettingsNotWrittenText(const std::string& reason) const;
  std::string ProfileNotWrittenText(const std::string& reason) const;

  // Commands on the settings (configurator_model.cpp).
  void SelectTab(int tab);
  // Arms `slot`, or disarms it when it is the armed one; false for no slot.
  bool ToggleKeyCapture(int slot);
  // A key pressed while a slot is armed, by its name (empty: the key has
  // none); `erases` for Delete and Backspace. True when the key was taken.
  bool CaptureKey(const std::string& name, bool erases);
  void ChooseResolution(int row);
  void ChooseFrameRateCap(int row);
  void ChooseRenderScale(int row);
  void ChooseAnisotropy(int row);
  void ResetKeys();
  void ResetToDefaults();
  void ToggleAutoUpdate();
  // Saves for "Play"; true when the game can start.
  bool PrepareToPlay();
  // Writes what "Play" writes and the files do not hold yet, before an update
  // restarts the program: the fields taken in, the version's profile and the
  // settings. False, told in one box naming what could not be written, when
  // any of that fails; the update waits then.
  bool SaveBeforeRestart();
  void Save();

  // Commands on the game's files (configurator_game_files.cpp).
  void SwitchToVersion(int row);
  void DeleteActiveVersion();
  std::filesystem::path ActiveVersionFolder() const;
  std::filesystem::path SaveFolder() const;
  void TakeApkPath(const std::string& path);
  // False, with the reason on the status line, when there is no APK to extract.
  bool PrepareExtraction();
  void ExtractApk();
  void TakeDataFolder(const std::string& chosen);
  // Whether the user folder the settings name is gone with a place moved
  // away (NamedFolderGone); then says so under `title`, after `refused`, and
  // nothing may make that place anew.
  bool UserFolderGone(const std::string& title, const std::string& refused);
  void ImportSaves(const std::vector<std::string>& chosen);
  void ExportSaves(const std::string& destination);

  // Clears what an earlier update left beside the program. When an undo could
  // not finish, the status line says so and the answer is the notice naming
  // the folder that keeps the replaced files; else empty. An update not
  // applied is told once: the status line and not_applied_notice. A start
  // that tells nobody (`told` false: no box and no line) shows the status
  // line only and leaves the notice for the next start.
  std::string ClearUpdateLeftovers(bool told = true);
  // The release check's result (null: none came): the badge and the status
  // line, which says when a folder kept by an undo stops the update.
  void TakeReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual);
  // After a result: whether the update popup is offered (a skipped version
  // only when asked by hand; never one that cannot be applied).
  bool OffersUpdate(bool manual) const;
  void SkipUpdate();

  std::filesystem::path settings_path;
  std::filesystem::path base_folder;  // FindBaseFolder(); tests point it elsewhere
  std::filesystem::path exe_folder;   // GetExecutableDir(); tests point it elsewhere
  PcConfig config;
  // What the active version keeps as last recorded: an Extract gives what
  // was set up since to the new version only, and a refused one puts these
  // back.
  struct VersionOwn {
    std::string apk_path;
    std::string readonly_files_dir;
    bool online_mode = false;
    bool apk_found = false;   // the APK was found by the program, not given
    bool data_found = false;  // the same for the data folder
  };
  VersionOwn recorded;
  // Whether the APK of the Default layout, when selected, is its own: on
  // record in its legacy_profile.ini, named by the person, or found with no
  // version installed. Otherwise (an installation an earlier release made)
  // it may be a version's, and leaving the layout records no APK or build.
  bool legacy_apk_own = false;
  GameDataStatus data_status;
  int active_tab = 0;
  int resolution_index = 0;
  int fps_cap_index = 0;
  int render_scale_index = 1;
  int anisotropy_index = 3;
  // The values of the settings file that no fixed row of their list holds.
  std::optional<int> file_fps_cap;
  std::optional<float> file_render_scale;
  std::optional<int> file_anisotropy;
  std::vector<GameVersionEntry> versions;
  int version_index = 0;
  int capture_slot = -1;
  std::array<TextField, kEditFieldCount> edit_fields = {
      TextField({true, true}), TextField({true, true}), TextField({false, true}),
      TextField({false, true}), TextField(),           TextField()};
  std::string status_message;
  ColorRef status_color = kStatusNeutral;
  ReleaseInfo release;
  std::string update_blocker;  // why the update found cannot be applied; empty when it can
  std::string not_applied_notice;  // this start's news of an update not applied; empty when none
  bool checking_update = false;
  std::string update_badge;
  std::string current_version;
  MessageBoxes* boxes;

 private:
  // Writes the settings file and notes what it now holds; false with the reason.
  bool WriteSettingsFile(std::string& reason);
  // Whether the data folder `given` is not the one the settings now hold.
  bool DataFolderLeftOut(const std::string& given) const;

  std::string written_settings_;  // what the file holds, in the form FormatPcConfigText gives
  std::string data_folder_left_out_;  // a data folder given that ResolveGamePaths did not keep
};
