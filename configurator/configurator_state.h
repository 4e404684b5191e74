#pragma once
// The configurator's window: the SDL window and its loop, which hand mouse,
// keys and timers to the model (configurator_model.h) and the view
// (configurator_view.h) it owns, and run a control's command when it is
// clicked (the table in configurator_commands.cpp).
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
#include "configurator/configurator_controls.h"
#include "configurator/configurator_model.h"
#include "configurator/configurator_view.h"
#include "configurator/desktop_opener.h"
#include "configurator/dropdown_list.h"
#include "configurator/file_pickers.h"
#include "configurator/message_boxes.h"
#include "configurator/text_field.h"
#include "configurator/embedded_assets.h"
#include "configurator/theme_palette.h"
#include "configurator/ui_text.h"
#include "configurator/ui_window.h"
#include "configurator/update_popup_state.h"
#include "gamefiles/game_data.h"
#include "updater/https_get.h"
#include "updater/release_check.h"

// The window's title.
inline constexpr const char* kConfiguratorTitle = "Zentoro PC";

// Message kinds of the window's mailbox.
inline constexpr int kReleaseResultMessage = 10;
inline constexpr int kOpenerFailedMessage = 11;

// The release-check result handed from the worker to the window.
struct ReleaseResultMessage : MailboxMessage {
  ReleaseInfo info;
};

// An opener that started and then failed, from the thread that waited on it.
struct OpenerFailedMessage : MailboxMessage {
  std::string target;
  std::string why;
};

class ConfiguratorState;

// The window's boxes: it is painted first, so that behind a box it shows
// what the box tells (the save count, the status line), not what came before.
class WindowBoxes : public MessageBoxes {
 public:
  WindowBoxes(ConfiguratorState& window, MessageBoxes& shown) : shown(&shown), window_(window) {}
  bool AskYesNo(const std::string& title, const std::string& text, BoxIcon icon) override;
  void Tell(const std::string& title, const std::string& text, BoxIcon icon) override;

  MessageBoxes* shown;  // the desktop's boxes; tests put fakes here

 private:
  ConfiguratorState& window_;
};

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
  // Handles one SDL event.
  void HandleEvent(const SDL_Event& event);
  // The timers whose deadline has come.
  void RunDueTimers(uint64_t nowMs);
  // Milliseconds until the next timer, or -1 when none runs.
  int MillisecondsToNextTimer(uint64_t nowMs) const;
  void MouseMove(int x, int y);
  void MouseLeave();
  void ButtonDown(int x, int y);
  void ButtonUp(int x, int y);
  void Invalidate() { needs_paint = true; }
  // Paints into the back buffer and shows it.
  void PaintWindow();
  void StartAnimation();
  void AnimationTick(uint64_t counter);
  // The palette of the model's theme; with `resize` the window takes its size.
  void ApplyTheme(bool resize);
  // Saves the picture an automated run asked for (`--screenshot`, the popup
  // test); one not written is told by ScreenshotNotWritten.
  void SaveScreenshot(cairo_surface_t* picture, const std::string& path);
  // One line naming the picture and why it was not written; the run ends as
  // failed.
  void ScreenshotNotWritten(const std::string& path, const std::string& why);

  // Commands (configurator_commands.cpp): the control's row of the table,
  // then the view follows the model.
  void HandleConfiguratorCommand(Control kind, int index);
  // Hands `target` to the desktop's opener. A failure, when it starts or
  // once it has ended, is told by OpenerFailed; the window never waits.
  void OpenOnDesktop(const std::string& target);
  // A box and the status line naming the target and why.
  void OpenerFailed(const std::string& target, const std::string& why);
  // The list of dropdown `kind` over the window; the chosen row or -1.
  int ShowDropdownPopup(Control kind, const std::vector<std::string>& labels, int current);
  void PlayChime();

  // Typing (configurator_input.cpp): the edit fields, the open dropdown list
  // and key capture.
  void FocusField(int field);  // -1: none; a hidden field is not focused
  bool FieldButtonDown(int x, int y, bool shift);
  bool FieldKey(SDL_Keycode key, uint16_t modifiers);
  bool FieldText(const char* text);
  void RunDropdownLoop();
  // True when the key was taken by the armed slot.
  bool CaptureKey(SDL_Keycode key);

  // The release check (configurator_updates.cpp).
  void HandleReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual);
  void StartUpdateCheck(bool manual);
  void OpenUpdatePopup(bool autoStart);

  // Set before the boxes and the model are built: a box shown while the
  // model loads the settings paints no window that is not there yet.
  SDL_Window* window = nullptr;
  bool needs_paint = false;
  // The system's boxes; tests point the model's `boxes`, or the window's
  // `shown`, at fakes.
  DesktopMessageBoxes desktop_boxes;
  WindowBoxes window_boxes;
  ConfiguratorModel model;
  ConfiguratorView view;

  bool animations_off = false;
  bool animating = false;
  uint64_t perf_frequency = 1;
  uint64_t last_tick = 0;
  bool no_update_check = false;
  std::string test_update_popup;
  std::shared_ptr<UiMailbox> mailbox;  // shared with release-check workers
  std::string screenshot_path;
  bool play_chosen = false;
  bool screenshot_failed = false;  // a requested screenshot was not written
  bool screenshot_saved = false;   // ... and one that was

  // The loop's own state.
  uint32_t dpi_override = 0;
  UpdateNetOptions update_net;
  SurfacePtr back_buffer;
  SDL_Cursor* hand_cursor = nullptr;
  SDL_Cursor* arrow_cursor = nullptr;
  bool quit = false;
  uint64_t animation_due_ms = 0;
  bool screenshot_timer = false;
  uint64_t screenshot_due_ms = 0;
  // The update popup; tests put their own answer here.
  std::function<int(ConfiguratorState&, bool autoStart)> show_update_popup;
  // The popup's download and apply worker; tests put their own here.
  UpdatePopupState::Worker update_worker = ApplyUpdateWorker;
  // Tests answer the open dropdown list here instead of the window's loop.
  std::function<void(DropdownList& list)> answer_dropdown;
  SDL_AudioDeviceID chime_device = 0;
  // The system's pickers, clipboard and opener; tests point these at fakes.
  GtkFileDialogs gtk_dialogs;
  SdlClipboard sdl_clipboard;
  XdgOpener xdg_opener;
  FileDialogs* dialogs = &gtk_dialogs;
  Clipboard* clipboard = &sdl_clipboard;
  DesktopOpener* opener = &xdg_opener;
};

// The SDL name of a key, empty when it has none.
std::string KeyDisplayName(SDL_Keycode key);
