/*
 * Paints the update popup from an UpdatePopupState and runs the popup's own event loop while the
 * configurator's window waits. ShowUpdatePopup builds the state from the owner's model and opens a
 * 460 x 356 DIP window at the owner's DPI, centred over the owner's window when there is one. It
 * also registers a wake event type that the worker's reports push. Each pass repaints into an
 * RGB24 Cairo buffer when asked, presents it, and waits for one event, which
 * HandleUpdatePopupEvent routes to the state or the owner. In screenshot mode the loop instead
 * saves the buffer after a short delay, and Finish joins the worker and gives the result.
 */
#include "configurator/update_popup_window.h"

#include <algorithm>

#include "configurator/configurator_state.h"
#include "configurator/ui_text.h"
#include "configurator/ui_window.h"
#include "updater/update_download.h"

namespace {

// Time from showing the window to the screenshot; events that arrive before it are still handled.
constexpr uint64_t kScreenshotDelayMs = 180;

constexpr uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

constexpr UiFont kTitle{18, true, false};
constexpr UiFont kButton{13, false, false};
constexpr UiFont kButtonBold{13, true, false};
constexpr UiFont kText{12, false, false};
constexpr UiFont kVersions{11.5, true, true};

struct Painter {
  cairo_t* cr;
  // Every coordinate and radius is multiplied by this, and fonts are sized as size times it (12 at
  // 144 DPI is 18 pixels). Stroke's pen stays one device pixel at any scale.
  double s;  // pixels per DIP
  void Fill(double x, double y, double w, double h, double radius, uint32_t argb) const {
    FillRoundedRect(cr, x * s, y * s, w * s, h * s, radius * s, argb);
  }
  void Stroke(double x, double y, double w, double h, double radius, uint32_t argb) const {
    StrokeRoundedRect(cr, x * s, y * s, w * s, h * s, radius * s, 1.0, argb);
  }
  void Text(double x, double y, double w, double h, const std::string& text, const UiFont& font, uint32_t argb,
            TextFormat format = TextFormat::kNear) const {
    DrawTextPixels(cr, x * s, y * s, w * s, h * s, text, font, font.size * s, argb, format);
  }
};

void DrawPopupButton(const Painter& p, const UpdatePopupState& state, double x, double y, double w, double h,
                     const std::string& text, int id, bool primary) {
  bool pressed = state.pressed_id() == id;
  bool hovered = state.hover_id() == id;
  // Pressed wins over hovered. The primary button is light with dark bold text, and the others are
  // dark with a white outline whose alpha rises on hover.
  uint32_t fill = primary ? (pressed   ? Argb(214, 214, 218)
                             : hovered ? Argb(252, 252, 253)
                                       : Argb(237, 237, 239))
                          : (pressed   ? Argb(30, 30, 33)
                             : hovered ? Argb(45, 45, 49)
                                       : Argb(35, 35, 38));
  p.Fill(x, y, w, h, 8, fill);
  if (!primary) p.Stroke(x, y, w, h, 8, Argb(255, 255, 255, hovered ? 38 : 22));
  p.Text(x, y, w, h, text, primary ? kButtonBold : kButton, primary ? Argb(17, 17, 19) : Argb(237, 237, 237),
         TextFormat::kCentred);
}

}  // namespace

void PaintUpdatePopup(cairo_t* cr, int width, int height, const UpdatePopupState& state,
                      const std::string& currentVersion) {
  if (width <= 0 || height <= 0) return;
  Painter p{cr, state.dpi() / 96.0};
  const ReleaseInfo& release = state.release();
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  SetSourceArgb(cr, Argb(20, 20, 21));
  cairo_paint(cr);
  p.Text(22, 16, 240, 28, "Update available", kTitle, Argb(237, 237, 237));
  p.Fill(290, 18, 148, 24, 12, Argb(47, 129, 247, 44));
  p.Stroke(290, 18, 148, 24, 12, Argb(47, 129, 247, 110));
  p.Text(290, 18, 148, 24, "v" + currentVersion + "  ->  v" + release.latest_version, kVersions, Argb(130, 184, 255),
         TextFormat::kCentred);
  std::string subtitle = release.display_name;
  if (release.asset_size != 0) subtitle += "  \xC2\xB7  " + FormatByteSize(release.asset_size);
  p.Text(22, 46, 416, 20, subtitle, kText, Argb(161, 161, 166));
  p.Fill(22, 76, 416, 174, 10, Argb(26, 26, 28));
  p.Stroke(22, 76, 416, 174, 10, Argb(255, 255, 255, 22));
  std::string notes = release.notes.empty()
                          ? "A new version of Zentoro PC Ruzo is ready to install.\nYour saves, settings, and "
                            "Android game files are kept untouched."
                          : release.notes;
  // kTop wraps within the 388 x 150 box and ends cut text with an ellipsis.
  p.Text(36, 88, 388, 150, notes, kText, Argb(161, 161, 166), TextFormat::kTop);

  int phase = state.phase();
  // The status row shows the status and bar while downloading or busy, the error after a failure,
  // and otherwise the link. The link is drawn under the same condition as its hit region in
  // PopupButtonsForPhase.
  if (phase == kPhaseDownloading || phase == kPhaseBusy) {
    p.Text(22, 260, 416, 18, state.status(), kText, Argb(237, 237, 237));
    p.Fill(22, 284, 416, 6, 3, Argb(35, 35, 38));
    p.Fill(22, 284, ProgressBarWidthDip(phase, state.percent()), 6, 3,
           phase == kPhaseDownloading ? Argb(47, 129, 247) : Argb(76, 195, 138));
  } else if (phase == kPhaseFailed) {
    p.Text(22, 264, 416, 24, state.status(), kText, Argb(229, 72, 77));
  } else if (!release.release_page_url.empty()) {
    bool hovered = state.hover_id() == kButtonReleasePage;
    p.Text(22, 264, 220, 24, "View release notes on GitHub", kText, hovered ? Argb(68, 147, 248) : Argb(47, 129, 247));
  }
  // Button rectangles repeat PopupButtonsForPhase's; moving one without the other makes clicks
  // miss what is drawn.
  if (phase == kPhaseDownloading || phase == kPhaseBusy) {
    DrawPopupButton(p, state, 342, 304, 96, 34, "Cancel", kButtonCancel, false);
  } else {
    DrawPopupButton(p, state, 22, 304, 106, 34, "Skip version", kButtonSkip, false);
    DrawPopupButton(p, state, 232, 304, 78, 34, "Later", kButtonLater, false);
    // After a failure the same id restarts StartDownload, so only its label changes.
    DrawPopupButton(p, state, 318, 304, 120, 34, phase == kPhaseFailed ? "Retry" : "Update now", kButtonUpdateNow,
                    true);
  }
}

void HandleUpdatePopupEvent(UpdatePopupState& state, const SDL_Event& event, uint32_t popupWindowId, uint32_t wakeType,
                            ConfiguratorState& owner, bool& repaint) {
  if (event.type == wakeType) {
    // A wake from the worker: its reports are applied and a repaint is asked for if there were
    // any. `repaint` is only ever OR-ed and is never cleared here.
    repaint = state.DrainReports() || repaint;
    return;
  }
  // An opener that failed after it started is told by the owner meanwhile.
  if (event.type == owner.mailbox->EventType()) {
    owner.HandleEvent(event);
    return;
  }
  switch (event.type) {
    case SDL_QUIT: {
      state.Close();
      // Close makes this loop end. The copy pushed back lets the configurator's loop handle the
      // quit after the popup returns.
      SDL_Event quit = event;
      SDL_PushEvent(&quit);  // the configurator's loop still has to see it
      break;
    }
    case SDL_WINDOWEVENT:
      // Events for other windows are dropped, so the owner stays inert while the popup runs.
      if (event.window.windowID != popupWindowId) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) state.Close();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) repaint = true;
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) repaint = state.MouseLeave() || repaint;
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.windowID == popupWindowId) repaint = state.MouseMove(event.motion.x, event.motion.y) || repaint;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.windowID == popupWindowId && event.button.button == SDL_BUTTON_LEFT) {
        repaint = state.ButtonDown(event.button.x, event.button.y) || repaint;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.windowID == popupWindowId && event.button.button == SDL_BUTTON_LEFT) {
        repaint = state.ButtonUp(event.button.x, event.button.y,
                                 [&owner](const std::string& target) { owner.OpenOnDesktop(target); }) ||
                  repaint;
      }
      break;
    case SDL_KEYDOWN:
      if (event.key.windowID == popupWindowId) state.Key(event.key.keysym.sym);
      break;
    default:
      break;
  }
}

int ShowUpdatePopup(ConfiguratorState& owner, bool autoStart) {
  UpdatePopupOptions options;
  options.auto_start = autoStart;
  options.screenshot_path = owner.test_update_popup;
  options.exe_folder = owner.model.exe_folder;
  options.net = owner.update_net;
  // Runs on the UI thread inside StartDownload; a false answer puts the popup in its failed phase.
  options.before_download = [&owner] { return owner.model.SaveBeforeRestart(); };
  UpdatePopupState state(owner.model.release, owner.view.dpi, options, owner.update_worker);

  const int d = static_cast<int>(owner.view.dpi);
  // At 144 DPI the window is 690 x 534 pixels.
  const int width = MulDiv(kPopupWidthDip, d, 96);
  const int height = MulDiv(kPopupHeightDip, d, 96);
  SDL_Window* window = CreateUiWindow(kUpdatePopupTitle, width, height);
  if (!window) {
    // In screenshot mode, the reason no image was written is reported before giving up.
    if (!state.screenshot_path().empty()) {
      owner.ScreenshotNotWritten(state.screenshot_path(),
                                 std::string("the update window could not be opened: ") + SDL_GetError());
    }
    return kResultLater;
  }
  if (owner.window) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(owner.window, &ox, &oy);
    SDL_GetWindowSize(owner.window, &ow, &oh);
    SDL_SetWindowPosition(window, ox + (ow - width) / 2, oy + (oh - height) / 2);
    // Not every video driver knows modal windows; the loop below keeps the owner inert anyway.
    SDL_SetWindowModalFor(window, owner.window);
  }
  SDL_ShowWindow(window);
  const uint32_t windowId = SDL_GetWindowID(window);
  // An event type of its own for this popup. The wake events carry no payload and only end
  // SDL_WaitEvent.
  const uint32_t wakeType = SDL_RegisterEvents(1);
  state.SetWake([wakeType] {
    SDL_Event wake{};
    wake.type = wakeType;
    SDL_PushEvent(&wake);
  });
  // Never in screenshot mode, so a screenshot starts no download.
  if (state.StartsAtOnce()) state.StartDownload();
  const bool screenshot = !state.screenshot_path().empty();
  const uint64_t screenshotDue = SDL_GetTicks64() + kScreenshotDelayMs;

  cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto paint = [&] {
    cairo_t* cr = cairo_create(buffer);
    PaintUpdatePopup(cr, width, height, state, owner.model.current_version);
    cairo_destroy(cr);
    PresentBackBuffer(window, buffer);
  };
  bool repaint = true;
  while (!state.done()) {
    if (repaint) paint();
    repaint = false;
    if (screenshot) {
      uint64_t now = SDL_GetTicks64();
      // Repainted once more so the saved image shows the latest state. The loop is left although
      // the popup is not done.
      if (now >= screenshotDue) {
        paint();
        owner.SaveScreenshot(buffer, state.screenshot_path());
        break;
      }
      SDL_Event event;
      // Waits at most the time left, so a quiet queue does not delay the screenshot.
      if (SDL_WaitEventTimeout(&event, static_cast<int>(screenshotDue - now))) {
        HandleUpdatePopupEvent(state, event, windowId, wakeType, owner, repaint);
      }
      continue;
    }
    SDL_Event event;
    if (SDL_WaitEvent(&event)) HandleUpdatePopupEvent(state, event, windowId, wakeType, owner, repaint);
  }
  // Finish joins the worker before the buffer and window go, and no wake is pushed after it.
  int result = state.Finish();
  cairo_surface_destroy(buffer);
  SDL_DestroyWindow(window);
  if (owner.window) SDL_RaiseWindow(owner.window);
  owner.Invalidate();
  return result;
}
