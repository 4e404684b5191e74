/*
 * Drives the game one frame per iteration on the calling thread until the game asks to exit, the
 * window closes or a frame or time limit is reached. It then prints summaries, shuts the
 * subsystems down and ends the process. FrameLoop holds references to the session, options, config
 * and window, a WindowView for resizes and coordinate mapping, and a TouchForwarder that turns
 * left-button mouse input into the game's touch calls. Each frame runs these steps in order:
 * events, scheduled automation, device tuning, the one-time boot-view promotion, input, pending
 * tasks, the game's render entry, dumps, the buffer swap, pacing and the title.
 */
#include "app/frame_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/frame_dump.h"
#include "app/frame_pacing.h"
#include "app/touch_forwarder.h"
#include "app/window_placer.h"
#include "app/window_view.h"
#include "config/setting_names.h"
#include "platform/verbose.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double MillisecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

class FrameLoop {
 public:
  // The view-change target lets WindowView call the game's view-changed entry with the session's
  // env and activity. The layout restore is hooked only when a known-build adjuster exists.
  FrameLoop(GameSession& s, LaunchOptions& o, const PcConfig& c, GameWindow& w)
      : s_(s),
        o_(o),
        c_(c),
        w_(w),
        view_(w.window, *s.gles, w.pixel_width, w.pixel_height),
        touch_(*s.cpu, s.env, s.activity, {s.entries.on_touch_begin, s.entries.on_touch_move, s.entries.on_touch_end}) {
    ViewChangeTarget target;
    target.cpu = s.cpu.get();
    target.env = s.env;
    target.activity = s.activity;
    target.onViewChanged = s.entries.on_view_changed;
    if (s.adjuster) target.startLayoutRestore = [this] { s_.adjuster->StartLayoutRestore(); };
    view_.SetViewChangeTarget(std::move(target));
  }

  void Run();
  [[noreturn]] void Finish();

 private:
  void HandleEvents();
  void HandleWindowEvent(const SDL_Event& e);
  void HandleKeyDown(const SDL_Event& e);
  void ChangeWindowMode(int target, const char* reason);
  void RunAutomation();
  void Promote();
  void PaceAndMeasure();
  void UpdateTitle();
  bool ReadPixelSize(int& width, int& height) const;

  // Borrowed: the caller keeps all four alive, and the loop ends the process rather than
  // returning.
  GameSession& s_;
  LaunchOptions& o_;
  const PcConfig& c_;
  GameWindow& w_;
  WindowView view_;
  TouchForwarder touch_;

  // All time points start at construction, so t_ counts from the loop's creation and the first dt_
  // includes the gap before the first frame.
  Clock::time_point loopStart_ = Clock::now();
  Clock::time_point frameStart_ = loopStart_;
  Clock::time_point previousFrameStart_ = loopStart_;
  Clock::time_point frameEnd_ = loopStart_;
  Clock::time_point lastTitleTime_ = loopStart_;
  double t_ = 0;
  double dt_ = 0;
  double frameMs_ = 0;
  int frameCounter_ = 0;
  // Counts frames since the title last changed; together with lastTitleTime_ it gives the FPS
  // shown.
  int framesSinceTitle_ = 0;
  bool running_ = true;
  // These two flags make the time-based automated mode switch and resize fire once.
  bool modeSwitchDone_ = false;
  bool resizeDone_ = false;
  bool dumpFailed_ = false;  // a requested frame dump was not written: the run ends with 1
  // Frame times kept for the closing benchmark.
  std::vector<double> samples_;
};

// Reads the drawable size in pixels, which can differ from the window size in screen coordinates.
// It returns false on a zero size, so callers never resize the view to nothing.
bool FrameLoop::ReadPixelSize(int& width, int& height) const {
  width = 0;
  height = 0;
  SDL_GetWindowSizeInPixels(w_.window, &width, &height);
  return width >= 1 && height >= 1;
}

void FrameLoop::ChangeWindowMode(int target, const char* reason) {
  int oldWidth = w_.pixel_width;
  int oldHeight = w_.pixel_height;
  w_.placer->PlaceWindowOnDisplay(target);
  int width = 0;
  int height = 0;
  // Only a real change in pixel size reaches the view, so a mode change that lands on the same
  // size sends no view change.
  if (ReadPixelSize(width, height) && (width != oldWidth || height != oldHeight)) {
    view_.ApplyWindowResize(width, height, reason);
  }
}

void FrameLoop::HandleWindowEvent(const SDL_Event& e) {
  switch (e.window.event) {
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int width = 0;
      int height = 0;
      // Resizes are ignored while the boot view is active; Promote takes up the window size when
      // the boot view ends.
      if (ReadPixelSize(width, height) && (width != w_.pixel_width || height != w_.pixel_height) &&
          !s_.boot_view.active) {
        view_.ApplyWindowResize(width, height, "Window resized");
      }
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // A finger the game still thinks is down would stay down after the
      // input reset.
      touch_.FocusLost();
      // Focus loss also clears the input bridge's state.
      s_.input->ResetInputState();
      break;
    default:
      s_.input->HandleEvent(e);
  }
}

void FrameLoop::HandleKeyDown(const SDL_Event& e) {
  SDL_Keycode key = e.key.keysym.sym;
  bool modeKey = key == SDLK_F10 || key == SDLK_F11;
  // Text entry takes every key except F10 and F11, so the mode keys still work while the game
  // edits text.
  if (s_.runtime->Text().IsTextInputActive() && !modeKey) {
    s_.runtime->Text().OnKeyDown(key, e.key.keysym.mod);
    return;
  }
  bool toggle = key == SDLK_F11 || (key == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0);
  // Key repeats never change the mode, so holding F11 toggles it once.
  if (e.key.repeat || (!toggle && key != SDLK_F10)) {
    s_.input->HandleEvent(e);
    return;
  }
  int mode = w_.window_mode;
  // The window size is written into the remembered fields only while the window is in mode 0.
  if (mode == 0) SDL_GetWindowSize(w_.window, &w_.remembered_width, &w_.remembered_height);
  if (toggle) {
    // The toggle switches between modes 0 and 2, while F10 cycles 0, 1, 2 and back to 0.
    ChangeWindowMode(mode == 0 ? 2 : 0, "Mode toggled");
  } else {
    ChangeWindowMode((mode + 1) % 3, "Mode cycled");
  }
}

void FrameLoop::HandleEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        running_ = false;
        break;
      case SDL_WINDOWEVENT:
        HandleWindowEvent(e);
        break;
      case SDL_TEXTINPUT:
        if (s_.runtime->Text().IsTextInputActive()) {
          s_.runtime->Text().OnTextInput(e.text.text);
        } else {
          s_.input->HandleEvent(e);
        }
        break;
      case SDL_MOUSEMOTION:
        // Motion counts as touch input even when no finger is held, but it moves the touch only
        // while one is held.
        s_.input->NoteTouchInput();
        if (touch_.Held()) touch_.Move(view_.WindowToTouchCoords(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONDOWN:
        // Only the left button becomes a touch, and only when the forwarder allows a new one;
        // every other press goes to the input bridge.
        if (e.button.button == SDL_BUTTON_LEFT && touch_.CanBegin()) {
          s_.input->NoteTouchInput();
          touch_.Begin(view_.WindowToTouchCoords(e.button.x, e.button.y));
        } else {
          s_.input->HandleEvent(e);
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && touch_.Held() && touch_.CanEnd()) {
          touch_.End(view_.WindowToTouchCoords(e.button.x, e.button.y));
        } else {
          s_.input->HandleEvent(e);
        }
        break;
      case SDL_KEYDOWN:
        HandleKeyDown(e);
        break;
      case SDL_KEYUP:
        // Key-ups are dropped while text entry is active, as the matching key-downs went to text
        // entry.
        if (!s_.runtime->Text().IsTextInputActive()) s_.input->HandleEvent(e);
        break;
      default:
        s_.input->HandleEvent(e);
    }
  }
}

void FrameLoop::RunAutomation() {
  // Tap positions are fractions of the render size: x 0.5 at render width 1280 is 640. Each tap
  // goes through state 0, then 1 (down), then 2 (up), with the up no sooner than 0.08 s after the
  // scheduled time. A tap waits while the forwarder cannot begin or end a touch.
  for (ScheduledTap& tap : o_.taps) {
    TouchPoint p{tap.x * static_cast<float>(s_.gles->RenderWidth()),
                 tap.y * static_cast<float>(s_.gles->RenderHeight())};
    if (tap.state == 0 && t_ >= tap.seconds && touch_.CanBegin()) {
      std::printf("[QXV] Auto-tap DOWN at %.1fs (%.0f, %.0f)\n", t_, p.x, p.y);
      touch_.TapDown(p);
      tap.state = 1;
    } else if (tap.state == 1 && t_ >= tap.seconds + 0.08 && touch_.CanEnd()) {
      touch_.TapUp(p);
      tap.state = 2;
    }
  }
  // Keys go from state 0 to 1 at press time and from 1 to 2 at release time. Because of the
  // else-if, a release is never sent on the same frame as its press.
  for (ScheduledKey& key : o_.keys) {
    if (key.state == 0 && t_ >= key.press) {
      s_.input->SetKeyState(key.keycode, true);
      key.state = 1;
    } else if (key.state == 1 && t_ >= key.release) {
      s_.input->SetKeyState(key.keycode, false);
      key.state = 2;
    }
  }
  // Fires once, and a time of zero or less turns it off. Unlike the key handler, it applies the
  // resize even when the pixel size did not change.
  if (o_.switch_mode_at_seconds > 0 && !modeSwitchDone_ && t_ >= o_.switch_mode_at_seconds) {
    modeSwitchDone_ = true;
    if (w_.window_mode == 0) SDL_GetWindowSize(w_.window, &w_.remembered_width, &w_.remembered_height);
    w_.placer->PlaceWindowOnDisplay(o_.switch_mode_target);
    int width = 0;
    int height = 0;
    if (ReadPixelSize(width, height)) view_.ApplyWindowResize(width, height, "Automated mode switch");
  }
  // frameCounter_ counts frames already run, so resize_at_frame 1 fires during the second
  // iteration. The time trigger fires on the first frame past its time.
  bool resizeByFrame = o_.resize_at_frame > 0 && o_.resize_at_frame == frameCounter_;
  bool resizeByTime = o_.resize_at_seconds > 0 && !resizeDone_ && t_ >= o_.resize_at_seconds;
  if (resizeByFrame || resizeByTime) {
    resizeDone_ = true;
    if (o_.resize_width > 0 && o_.resize_height > 0) {
      // A window larger than the display cannot be drawn into.
      int askedWidth = o_.resize_width;
      int askedHeight = o_.resize_height;
      // FitToDisplay may shrink the asked size in place; the log line reports both sizes.
      w_.placer->FitToDisplay(askedWidth, askedHeight);
      if (askedWidth != o_.resize_width || askedHeight != o_.resize_height) {
        std::printf("[QXV] Automated resize to %dx%d is larger than the display; %dx%d instead\n", o_.resize_width,
                    o_.resize_height, askedWidth, askedHeight);
      }
      SDL_SetWindowSize(w_.window, askedWidth, askedHeight);
      int width = 0;
      int height = 0;
      SDL_GetWindowSizeInPixels(w_.window, &width, &height);
      // Falls back to the asked size when the pixel size cannot be read.
      view_.ApplyWindowResize(width < 1 ? askedWidth : width, height < 1 ? askedHeight : height,
                              "Automated resize");
    }
  }
}

// Called once, when 12 frames have run with the boot view active. It adopts the current window
// size if it changed, restarts the layout restore and sends the game its real render size.
void FrameLoop::Promote() {
  s_.boot_view.active = false;
  // Resizes were held back during the boot view; take the window as it is now.
  int width = 0;
  int height = 0;
  if (ReadPixelSize(width, height) && (width != w_.pixel_width || height != w_.pixel_height)) {
    w_.pixel_width = width;
    w_.pixel_height = height;
    s_.gles->UpdateRenderSize(width, height);
  }
  int renderWidth = s_.gles->RenderWidth();
  int renderHeight = s_.gles->RenderHeight();
  std::printf("[QXV] Post-boot promote -> render=%dx%d\n", renderWidth, renderHeight);
  if (s_.adjuster) s_.adjuster->StartLayoutRestore();
  s_.cpu->CallGuest(s_.entries.on_view_changed, {s_.env, s_.activity, static_cast<uint64_t>(renderWidth),
                                                 static_cast<uint64_t>(renderHeight), 2, 0});
}

void FrameLoop::PaceAndMeasure() {
  frameEnd_ = Clock::now();
  // Measured from frame start, so the time covers events, game work, dumps and the swap.
  frameMs_ = MillisecondsBetween(frameStart_, frameEnd_);
  // Profiles only slow frames after the first 20, such as a 250 ms frame at frame 30.
  if (o_.profile_slow && frameMs_ >= 200 && frameCounter_ >= 20) {
    s_.cpu->PrintSvcProfile(frameCounter_, frameMs_, 8);
  }
  PacingPlan plan = PlanFramePacing(frameMs_, c_.fps_cap);
  if (plan.wait) {
    if (plan.sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.sleep_ms));
    while (MillisecondsBetween(frameStart_, Clock::now()) < plan.target_ms) std::this_thread::yield();
    frameEnd_ = Clock::now();
    // Measured again after the wait, so benchmark samples under a cap include the wait.
    frameMs_ = MillisecondsBetween(frameStart_, frameEnd_);
  }
  if (IsBenchmarkSample(frameCounter_, frameMs_)) samples_.push_back(frameMs_);
}

void FrameLoop::UpdateTitle() {
  // Updates once a second of loop time, measured at frame end; 58 frames in 1.02 s shows 56.9 FPS.
  double elapsed = SecondsBetween(lastTitleTime_, frameEnd_);
  if (elapsed < 1.0) return;
  double fps = framesSinceTitle_ / elapsed;
  char title[192];
  std::snprintf(title, sizeof title, "Zentoro PC [%s] | %.1f FPS | Pads:%zu | F10:Mode F11:FS",
                WindowModeName(w_.window_mode), fps, s_.input->GamepadCount());
  SDL_SetWindowTitle(w_.window, title);
  if (IsVerboseLogging()) {
    std::printf("[QXV] t=%.1fs frame=%d fps=%.1f drawCalls=%llu\n", t_, frameCounter_, fps,
                static_cast<unsigned long long>(s_.gles->DrawCallCount()));
  }
  lastTitleTime_ = frameEnd_;
  framesSinceTitle_ = 0;
}

void FrameLoop::Run() {
  FrameDumpContext dumps = BridgeFrameDumps(*s_.gles, o_.dump_backbuffer);
  const GameEntryPoints& entries = s_.entries;
  while (!s_.runtime->IsExitRequested()) {
    frameStart_ = Clock::now();
    dt_ = SecondsBetween(previousFrameStart_, frameStart_);
    t_ = SecondsBetween(loopStart_, frameStart_);
    previousFrameStart_ = frameStart_;

    HandleEvents();
    RunAutomation();
    if (s_.adjuster) s_.adjuster->TuneDeviceSettings();
    // frameCounter_ only rises, so the promotion can happen only on the iteration where it is 12.
    if (s_.boot_view.active && frameCounter_ == 12) Promote();
    // Keys pressed before the game takes input wait for the first push.
    if (frameCounter_ >= 5) {
      s_.input->Update(dt_);
      s_.input->PushToGuest(*s_.cpu, *s_.loader, *s_.jvm, s_.activity);
    }
    s_.runtime->RunPendingTasks();
    if (o_.profile_slow) {
      // The profile is reset every frame, so PaceAndMeasure prints only the slow frame's host
      // calls.
      s_.cpu->SetProfiling(true);
      s_.cpu->ResetSvcProfile();
    }
    s_.gles->ResetDrawCallCount();
    s_.cpu->CallGuest(entries.on_view_render, {s_.env, s_.activity, 2, 0});
    if (s_.adjuster) {
      s_.adjuster->AfterRender(s_.gles->RenderWidth(), s_.gles->RenderHeight(), s_.boot_view.active, frameCounter_);
    }
    ++frameCounter_;
    ++framesSinceTitle_;

    // Dumps see the counter after this frame, so a request for frame 1 reads the first frame
    // before its swap.
    dumps.frameCounter = frameCounter_;
    dumps.t = t_;
    for (const std::string& path : DueFrameDumps(o_.frame_dumps, o_.timed_dumps, frameCounter_, t_)) {
      if (!DumpFrame(dumps, path)) dumpFailed_ = true;
    }
    s_.gles->SwapBuffers();
    PaceAndMeasure();
    UpdateTitle();

    // A max_frames below 1 or a max_seconds of 0 or less means no limit. The check runs after the
    // swap, so the last frame is complete.
    if ((o_.max_frames >= 1 && frameCounter_ >= o_.max_frames) || (o_.max_seconds > 0 && t_ >= o_.max_seconds)) {
      std::printf("[QXV] Reached stop limit (frame=%d, t=%.1fs), exiting cleanly.\n", frameCounter_, t_);
      break;
    }
    // A window close ends the loop only after the current frame is finished.
    if (!running_) break;
  }
}

void FrameLoop::Finish() {
  // Ends with _Exit, so no destructors run and stdout and stderr are flushed by hand first.
  // Unwritten dumps set the exit code to 1, as failed writes do.
  std::string benchmark = FormatBenchmarkLine(SummarizeBenchmark(samples_));
  if (!benchmark.empty()) std::fputs(benchmark.c_str(), stdout);
  std::printf("[QXV] Audio summary: OpenSL framesPlayed=%llu enqueues=%llu (%dHz %dch)\n",
              static_cast<unsigned long long>(s_.audio->FramesPlayed()),
              static_cast<unsigned long long>(s_.audio->EnqueueCount()), s_.audio->SampleRate(), s_.audio->Channels());
  for (const std::string& line : UnwrittenFrameDumps(o_.frame_dumps, o_.timed_dumps, frameCounter_, t_)) {
    std::fprintf(stderr, "%s\n", line.c_str());
    dumpFailed_ = true;
  }
  s_.presence->Stop();
  s_.input->Shutdown();
  s_.audio->Shutdown();
  s_.gles->Shutdown();
  SDL_DestroyWindow(w_.window);
  SDL_Quit();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(dumpFailed_ ? 1 : 0);
}

}  // namespace

void RunFrameLoopAndExit(GameSession& session, LaunchOptions& options, const PcConfig& config, GameWindow& window) {
  FrameLoop loop(session, options, config, window);
  loop.Run();
  loop.Finish();
}
