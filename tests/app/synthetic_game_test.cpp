// The program end to end: build/qxv_pc started on the synthetic game's
// layout in a temporary folder, its lines, exit code, state file and frames
// checked afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "png_decode.h"
#include "program_run.h"
#include "synthetic_layout.h"
#include "temp_folder.h"

namespace {

class SyntheticGameTest : public ::testing::Test {
 protected:
  SyntheticLayout Layout(const SyntheticLayoutOptions& options = {}) {
    return BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR, options);
  }
  ProgramResult Run(const SyntheticLayout& layout, std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", layout.settings.string()});
    return RunProgram(args, temp_.path);
  }
  std::map<std::string, std::string> State(const SyntheticLayout& layout) {
    return ReadStateFile(layout.user_data / "synthetic_state.txt");
  }
  std::string Path(const std::string& name) const { return (temp_.path / name).string(); }

  TempFolder temp_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The positions of `lines` in `text`, each found after the one before.
bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = text.find(line, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST_F(SyntheticGameTest, BootsRunsExactFramesAndStops) {
  SyntheticLayout layout = Layout();
  ProgramResult r = Run(layout, {"--max-frames", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(InOrder(r.out, {"[QXV] Loaded libZentoro.so (bias=0x",
                              "build=unknown, unresolved=0, quality=Ultra, "
                              "online=OFF, verbose=OFF)\n",
                              "[QXV] Booting MainActivity lifecycle (", "render=1280x720, vsync=OFF, aniso=16x)...\n",
                              "[QXV] Entering render loop...\n",
                              "[QXV] Reached stop limit (frame=30, t=", "[QXV] Audio summary: OpenSL framesPlayed="}))
      << r.out;
  EXPECT_EQ(Count(r.out, "Reached stop limit"), 1u);
  EXPECT_EQ(r.out.find("[QXV] Benchmark"), std::string::npos) << "30 frames give no steady samples";
  EXPECT_EQ(r.out.find("Boot GUI-tier view"), std::string::npos);

  auto state = State(layout);
  const std::pair<const char*, const char*> expected[] = {
      {"initialised", "1"},
      {"lifecycle", "SetRunningOnAndroidTv,onCreate,onStart,onResume,onWindowFocusChanged,onViewCreated,onViewChanged"},
      {"env_stable", "1"},
      {"tv", "0"},
      {"focus", "1"},
      {"view_changes", "1"},
      {"first_view", "1280x720"},
      {"view_args", "2,0"},
      {"renders", "30"},
      {"render_args", "2,0"},
      {"api_level", "31"},
      {"game_state", "3"},
      {"package", "com.qo.games.qv_row"},
      {"data_text", "data from the game folder"},
      {"user_write", "1"},
      {"thread_ran", "1"},
      {"cxx", "c0ff"},
      {"fmod", "44a00"},
      {"sl_bits", "f"},
      {"program_ok", "1"},
      {"draw_calls", "30"},
      {"touch_begins", "0"},
      {"connected", "0"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(state[key], value) << key;
  EXPECT_EQ(ReadText(layout.user_data / "synthetic_written.txt"), "written by the synthetic game\n");
  EXPECT_FALSE(std::filesystem::exists(layout.game_data / "synthetic_written.txt"));
}

TEST_F(SyntheticGameTest, SettingsSwitchesReachTheGameAndTheLoadedLine) {
  SyntheticLayout layout = Layout();
  ProgramResult r = Run(layout, {"--max-frames", "3", "--quality", "medium", "--verbose"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("unresolved=0, quality=Medium, online=OFF, verbose=ON)"), std::string::npos) << r.out;
}

TEST_F(SyntheticGameTest, TapReachesTouchNativesInDifferentFramesAndDrawsTheBox) {
  SyntheticLayout layout = Layout();
  std::string dump = Path("frame60.png");
  ProgramResult r = Run(layout, {"--max-frames", "60", "--tap-at-sec", "0.05", "0.25", "0.25", "--dump-frame", "60",
                                 dump, "--dump-frame", "0", Path("never.png")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[QXV] Auto-tap DOWN at "), std::string::npos);
  EXPECT_NE(r.out.find(" (320, 180)\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(Path("never.png")));

  auto state = State(layout);
  EXPECT_EQ(state["touch_begins"], "1");
  EXPECT_EQ(state["touch_ends"], "1");
  EXPECT_EQ(state["begin"], "320.0,180.0");
  EXPECT_EQ(state["end"], "320.0,180.0");
  EXPECT_EQ(state["end_flag"], "1");
  EXPECT_NE(state["begin_frame"], state["end_frame"]);
  EXPECT_LT(std::stoi(state["begin_frame"]), std::stoi(state["end_frame"]));

  Decoded png = DecodePng(dump);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 1280u);
  ASSERT_EQ(png.height, 720u);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &png.pixels[(static_cast<size_t>(y) * png.width + static_cast<size_t>(x)) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Frame 60's clear colour: (60 * 40) % 256, (60 * 90 + 30) % 256, 200.
  const std::vector<int> clear{96, 54, 200, 255};
  const std::vector<int> green{0, 255, 0, 255};
  const std::vector<int> magenta{255, 0, 255, 255};
  struct Probe {
    int x, y;
    std::vector<int> colour;
  };
  const Probe probes[] = {
      {5, 5, clear},       {1275, 715, clear},  {640, 360, green},    // the triangle's middle
      {384, 504, green},                                              // lower left inside: row 0 is the top
      {384, 216, clear},                                              // upper left outside
      {640, 200, green},   {640, 170, clear},                         // just below and above the apex
      {320, 180, magenta}, {313, 173, magenta}, {326, 186, magenta},  // the tap box
      {330, 180, clear},   {320, 190, clear},
  };
  for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(SyntheticGameTest, ScheduledKeyReachesControllerNatives) {
  SyntheticLayout layout = Layout();
  ProgramResult r = Run(layout, {"--max-frames", "40", "--key-at-sec", "0", "Up", "0.2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto state = State(layout);
  EXPECT_EQ(state["connected"], "1");
  EXPECT_NE(state["joystick_calls"], "0");
  EXPECT_NE(state["button_calls"], "0");
}

TEST_F(SyntheticGameTest, ResizeAndModeSwitchTellTheGame) {
  SyntheticLayout layout = Layout();
  ProgramResult r = Run(
      layout, {"--max-frames", "40", "--resize-at", "10", "800", "600", "--switch-mode-at-sec", "0.25", "fullscreen"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(InOrder(r.out, {"[QXV] Automated resize -> window=800x600 (render=960x720, aspectChanged=YES)",
                              "mode=fullscreen", "[QXV] Automated mode switch -> window=1280x720 (render=1280x720"}))
      << r.out;
  auto state = State(layout);
  EXPECT_EQ(state["view_changes"], "3");
  EXPECT_EQ(state["view"], "1280x720");
  EXPECT_EQ(state["renders"], "40");
}

TEST_F(SyntheticGameTest, MissingOptionalEntryPointsArePrintedAndSkipped) {
  SyntheticLayoutOptions options;
  options.game = "libZentoro_minimal";
  options.tessel = false;
  SyntheticLayout layout = Layout(options);
  ProgramResult r = Run(layout, {"--max-frames", "3", "--window-mode", "windowed"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"SetRunningOnAndroidTv", "onStartJNI", "onResumeJNI", "onWindowFocusChangedJNI"}) {
    EXPECT_EQ(Count(r.err, std::string("[QXV] Missing required export: Java_com_corvalis_zentoro_MainActivity_") +
                               name + "\n"),
              1u)
        << name;
  }
  auto state = State(layout);
  EXPECT_EQ(state["lifecycle"], "onCreate,onViewCreated,onViewChanged");
  EXPECT_EQ(state["renders"], "3");
}

TEST_F(SyntheticGameTest, StartFailuresExitWithTheirLine) {
  struct Case {
    SyntheticLayoutOptions options;
    std::string line;
  };
  SyntheticLayoutOptions noView;
  noView.game = "libZentoro_noview";
  SyntheticLayoutOptions brokenFmod;
  brokenFmod.fmod_broken = true;
  SyntheticLayoutOptions noFmod;
  noFmod.fmod = false;
  const Case cases[] = {
      {noView, "[QXV] Missing required export: Java_com_corvalis_zentoro_MainActivity_onViewCreatedJNI\n"},
      {brokenFmod, "[QXV] Failed to load guest ARM64 libraries from "},
      {noFmod, "[QXV] Missing ARM64 libraries: browse for Zentoro APK and click Extract.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(temp_.path / "layout");
    SyntheticLayout layout = Layout(c.options);
    ProgramResult r = Run(layout, {"--max-frames", "3"});
    EXPECT_EQ(r.exit_code, 1) << c.line;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Entering render loop"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(layout.user_data / "synthetic_state.txt"));
  }
}

TEST_F(SyntheticGameTest, DirectStartWithoutGameDataStopsAutomatedRun) {
  SyntheticLayoutOptions options;
  options.depot = false;
  SyntheticLayout layout = Layout(options);
  ProgramResult r = Run(layout, {"--max-seconds", "0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[QXV] Libraries OK, but .depot folder was not found in Game Data path.\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos);
}

TEST_F(SyntheticGameTest, BootViewForMissingAssetsIsPromotedAtFrameTwelve) {
  SyntheticLayoutOptions options;
  options.extra_depot_files = {"gui_assets/2048x1536/button.png"};
  SyntheticLayout layout = Layout(options);
  ProgramResult r = Run(layout, {"--max-frames", "20"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(InOrder(r.out, {"| gui=2048x1536 (2048=1 960=0 480=0) | apk_res=",
                              "[QXV] Boot GUI-tier view=2048x1152 -> will promote to render=1280x720 after init\n",
                              "[QXV] Entering render loop...\n", "[QXV] Post-boot promote -> render=1280x720\n"}))
      << r.out;
  auto state = State(layout);
  EXPECT_EQ(state["first_view"], "2048x1152");
  EXPECT_EQ(state["view"], "1280x720");
  EXPECT_EQ(state["view_changes"], "2");
}

TEST_F(SyntheticGameTest, ResizeDuringTheBootViewIsTakenAtPromotion) {
  SyntheticLayoutOptions options;
  options.extra_depot_files = {"gui_assets/2048x1536/button.png"};
  options.fps_cap = 8;  // 12 boot-view frames take 1.5 s
  SyntheticLayout layout = Layout(options);
  std::vector<std::string> args = {"--config", layout.settings.string(), "--max-frames", "16"};
  bool resized = false;
  ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    if (resized || ReadText(temp_.path / "stdout.txt").find("Entering render loop") == std::string::npos) return;
    resized = true;
    std::string command =
        "xdotool search --all --pid " + std::to_string(pid) + " --name 'Zentoro PC' windowsize %@ 800 600";
    EXPECT_EQ(std::system(command.c_str()), 0);
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(resized);
  size_t promote = r.out.find("[QXV] Post-boot promote -> render=960x720\n");
  EXPECT_NE(promote, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Window resized"), std::string::npos) << "resizes wait for the promotion";
  auto state = State(layout);
  EXPECT_EQ(state["view"], "960x720");
  EXPECT_EQ(state["first_view"], "2048x1152");
}

TEST_F(SyntheticGameTest, StartsThatNeedTheConfiguratorOpenItAndEndWithoutPlay) {
  SyntheticLayout layout = Layout();
  const std::vector<std::string> cases[] = {{}, {"--config-ui", "--play"}, {"--online", "--tab", "2"}};
  for (const auto& args : cases) {
    std::vector<std::string> full = args;
    full.insert(full.begin(), {"--config", layout.settings.string()});
    bool windowSeen = false;
    ProgramResult r = RunProgramPolling(full, temp_.path, [&](pid_t pid) {
      if (windowSeen) return;
      // The configurator's window is up: closing it the way a desktop session ends ends the run.
      if (std::system(
              ("xdotool search --pid " + std::to_string(pid) + " --name '^Zentoro PC$' >/dev/null 2>&1").c_str()) ==
          0) {
        windowSeen = true;
        // Let the window reach its loop first, as a user's close would.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGTERM);
      }
    });
    std::string name = args.empty() ? "(none)" : args[0];
    EXPECT_TRUE(windowSeen) << name;
    EXPECT_EQ(r.exit_code, 0) << name << r.err;
    EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos) << name;
  }
}

TEST_F(SyntheticGameTest, ConfiguratorScreenshotOption) {
  SyntheticLayout layout = Layout();
  std::filesystem::path shot = temp_.path / "shots" / "configurator.png";
  ProgramResult r = Run(layout, {"--play", "--screenshot", shot.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(shot));
  EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos);
}

TEST_F(SyntheticGameTest, MissingSettingsFileIsWrittenWithDefaults) {
  std::filesystem::path settings = temp_.path / "fresh" / "qxv_pc.ini";
  ProgramResult r = RunProgram({"--config", settings.string(), "--max-frames", "0"}, temp_.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(settings));
  EXPECT_NE(ReadText(settings).find("quality_preset=ultra"), std::string::npos);
  EXPECT_EQ(r.err.find("[QXV] "), 0u) << r.err;
}

}  // namespace
