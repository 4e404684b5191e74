// What a click on each control of the configurator does: one row a control,
// in the order of Control. A row asks the model to change the settings and
// uses the window for what needs it (pickers, lists, the opener, the popup);
// afterwards the view's animations head for the model's new state.
#include <array>

#include "configurator/configurator_state.h"

namespace fs = std::filesystem;

namespace {

using S = ConfiguratorState;

// Opened by the kProjectPage and kDonation rows through OpenOnDesktop.
constexpr const char* kProjectPageUrl = "https://github.com/zentoro-pc/zentoro-pc-ruzo";
constexpr const char* kDonationPageUrl = "https://github.com/sponsors/zentoro-pc";

const std::vector<FileFilter> kApkFilters = {{"Android APK (*.apk)", "*.apk"}, {"All Files (*.*)", "*.*"}};
const std::vector<FileFilter> kImportFilters = {{"QXV Save Files (*.dat;*.zip)", "*.dat;*.zip"},
                                                {"All Files (*.*)", "*.*"}};
const std::vector<FileFilter> kExportFilters = {{"QXV Save File (*.dat)", "*.dat"},
                                                {"Full Save Backup (*.zip)", "*.zip"}};

// Row labels in table order, so the row a list returns indexes the same table.
template <typename Rows>
std::vector<std::string> Labels(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

// Clicks on the configurator while a picker was open are stale once it closes.
void DropInputFromPicking() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_PumpEvents();
  // Removes every event type from key-down through mouse-wheel in SDL's numbering: keyboard, text
  // input and mouse, but not window or quit events.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

// A folder and its missing parents (an error leaves the opener to report),
// then the desktop opens it.
void OpenFolder(S& s, const fs::path& folder) {
  // The error code keeps create_directories from throwing; OpenOnDesktop reports any failure to
  // open.
  std::error_code ec;
  fs::create_directories(folder, ec);
  s.OpenOnDesktop(folder.string());
}

// One handler per bool member of PcConfig, chosen by member pointer; the click's index is ignored
// and the file is not written.
template <bool PcConfig::*Field>
void ToggleSwitch(S& s, int) {
  s.model.config.*Field = !(s.model.config.*Field);
  s.model.MarkUnsaved();
}

void SetWindowMode(S& s, int index) {
  s.model.config.window_mode = index;
  s.model.MarkUnsaved();
}

void SetQuality(S& s, int index) {
  s.model.config.quality_preset = index;
  s.model.MarkUnsaved();
}

// The keyboard focus leaves the fields while a key is awaited, and when the wait is cancelled.
void ToggleKeyCapture(S& s, int slot) {
  if (s.model.ToggleKeyCapture(slot)) s.FocusField(-1);
}

void ChooseResolution(S& s, int) {
  // Each dropdown handler hands the row picked, or the popup's cancel value, straight to the
  // model's matching Choose method.
  s.model.ChooseResolution(
      s.ShowDropdownPopup(Control::kResolution, Labels(ResolutionOptions), s.model.resolution_index));
}

void ChooseFrameRateCap(S& s, int) {
  s.model.ChooseFrameRateCap(
      s.ShowDropdownPopup(Control::kFrameRateCap, s.model.FrameRateCapLabels(), s.model.fps_cap_index));
}

void ChooseRenderScale(S& s, int) {
  s.model.ChooseRenderScale(
      s.ShowDropdownPopup(Control::kRenderScale, s.model.RenderScaleLabels(), s.model.render_scale_index));
}

void ChooseAnisotropy(S& s, int) {
  s.model.ChooseAnisotropy(
      s.ShowDropdownPopup(Control::kAnisotropy, s.model.AnisotropyLabels(), s.model.anisotropy_index));
}

void SwitchVersion(S& s, int) {
  // Fields are taken in and the list reread before the popup, so the model's versions and the
  // popup's rows agree.
  s.model.ApplyEditedFields();
  s.model.RefreshVersionList();
  s.model.SwitchToVersion(s.ShowDropdownPopup(Control::kVersion, s.model.VersionLabels(), s.model.version_index));
}

void OpenVersionFolder(S& s, int) {
  s.model.ApplyEditedFields();
  OpenFolder(s, s.model.ActiveVersionFolder());
}

void BrowseForApk(S& s, int) {
  std::string path;
  bool picked = PickOpenFile(*s.dialogs, "Select Zentoro APK", kApkFilters, path);
  DropInputFromPicking();
  if (!picked) {
    // Only a missing picker earns the hint; a cancel in a working picker is silent.
    if (!s.dialogs->Available()) s.model.SetStatusMessage("Type the APK path into the field", kStatusNeutral);
    return;
  }
  s.model.TakeApkPath(path);
}

void ExtractApk(S& s, int) {
  // PrepareExtraction can refuse before anything is painted; otherwise the window paints first so
  // the status shows while the extraction blocks.
  if (!s.model.PrepareExtraction()) return;
  // The extraction blocks the window: show the status before it starts.
  s.PaintWindow();
  s.model.ExtractApk();
}

void ChooseDataFolder(S& s, int) {
  std::string chosen;
  bool picked = PickFolder(*s.dialogs, "Select com.qo.games.qv_row folder", chosen);
  DropInputFromPicking();
  if (!picked) {
    if (s.dialogs->Available()) return;
    // Without a folder picker the typed path is the one to check.
    chosen = s.model.edit_fields[kDataFolderField].value();
    if (chosen.empty()) {
      s.model.SetStatusMessage("Type the data folder path into the field", kStatusNeutral);
      return;
    }
  }
  s.model.TakeDataFolder(chosen);
}

void ImportSaves(S& s, int) {
  s.model.ApplyEditedFields();
  // The user folder is checked before the picker opens, so a missing folder fails at once with the
  // title and text given here.
  if (s.model.UserFolderGone("Import failed", "Nothing was imported.")) return;
  std::vector<std::string> chosen;
  bool picked = PickOpenFiles(*s.dialogs, "Import save file", kImportFilters, chosen);
  DropInputFromPicking();
  if (picked) s.model.ImportSaves(chosen);
}

void ExportSaves(S& s, int) {
  s.model.ApplyEditedFields();
  if (s.model.UserFolderGone("Export failed", "Nothing was exported.")) return;
  std::string destination;
  bool picked =
      PickSaveFile(*s.dialogs, *s.model.boxes, "Export save file", kExportFilters, "character.2.dat", destination);
  DropInputFromPicking();
  if (picked) s.model.ExportSaves(destination);
}

void OpenSaveFolder(S& s, int) {
  s.model.ApplyEditedFields();
  if (s.model.UserFolderGone("Save folder not there", "The save folder was not opened.")) return;
  OpenFolder(s, s.model.SaveFolder());
}

void UpdateCard(S& s, int) {
  // Once an update was found the button opens the popup; otherwise it starts a check.
  if (s.model.UpdateFound()) {
    s.OpenUpdatePopup(false);
  } else {
    s.StartUpdateCheck(true);
  }
}

void Play(S& s, int) {
  // A refused preparation keeps the window open; play_chosen marks the close as a Play.
  if (!s.model.PrepareToPlay()) return;
  s.play_chosen = true;
  s.DestroyWindow();
}

void ToggleTheme(S& s, int) {
  // Flips between "teto" and the empty theme, restyles with ApplyTheme(true), then writes the
  // settings.
  s.model.config.ui_theme = s.model.config.ui_theme == "teto" ? "" : "teto";
  s.ApplyTheme(true);
  s.model.SaveSettings();
}

void PlayWithPicture(S& s, int) {
  s.PlayChime();
  // Starts at 1.05 and eases to 1.0; HandleConfiguratorCommand starts the animation after every
  // handler.
  s.view.anim_picture.value = 1.05f;
  s.view.anim_picture.target = 1.0f;
}

struct ControlHandler {
  Control control;
  void (*handle)(S& s, int index);
};

// Rows run from kTab (1) to kFilesStatus (34); the static_assert below stops the build when a row
// is missing or out of place.
constexpr ControlHandler kControlHandlers[] = {
    {Control::kTab, [](S& s, int tab) { s.model.SelectTab(tab); }},
    {Control::kWindowMode, SetWindowMode},
    {Control::kQuality, SetQuality},
    {Control::kResolution, ChooseResolution},
    {Control::kFrameRateCap, ChooseFrameRateCap},
    {Control::kRenderScale, ChooseRenderScale},
    {Control::kAnisotropy, ChooseAnisotropy},
    {Control::kVersion, SwitchVersion},
    {Control::kVsync, ToggleSwitch<&PcConfig::vsync>},
    {Control::kMenuFrameRate, ToggleSwitch<&PcConfig::unlock_menu_fps>},
    {Control::kVerboseLogs, ToggleSwitch<&PcConfig::verbose_logs>},
    {Control::kOnlineMode, ToggleSwitch<&PcConfig::online_mode>},
    {Control::kDiscordPresence, ToggleSwitch<&PcConfig::discord_rpc>},
    {Control::kKeyCell, ToggleKeyCapture},
    {Control::kResetKeys, [](S& s, int) { s.model.ResetKeys(); }},
    {Control::kOpenVersionFolder, OpenVersionFolder},
    {Control::kDeleteVersion, [](S& s, int) { s.model.DeleteActiveVersion(); }},
    {Control::kBrowseApk, BrowseForApk},
    {Control::kExtractApk, ExtractApk},
    {Control::kBrowseDataFolder, ChooseDataFolder},
    {Control::kImportSave, ImportSaves},
    {Control::kExportSave, ExportSaves},
    {Control::kOpenSaveFolder, OpenSaveFolder},
    {Control::kAutoUpdate, [](S& s, int) { s.model.ToggleAutoUpdate(); }},
    {Control::kUpdateCard, UpdateCard},
    {Control::kSidebarUpdate, [](S& s, int) { s.OpenUpdatePopup(false); }},
    {Control::kProjectPage, [](S& s, int) { s.OpenOnDesktop(kProjectPageUrl); }},
    {Control::kDonation, [](S& s, int) { s.OpenOnDesktop(kDonationPageUrl); }},
    {Control::kPlay, Play},
    {Control::kSave, [](S& s, int) { s.model.Save(); }},
    {Control::kReset, [](S& s, int) { s.model.ResetToDefaults(); }},
    {Control::kThemeButton, ToggleTheme},
    {Control::kSidePicture, PlayWithPicture},
    {Control::kFilesStatus,
     [](S& s, int) { s.model.boxes->Tell("Game files", s.model.data_status.status_text, BoxIcon::kInformation); }},
};

// Row k - 1 answers control k, so a control is found by its number.
constexpr bool RowsFollowTheControls() {
  // Example: with 34 controls the table needs 34 rows, and row 13 must hold control 14, kKeyCell.
  if (std::size(kControlHandlers) != kControlCount) return false;
  for (int k = 1; k <= kControlCount; ++k) {
    if (kControlHandlers[k - 1].control != static_cast<Control>(k)) return false;
  }
  return true;
}
static_assert(RowsFollowTheControls(), "one row per control, in the order of Control");

}  // namespace

void ConfiguratorState::OpenOnDesktop(const std::string& target) {
  // The mailbox pointer is copied into the callback, so a failure reported after this returns can
  // still reach the window as an OpenerFailedMessage.
  std::shared_ptr<UiMailbox> box = mailbox;
  auto failedLater = [box, target](const std::string& why) {
    auto message = std::make_unique<OpenerFailedMessage>();
    message->kind = kOpenerFailedMessage;
    message->target = target;
    message->why = why;
    box->Post(std::move(message));
  };
  std::string why;
  // A failure known at once is shown here; one found later comes back through failedLater.
  if (!opener->Open(target, why, failedLater)) OpenerFailed(target, why);
}

void ConfiguratorState::OpenerFailed(const std::string& target, const std::string& why) {
  model.SetStatusMessage("Could not open " + target, kStatusFailure);
  model.boxes->Tell("Could not open", "Could not open " + target + ":\n" + why, BoxIcon::kWarning);
  Invalidate();
}

void ConfiguratorState::HandleConfiguratorCommand(Control kind, int index) {
  // A click on anything other than a key cell cancels a pending key capture.
  if (model.capture_slot >= 0 && kind != Control::kKeyCell) model.capture_slot = -1;
  // Control k uses row k - 1; kNone (0) gives row -1 and runs no handler.
  const int row = static_cast<int>(kind) - 1;
  if (row >= 0 && row < kControlCount) kControlHandlers[row].handle(*this, index);
  // The view's animations are retargeted after every handler, so a handler only needs to change
  // the model.
  view.RetargetAnimatedValues();
  // The focus leaves a field the change hid.
  FocusField(view.focused_field);
  Invalidate();
  StartAnimation();
}

void ConfiguratorState::PlayChime() {
  // Any earlier chime's device is closed first; SDL_QueueAudio copies the samples, so they are
  // freed right after queueing.
  if (chime_device != 0) SDL_CloseAudioDevice(chime_device);
  chime_device = 0;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  EmbeddedAsset wav = ChimeSoundWav();
  SDL_AudioSpec spec{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data, static_cast<int>(wav.size)), 1, &spec, &samples, &length) ==
      nullptr) {
    return;
  }
  chime_device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  if (chime_device != 0) {
    SDL_QueueAudio(chime_device, samples, length);
    SDL_PauseAudioDevice(chime_device, 0);
  }
  SDL_FreeWAV(samples);
}
