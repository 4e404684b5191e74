// The configurator's SDL window: opening it, its loop and timers, the mouse
// over the hit regions, the animation timer, the theme's window size, and
// RunConfigurator.
#include <algorithm>
#include <cstdio>

#include "config/settings_file.h"
#include "configurator/configurator_state.h"
#include "configurator/update_popup_window.h"
#include "configurator/window_screenshot.h"

namespace {

// A screenshot run waits this long after the window opens before painting and saving.
constexpr uint64_t kScreenshotDelayMs = 200;
// The animation timer fires at most every 12 ms.
constexpr uint64_t kAnimationPeriodMs = 12;

}  // namespace

// The model's message boxes go through window_boxes, which repaints this window before each box.
// show_update_popup can be replaced; OpenUpdatePopup checks it for null.
ConfiguratorState::ConfiguratorState(const ConfiguratorOptions& options)
    : window_boxes(*this, desktop_boxes),
      model(options, window_boxes),
      view(model),
      mailbox(std::make_shared<UiMailbox>()),
      show_update_popup(ShowUpdatePopup) {
  screenshot_path = options.screenshot_path;
  test_update_popup = options.test_update_popup;
  no_update_check = options.no_update_check;
  dpi_override = options.dpi_override;
  update_net = options.update_net;
}

// DestroyWindow nulls or resets what it frees and checks the window, cursors and audio device
// first, so calling it after an earlier close does not free those twice.
ConfiguratorState::~ConfiguratorState() { DestroyWindow(); }

bool ConfiguratorState::CreateWindow() {
  // An override below 96 is raised to 96, for example 72 becomes 96. An override of 0 uses the
  // system DPI.
  view.dpi = dpi_override ? std::max<uint32_t>(dpi_override, 96) : ReadSystemDpi();
  const int width = DipToPixels(kClientWidthDip, view.dpi);
  const int height = view.ClientHeight();
  window = CreateUiWindow(kConfiguratorTitle, width, height);
  if (!window) return false;
  desktop_boxes.SetParent(window);
  hand_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  ConfiguratorLayout();
  // Automated runs have nobody to answer a box, and no warning line tells
  // them either: the status line shows it, and the next start tells it.
  const bool automated = !screenshot_path.empty() || !test_update_popup.empty();
  const std::string leftovers = model.ClearUpdateLeftovers(!automated);
  // A screenshot run takes priority and never starts an update check. A popup test forces a check
  // even with auto_check_updates off, and runs it as manual.
  if (!screenshot_path.empty()) {
    screenshot_timer = true;
    screenshot_due_ms = SDL_GetTicks64() + kScreenshotDelayMs;
  } else if (!no_update_check && (model.config.auto_check_updates || !test_update_popup.empty())) {
    StartUpdateCheck(!test_update_popup.empty());
  }
  SDL_ShowWindow(window);
  Invalidate();
  // Boxes are shown only after the window is visible, and only for interactive runs.
  if (!automated) {
    if (!model.not_applied_notice.empty()) {
      model.boxes->Tell("Update not applied", model.not_applied_notice, BoxIcon::kWarning);
    }
    if (!leftovers.empty()) model.boxes->Tell("Update not undone", leftovers, BoxIcon::kError);
  }
  return true;
}

void ConfiguratorState::ConfiguratorLayout() {
  // The order matters: the palette comes before the version list and dropdown indexes, and those
  // come before the animated values snap to the model. capture_slot -1 ends any key capture.
  perf_frequency = SDL_GetPerformanceFrequency();
  animations_off = !SystemAnimationsEnabled();
  view.LoadPictures();
  SetProgramIcon(window);
  ApplyTheme(false);
  model.RefreshVersionList();
  model.SyncDropdownIndexes();
  model.RefreshEditFields();
  view.SyncAnimatedValues();
  model.capture_slot = -1;
  FocusField(view.focused_field);
  Invalidate();
}

void ConfiguratorState::DestroyWindow() {
  mailbox->Close();
  animating = false;
  screenshot_timer = false;
  view.side_picture.reset();
  view.corner_icon.reset();
  view.program_icon.reset();
  back_buffer.reset();
  if (chime_device != 0) SDL_CloseAudioDevice(chime_device);
  chime_device = 0;
  if (window) {
    SDL_StopTextInput();
    desktop_boxes.SetParent(nullptr);
    SDL_DestroyWindow(window);
  }
  window = nullptr;
  if (hand_cursor) SDL_FreeCursor(hand_cursor);
  if (arrow_cursor) SDL_FreeCursor(arrow_cursor);
  hand_cursor = arrow_cursor = nullptr;
  // Every close path (SDL_QUIT, window close, screenshot, popup result) comes through here, and
  // quit ends RunMessageLoop.
  quit = true;
}

bool WindowBoxes::AskYesNo(const std::string& title, const std::string& text, BoxIcon icon) {
  // The window is painted before the blocking box, so it shows the current state behind it.
  window_.PaintWindow();
  return shown->AskYesNo(title, text, icon);
}

void WindowBoxes::Tell(const std::string& title, const std::string& text, BoxIcon icon) {
  window_.PaintWindow();
  shown->Tell(title, text, icon);
}

void ConfiguratorState::PaintWindow() {
  // needs_paint is cleared even when nothing can be drawn, such as no window or zero size, so the
  // loop does not spin on it.
  needs_paint = false;
  if (!window) return;
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (width <= 0 || height <= 0) return;
  // The RGB24 back buffer is recreated only when the window size differs from it.
  if (!back_buffer || cairo_image_surface_get_width(back_buffer.get()) != width ||
      cairo_image_surface_get_height(back_buffer.get()) != height) {
    back_buffer.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  }
  cairo_t* cr = cairo_create(back_buffer.get());
  view.PaintConfigurator(cr, width, height);
  cairo_destroy(cr);
  PresentBackBuffer(window, back_buffer.get());
}

void ConfiguratorState::RunMessageLoop() {
  while (!quit) {
    if (needs_paint) PaintWindow();
    RunDueTimers(SDL_GetTicks64());
    if (quit) break;
    // A timer may have asked for a paint, so the loop paints again before it waits.
    if (needs_paint) continue;
    const int wait = MillisecondsToNextTimer(SDL_GetTicks64());
    SDL_Event event;
    // A wait of -1 means no timer is running, so the loop blocks until an event arrives. Otherwise
    // the timeout is at least 1 ms, so it never polls with 0.
    const int got = wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, std::max(wait, 1));
    if (!got) continue;
    HandleEvent(event);
    while (!quit && SDL_PollEvent(&event)) HandleEvent(event);
  }
}

// Returns -1 with no timer running and 0 when a timer is overdue. Example: screenshot due in 150
// ms and animation due in 5 ms gives 5.
int ConfiguratorState::MillisecondsToNextTimer(uint64_t nowMs) const {
  int64_t next = -1;
  auto consider = [&](bool running, uint64_t due) {
    if (!running) return;
    const int64_t left = due > nowMs ? static_cast<int64_t>(due - nowMs) : 0;
    next = next < 0 ? left : std::min(next, left);
  };
  consider(screenshot_timer, screenshot_due_ms);
  consider(animating, animation_due_ms);
  return static_cast<int>(next);
}

void ConfiguratorState::RunDueTimers(uint64_t nowMs) {
  if (screenshot_timer && nowMs >= screenshot_due_ms) {
    screenshot_timer = false;
    // Springs are snapped so the picture shows final positions, not positions mid-animation. The
    // return skips the animation tick because the window is gone.
    view.SyncAnimatedValues();
    PaintWindow();
    SaveScreenshot(back_buffer.get(), screenshot_path);
    DestroyWindow();
    return;
  }
  if (animating && nowMs >= animation_due_ms) {
    // The next due time counts from now, not from the missed due time, so late ticks do not pile
    // up.
    animation_due_ms = nowMs + kAnimationPeriodMs;
    AnimationTick(SDL_GetPerformanceCounter());
  }
}

void ConfiguratorState::HandleEvent(const SDL_Event& event) {
  // Mailbox messages are dispatched by kind, and a message of any other kind is dropped.
  if (event.type == mailbox->EventType()) {
    std::unique_ptr<MailboxMessage> message = mailbox->Take(event);
    if (message && message->kind == kReleaseResultMessage) {
      auto* result = static_cast<ReleaseResultMessage*>(message.get());
      HandleReleaseResult(std::make_unique<ReleaseInfo>(std::move(result->info)), result->code != 0);
    } else if (message && message->kind == kOpenerFailedMessage) {
      auto* failed = static_cast<OpenerFailedMessage*>(message.get());
      OpenerFailed(failed->target, failed->why);
    }
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      DestroyWindow();
      break;
    case SDL_WINDOWEVENT:
      // Events for other windows, such as a popup, are ignored.
      if (!window || event.window.windowID != SDL_GetWindowID(window)) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) DestroyWindow();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Invalidate();
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) MouseLeave();
      break;
    case SDL_MOUSEMOTION:
      MouseMove(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button != SDL_BUTTON_LEFT) break;
      // While a key is being captured, clicks skip field handling. Otherwise a click inside an
      // edit field is consumed there, with the shift state passed along.
      if (model.capture_slot < 0 &&
          FieldButtonDown(event.button.x, event.button.y, (SDL_GetModState() & KMOD_SHIFT) != 0)) {
        break;
      }
      ButtonDown(event.button.x, event.button.y);
      break;

    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) ButtonUp(event.button.x, event.button.y);
      break;
    case SDL_KEYDOWN:
      // Only slots 0 to 13 route keys to capture. Any other value sends keys to field editing.
      if (model.capture_slot >= 0 && model.capture_slot <= 13) {
        CaptureKey(event.key.keysym.sym);
      } else {
        FieldKey(event.key.keysym.sym, event.key.keysym.mod);
      }
      break;
    case SDL_TEXTINPUT:
      if (model.capture_slot < 0) FieldText(event.text.text);
      break;
    default:
      break;
  }
}

void ConfiguratorState::MouseMove(int x, int y) {
  const HitRegion* hit = view.HitTestControl(x, y);
  const Control kind = hit ? hit->kind : Control::kNone;
  const int index = hit ? hit->index : -1;
  // A repaint is requested only when the hovered control changes. The cursor is a hand over any
  // hit region.
  if (kind != view.hover_kind || index != view.hover_index) {
    view.hover_kind = kind;
    view.hover_index = index;
    Invalidate();
  }
  SDL_Cursor* cursor = hit ? hand_cursor : arrow_cursor;
  if (cursor) SDL_SetCursor(cursor);
}

void ConfiguratorState::MouseLeave() {
  if (view.hover_kind == Control::kNone && view.hover_index == -1) return;
  view.hover_kind = Control::kNone;
  view.hover_index = -1;
  Invalidate();
}

void ConfiguratorState::ButtonDown(int x, int y) {
  const HitRegion* hit = view.HitTestControl(x, y);
  if (!hit) return;
  view.pressed_kind = hit->kind;
  view.pressed_index = hit->index;
  view.anim_press.target = 0.97f;
  // The mouse is captured so the button-up still arrives when it is released outside the window.
  if (window) SDL_CaptureMouse(SDL_TRUE);
  StartAnimation();
}

void ConfiguratorState::ButtonUp(int x, int y) {
  const Control kind = view.pressed_kind;
  const int index = view.pressed_index;
  view.pressed_kind = Control::kNone;
  view.pressed_index = -1;
  view.anim_press.target = 1.0f;
  if (window) SDL_CaptureMouse(SDL_FALSE);
  const HitRegion* hit = view.HitTestControl(x, y);
  // A command runs only if the release lands on the same control that was pressed, so dragging off
  // cancels it.
  if (hit && hit->kind == kind && hit->index == index) HandleConfiguratorCommand(kind, index);
  StartAnimation();
}

void ConfiguratorState::StartAnimation() {
  // With system animations off, values jump to their final positions and no timer starts.
  if (animations_off) {
    view.SyncAnimatedValues();
    Invalidate();
    return;
  }
  if (animating || !window) return;
  last_tick = SDL_GetPerformanceCounter();
  animation_due_ms = SDL_GetTicks64() + kAnimationPeriodMs;
  animating = true;
}

void ConfiguratorState::AnimationTick(uint64_t counter) {
  // The counter difference is unsigned, so a counter that went backwards is forced to 0. The clamp
  // then keeps each step between 1 and 50 ms. Example: a 0.2 s stall steps 0.05 s, and 0 becomes
  // 0.001.
  float dt = static_cast<float>(static_cast<double>(counter - last_tick) / static_cast<double>(perf_frequency));
  if (counter < last_tick) dt = 0;
  last_tick = counter;
  dt = std::clamp(dt, 0.001f, 0.05f);
  const bool moved = view.StepSprings(dt);
  Invalidate();
  // The timer stops once every spring has settled, and StartAnimation restarts it.
  if (!moved) animating = false;
}

void ConfiguratorState::ApplyTheme(bool resize) {
  view.SelectPalette();
  if (window && resize) {
    const int width = DipToPixels(kClientWidthDip, view.dpi);
    const int height = view.ClientHeight();
    SDL_Rect usable{};
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0) {
      // The window is kept inside the usable area. Example: usable x 0, w 1920, width 800 and x
      // 1500 gives min(1500, 1120) = 1120. A window wider than the area is pinned to usable.x.
      x = std::min(std::max(x, usable.x), std::max(usable.x, usable.x + usable.w - width));
      y = std::min(std::max(y, usable.y), std::max(usable.y, usable.y + usable.h - height));
    }
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, x, y);
  }
  Invalidate();
}

void ConfiguratorState::SaveScreenshot(cairo_surface_t* picture, const std::string& path) {
  std::string why;
  if (SaveWindowScreenshot(picture, path, &why)) {
    screenshot_saved = true;
  } else {
    ScreenshotNotWritten(path, why);
  }
}

void ConfiguratorState::ScreenshotNotWritten(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "[QXV] Screenshot not written: %s (%s)\n", path.c_str(), why.c_str());
  // Any not-written screenshot marks the run as failed, which RunConfigurator reports as kFailed.
  screenshot_failed = true;
}

ConfiguratorResult RunConfigurator(const ConfiguratorOptions& options, PcConfig& out) {
  // Only the video subsystem is started here, and it is quit again before returning.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "[QXV] SDL_Init failed: %s\n", SDL_GetError());
    return ConfiguratorResult::kFailed;
  }
  ConfiguratorResult result = ConfiguratorResult::kFailed;
  {
    // The state lives in an inner scope, so its destructor runs DestroyWindow before
    // SDL_QuitSubSystem.
    ConfiguratorState state(options);
    if (state.CreateWindow()) {
      state.RunMessageLoop();
      // The expected picture is the screenshot path, or else the popup test name. Closing the
      // window before it was saved or failed counts as a failure.
      const std::string& picture = state.screenshot_path.empty() ? state.test_update_popup : state.screenshot_path;
      if (!picture.empty() && !state.screenshot_saved && !state.screenshot_failed) {
        state.ScreenshotNotWritten(picture, "the window was closed before its picture was taken");
      }
      // A failure outranks Play. The config is copied out only when Play was chosen.
      result = state.screenshot_failed ? ConfiguratorResult::kFailed
               : state.play_chosen     ? ConfiguratorResult::kPlay
                                       : ConfiguratorResult::kClosed;
      if (result == ConfiguratorResult::kPlay) out = state.model.config;
    } else {
      std::fprintf(stderr, "[QXV] SDL_CreateWindow failed: %s\n", SDL_GetError());
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return result;
}
