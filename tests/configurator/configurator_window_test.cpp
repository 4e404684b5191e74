// The configurator window under SDL's dummy video driver: start-up, mouse
// rules, springs, release results and the worker mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "configurator_rig.h"
#include "fault_injection.h"
#include "picker_fakes.h"
#include "updater/update_staging.h"

namespace {

// The window is created on the dummy driver and painted once, so hit regions exist before any
// Centre or Click call.
struct DummyWindow {
  explicit DummyWindow(const ConfiguratorOptions& options) {
    StartVideo("dummy");
    state = std::make_unique<ConfiguratorState>(options);
    EXPECT_TRUE(state->CreateWindow()) << SDL_GetError();
    state->PaintWindow();
  }
  // Centre of the first region of (kind, index), in client pixels.
  std::pair<int, int> Centre(Control kind, int index) const {
    const HitRegion r = state->view.FindHitRegion(kind, index);
    EXPECT_EQ(r.kind, kind);
    // The integer midpoint of the region's pixel edges is a point that hit-tests to this control.
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Press and release at the same point is the only pair that runs a command. The repaint
  // afterwards rebuilds the hit regions for the new state.
  void Click(Control kind, int index) {
    auto [x, y] = Centre(kind, index);
    state->ButtonDown(x, y);
    state->ButtonUp(x, y);
    state->PaintWindow();
  }
  std::unique_ptr<ConfiguratorState> state;
};

// Builds a left-button event with client coordinates, for feeding HandleEvent the way SDL would.
SDL_Event MouseButton(uint32_t type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

TEST(ConfiguratorWindow, StartTabIsClamped) {
  SettingsRig settings;
  struct Case {
    int start;
    int tab;
  };
  // Out-of-range start tabs are clamped into 0..4: -3 gives 0 and 9 gives 4.
  for (const Case& c : {Case{-3, 0}, Case{0, 0}, Case{2, 2}, Case{4, 4}, Case{9, 4}}) {
    SCOPED_TRACE(c.start);
    ConfiguratorOptions options = settings.Options();
    options.start_tab = c.start;
    DummyWindow w(options);
    EXPECT_EQ(w.state->model.active_tab, c.tab);
    // The tab animation starts at the clamped tab, so no slide plays at start-up.
    EXPECT_FLOAT_EQ(w.state->view.anim_tab.value, static_cast<float>(c.tab));
    const DrawnText* title = nullptr;
    for (const DrawnText& t : w.state->view.drawn_texts) {
      // The page title is found by its DIP position, 244, 22. Whatever is drawn there must be the
      // start tab's label.
      if (t.x == 244 && t.y == 22) title = &t;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, kTabLabels[c.tab]);
  }
}

// A box shown while the model loads the settings paints the window first:
// what it reads there (no window yet) is set before the boxes and the model
// are built, members being built in the order they lie.
TEST(ConfiguratorWindow, WhatABoxReadsOfTheWindowIsSetBeforeTheModelIsBuilt) {
  SettingsRig settings;
  ConfiguratorState state(settings.Options());
  // Members under the same access are placed at rising addresses in declaration order. A lower
  // address therefore means window and needs_paint are declared, and so built, before window_boxes
  // and model.
  const auto at = [](const void* member) { return reinterpret_cast<uintptr_t>(member); };
  for (uintptr_t built : {at(&state.window_boxes), at(&state.model)}) {
    EXPECT_LT(at(&state.window), built);
    EXPECT_LT(at(&state.needs_paint), built);
  }
  EXPECT_EQ(state.window, nullptr);
}

TEST(ConfiguratorWindow, ClientSizeFollowsThemeAndDpi) {
  struct Case {
    uint32_t dpi;
    bool alternative;
    int width, height;
  };
  // The window is 800 DIP wide and 560 or 608 DIP tall, scaled by 1.5 at 144 DPI. 72 DPI gives the
  // 96 DPI sizes, since the view's DPI is at least 96.
  for (const Case& c : {Case{96, false, 800, 560}, Case{96, true, 800, 608}, Case{144, false, 1200, 840},
                        Case{144, true, 1200, 912}, Case{72, false, 800, 560}}) {
    SCOPED_TRACE(std::to_string(c.dpi) + (c.alternative ? " light" : " dark"));
    PcConfig config;
    if (c.alternative) config.ui_theme = "teto";
    SettingsRig settings(config);
    DummyWindow w(settings.Options(c.dpi));
    int width = 0, height = 0;
    SDL_GetWindowSize(w.state->window, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_GE(w.state->view.dpi, 96u);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(w.state->window)), "Zentoro PC");
  }
}

TEST(ConfiguratorWindow, ClickNeedsPressAndReleaseOnTheSameControl) {
  SettingsRig settings;
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  s.animations_off = false;  // whatever the desktop says
  auto [x1, y1] = w.Centre(Control::kTab, 1);
  auto [x2, y2] = w.Centre(Control::kTab, 2);
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, x1, y1));
  EXPECT_EQ(s.view.pressed_kind, Control::kTab);
  EXPECT_EQ(s.view.pressed_index, 1);
  // A press animates the pressed control towards a scale of 0.97. A release sets the target back
  // to 1.0.
  EXPECT_FLOAT_EQ(s.view.anim_press.target, 0.97f);
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, x2, y2));
  // Releasing over another control cancels the click. The active tab stays 0, and the press is
  // cleared to kNone with index -1.
  EXPECT_EQ(s.model.active_tab, 0) << "released on another tab";
  EXPECT_EQ(s.view.pressed_kind, Control::kNone);
  EXPECT_EQ(s.view.pressed_index, -1);
  EXPECT_FLOAT_EQ(s.view.anim_press.target, 1.0f);
  // Pressing "Save" and releasing on "Play" does nothing either.
  auto [sx, sy] = w.Centre(Control::kSave, 0);
  auto [px, py] = w.Centre(Control::kPlay, 0);
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, sx, sy));
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, px, py));
  EXPECT_FALSE(s.play_chosen);
  EXPECT_FALSE(s.quit);
  // Press and release on the same tab switch to it.
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, x2, y2));
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, x2, y2));
  EXPECT_EQ(s.model.active_tab, 2);
  // Switching tabs slides the bar towards the new index. With animations on, this sets animating,
  // which keeps the timer running.
  EXPECT_FLOAT_EQ(s.view.anim_tab.target, 2.0f);
  EXPECT_TRUE(s.animating);
  // A press outside every control arms nothing.
  s.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 5, DipToPixels(300, s.view.dpi)));
  EXPECT_EQ(s.view.pressed_kind, Control::kNone);
}

TEST(ConfiguratorWindow, HoverFollowsTheMouseAndClearsOnLeave) {
  SettingsRig settings;
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  auto [x, y] = w.Centre(Control::kTab, 3);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = x;
  move.motion.y = y;
  s.HandleEvent(move);
  EXPECT_EQ(s.view.hover_kind, Control::kTab);
  EXPECT_EQ(s.view.hover_index, 3);
  // Moving onto a different control changes the hover and asks for a repaint.
  EXPECT_TRUE(s.needs_paint);
  s.PaintWindow();
  s.MouseMove(x, y);
  // A move that stays on the same control must not ask for a repaint.
  EXPECT_FALSE(s.needs_paint) << "the same control again repaints nothing";
  s.MouseLeave();
  EXPECT_EQ(s.view.hover_kind, Control::kNone);
  EXPECT_EQ(s.view.hover_index, -1);
}

TEST(Spring, StepsFollowTheClosedForm) {
  struct Case {
    float from, to, velocity, period, dt;
  };
  for (const Case& c : {Case{0, 1, 0, 0.22f, 0.012f}, Case{4, 1, 0, 0.18f, 0.02f}, Case{0, 1, 3, 0.14f, 0.005f},
                        Case{1, 0, -2, 0.01f, 0.002f}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    AnimatedValue v{c.from, c.velocity, c.to};
    // The reference is a critically damped spring with omega = 2π / period, where the period is at
    // least 0.05 s. The last case's 0.01 s period therefore behaves as 0.05 s, giving omega ≈
    // 125.7.
    const double omega = 2 * M_PI / std::max(c.period, 0.05f);
    const double d0 = c.from - c.to;
    // In the closed form, value = to + (d0 + k t) e^(-ωt) and velocity = (v0 - k ω t) e^(-ωt),
    // with k = ω d0 + v0. For case 1, ω ≈ 28.56, d0 = -1 and k ≈ -28.56.
    const double k = omega * d0 + c.velocity;
    for (int n = 1; n <= 12; ++n) {
      // Twelve chained steps must match the formula at t = n·dt within 1e-4. Each step therefore
      // has to follow the exact solution rather than an approximation whose error would grow.
      ASSERT_TRUE(SpringStep(v, c.dt, c.period));
      const double t = n * static_cast<double>(c.dt);
      const double e = std::exp(-omega * t);
      EXPECT_NEAR(v.value, c.to + (d0 + k * t) * e, 1e-4) << n;
      EXPECT_NEAR(v.velocity, (c.velocity - k * omega * t) * e, 1e-3) << n;
    }
  }
}

TEST(Spring, SettlesOntoTheTarget) {
  // The value is within 0.0005 of the target with velocity 0.001, so the spring settles: it snaps
  // exactly to the target, zeroes the velocity and returns false.
  AnimatedValue near{1.0005f, 0.001f, 1.0f};
  EXPECT_FALSE(SpringStep(near, 0.012f, 0.22f));
  EXPECT_FLOAT_EQ(near.value, 1.0f);
  EXPECT_FLOAT_EQ(near.velocity, 0.0f);
  // The same distance with velocity 0.01 still counts as moving. The stop rule looks at speed as
  // well as distance.
  AnimatedValue moving{1.0005f, 0.01f, 1.0f};
  EXPECT_TRUE(SpringStep(moving, 0.012f, 0.22f)) << "still fast";
  AnimatedValue v{0, 0, 1};
  int steps = 0;
  while (SpringStep(v, 0.012f, 0.22f) && steps < 1000) ++steps;
  EXPECT_LT(steps, 1000);
  EXPECT_EQ(v.value, 1.0f);
}

TEST(ConfiguratorWindow, AnimationTickClampsTheTimeStep) {
  SettingsRig settings;
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  struct Case {
    double seconds;
    float expectedDt;
  };
  // The elapsed time is clamped to 0.001..0.05 s: 0.5 s steps as 0.05, 0 steps as 0.001, and 0.02
  // passes unchanged.
  for (const Case& c : {Case{0.5, 0.05f}, Case{0.0, 0.001f}, Case{0.02, 0.02f}}) {
    SCOPED_TRACE(c.seconds);
    s.view.anim_tab = AnimatedValue{0, 0, 3};
    s.view.anim_vsync = AnimatedValue{1, 0, 0};
    AnimatedValue tab = s.view.anim_tab;
    AnimatedValue vsync = s.view.anim_vsync;
    s.last_tick = 1000000;
    // The counter advances from last_tick by the case's seconds, converted into
    // performance-counter units with perf_frequency.
    s.AnimationTick(s.last_tick + static_cast<uint64_t>(c.seconds * s.perf_frequency));
    // Each animation keeps its own period: 0.22 s for the tab bar and 0.18 s for the V-Sync
    // switch, matching the reference steps.
    SpringStep(tab, c.expectedDt, 0.22f);
    SpringStep(vsync, c.expectedDt, 0.18f);
    EXPECT_NEAR(s.view.anim_tab.value, tab.value, 1e-5);
    EXPECT_NEAR(s.view.anim_vsync.value, vsync.value, 1e-5);
  }
}

TEST(ConfiguratorWindow, AnimationStopsWhenNothingMoves) {
  SettingsRig settings;
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  s.animations_off = false;
  // V-Sync starts on, so this command switches it off and starts the knob's animation towards 0.
  s.HandleConfiguratorCommand(Control::kVsync, 0);
  EXPECT_TRUE(s.animating);
  // While anything animates, the next timer is due within 12 ms.
  EXPECT_LE(s.MillisecondsToNextTimer(SDL_GetTicks64()), 12);
  uint64_t counter = s.last_tick;
  for (int i = 0; i < 400 && s.animating; ++i) {
    // Each tick advances the counter by 20 ms. 400 ticks allow up to 8 seconds for every spring to
    // settle.
    counter += s.perf_frequency / 50;
    s.AnimationTick(counter);
  }
  EXPECT_FALSE(s.animating);
  EXPECT_EQ(s.view.anim_vsync.value, 0.0f);
  // -1 means no timer is needed once all animation has stopped.
  EXPECT_EQ(s.MillisecondsToNextTimer(SDL_GetTicks64()), -1);
}

TEST(ConfiguratorWindow, AnimationsOffSnapEveryChange) {
  SettingsRig settings;
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  // With animations off, every target change sets the value directly, and animating never turns
  // on.
  s.animations_off = true;
  s.HandleConfiguratorCommand(Control::kVsync, 0);
  s.HandleConfiguratorCommand(Control::kWindowMode, 2);
  s.HandleConfiguratorCommand(Control::kTab, 4);
  EXPECT_FALSE(s.animating);
  EXPECT_EQ(s.view.anim_vsync.value, 0.0f);
  EXPECT_EQ(s.view.anim_window_mode.value, 2.0f);
  EXPECT_EQ(s.view.anim_tab.value, 4.0f);
  EXPECT_EQ(s.MillisecondsToNextTimer(SDL_GetTicks64()), -1);
  // Each of these commands marks the settings as changed, which the status line reports.
  EXPECT_EQ(s.model.status_message, "Unsaved changes");
}

// One combination of a release check and the expected outcome of HandleReleaseResult. popup_answer
// 1 means skip and 2 means restart, following the case names.
struct ReleaseCase {
  const char* name;
  bool ok;
  bool update;
  bool manual;
  std::string skipped;
  bool auto_install;
  std::string popup_test;
  int popup_answer;
  // Expected:
  int popup_calls;
  bool popup_auto_start;
  std::string badge;
  std::string status;
  ColorRef status_colour;
  bool window_ends;
  std::string not_written;  // why the popup test's picture was not written; empty: nothing said
};

TEST(ConfiguratorWindow, ReleaseResults) {
  // An automatic check stays quiet about the skipped version, while a manual check still shows the
  // popup. Auto-install passes start = true to the popup. Failed or up-to-date automatic checks
  // leave the status line empty, while manual ones report the result.
  const ReleaseCase cases[] = {
      {"automatic finds the skipped version", true, true, false, "1.4.0", false, "", 0, 0, false, "v1.4.0 available",
       "Update v1.4.0 available", kStatusAttention, false, ""},
      {"manual finds the skipped version", true, true, true, "1.4.0", false, "", 0, 1, false, "v1.4.0 available",
       "Update v1.4.0 available", kStatusAttention, false, ""},
      {"automatic with auto-install", true, true, false, "", true, "", 0, 1, true, "v1.4.0 available",
       "Update v1.4.0 available", kStatusAttention, false, ""},
      {"popup answers skip", true, true, false, "", false, "", 1, 1, false, "v1.4.0 available", "Skipped v1.4.0",
       kStatusNeutral, false, ""},
      {"popup answers restart", true, true, false, "", false, "", 2, 1, false, "v1.4.0 available",
       "Update v1.4.0 available", kStatusAttention, true, ""},
      {"popup test with an update", true, true, true, "", true, "shot.png", 0, 1, false, "v1.4.0 available",
       "Update v1.4.0 available", kStatusAttention, true, ""},
      {"manual check failed", false, false, true, "", false, "", 0, 0, false, "v1.3.1 · Offline",
       "Unable to reach GitHub (offline or blocked).", kStatusAttention, false, ""},
      {"automatic check failed", false, false, false, "", false, "", 0, 0, false, "v1.3.1 · Offline", "",
       kStatusNeutral, false, ""},
      {"manual up to date", true, false, true, "", false, "", 0, 0, false, "v1.3.1 · Up to date",
       "You're up to date (v1.3.1)", kStatusSuccess, false, ""},
      {"automatic up to date", true, false, false, "", false, "", 0, 0, false, "v1.3.1 · Up to date", "",
       kStatusNeutral, false, ""},
      // An automated popup test ends when there is nothing to show.
      {"popup test, check failed", false, false, true, "", false, "shot.png", 0, 0, false, "v1.3.1 · Offline",
       "Unable to reach GitHub (offline or blocked).", kStatusAttention, true,
       "the update check failed: Unable to reach GitHub (offline or blocked)."},
      {"popup test, up to date", true, false, true, "", false, "shot.png", 0, 0, false, "v1.3.1 · Up to date",
       "You're up to date (v1.3.1)", kStatusSuccess, true, "there is no update to show: v1.3.1 is up to date"},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcConfig config;
    config.skipped_update_version = c.skipped;
    config.auto_install_updates = c.auto_install;
    SettingsRig settings(config);
    ConfiguratorOptions options = settings.Options();
    options.test_update_popup = c.popup_test;
    DummyWindow w(options);
    ConfiguratorState& s = *w.state;
    // A program folder of its own: the build folder's update lock is taken
    // now and then by the starts of other tests running beside this one.
    TempFolder program;
    s.model.exe_folder = program.path;
    int calls = 0;
    bool autoStart = false;
    // The popup is replaced by a counter that returns the case's answer. start records whether the
    // popup was asked to begin installing at once.
    s.show_update_popup = [&](ConfiguratorState&, bool start) {
      ++calls;
      autoStart = start;
      return c.popup_answer;
    };
    // checking_update stands for a check in flight. Handling the result must clear it in every
    // case.
    s.model.checking_update = true;
    auto info = std::make_unique<ReleaseInfo>();
    info->ok = c.ok;
    info->update_available = c.update;
    info->current_version = "1.3.1";
    info->latest_version = c.update ? "1.4.0" : "1.3.1";
    if (!c.ok) info->error = "Unable to reach GitHub (offline or blocked).";
    // stderr is captured because a popup test with nothing to show prints a "Screenshot not
    // written" line with the reason. Every other case must print nothing.
    testing::internal::CaptureStderr();
    s.HandleReleaseResult(std::move(info), c.manual);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.not_written.empty() ? "" : "[QXV] Screenshot not written: shot.png (" + c.not_written + ")\n");
    EXPECT_EQ(s.screenshot_failed, !c.not_written.empty());
    EXPECT_FALSE(s.model.checking_update);
    EXPECT_EQ(calls, c.popup_calls);
    if (calls) {
      EXPECT_EQ(autoStart, c.popup_auto_start);
    }
    EXPECT_EQ(s.model.update_badge, c.badge);
    EXPECT_EQ(s.model.status_message, c.status);
    EXPECT_EQ(s.model.status_color, c.status_colour);
    // A restart answer, or any popup test, ends the window: quit is set and the window is
    // destroyed.
    EXPECT_EQ(s.quit, c.window_ends);
    EXPECT_EQ(s.window == nullptr, c.window_ends);
    EXPECT_FALSE(s.play_chosen);
    const PcConfig saved = LoadPcConfig(settings.path);
    // A skip answer writes 1.4.0 into the settings file. Every other case leaves the skipped
    // version as it was loaded.
    EXPECT_EQ(saved.skipped_update_version, c.popup_answer == 1 ? "1.4.0" : c.skipped);
  }
}

// A program folder whose last update could not be undone: the replaced
// program waits in the backup folder, and a folder stands where it must go.
struct KeptBackupFolder {
  // A file under the backup folder plus a folder standing at the program's path makes the program
  // folder look like one whose update could not be undone.
  KeptBackupFolder() {
    folder.Put((std::filesystem::path(kUpdateBackupName) / "old/qxv_pc").string(), "old program");
    folder.Put("qxv_pc/inside", "in the way");
  }
  std::string Backup() const { return (folder.path / kUpdateBackupName).string(); }
  TempFolder folder;
};

// A release check's result: v1.4.0 is out, the program is v1.3.1.
std::unique_ptr<ReleaseInfo> ReleaseOf140() {
  auto info = std::make_unique<ReleaseInfo>();
  info->ok = true;
  info->update_available = true;
  info->current_version = "1.3.1";
  info->latest_version = "1.4.0";
  return info;
}

// The start-up tells the user which folder keeps the files of an update it
// could not undo; an automated run has nobody to answer a box.
TEST(ConfiguratorWindow, AnUpdateThatCouldNotBeUndoneIsNamedAtStart) {
  struct Case {
    const char* name;
    bool screenshot;
    size_t boxes;
  };
  // A window tells the user in a box. A screenshot run has nobody to answer, so it shows none but
  // still sets the status line.
  const Case cases[] = {{"window", false, 1}, {"screenshot run", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRig settings;
    KeptBackupFolder program;
    ConfiguratorOptions options = settings.Options();
    if (c.screenshot) options.screenshot_path = (settings.folder.path / "shot.png").string();
    StartVideo("dummy");
    ConfiguratorState s(options);
    FakeBoxes boxes;
    // Boxes and the program folder are set before CreateWindow, because the start-up checks run
    // there.
    s.model.boxes = &boxes;
    s.model.exe_folder = program.folder.path;
    ASSERT_TRUE(s.CreateWindow());
    EXPECT_EQ(s.model.status_message, "Earlier update not undone");
    EXPECT_EQ(s.model.status_color, kStatusFailure);
    ASSERT_EQ(boxes.shown.size(), c.boxes);
    if (c.boxes != 0) {
      EXPECT_EQ(boxes.shown[0].title, "Update not undone");
      EXPECT_EQ(boxes.shown[0].icon, BoxIcon::kError);
      EXPECT_NE(boxes.shown[0].text.find(program.Backup()), std::string::npos) << boxes.shown[0].text;
      EXPECT_NE(boxes.shown[0].text.find("qxv_pc"), std::string::npos) << boxes.shown[0].text;
    }
    // Start-up only reports the backup folder and leaves it in place.
    EXPECT_TRUE(std::filesystem::exists(program.Backup()));
  }
}

// An update found while the backup folder is kept cannot be applied: the
// check says so instead of offering a popup whose apply would stop there.
TEST(ConfiguratorWindow, AReleaseThatCannotBeAppliedSaysWhy) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    PcConfig config;
    config.auto_install_updates = true;
    SettingsRig settings(config);
    KeptBackupFolder program;
    StartVideo("dummy");
    ConfiguratorState s(settings.Options());
    FakeBoxes boxes;
    s.model.boxes = &boxes;
    s.model.exe_folder = program.folder.path;
    ASSERT_TRUE(s.CreateWindow());
    // The boxes are cleared after start-up, which has already told of the kept backup. Only boxes
    // from the check remain.
    boxes.shown.clear();
    int calls = 0;
    s.show_update_popup = [&](ConfiguratorState&, bool) {
      ++calls;
      return 0;
    };
    s.HandleReleaseResult(ReleaseOf140(), manual);
    // An update that cannot be applied is never offered, so the popup is not called.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(s.model.update_badge, "v1.4.0 available");
    EXPECT_EQ(s.model.status_message, "Update v1.4.0 cannot be applied");
    EXPECT_EQ(s.model.status_color, kStatusFailure);
    // Only a manual check explains in a box. An automatic check sets the status line alone.
    ASSERT_EQ(boxes.shown.size(), manual ? 1u : 0u);
    if (manual) {
      EXPECT_EQ(boxes.shown[0].title, "Update cannot be applied");
      EXPECT_EQ(boxes.shown[0].text, KeptBackupText(program.folder.path));
      EXPECT_NE(boxes.shown[0].text.find(program.Backup()), std::string::npos);
    }
  }
}

// An earlier apply's finished folder that the system will not let go (an
// immutable file in it): the update found is not offered, and the reason is
// the folder and the system's words.
TEST(ConfiguratorWindow, AReleaseWhileAFinishedFolderCannotBeRemovedIsNotOffered) {
  SettingsRig settings;
  TempFolder program;
  const std::filesystem::path stuck =
      program.Put((std::filesystem::path(kUpdateFinishedName) / "old/qxv_pc").string(), "old program");
  // The cleanup clears the immutable flag at the end, so the temporary folder can be removed.
  fault_injection::ImmutableCleanup cleanup(program.path);
  // Where setting the flag is refused, the removal failure cannot be produced, so the test is
  // skipped.
  if (!fault_injection::SetImmutable(stuck, true)) GTEST_SKIP() << "the immutable flag is refused here";
  StartVideo("dummy");
  ConfiguratorState s(settings.Options());
  FakeBoxes boxes;
  s.model.boxes = &boxes;
  s.model.exe_folder = program.path;
  ASSERT_TRUE(s.CreateWindow());
  boxes.shown.clear();
  int calls = 0;
  s.show_update_popup = [&](ConfiguratorState&, bool) {
    ++calls;
    return 0;
  };
  s.HandleReleaseResult(ReleaseOf140(), true);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(s.model.status_message, "Update v1.4.0 cannot be applied");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].title, "Update cannot be applied");
  // The reason quotes the stuck path and the system's message for EPERM.
  EXPECT_NE(boxes.shown[0].text.find("could not be removed (" + stuck.string() + ": " + std::strerror(EPERM) + ")"),
            std::string::npos)
      << boxes.shown[0].text;
}

// The start after an update that was not applied tells it once: the status
// line and a box; the next start says nothing of it.
TEST(ConfiguratorWindow, AnUpdateNotAppliedIsToldOnceAtStart) {
  SettingsRig settings;
  TempFolder program;
  // A complete staging folder plus a not-applied notice is what an apply that never ran leaves
  // behind.
  program.Put(std::string(kUpdateStagingName) + "/qxv_pc", std::string(2048, 'P'));
  program.Put(std::string(kUpdateStagingName) + "/" + kStagingCompleteName, "");
  program.Put(kUpdateNotAppliedName, "waiting for the program to end ran out: process 7 still ran after 60 checks.\n");
  // The text is read before any start-up. This shows that the notice's reason is part of what the
  // user will see.
  const std::string text = UpdateNotAppliedText(program.path);
  ASSERT_NE(text.find("still ran after 60 checks."), std::string::npos) << text;
  StartVideo("dummy");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    ConfiguratorState s(settings.Options());
    FakeBoxes boxes;
    s.model.boxes = &boxes;
    s.model.exe_folder = program.path;
    ASSERT_TRUE(s.CreateWindow());
    if (start == 0) {
      EXPECT_EQ(s.model.status_message, "Last update not applied");
      EXPECT_EQ(s.model.status_color, kStatusFailure);
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].title, "Update not applied");
      EXPECT_EQ(boxes.shown[0].icon, BoxIcon::kWarning);
      EXPECT_EQ(boxes.shown[0].text, text);
    } else {
      EXPECT_NE(s.model.status_message, "Last update not applied");
      EXPECT_TRUE(boxes.shown.empty());
    }
    // Each start-up removes the leftover staging folder.
    EXPECT_FALSE(std::filesystem::exists(program.path / kUpdateStagingName));
    // The update check still hears of it.
    EXPECT_EQ(UpdateNotAppliedText(program.path), text);
  }
}

// An automated run (a screenshot, a popup test) shows no box and prints no
// line: the notice of an update not applied stays for the next start that
// tells it.
TEST(ConfiguratorWindow, AnAutomatedRunLeavesTheNoticeOfAnUpdateNotApplied) {
  for (bool screenshot : {true, false}) {
    SCOPED_TRACE(screenshot ? "a screenshot" : "a popup test");
    SettingsRig settings;
    TempFolder program;
    program.Put(kUpdateNotAppliedName, "waiting for the program to end ran out: process 7 still ran after 60 checks.\n");
    const std::string text = UpdateNotAppliedText(program.path);
    StartVideo("dummy");
    {
      ConfiguratorOptions options = settings.Options();
      // With no update check, only the start-up's handling of the notice runs.
      options.no_update_check = true;
      if (screenshot) {
        options.screenshot_path = (program.path / "shot.png").string();
      } else {
        options.test_update_popup = (program.path / "popup.png").string();
      }
      ConfiguratorState s(options);
      FakeBoxes boxes;
      s.model.boxes = &boxes;
      s.model.exe_folder = program.path;
      ASSERT_TRUE(s.CreateWindow());
      // An automated run shows no box, although the status line still names the notice.
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_EQ(s.model.status_message, "Last update not applied");
    }
    // The next normal start still finds the notice and tells it in a box.
    ConfiguratorState s(settings.Options());
    FakeBoxes boxes;
    s.model.boxes = &boxes;
    s.model.exe_folder = program.path;
    ASSERT_TRUE(s.CreateWindow());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Update not applied");
    EXPECT_EQ(boxes.shown[0].text, text);
  }
}

// An update check after an update that was not applied says why before it
// offers the version again; one asked for by hand in a box.
TEST(ConfiguratorWindow, AReleaseAfterAnUpdateNotAppliedSaysWhyFirst) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    SettingsRig settings;
    TempFolder program;
    // The notice is stored in its already-told form, so start-up stays silent and only the check
    // mentions it.
    program.Put(kUpdateNotAppliedToldName, "the apply was stopped before it replaced any file.");
    StartVideo("dummy");
    ConfiguratorState s(settings.Options());
    FakeBoxes boxes;
    s.model.boxes = &boxes;
    s.model.exe_folder = program.path;
    ASSERT_TRUE(s.CreateWindow());
    ASSERT_TRUE(boxes.shown.empty());
    std::vector<size_t> boxesAtPopup;
    s.show_update_popup = [&](ConfiguratorState&, bool) {
      boxesAtPopup.push_back(boxes.shown.size());
      return 0;
    };
    s.HandleReleaseResult(ReleaseOf140(), manual);
    EXPECT_EQ(s.model.status_message, "Update v1.4.0 available; the last one was not applied");
    // boxesAtPopup records how many boxes were shown when the popup opened. A manual check's box
    // must come before the popup, and an automatic check shows none.
    EXPECT_EQ(boxesAtPopup, std::vector<size_t>{manual ? 1u : 0u});
    ASSERT_EQ(boxes.shown.size(), manual ? 1u : 0u);
    if (manual) {
      EXPECT_EQ(boxes.shown[0].title, "Update not applied");
      EXPECT_EQ(boxes.shown[0].text, UpdateNotAppliedText(program.path));
      EXPECT_NE(boxes.shown[0].text.find("stopped before it replaced any file."), std::string::npos);
    }
  }
}

// A message that counts its destructions, to prove the mailbox frees every payload it does not
// deliver.
struct CountedMessage : MailboxMessage {
  explicit CountedMessage(int& destroyed) : destroyed(destroyed) {}
  ~CountedMessage() override { ++destroyed; }
  int& destroyed;
};

TEST(UiMailbox, ResultAfterCloseIsFreedAndNeverDelivered) {
  StartVideo("dummy");
  int destroyed = 0;
  auto box = std::make_shared<UiMailbox>();
  ASSERT_TRUE(box->Post(std::make_unique<CountedMessage>(destroyed)));
  EXPECT_EQ(destroyed, 0);
  box->Close();
  // Close destroys the pending payload at once instead of leaving it queued.
  EXPECT_EQ(destroyed, 1) << "the pending payload is freed on close";
  EXPECT_FALSE(box->AliveFlag()->load());
  // After Close, Post refuses and destroys the new message too, which raises the count to 2.
  EXPECT_FALSE(box->Post(std::make_unique<CountedMessage>(destroyed)));
  EXPECT_EQ(destroyed, 2);
  SDL_PumpEvents();
  // No event of the mailbox's type may remain queued after Close.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, box->EventType(), box->EventType()), 0);
}

TEST(UiMailbox, DeliversToTheWindowWhileItLives) {
  SettingsRig settings;
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  auto message = std::make_unique<ReleaseResultMessage>();
  message->kind = kReleaseResultMessage;
  message->code = 1;
  message->info.ok = true;
  message->info.latest_version = "1.3.1";
  ASSERT_TRUE(s.mailbox->Post(std::move(message)));
  SDL_Event event;
  bool handled = false;
  // Draining SDL's queue through HandleEvent delivers the posted result as the window's loop
  // would.
  while (SDL_PollEvent(&event)) {
    if (event.type == s.mailbox->EventType()) handled = true;
    s.HandleEvent(event);
  }
  EXPECT_TRUE(handled);
  EXPECT_EQ(s.model.status_message, "You're up to date (v1.3.1)");
  // After the window is gone a late worker's result is dropped and freed.
  std::shared_ptr<UiMailbox> box = s.mailbox;
  s.DestroyWindow();
  int destroyed = 0;
  EXPECT_FALSE(box->Post(std::make_unique<CountedMessage>(destroyed)));
  EXPECT_EQ(destroyed, 1);
}

TEST(ConfiguratorWindow, TabEditFieldsAndCaptureEnd) {
  PcConfig config;
  config.width = 1280;
  config.height = 800;
  SettingsRig settings(config);
  DummyWindow w(settings.Options());
  ConfiguratorState& s = *w.state;
  // A custom size shows the width and height edit fields on the Display tab. The Controls tab's
  // fields stay hidden.
  EXPECT_TRUE(s.model.EditFieldVisible(kCustomWidthField));
  EXPECT_TRUE(s.model.EditFieldVisible(kCustomHeightField));
  EXPECT_FALSE(s.model.EditFieldVisible(kSteerRampField));
  EXPECT_EQ(s.model.edit_fields[kCustomWidthField].text(), "1280");
  EXPECT_EQ(s.model.edit_fields[kCustomHeightField].text(), "800");
  // A key capture in progress ends when the tab changes, so capture_slot returns to -1.
  s.model.capture_slot = 4;
  s.HandleConfiguratorCommand(Control::kTab, 2);
  EXPECT_EQ(s.model.capture_slot, -1);
  EXPECT_TRUE(s.model.EditFieldVisible(kSteerReturnField));
  EXPECT_FALSE(s.model.EditFieldVisible(kCustomWidthField));
  s.HandleConfiguratorCommand(Control::kTab, 3);
  // The Files tab shows the APK path and data folder fields.
  EXPECT_TRUE(s.model.EditFieldVisible(kApkPathField));
  EXPECT_TRUE(s.model.EditFieldVisible(kDataFolderField));
}

TEST(ConfiguratorWindow, ScreenshotModeWritesThePictureAndCloses) {
  struct Case {
    uint32_t dpi;
    bool alternative;
    uint32_t width, height;
  };
  // At 144 DPI the alternative theme gives 1200 x 912, which is 800 x 608 DIP scaled by 1.5.
  for (const Case& c : {Case{96, false, 800, 560}, Case{144, true, 1200, 912}}) {
    SCOPED_TRACE(c.dpi);
    PcConfig config;
    if (c.alternative) config.ui_theme = "teto";
    config.auto_check_updates = true;
    SettingsRig settings(config);
    ConfiguratorOptions options = settings.Options(c.dpi);
    // The update check is left enabled, and screenshot mode must still close with kClosed.
    options.no_update_check = false;
    options.start_tab = 3;
    options.screenshot_path = (settings.folder.path / "shots" / "configurator.png").string();
    StartVideo("dummy");
    PcConfig out;
    out.width = 4321;
    EXPECT_EQ(RunConfigurator(options, out), ConfiguratorResult::kClosed);
    // A closed result leaves the caller's config untouched.
    EXPECT_EQ(out.width, 4321) << "the caller's settings stay untouched";
    std::ifstream png(options.screenshot_path, std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), 24);
    ASSERT_TRUE(png);
    // Reads big-endian 32-bit words from the PNG header: width at byte 16, height at byte 20.
    auto be = [&](int at) {
      return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) | (uint32_t{header[at + 2]} << 8) |
             header[at + 3];
    };
    EXPECT_EQ(be(16), c.width);
    EXPECT_EQ(be(20), c.height);
  }
}

TEST(ConfiguratorWindow, ApplyThemeResizesAndKeepsTheWindowInTheUsableArea) {
  SettingsRig settings;
  DummyWindow w(settings.Options(144));
  ConfiguratorState& s = *w.state;
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(s.window), &usable), 0);
  struct Case {
    const char* theme;
    int height;
  };
  // The theme goes to the alternative one, back, and to it again, so both directions of the resize
  // are checked.
  for (const Case& c : {Case{"teto", 912}, Case{"", 840}, Case{"teto", 912}}) {
    SCOPED_TRACE(c.theme);
    // The window is first moved past the usable area's right edge and above its top.
    SDL_SetWindowPosition(s.window, usable.x + usable.w + 500, usable.y - 300);
    s.model.config.ui_theme = c.theme;
    s.ApplyTheme(true);
    EXPECT_EQ(s.view.palette.alternative, std::string(c.theme) == "teto");
    int width = 0, height = 0, x = 0, y = 0;
    SDL_GetWindowSize(s.window, &width, &height);
    SDL_GetWindowPosition(s.window, &x, &y);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, c.height);
    // ApplyTheme(true) brings the window back inside: x is clamped to the right edge but no
    // further left than usable.x, and y is set to the top.
    EXPECT_EQ(x, std::max(usable.x, usable.x + usable.w - width));
    EXPECT_EQ(y, usable.y);
    EXPECT_TRUE(s.needs_paint);
    s.PaintWindow();
    // The next paint rebuilds the back buffer at the new height.
    EXPECT_EQ(cairo_image_surface_get_height(s.back_buffer.get()), c.height);
  }
}


// Boxes that note the texts the window showed behind each of them.
struct WitnessBoxes : FakeBoxes {
  explicit WitnessBoxes(const ConfiguratorView& view) : view(view) {}
  bool AskYesNo(const std::string& title, const std::string& text, BoxIcon icon) override {
    Note();
    return FakeBoxes::AskYesNo(title, text, icon);
  }
  void Tell(const std::string& title, const std::string& text, BoxIcon icon) override {
    Note();
    FakeBoxes::Tell(title, text, icon);
  }
  // Copies the texts of the last paint at the moment a box appears. A command must therefore
  // repaint before it shows its box.
  void Note() {
    std::vector<std::string> texts;
    for (const DrawnText& t : view.drawn_texts) texts.push_back(t.text);
    behind.push_back(texts);
  }
  const ConfiguratorView& view;
  std::vector<std::vector<std::string>> behind;
};

// Saves in the version folder `name`, which becomes the settings' version.
void VersionWithSaves(SettingsRig& settings, const std::string& name, int saves, bool active) {
  // Creates the version's save folder even for zero saves. The active version is then applied and
  // written to the settings file.
  std::filesystem::create_directories(settings.folder.path / "versions" / name / "userdata" / "doc");
  for (int k = 0; k < saves; ++k) {
    settings.folder.Put("versions/" + name + "/userdata/doc/save" + std::to_string(k) + ".dat", "progress");
  }
  if (!active) return;
  PcConfig config = LoadPcConfig(settings.path);
  ASSERT_TRUE(ApplyGameVersion(settings.folder.path, name, config));
  ASSERT_TRUE(SavePcConfig(settings.path, config));
}

// After each command that changes the files the window stands for, it shows
// them as they are now: behind the box that tells the outcome as well as
// once the command has ended.
TEST(ConfiguratorWindow, WhatTheWindowShowsFollowsTheFilesAfterEachCommand) {
  struct Case {
    const char* name;
    std::function<void(SettingsRig&)> files;  // before the window opens
    std::function<void(DummyWindow&, FakeDialogs&, WitnessBoxes&, SettingsRig&)> act;
    std::vector<std::string> behind_last_box;  // empty: no box
    std::vector<std::string> after;
    std::vector<std::string> gone_after;
  };
  const Case cases[] = {
      {"import",
       [](SettingsRig&) {},
       [](DummyWindow& w, FakeDialogs& dialogs, WitnessBoxes&, SettingsRig& settings) {
         // The open dialog answers with one save file, which the import copies into the save
         // folder: 0 files become 1.
         dialogs.open_answer = {settings.folder.Put("picked/character.2.dat", "my progress").string()};
         w.Click(Control::kImportSave, 0);
       },
       {"1 file", "Save imported"},
       {"1 file", "Save imported"},
       {"0 files"}},
      {"export into the save folder",
       [](SettingsRig& settings) { settings.folder.Put("userdata/doc/character.2.dat", "my progress"); },
       [](DummyWindow& w, FakeDialogs& dialogs, WitnessBoxes&, SettingsRig& settings) {
         // Exporting into the save folder itself adds a second file there, so the count rises from
         // 1 to 2.
         dialogs.save_answers = {{(settings.folder.path / "userdata" / "doc" / "backup").string(), 1}};
         w.Click(Control::kExportSave, 0);
       },
       {"2 files", "Save exported"},
       {"2 files", "Save exported"},
       {"1 file"}},
      {"delete",
       [](SettingsRig& settings) {
         VersionWithSaves(settings, "v2", 2, false);
         VersionWithSaves(settings, "v1", 1, true);
       },
       [](DummyWindow& w, FakeDialogs&, WitnessBoxes& boxes, SettingsRig&) {
         // The confirmation is answered yes. Deleting the active v1 leaves v2 with its 2 saves as
         // the version shown.
         boxes.answers = {true};
         w.Click(Control::kDeleteVersion, 0);
       },
       {"2 files", "Version deleted"},
       {"2 files", "Version deleted"},
       {"1 file"}},
      {"version switch",
       [](SettingsRig& settings) {
         VersionWithSaves(settings, "beta", 3, false);
         VersionWithSaves(settings, "alpha", 0, true);
       },
       [](DummyWindow& w, FakeDialogs&, WitnessBoxes&, SettingsRig&) {
         // The dropdown is answered by releasing inside row 1, which holds beta.
         w.state->answer_dropdown = [](DropdownList& list) {
           list.ButtonUp(list.geometry().list.x + 5, list.RowTop(1) + 5);
         };
         w.Click(Control::kVersion, 0);
       },
       {},
       {"3 files", "Switched to beta"},
       {"0 files"}},
      {"theme button after a change it writes",
       [](SettingsRig&) {},
       [](DummyWindow& w, FakeDialogs&, WitnessBoxes&, SettingsRig& settings) {
         // A window-mode change is pending as "Unsaved changes". The theme button must write it to
         // the file along with the theme.
         w.state->HandleConfiguratorCommand(Control::kWindowMode, 2);
         ASSERT_EQ(w.state->model.status_message, "Unsaved changes");
         w.Click(Control::kThemeButton, 0);
         PcConfig file = LoadPcConfig(settings.path);
         EXPECT_EQ(file.ui_theme, "teto");
         EXPECT_EQ(file.window_mode, 2);
       },
       {},
       {},
       {"Unsaved changes"}},
      {"theme button after a row it does not write",
       [](SettingsRig&) {},
       [](DummyWindow& w, FakeDialogs&, WitnessBoxes&, SettingsRig& settings) {
         // Row 4 of the resolution dropdown is picked. The theme button then writes the theme but
         // not this row.
         w.state->answer_dropdown = [](DropdownList& list) {
           list.ButtonUp(list.geometry().list.x + 5, list.RowTop(4) + 5);
         };
         w.state->HandleConfiguratorCommand(Control::kResolution, 0);
         w.Click(Control::kThemeButton, 0);
         PcConfig file = LoadPcConfig(settings.path);
         EXPECT_EQ(file.ui_theme, "teto");
         EXPECT_EQ(file.width, 0) << "the row is taken in by Save and Play only";
       },
       {},
       {"Unsaved changes"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRig settings;
    c.files(settings);
    ConfiguratorOptions options = settings.Options();
    // The base folder is set so the version folders made under the rig's folder are found.
    options.base_folder = settings.folder.path.string();
    options.start_tab = 3;
    DummyWindow w(options);
    FakeDialogs dialogs;
    WitnessBoxes boxes(w.state->view);
    w.state->dialogs = &dialogs;
    // The witness boxes receive every box the window shows, so each one records the texts behind
    // it.
    w.state->window_boxes.shown = &boxes;
    c.act(w, dialogs, boxes, settings);
    auto shows = [](const std::vector<std::string>& texts, const std::string& text) {
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    if (!c.behind_last_box.empty()) {
      ASSERT_FALSE(boxes.behind.empty()) << "no box told the outcome";
      for (const std::string& text : c.behind_last_box) {
        EXPECT_TRUE(shows(boxes.behind.back(), text)) << "behind \"" << boxes.shown.back().title << "\": " << text;
      }
    }
    std::vector<std::string> after;
    // What the window shows at the end is the text of its last paint.
    for (const DrawnText& t : w.state->view.drawn_texts) after.push_back(t.text);
    for (const std::string& text : c.after) EXPECT_TRUE(shows(after, text)) << "after: " << text;
    for (const std::string& text : c.gone_after) EXPECT_FALSE(shows(after, text)) << "after: " << text;
  }
}

}  // namespace
