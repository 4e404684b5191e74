#pragma once
// The configurator: the settings window shown before the game starts. This
// header holds its options, its state and the operations of the window, its
// painting, drawing primitives and key capture.
#include <SDL2/SDL.h>
#include <cairo/cairo.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/game_versions.h"
#include "config/pc_config.h"
#include "configurator/configurator.h"
#include "configurator/desktop_opener.h"
#include "configurator/dropdown_list.h"
#include "configurator/file_pickers.h"
#include "configurator/message_boxes.h"
#include "configurator/text_field.h"
#include "configurator/embedded_assets.h"
#include "configurator/theme_palette.h"
#include "configurator/ui_text.h"
#include "configurator/ui_window.h"
#include "gamefiles/game_data.h"
#include "updater/https_get.h"
#include "updater/release_check.h"

struct AnimatedValue {
  float value = 0;
  float velocity = 0;
  float target = 0;
  void Snap(float v) { value = target = v, velocity = 0; }
};

// A clickable area in client pixels, half-open on the right and bottom.
struct HitRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  int kind = 0;
  int index = 0;
};

// One text as the last paint drew it (DIP rectangle), for tests and checks.
struct DrawnText {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
  ColorRef colour = 0;
};

// The fields that take typed input, in their control order.
enum EditField { kCustomWidthField, kCustomHeightField, kSteerRampField, kSteerReturnField, kApkPathField,
                 kDataFolderField, kEditFieldCount };

// Fixed texts of the window.
inline constexpr const char* kConfiguratorTitle = "Zentoro PC";
// Follows "APK path" or "Data folder" on the status line.
inline constexpr const char* kControlCharacterRefusal = " refused: it holds a control character";
inline constexpr std::array<const char*, 5> kTabLabels = {"Display", "Graphics", "Controls", "Files & saves", "About"};

// The fonts of the window, sizes at 96 DPI.
inline constexpr UiFont kTitleFont{20, true, false};
inline constexpr UiFont kHeaderFont{15, true, false};
inline constexpr UiFont kLabelFont{13.5, false, false};
inline constexpr UiFont kBoldLabelFont{13.5, true, false};
inline constexpr UiFont kSmallFont{12, false, false};
inline constexpr UiFont kSmallBoldFont{12.5, true, false};
inline constexpr UiFont kMonoFont{12, false, true};
inline constexpr UiFont kBoldMonoFont{12.5, true, true};

// Message kinds of the window's mailbox.
inline constexpr int kReleaseResultMessage = 10;

// The release-check result handed from the worker to the window.
struct ReleaseResultMessage : MailboxMessage {
  ReleaseInfo info;
};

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

class ConfiguratorState {
 public:
  // Takes the options and loads the settings; no window yet.
  explicit ConfiguratorState(const ConfiguratorOptions& options);
  ~ConfiguratorState();
  ConfiguratorState(const ConfiguratorState&) = delete;
  ConfiguratorState& operator=(const ConfiguratorState&) = delete;

  // Window and loop (configurator_window.cpp).
  bool CreateWindow();
  void ConfiguratorLayout();
  void DestroyWindow();
  void RunMessageLoop();
  // Handles one SDL event; `now_ms` is SDL_GetTicks64() in the loop.
  void HandleEvent(const SDL_Event& event);
  // The timers whose deadline has come.
  void RunDueTimers(uint64_t nowMs);
  // Milliseconds until the next timer, or -1 when none runs.
  int MillisecondsToNextTimer(uint64_t nowMs) const;
  void MouseMove(int x, int y);
  void MouseLeave();
  void ButtonDown(int x, int y);
  void ButtonUp(int x, int y);
  void HandleReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual);
  void SetStatusMessage(const std::string& text, ColorRef colour);
  void Invalidate() { needs_paint = true; }
  void SyncAnimatedValues();
  void StartAnimation();
  void AnimationTick(uint64_t counter);
  void SyncDropdownIndexes();
  void ShowTabEditControls();
  bool EditFieldVisible(EditField field) const;
  void RefreshEditFields();
  void RefreshVersionList();
  void StartUpdateCheck(bool manual);
  void OpenUpdatePopup(bool autoStart);
  // A screenshot that was not written: one line, and the run ends as failed.
  void NoteScreenshot(bool written, const std::string& path);
  void HandleConfiguratorCommand(int kind, int index);
  // Paints into the back buffer and shows it.
  void PaintWindow();

  // Painting (configurator_paint.cpp): draws the client area into `cr`,
  // which is `width` x `height` pixels.
  void PaintConfigurator(cairo_t* cr, int width, int height);
  void PaintDisplayTab();
  void PaintGraphicsTab();
  void PaintControlsTab();
  void PaintFilesTab();
  void PaintAboutTab();
  // A row label: the label font (bold in the light theme) in `label`.
  void DrawRowLabel(double x, double y, double width, double height, const std::string& text);
  void DrawFilesRowLabel(double y, double height, const std::string& text);
  const HitRegion* HitTestControl(int x, int y) const;
  HitRegion FindHitRegion(int kind, int index) const;
  void AddHitRegion(double x, double y, double width, double height, int kind, int index);

  // Primitives (configurator_primitives.cpp), positions in DIP.
  double Px(double dip) const { return dip * dpi / 96.0; }
  void DrawTextInRect(double x, double y, double width, double height, const std::string& text, const UiFont& font,
                      ColorRef colour, TextFormat format = TextFormat::kNear, uint8_t alpha = 255);
  void DrawButton(const UiFont& font, double x, double y, double width, double height, const std::string& text,
                  int kind, int index, bool primary, bool accent);
  void DrawDropdownField(const UiFont& font, double x, double y, double width, double height, const std::string& text,
                         int kind);
  void DrawCard(double x, double y, double width, double height, const std::vector<double>& dividers);
  void DrawFieldBox(double x, double y, double width, double height);
  void DrawKeyCell(const UiFont& font, double x, double y, double width, double height, const std::string& text,
                   int kind, int index, bool capturing, bool empty);
  void DrawKeyHint(const UiFont& font, double x, double y, double width, const std::string& text);
  void DrawSegmentedControl(const UiFont& font, double x, double y, double width, double height,
                            const std::vector<std::string>& labels, int selected, float position, int kind);
  void DrawToggleSwitch(double x, double y, float position, int kind);
  void DrawTintedImage(cairo_surface_t* image, double x, double y, double width, double height, double opacity);
  void DrawLabelValue(double x, double y, const std::string& label, const std::string& value, const UiFont& labelFont,
                      ColorRef labelColour, const UiFont& valueFont, ColorRef valueColour);
  void ApplyTheme(bool resize);
  bool IsHovered(int kind, int index) const { return hover_kind == kind && hover_index == index; }
  bool IsPressed(int kind, int index) const { return pressed_kind == kind && pressed_index == index; }

  // Edit fields and the dropdown list in the window (configurator_fields.cpp).
  // False when a field's text was refused (the status line says why).
  bool ApplyEditedFields();
  void FocusField(int field);  // -1: none
  int FieldAt(int x, int y) const;
  bool FieldButtonDown(int x, int y, bool shift);
  bool FieldKey(SDL_Keycode key, uint16_t modifiers);
  bool FieldText(const char* text);
  void DrawEditField(EditField field);
  void RunDropdownLoop();
  void PaintDropdownList(cairo_t* cr);

  // Commands beyond the basic controls (configurator_actions.cpp).
  void HandleMoreCommands(int kind, int index);
  // The list of dropdown `kind` over the window; the chosen row or -1.
  int ShowDropdownPopup(int kind, const std::vector<std::string>& labels, int current);
  void MarkUnsaved();
  void PickFromOptionList(int kind);
  void SwitchVersion();
  void ResetKeys();
  void OpenFolder(const std::filesystem::path& folder);
  void DeleteVersion();
  void BrowseForApk();
  void ExtractApk();
  void ChooseDataFolder();
  void ImportSaves();
  void ExportSaves();
  void Play();
  void Save();
  // Writes the settings file; on failure tells the user why and answers false.
  bool SaveSettings();
  // Writes the current version's profile (none for the legacy layout); on
  // failure tells the user why and answers false.
  bool SaveVersionProfile();
  void ResetToDefaults();
  void PlayChime();

  // Key capture (key_capture.cpp): true when the key was taken.
  bool CaptureKey(SDL_Keycode key);

  SDL_Window* window = nullptr;
  uint32_t dpi = 96;
  bool animations_off = false;
  std::filesystem::path settings_path;
  std::filesystem::path base_folder;  // FindBaseFolder(); tests point it elsewhere
  PcConfig config;
  GameDataStatus data_status;
  int active_tab = 0;
  int resolution_index = 0;
  int fps_cap_index = 0;
  int render_scale_index = 1;
  int anisotropy_index = 3;
  std::vector<GameVersionEntry> versions;
  int version_index = 0;
  int capture_slot = -1;
  int hover_kind = 0, hover_index = -1;
  int pressed_kind = 0, pressed_index = -1;
  std::vector<HitRegion> hit_regions;
  std::vector<DrawnText> drawn_texts;
  std::string status_message;
  ColorRef status_color = kStatusNeutral;
  ThemePalette palette;
  SurfacePtr side_picture, corner_icon, program_icon;
  AnimatedValue anim_tab, anim_window_mode, anim_quality;
  AnimatedValue anim_vsync, anim_menu_fps, anim_verbose, anim_online, anim_discord, anim_auto_update;
  AnimatedValue anim_press, anim_picture;
  bool animating = false;
  uint64_t perf_frequency = 1;
  uint64_t last_tick = 0;
  ReleaseInfo release;
  bool checking_update = false;
  std::string update_badge;
  std::string current_version;
  bool no_update_check = false;
  std::string test_update_popup;
  std::shared_ptr<UiMailbox> mailbox;  // shared with release-check workers
  std::array<TextField, kEditFieldCount> edit_fields = {
      TextField({true, true}), TextField({true, true}), TextField({false, true}),
      TextField({false, true}), TextField(),           TextField()};
  int focused_field = -1;
  std::optional<DropdownList> open_list;  // while a dropdown is open
  std::string screenshot_path;
  bool play_chosen = false;
  bool screenshot_failed = false;  // a requested screenshot was not written

  // The loop's own state.
  uint32_t dpi_override = 0;
  UpdateNetOptions update_net;
  SurfacePtr back_buffer;
  SDL_Cursor* hand_cursor = nullptr;
  SDL_Cursor* arrow_cursor = nullptr;
  cairo_t* paint_target = nullptr;  // set while a paint runs
  bool needs_paint = false;
  bool quit = false;
  uint64_t animation_due_ms = 0;
  bool screenshot_timer = false;
  uint64_t screenshot_due_ms = 0;
  // The update popup; tests put their own answer here.
  std::function<int(ConfiguratorState&, bool autoStart)> show_update_popup;
  // Tests answer the open dropdown list here instead of the window's loop.
  std::function<void(DropdownList& list)> answer_dropdown;
  SDL_AudioDeviceID chime_device = 0;
  // The system's pickers, boxes, clipboard and opener; tests point these at fakes.
  GtkFileDialogs gtk_dialogs;
  DesktopMessageBoxes desktop_boxes;
  SdlClipboard sdl_clipboard;
  XdgOpener xdg_opener;
  FileDialogs* dialogs = &gtk_dialogs;
  MessageBoxes* boxes = &desktop_boxes;
  Clipboard* clipboard = &sdl_clipboard;
  DesktopOpener* opener = &xdg_opener;
};

// The vector icon of tab `tab` centred at (cx, cy) in pixels, scale `s`.
void DrawTabIcon(cairo_t* cr, int tab, double cx, double cy, double s, ColorRef colour, ColorRef background);

// Client size in DIP for the palette.
int ClientHeightDip(const ThemePalette& palette);
inline constexpr int kClientWidthDip = 800;

// One step of a critically damped spring; false when it has settled.
bool SpringStep(AnimatedValue& v, float dt, float period);

// The SDL name of a key, empty when it has none.
std::string KeyDisplayName(SDL_Keycode key);
