// The program end to end: build/qxv_pc started on the synthetic game's
// layout in a temporary folder, its lines, exit code, state file and frames
// checked afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_boot.h"
#include "fake_discord.h"
#include "png_decode.h"
#include "program_run.h"
#include "synthetic_layout.h"
#include "temp_folder.h"
#include "waiting.h"

namespace {

// Each test gets its own temporary folder: the layout is built in its "layout" subfolder, output
// images go beside it, and polling tests read the run's stdout.txt and stderr.txt from the folder
// itself.
class SyntheticGameTest : public ::testing::Test {
 protected:
  SyntheticLayout Layout(const SyntheticLayoutOptions& options = {}) {
    // BuildSyntheticLayout writes over files but never deletes any. Tests that build more than one
    // layout in a loop therefore remove "layout" first, or a file from an earlier case, such as a
    // broken libfmodex.so, would still be there.
    return BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR, options);
  }
  ProgramResult Run(const SyntheticLayout& layout, std::vector<std::string> args) {
    // Prepends the layout's settings, so {"--max-frames", "3"} runs as {"--config",
    // ".../layout/qxv_pc.ini", "--max-frames", "3"}. Later arguments can still override what the
    // settings say, such as --quality.
    args.insert(args.begin(), {"--config", layout.settings.string()});
    return RunProgram(args, temp_.path);
  }
  std::map<std::string, std::string> State(const SyntheticLayout& layout) {
    // Reads the key/value file the synthetic game writes into the user folder. std::map's
    // operator[] turns a key the game never wrote into an empty string, so a comparison such as
    // state["tv"] == "0" fails rather than throwing.
    return ReadStateFile(layout.user_data / "synthetic_state.txt");
  }
  // Puts output files outside "layout", so they survive the remove_all calls made between cases.
  std::string Path(const std::string& name) const { return (temp_.path / name).string(); }

  TempFolder temp_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Each search restarts one character past the last hit, so overlapping matches count: "aaa"
  // holds "aa" twice.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The positions of `lines` in `text`, each found after the one before.
bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    // Each search starts where the previous line was found, not after it, so the check is for
    // order only. An empty list gives true.
    at = text.find(line, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

// Runs xdotool on the program's own window (found by its process id) with
// `commands` chained after the search; false when the search or a command
// failed, which another test's window closing meanwhile can cause.
bool OnProgramWindow(pid_t pid, const std::string& commands) {
  // --all makes xdotool match windows on both the process id and the title. Inside `commands`, %1
  // names the first window the search found. The output is discarded because only the exit status
  // matters.
  std::string line =
      "xdotool search --all --pid " + std::to_string(pid) + " --name 'Zentoro PC' " + commands + " >/dev/null 2>&1";
  // std::system returns 0 only when the whole xdotool chain exited with status 0.
  return std::system(line.c_str()) == 0;
}

TEST_F(SyntheticGameTest, BootsRunsExactFramesAndStops) {
  SyntheticLayout layout = Layout();
  std::string first = Path("first.png");
  // Runs exactly 30 frames and dumps frame 1, the first rendered frame, to first.png.
  ProgramResult r = Run(layout, {"--max-frames", "30", "--dump-frame", "1", first});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Decoded png = DecodePng(first);
  ASSERT_TRUE(png.ok);
  // The first rendered frame's clear colour: 40, 120, 200.
  EXPECT_EQ(std::vector<int>(png.pixels.begin(), png.pixels.begin() + 4), (std::vector<int>{40, 120, 200, 255}));
  // The audio device line must name 44100 Hz stereo.
  EXPECT_NE(r.out.find("(44100Hz 2ch)\n"), std::string::npos);
  // "enqueues=0 " in the audio summary would mean the game never queued a sound buffer.
  EXPECT_EQ(r.out.find("enqueues=0 "), std::string::npos) << r.out;
  // Checks the whole boot sequence in order: resource unpacking, depot profile, GL start, library
  // load, lifecycle boot, OpenSL engine, render loop, stop limit and audio summary. Each later
  // line is searched only after the one before it.
  EXPECT_TRUE(InOrder(r.out, {"[QXV] Unpacked 2 APK resource files from res/xR.zip", "[QXV] Depot profile: gpu=",
                              "| apk_res=OK | cache_build=none\n", "[GLES] ", "[QXV] Loaded libZentoro.so (bias=0x",
                              "build=unknown, unresolved=0, quality=Ultra, "
                              "online=OFF, verbose=OFF)\n",
                              "[QXV] Booting MainActivity lifecycle (", "render=1280x720, vsync=OFF, aniso=16x)...\n",
                              "[AUDIO] OpenSL slCreateEngine() -> OK", "[QXV] Entering render loop...\n",
                              "[QXV] Reached stop limit (frame=30, t=", "[QXV] Audio summary: OpenSL framesPlayed="}))
      << r.out;
  // The stop limit must be reported once, not again during shutdown.
  EXPECT_EQ(Count(r.out, "Reached stop limit"), 1u);
  EXPECT_EQ(r.out.find("[QXV] Benchmark"), std::string::npos) << "30 frames give no steady samples";
  // With no gui_assets/2048x1536 files in the depot, no boot view is chosen and the first view is
  // the render size.
  EXPECT_EQ(r.out.find("Boot GUI-tier view"), std::string::npos);

  auto state = State(layout);
  // Each value is what the game recorded. renders and draw_calls equal --max-frames, first_view is
  // the settings' 1280x720, view_changes of 1 means only the first view was sent, and
  // view_change_frame 0 means it came before any render.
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
      {"view_change_frame", "0"},
      {"touch_begins", "0"},
      {"connected", "0"},
  };
  // The key is streamed with each failure, so a mismatch names the state entry it came from.
  for (const auto& [key, value] : expected) EXPECT_EQ(state[key], value) << key;
  EXPECT_EQ(ReadText(layout.user_data / "synthetic_written.txt"), "written by the synthetic game\n");
  // The game's write must land in the user folder; the game data folder only gets read.
  EXPECT_FALSE(std::filesystem::exists(layout.game_data / "synthetic_written.txt"));
}

TEST_F(SyntheticGameTest, SettingsSwitchesReachTheGameAndTheLoadedLine) {
  SyntheticLayout layout = Layout();
  // The TV switch is flipped by editing the file SavePcConfig wrote. The ASSERT stops the test if
  // that line is not present as "android_tv_mode=false".
  std::string text = ReadText(layout.settings);
  size_t at = text.find("android_tv_mode=false");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("android_tv_mode=false").size(), "android_tv_mode=true");
  WriteWholeFile(layout.settings, text);
  ProgramResult r = Run(layout, {"--max-frames", "3", "--quality", "medium", "--verbose"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // --quality and --verbose on the command line must show in the loaded line.
  EXPECT_NE(r.out.find("unresolved=0, quality=Medium, online=OFF, verbose=ON)"), std::string::npos) << r.out;
  // The settings file's TV switch must reach the game's state.
  EXPECT_EQ(State(layout)["tv"], "1");
}

TEST_F(SyntheticGameTest, GameFinishingItsActivityEndsTheLoopCleanly) {
  SyntheticLayoutOptions options;
  // The layout writes synthetic_quit_at.txt holding "8", so the game finishes its activity after
  // frame 8, well before the 100-frame limit.
  options.quit_at = 8;
  SyntheticLayout layout = Layout(options);
  ProgramResult r = Run(layout, {"--max-frames", "100"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The loop ended because the game quit, not because of the limit. The audio summary still
  // printing shows the normal shutdown path ran.
  EXPECT_EQ(r.out.find("Reached stop limit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[QXV] Audio summary: OpenSL framesPlayed="), std::string::npos);
  EXPECT_EQ(State(layout)["renders"], "8");
}

TEST_F(SyntheticGameTest, TapReachesTouchNativesInDifferentFramesAndDrawsTheBox) {
  SyntheticLayoutOptions options;
  // Paced frames make 60 of them last about a second however fast the
  // machine is, so the tap and the timed dump fall well before frame 60.
  options.fps_cap = 60;
  SyntheticLayout layout = Layout(options);
  std::string dump = Path("frame60.png");
  // The tap is at 0.05 s at the fractions 0.25, 0.25 of the 1280x720 render, giving (320, 180).
  // Two dumps cannot be written: frame 0, and 600 s into a run of about a second. The other two
  // dumps must still be written.
  ProgramResult r = Run(layout, {"--max-frames", "60", "--tap-at-sec", "0.05", "0.25", "0.25", "--dump-frame", "60",
                                 dump, "--dump-frame", "0", Path("never.png"), "--dump-at-sec", "0.1",
                                 Path("timed.png"), "--dump-at-sec", "600", Path("late.png")});
  // The two dumps the run cannot write are named, and the run ends with 1.
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  // Frame numbers count from 1, so frame 0 is reported on stderr as unwritable, not silently
  // dropped.
  EXPECT_NE(r.err.find("[QXV] Frame dump not written: " + Path("never.png") +
                       " (frame 0 requested; frames count from 1)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[QXV] Frame dump not written: " + Path("late.png") + " (600s requested; the run ended at "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("[QXV] Auto-tap DOWN at "), std::string::npos);
  // The logged tap position is in render pixels: 0.25 * 1280 = 320 and 0.25 * 720 = 180.
  EXPECT_NE(r.out.find(" (320, 180)\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(Path("never.png")));
  EXPECT_FALSE(std::filesystem::exists(Path("late.png")));
  // The time-based dump at 0.1 s falls inside the run and must be a readable PNG.
  EXPECT_TRUE(DecodePng(Path("timed.png")).ok);

  auto state = State(layout);
  // One tap gives exactly one begin and one end at the same point, with end_flag set.
  EXPECT_EQ(state["touch_begins"], "1");
  EXPECT_EQ(state["touch_ends"], "1");
  EXPECT_EQ(state["begin"], "320.0,180.0");
  EXPECT_EQ(state["end"], "320.0,180.0");
  EXPECT_EQ(state["end_flag"], "1");
  EXPECT_NE(state["begin_frame"], state["end_frame"]);
  // The press and the release reach the game in different frames, the press first.
  EXPECT_LT(std::stoi(state["begin_frame"]), std::stoi(state["end_frame"]));

  Decoded png = DecodePng(dump);
  ASSERT_TRUE(png.ok);
  // The frame dump has the render size from the settings, not the window size.
  ASSERT_EQ(png.width, 1280u);
  ASSERT_EQ(png.height, 720u);
  auto pixel = [&](int x, int y) {
    // Pixels are row-major RGBA with row 0 at the top, so (x, y) starts at byte (y * width + x) *
    // 4.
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
  // (640, 360) is the centre, which the triangle covers. (384, 504) lies in the lower left and is
  // inside, while (384, 216), in the upper left, is outside. The apex lies between y = 170 and y =
  // 200. The magenta tap box covers (313, 173) through (326, 186) around (320, 180), but not 10
  // pixels to the right or below.
  const Probe probes[] = {
      {5, 5, clear},       {1275, 715, clear},  {640, 360, green},    // the triangle's middle
      {384, 504, green},                                              // lower left inside: row 0 is the top
      {384, 216, clear},                                              // upper left outside
      {640, 200, green},   {640, 170, clear},                         // just below and above the apex
      {320, 180, magenta}, {313, 173, magenta}, {326, 186, magenta},  // the tap box
      {330, 180, clear},   {320, 190, clear},
  };
  // The coordinates are streamed so a failing probe names itself.
  for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(SyntheticGameTest, BackbufferDumpReadsTheWindowPicture) {
  SyntheticLayout layout = Layout();
  std::string dump = Path("window.png");
  ProgramResult r =
      Run(layout, {"--max-frames", "5", "--dump-backbuffer", "--dump-frame", "5", dump, "--profile-slow"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Decoded png = DecodePng(dump);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 1210u);  // the windowed client size on the 1280 x 720 display
  EXPECT_EQ(png.height, 680u);
  // The centre of the window picture must show the green triangle even though it is scaled from
  // 1280x720 to 1210x680.
  const uint8_t* middle = &png.pixels[(static_cast<size_t>(png.height / 2) * png.width + png.width / 2) * 4];
  EXPECT_EQ(std::vector<int>(middle, middle + 4), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(SyntheticGameTest, ScheduledKeyReachesControllerNatives) {
  SyntheticLayout layout = Layout();
  // Held past the end, so slow frames cannot release it before input reaches the game.
  ProgramResult r = Run(layout, {"--max-frames", "40", "--key-at-sec", "0", "Up", "1000000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto state = State(layout);
  // A connected controller must be reported, and both joystick and button calls must reach the
  // game.
  EXPECT_EQ(state["connected"], "1");
  EXPECT_NE(state["joystick_calls"], "0");
  EXPECT_NE(state["button_calls"], "0");
}

TEST_F(SyntheticGameTest, ResizeAndModeSwitchTellTheGame) {
  SyntheticLayoutOptions options;
  // Paced frames come no faster than 60 a second, so the switch at 0.3 s comes
  // before frame 40's resize however slowly the frames run.
  options.fps_cap = 60;
  SyntheticLayout layout = Layout(options);
  // The run starts fullscreen with an 800x600 windowed size. At 0.3 s it switches to windowed, and
  // at frame 40 it resizes to 1000x500. The render height stays 720 and the width follows the
  // aspect: 720 * 800 / 600 = 960 and 720 * 1000 / 500 = 1440.
  ProgramResult r = Run(layout, {"--fullscreen", "--width", "800", "--height", "600", "--switch-mode-at-sec", "0.3",
                                 "windowed", "--resize-at", "40", "1000", "500", "--max-frames", "45"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(InOrder(r.out, {"mode=fullscreen", "mode=windowed client=800x600",
                              "[QXV] Automated mode switch -> window=800x600 (render=960x720, aspectChanged=YES)",
                              "[QXV] Automated resize -> window=1000x500 (render=1440x720, aspectChanged=YES)",
                              "[QXV] Reached stop limit (frame=45, t="}))
      << r.out;
  auto state = State(layout);
  EXPECT_EQ(state["first_view"], "1280x720");
  // There are three views: the first 1280x720, 960x720 after the switch, and 1440x720 at frame 40,
  // the frame of the last change.
  EXPECT_EQ(state["view_changes"], "3");
  EXPECT_EQ(state["view"], "1440x720");
  EXPECT_EQ(state["view_change_frame"], "40");
}

TEST_F(SyntheticGameTest, ResizeAtATimeTellsTheGame) {
  SyntheticLayout layout = Layout();
  // However slow the frames, the first one at 0.05 s or later comes no later
  // than the stop at 0.5 s, and within a frame the resize comes first.
  ProgramResult r = Run(layout, {"--max-seconds", "0.5", "--resize-at-sec", "0.05", "800", "600"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Count(r.out, "[QXV] Automated resize -> window=800x600 (render=960x720, aspectChanged=YES)\n"), 1u)
      << r.out;
  auto state = State(layout);
  // Two views: the first 1280x720 and then 960x720.
  EXPECT_EQ(state["view_changes"], "2");
  EXPECT_EQ(state["view"], "960x720");
}

TEST_F(SyntheticGameTest, MissingOptionalEntryPointsArePrintedAndSkipped) {
  SyntheticLayoutOptions options;
  // The minimal build lacks four MainActivity exports. With tessel off, libTessel.so is left out
  // of the library folder, and the run must still succeed without it.
  options.game = "libZentoro_minimal";
  options.tessel = false;
  SyntheticLayout layout = Layout(options);
  ProgramResult r = Run(layout, {"--max-frames", "3", "--window-mode", "windowed"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each missing export is printed exactly once on stderr and then skipped.
  for (const char* name : {"SetRunningOnAndroidTv", "onStartJNI", "onResumeJNI", "onWindowFocusChangedJNI"}) {
    EXPECT_EQ(Count(r.err, std::string("[QXV] Missing required export: Java_com_corvalis_zentoro_MainActivity_") +
                               name + "\n"),
              1u)
        << name;
  }
  auto state = State(layout);
  // The lifecycle holds only the calls the minimal build exports.
  EXPECT_EQ(state["lifecycle"], "onCreate,onViewCreated,onViewChanged");
  EXPECT_EQ(state["renders"], "3");
}

TEST_F(SyntheticGameTest, StartFailuresExitWithTheirLine) {
  struct Case {
    SyntheticLayoutOptions options;
    std::string line;
  };
  // Three starts that must fail before the render loop: a game without onViewCreatedJNI, a
  // libfmodex.so that holds text, and no libfmodex.so at all.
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
    // Every failure ends with 1 and its own stderr line. The render loop never begins, and the
    // game never writes its state file.
    EXPECT_EQ(r.exit_code, 1) << c.line;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Entering render loop"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(layout.user_data / "synthetic_state.txt"));
  }
}

TEST_F(SyntheticGameTest, SoundThatCannotStartLeavesTheGameSilent) {
  struct Case {
    const char* why;
    std::vector<std::string> variables;
  };
  // Two ways sound cannot start. In the second, PULSE_SERVER points at a socket path inside the
  // temporary folder that nothing listens on.
  const Case cases[] = {
      {"a mistyped back end", {"SDL_AUDIODRIVER=bogus"}},
      {"a sound server that is not running",
       {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + Path("no-server"), "PULSE_RUNTIME_PATH=" + Path("pulse"),
        "PULSE_CLIENTCONFIG=" + Path("no-client.conf")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(temp_.path / "layout");
    SyntheticLayout layout = Layout();
    std::string dump = Path("frame.png");
    // The polling form is used only to pass the environment variables; its poll does nothing.
    ProgramResult r = RunProgramPolling({"--config", layout.settings.string(), "--max-frames", "20", "--dump-frame",
                                         "20", dump},
                                        temp_.path, [](pid_t) {}, QXV_PROGRAM, c.variables);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The failure is reported once, and the run goes on silent instead of stopping at SDL's start
    // or at opening the device.
    EXPECT_EQ(Count(r.err, "[AUDIO] SDL audio could not start: "), 1u) << r.err;
    EXPECT_NE(r.err.find(" (continuing silent)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SDL_Init failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SDL_OpenAudioDevice"), std::string::npos) << r.err;
    EXPECT_TRUE(DecodePng(dump).ok);
    auto state = State(layout);
    // All 20 frames still render.
    EXPECT_EQ(state["renders"], "20");
    // The game's sound still goes on: its buffers are taken, silently.
    EXPECT_NE(r.out.find("[QXV] Audio summary: OpenSL framesPlayed="), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("enqueues=0 "), std::string::npos) << r.out;
  }
}

TEST_F(SyntheticGameTest, DirectStartWithoutGameDataStopsAutomatedRun) {
  SyntheticLayoutOptions options;
  options.depot = false;
  SyntheticLayout layout = Layout(options);
  // --max-seconds makes the run automated, so a game data folder without ".depot" ends it with 1
  // instead of opening the configurator, and no library is loaded.
  ProgramResult r = Run(layout, {"--max-seconds", "0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[QXV] Libraries OK, but .depot folder was not found in Game Data path.\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos);
}

TEST_F(SyntheticGameTest, BootViewForMissingAssetsIsPromotedAtFrameTwelve) {
  SyntheticLayoutOptions options;
  // One file under gui_assets/2048x1536 is enough for the depot profile to pick the 2048 tier.
  options.extra_depot_files = {"gui_assets/2048x1536/button.png"};
  SyntheticLayout layout = Layout(options);
  ProgramResult r = Run(layout, {"--max-frames", "20"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The boot view is 2048 wide at 16:9, 2048 * 9 / 16 = 1152. It is promoted to the settings'
  // 1280x720 only after the render loop has begun.
  EXPECT_TRUE(InOrder(r.out, {"| gui=2048x1536 (2048=1 960=0 480=0) | apk_res=",
                              "[QXV] Boot GUI-tier view=2048x1152 -> will promote to render=1280x720 after init\n",
                              "[QXV] Entering render loop...\n", "[QXV] Post-boot promote -> render=1280x720\n"}))
      << r.out;
  auto state = State(layout);
  EXPECT_EQ(state["first_view"], "2048x1152");
  EXPECT_EQ(state["view"], "1280x720");
  EXPECT_EQ(state["view_changes"], "2");
  // Two views, the second sent at frame 12.
  EXPECT_EQ(state["view_change_frame"], "12");
}

TEST_F(SyntheticGameTest, ResizeDuringTheBootViewIsTakenAtPromotion) {
  SyntheticLayoutOptions options;
  options.extra_depot_files = {"gui_assets/2048x1536/button.png"};
  options.fps_cap = 2;  // 12 boot-view frames take at least 5.5 s, time enough for the resize
  SyntheticLayout layout = Layout(options);
  // --config is given directly because the polling runner takes the full argument list.
  std::vector<std::string> args = {"--config", layout.settings.string(), "--max-frames", "14"};
  bool resized = false;
  ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    // The resize is sent only once the render loop has begun, that is, during the boot view.
    // `resized` stays false while xdotool fails, so every poll tries again.
    if (resized || ReadText(temp_.path / "stdout.txt").find("Entering render loop") == std::string::npos) return;
    // windowsize acts on %@, all windows the search found.
    resized = OnProgramWindow(pid, "windowsize %@ 800 600");
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(resized);
  // The 800x600 window set during the boot view gives render 960x720 at promotion, as 720 * 800 /
  // 600 = 960.
  size_t promote = r.out.find("[QXV] Post-boot promote -> render=960x720\n");
  EXPECT_NE(promote, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Window resized"), std::string::npos) << "resizes wait for the promotion";
  auto state = State(layout);
  EXPECT_EQ(state["view"], "960x720");
  EXPECT_EQ(state["first_view"], "2048x1152");
}

// Runs that the test ends itself once it has seen what it waits for; the
// stop limit only ends a run the test has lost.
const std::string kUntilTheTestEndsIt = std::to_string(kHangLimit.count() / 1000);

// A key or a press that shows no effect for this long went elsewhere.
constexpr auto kLostInputAfter = std::chrono::seconds(10);

TEST_F(SyntheticGameTest, WindowKeysCycleAndToggleTheMode) {
  SyntheticLayout layout = Layout();
  // The run is ended by SIGTERM once all steps have shown; --max-seconds only bounds a lost run.
  std::vector<std::string> args = {"--config", layout.settings.string(), "--max-seconds", kUntilTheTestEndsIt};
  // Each key once the line of the one before has shown; Return alone changes nothing.
  const std::pair<const char*, const char*> steps[] = {
      {"key --window %1 F10", "mode=borderless"},
      {"key --window %1 F10", "mode=fullscreen"},
      {"key --window %1 F10", "[QXV] Mode cycled -> window=1210x680"},
      {"key --window %1 Return key --window %1 F11", "[QXV] Mode toggled -> window=1280x720"},
      {"key --window %1 alt+Return", "[QXV] Mode toggled -> window=1210x680"},
  };
  // `next` counts the steps sent and `seen` the steps whose line has appeared. They differ by at
  // most one, because a step is sent only when next == seen.
  size_t next = 0;
  size_t seen = 0;
  size_t placementsAtSend = 0;
  // `sentAt` and the number of "[QXV] Display #" lines at sending decide when a sent key counts as
  // lost.
  auto sentAt = std::chrono::steady_clock::now();
  ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    std::string out = ReadText(temp_.path / "stdout.txt");
    // Keys sent before the render loop would not reach the handled window.
    if (out.find("Entering render loop") == std::string::npos) return;
    if (next > seen) {
      // The step's line is searched only after "Entering render loop", so boot output cannot
      // satisfy it. seen grows by one per step, so each step is searched from the same start.
      size_t at = out.find(steps[seen].second, out.find("Entering render loop"));
      if (at == std::string::npos) {
        // A window taking the focus between the synthetic Alt and Return
        // loses the key. Send again once a long time has gone by without any
        // window placement, which a handled key always prints.
        if (std::chrono::steady_clock::now() - sentAt < kLostInputAfter ||
            Count(out, "[QXV] Display #") != placementsAtSend) {
          return;
        }
        // Resetting next to seen sends the same step again below.
        next = seen;
      } else {
        ++seen;
      }
    }
    // The next step goes out only when every sent step has shown. windowfocus --sync waits until
    // our window has the focus.
    if (next == seen && next < std::size(steps)) {
      placementsAtSend = Count(out, "[QXV] Display #");
      sentAt = std::chrono::steady_clock::now();
      // next advances only when xdotool succeeded, so a failed search is retried at the next poll.
      if (OnProgramWindow(pid, std::string("windowfocus --sync %1 ") + steps[next].first)) ++next;
    } else if (seen == std::size(steps)) {
      // All steps have shown; the run is ended here.
      kill(pid, SIGTERM);
    }
  });
  EXPECT_EQ(seen, std::size(steps)) << r.out;
  // The full mode sequence must be in this order, as each F10 cycles and F11 or Alt+Return
  // toggles.
  EXPECT_TRUE(InOrder(r.out, {"Entering render loop", "[QXV] Mode cycled -> window=1280x720", "mode=fullscreen",
                              "[QXV] Mode cycled -> window=1210x680", "[QXV] Mode toggled -> window=1280x720",
                              "mode=windowed", "[QXV] Mode toggled -> window=1210x680"}))
      << r.out;
}

// The number at `index` of a state file's "a,b,c" list.
int ListedCount(const std::string& list, int index) {
  // Items are split on commas. For example, "0,2,5" with index 1 gives 2; an index past the end
  // gives -1.
  std::istringstream in(list);
  std::string item;
  for (int i = 0; std::getline(in, item, ','); ++i) {
    if (i == index) return std::atoi(item.c_str());
  }
  return -1;
}

TEST_F(SyntheticGameTest, TapsBetweenTwoFramesEachReachTheGame) {
  struct Row {
    const char* key;
    int button;
    int axis;  // -1: the key drives no axis
  };
  // Return drives button 0 only. "w" drives button 7 and axis 5, and "s" drives button 6 and axis
  // 4.
  const Row rows[] = {{"Return", 0, -1}, {"w", 7, 5}, {"s", 6, 4}};
  constexpr int kTaps = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    std::map<std::string, std::string> state;
    // Another test's window taking the focus during the taps takes them too:
    // such a round is run again.
    bool focusKept = false;
    // A round whose taps went to another window is run again with a fresh layout, at most five
    // rounds.
    for (int round = 0; !focusKept; ++round) {
      ASSERT_LT(round, 5) << "another window took the focus in every round";
      std::filesystem::remove_all(temp_.path / "layout");
      SyntheticLayoutOptions options;
      options.fps_cap = 15;  // slow frames, as on a slow machine
      SyntheticLayout layout = Layout(options);
      std::vector<std::string> args = {"--config", layout.settings.string(), "--max-seconds", kUntilTheTestEndsIt};
      int rendersAtSend = -1;
      ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
        if (ReadText(temp_.path / "stdout.txt").find("Entering render loop") == std::string::npos) return;
        int renders = std::atoi(State(layout)["renders"].c_str());
        // The taps are sent once, after 10 frames have rendered.
        if (rendersAtSend < 0 && renders >= 10) {
          std::string window =
              CommandOutput("xdotool search --all --pid " + std::to_string(pid) + " --name 'Zentoro PC' 2>/dev/null");
          if (window.empty()) return;
          // Only the first window id the search printed is used.
          window = window.substr(0, window.find('\n'));
          // Real key events, each press with its release 3 ms later: all ten
          // come within a few frames' time at 15 frames a second.
          std::string taps = "xdotool windowfocus --sync " + window + " key --delay 6";
          for (int i = 0; i < kTaps; ++i) taps += std::string(" ") + row.key;
          // getwindowfocus after the taps shows whether our window still held the focus once they
          // were sent.
          std::string focus = CommandOutput(taps + " getwindowfocus 2>/dev/null");
          focusKept = focus == window + "\n";
          rendersAtSend = renders;
        } else if (rendersAtSend >= 0 && renders >= rendersAtSend + 2 * kTaps + 20) {
          // Each press and each release takes a frame; twenty more frames leave room.
          kill(pid, SIGTERM);
        }
      });
      // If the run ended before the taps were sent, the round would prove nothing.
      ASSERT_GE(rendersAtSend, 0) << r.out << r.err;
      state = State(layout);
    }
    // Every one of the ten presses and releases must be counted separately, even with several in
    // one frame.
    EXPECT_EQ(ListedCount(state["key_button_presses"], row.button), kTaps) << state["key_button_presses"];
    EXPECT_EQ(ListedCount(state["key_button_releases"], row.button), kTaps) << state["key_button_releases"];
    if (row.axis >= 0) {
      // Each tap raises the axis once, so a key held across frames would show fewer rises.
      EXPECT_EQ(ListedCount(state["key_axis_rises"], row.axis), kTaps) << state["key_axis_rises"];
    }
  }
}

TEST_F(SyntheticGameTest, FocusLossEndsATouchTheMouseStillHolds) {
  SyntheticLayout layout = Layout();
  std::vector<std::string> args = {"--config", layout.settings.string(), "--max-seconds", kUntilTheTestEndsIt};
  // The steps go: 0 press, 1 wait for the touch and then move the focus away, 2 wait for the
  // touch's end, 3 done.
  int step = 0;
  auto pressedAt = std::chrono::steady_clock::now();
  ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    if (ReadText(temp_.path / "stdout.txt").find("Entering render loop") == std::string::npos) return;
    auto state = State(layout);
    if (step == 0) {
      // Other tests' windows share the display and may lie on top: raise ours
      // first, and press again when the press went elsewhere.
      if (OnProgramWindow(pid, "windowraise %1 windowfocus --sync %1 mousemove --window %1 300 200 mousedown 1")) {
        step = 1;
        pressedAt = std::chrono::steady_clock::now();
      }
    } else if (step == 1 && state["touch_begins"] == "1") {
      // The focus goes to the root window while the button stays down.
      if (std::system("xdotool search --maxdepth 0 --name '' windowfocus %1 >/dev/null 2>&1") == 0) step = 2;
    } else if (step == 1 && std::chrono::steady_clock::now() - pressedAt > kLostInputAfter) {
      // The press went elsewhere: the button is released and step 0 presses again.
      std::system("xdotool mouseup 1 >/dev/null 2>&1");
      step = 0;
    } else if (step == 2 && state["touch_ends"] == "1") {
      // The touch ended without a mouseup, from the focus loss alone.
      step = 3;
      kill(pid, SIGTERM);
    }
  });
  EXPECT_EQ(step, 3);
  auto state = State(layout);
  EXPECT_EQ(state["touch_begins"], "1");
  EXPECT_EQ(state["touch_ends"], "1");
  EXPECT_EQ(state["end_flag"], "1");
  // The mouse never moved, so the touch ends where it began.
  EXPECT_EQ(state["begin"], state["end"]);
  // Releases the button still held from step 1 so later tests start with it up.
  std::system("xdotool mouseup 1 >/dev/null 2>&1");
}

TEST_F(SyntheticGameTest, PresenceShowsTheGameAndClearsItAtTheEnd) {
  SyntheticLayoutOptions options;
  options.discord = true;
  SyntheticLayout layout = Layout(options);
  std::filesystem::path runtime = temp_.path / "runtime";
  std::filesystem::create_directories(runtime);
  // The fake listens on the socket name the program looks for in XDG_RUNTIME_DIR. It reads the
  // handshake, answers READY, and then reads frames until the program closes the connection.
  FakeDiscord fake((runtime / "discord-ipc-0").string(), [](FakePeer& peer) {
    FakeFrame frame;
    if (!peer.Read(frame) || !peer.Send(kDiscordFrame, R"({"cmd":"DISPATCH","evt":"READY"})")) return;
    while (peer.Read(frame)) {
    }
  });
  ASSERT_TRUE(fake.bound());
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  // The variable is changed for this run only and restored, or removed, right after.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The run ends once the activity is shown, so it is there to be cleared.
  bool stopped = false;
  ProgramResult r = RunProgramPolling({"--config", layout.settings.string(), "--max-frames", "1000000"}, temp_.path,
                                      [&](pid_t pid) {
    // Two frames means the handshake and the activity. Ending the run then makes the program send
    // its clearing frame during shutdown.
    if (!stopped && fake.frames().size() >= 2) stopped = kill(pid, SIGTERM) == 0;
  });
  if (old) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The fake records on its own thread until it sees the program's end of the connection.
  ASSERT_TRUE(WaitUntil([&] { return fake.finished() >= 1; }));
  std::vector<FakeFrame> frames = fake.frames();
  // Three frames: the handshake, the activity, and the clear.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"1402184463958114304"})");
  // No state; the large text repeats the details; the icon is the program's.
  const std::string& activity = frames[1].payload;
  size_t at = activity.find(R"("details":")");
  ASSERT_NE(at, std::string::npos) << activity;
  // 11 is the length of "details":" including both quotes, so `at` points at the first character
  // of the value.
  at += 11;
  std::string details = activity.substr(at, activity.find('"', at) - at);
  EXPECT_NE(details, "");
  EXPECT_EQ(activity.find(R"("state":)"), std::string::npos) << activity;
  // The large text repeats the details, the large image is the program's icon, and the repository
  // button is present.
  for (std::string part : {R"("large_text":")" + details + '"', R"("large_image":")" + ProgramIconUrl() + '"',
                           std::string(R"({"label":"GitHub Repo","url":"https://github.com/zentoro-pc/zentoro-pc-ruzo"})")}) {
    EXPECT_NE(activity.find(part), std::string::npos) << activity;
  }
  // The last frame sets the activity to null, clearing it.
  EXPECT_NE(frames[2].payload.find(R"("activity":null)"), std::string::npos) << frames[2].payload;
}

TEST_F(SyntheticGameTest, ConfiguratorRunsFirstWhenForcedAndEndsTheRunWithoutPlay) {
  SyntheticLayout layout = Layout();
  // --config-ui opens the configurator first even with --play. A --screenshot run ends after the
  // picture without starting play, even with --max-frames.
  const std::vector<std::string> cases[] = {
      {"--config-ui", "--play", "--screenshot", Path("forced.png")},
      {"--max-frames", "5", "--screenshot", Path("shot.png")},
  };
  for (const auto& args : cases) {
    ProgramResult r = Run(layout, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The screenshot path is the last argument in both cases.
    EXPECT_TRUE(DecodePng(args.back()).ok) << args.back();
    EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos);
    // No play happened: no library was loaded, and the game wrote no state.
    EXPECT_FALSE(std::filesystem::exists(layout.user_data / "synthetic_state.txt"));
  }
}

TEST_F(SyntheticGameTest, StartsThatAreNotDirectOpenTheConfiguratorAndEndWithoutPlay) {
  SyntheticLayout layout = Layout();
  // Without --play or an automated limit, the start is not direct, with or without --online and
  // --tab.
  const std::vector<std::string> cases[] = {{}, {"--online", "--tab", "2"}};
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"--config", layout.settings.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    bool windowSeen = false;
    ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
      if (windowSeen) return;
      // The configurator waits for the user; its window showing is the answer.
      if (OnProgramWindow(pid, "getwindowname %1")) {
        windowSeen = true;
        // The configurator would wait for input indefinitely, so it is ended once its window
        // exists.
        kill(pid, SIGTERM);
      }
    });
    std::string name = extra.empty() ? "(none)" : extra[0];
    EXPECT_TRUE(windowSeen) << name << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << name << r.err;  // SDL turns the termination into a close without "Play"
    EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos) << name;
  }
}

TEST_F(SyntheticGameTest, DirectStartWithoutGameDataOpensTheConfiguratorWhenNotAutomated) {
  SyntheticLayoutOptions options;
  options.depot = false;
  SyntheticLayout layout = Layout(options);
  std::vector<std::string> args = {"--config", layout.settings.string(), "--play"};
  bool windowSeen = false;
  ProgramResult r = RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    // Waits for the depot message so the window found is the configurator opened because of it.
    if (ReadText(temp_.path / "stderr.txt").find("[QXV] Libraries OK") == std::string::npos) return;
    // The configurator waits for the user; its window showing is the answer.
    if (OnProgramWindow(pid, "getwindowname %1")) {
      windowSeen = true;
      kill(pid, SIGTERM);
    }
  });
  EXPECT_TRUE(windowSeen) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0);  // SDL turns the termination into a close without "Play"
  // rfind at 0 checks that stderr begins with this line.
  EXPECT_EQ(r.err.rfind("[QXV] Libraries OK, but .depot folder was not found in Game Data path.\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("[QXV] Loaded"), std::string::npos);
}

TEST_F(SyntheticGameTest, ReleaseCheckWritesTheSettingsFirstAndReportsAFailedCheck) {
  // A proxy on a closed local port makes the check fail at once, offline.
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  // The settings file does not exist yet in the "check" folder.
  std::filesystem::path settings = temp_.path / "check" / "qxv_pc.ini";
  ProgramResult r = RunProgram({"--config", settings.string(), "--check-update", "--play"}, temp_.path);
  unsetenv("https_proxy");
  unsetenv("HTTPS_PROXY");
  EXPECT_EQ(r.exit_code, 1);
  // A failed check ends with 1, stderr begins with its line, and stdout stays empty. The settings
  // file must exist afterwards, as it is written before the check.
  EXPECT_EQ(r.err.rfind("[UPDATE] Check failed: ", 0), 0u) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(settings));
  EXPECT_EQ(r.out, "");
}

TEST_F(SyntheticGameTest, MissingSettingsFileIsWrittenWithDefaults) {
  std::filesystem::path settings = temp_.path / "fresh" / "qxv_pc.ini";
  // The run ends with 1, yet the missing settings file must still be written with defaults,
  // including quality_preset=ultra.
  ProgramResult r = RunProgram({"--config", settings.string(), "--max-frames", "1"}, temp_.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(settings));
  EXPECT_NE(ReadText(settings).find("quality_preset=ultra"), std::string::npos);
  // stderr begins with a "[QXV] " line.
  EXPECT_EQ(r.err.find("[QXV] "), 0u) << r.err;
}

}  // namespace
