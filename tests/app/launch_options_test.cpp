/*
 * Tests the launcher's command-line handling. ParseLaunchOptions fills a LaunchOptions from an
 * argument list and a default settings path, or refuses with one error line. ChooseStartPath picks
 * a direct game start, the settings window or a release check. ApplyLaunchOverrides copies the
 * given options onto a PcConfig. Parse and Refusal wrap the parser with an expectation of success
 * or refusal. The case tables pin each option's field, the exact wording of every refusal, the
 * numeric limits, and the help text, which is read back to check that only options under its first
 * heading start the game.
 */
#include "app/launch_options.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "temp_folder.h"

namespace {

// Any refusal fails the calling test with the error line.
LaunchOptions Parse(std::vector<std::string> args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseLaunchOptions(args, "/cfg/default.ini", options, error)) << error;
  return options;
}

// The error line for a command line that must be refused.
std::string Refusal(std::vector<std::string> args) {
  // Sets a non-default limit first, so that any field the parser writes before refusing would show
  // up.
  LaunchOptions options;
  options.max_frames = 77;
  std::string error;
  EXPECT_FALSE(ParseLaunchOptions(args, "/cfg/default.ini", options, error)) << args[0];
  EXPECT_EQ(options.max_frames, 77) << "a refused command line leaves the options alone";
  return error;
}

// holds checks the field the option sets; direct is whether that option alone makes
// ChooseStartPath return kDirect.
struct FieldCase {
  std::vector<std::string> args;
  std::function<bool(const LaunchOptions&)> holds;
  bool direct;
};

// Quality names ignore case and surrounding spaces, and "androidlow" reads as 0. A width of 0
// starts the game but -1 does not, because -1 matches the unset default. A render scale of 0 is
// stored but does not start the game either. The key release time is press plus duration, here 1 +
// 0.5 = 1.5.
TEST(LaunchOptionsTest, EveryOptionSetsItsField) {
  const FieldCase cases[] = {
      {{"--config", "/x/a.ini"}, [](const LaunchOptions& o) { return o.config_path == "/x/a.ini"; }, false},
      {{"--play"}, [](const LaunchOptions& o) { return o.play; }, true},
      {{"--tab", "3"}, [](const LaunchOptions& o) { return o.start_tab == 3; }, false},
      {{"--tab", "0"}, [](const LaunchOptions& o) { return o.start_tab == 0; }, false},
      {{"--tab", "4"}, [](const LaunchOptions& o) { return o.start_tab == 4; }, false},
      {{"--simulate-old-version", "1.0.0"},
       [](const LaunchOptions& o) { return o.simulated_version == "1.0.0"; },
       false},
      {{"--no-update-check"}, [](const LaunchOptions& o) { return o.no_update_check; }, false},
      {{"--verbose"}, [](const LaunchOptions& o) { return o.verbose_given && o.verbose; }, true},
      {{"--quiet"}, [](const LaunchOptions& o) { return o.verbose_given && !o.verbose; }, true},
      {{"--online"}, [](const LaunchOptions& o) { return o.online_given && o.online; }, false},
      {{"--offline"}, [](const LaunchOptions& o) { return o.online_given && !o.online; }, false},
      {{"--quality", "medium"}, [](const LaunchOptions& o) { return o.quality_given && o.quality == 1; }, true},
      {{"--quality", " ULTRA "}, [](const LaunchOptions& o) { return o.quality_given && o.quality == 3; }, true},
      {{"--quality", "androidlow"}, [](const LaunchOptions& o) { return o.quality == 0; }, true},
      {{"--renderer", "Adreno (TM) 540"},
       [](const LaunchOptions& o) { return o.renderer_given && o.renderer == "Adreno (TM) 540"; },
       false},
      {{"--no-vsync"}, [](const LaunchOptions& o) { return o.no_vsync; }, true},
      {{"--profile-slow"}, [](const LaunchOptions& o) { return o.profile_slow; }, false},
      {{"--windowed"}, [](const LaunchOptions& o) { return o.window_mode_given && o.window_mode == 0; }, true},
      {{"--borderless"}, [](const LaunchOptions& o) { return o.window_mode_given && o.window_mode == 1; }, true},
      {{"--fullscreen"}, [](const LaunchOptions& o) { return o.window_mode_given && o.window_mode == 2; }, true},
      {{"--window-mode", "borderless"}, [](const LaunchOptions& o) { return o.window_mode == 1; }, true},
      {{"--window-mode", "Windowed"},
       [](const LaunchOptions& o) { return o.window_mode_given && o.window_mode == 0; },
       true},
      {{"--width", "0"}, [](const LaunchOptions& o) { return o.width == 0; }, true},
      {{"--width", "-1"}, [](const LaunchOptions& o) { return o.width == -1; }, false},
      {{"--height", "900"}, [](const LaunchOptions& o) { return o.height == 900; }, true},
      {{"--width", "32767"}, [](const LaunchOptions& o) { return o.width == 32767; }, true},
      {{"--resize-at-sec", "1", "32767", "-5"},
       [](const LaunchOptions& o) { return o.resize_width == 32767 && o.resize_height == -5; },
       false},
      {{"--render-scale", "1.5"}, [](const LaunchOptions& o) { return o.render_scale == 1.5f; }, true},
      {{"--render-scale", "0"}, [](const LaunchOptions& o) { return o.render_scale == 0; }, false},
      {{"--max-frames", "300"}, [](const LaunchOptions& o) { return o.max_frames == 300; }, true},
      {{"--max-frames", "0"}, [](const LaunchOptions& o) { return o.max_frames == 0; }, true},
      {{"--max-seconds", "0"}, [](const LaunchOptions& o) { return o.max_seconds == 0; }, true},
      {{"--max-seconds", "1e-310"}, [](const LaunchOptions& o) { return o.max_seconds == 1e-310; }, true},
      {{"--resize-at", "40", "800", "600"},
       [](const LaunchOptions& o) {
         return o.resize_at_frame == 40 && o.resize_width == 800 && o.resize_height == 600;
       },
       false},
      {{"--resize-at-sec", "1.5", "640", "480"},
       [](const LaunchOptions& o) {
         return o.resize_at_seconds == 1.5 && o.resize_width == 640 && o.resize_height == 480;
       },
       false},
      {{"--switch-mode-at-sec", "2", "borderless"},
       [](const LaunchOptions& o) { return o.switch_mode_at_seconds == 2 && o.switch_mode_target == 1; },
       false},
      {{"--switch-mode-at-sec", "2", "windowed"},
       [](const LaunchOptions& o) { return o.switch_mode_target == 0; },
       false},
      {{"--dump-backbuffer"}, [](const LaunchOptions& o) { return o.dump_backbuffer; }, false},
      {{"--dump-frame", "7", "/t/f.png"},
       [](const LaunchOptions& o) {
         return o.frame_dumps.size() == 1 && o.frame_dumps[0].frame == 7 && o.frame_dumps[0].path == "/t/f.png";
       },
       true},
      {{"--dump-at-sec", "2.5", "/t/s.png"},
       [](const LaunchOptions& o) {
         return o.timed_dumps.size() == 1 && o.timed_dumps[0].seconds == 2.5 && o.timed_dumps[0].path == "/t/s.png" &&
                !o.timed_dumps[0].done;
       },
       true},
      {{"--tap-at-sec", "3", "0.25", "0.75"},
       [](const LaunchOptions& o) {
         return o.taps.size() == 1 && o.taps[0].seconds == 3 && o.taps[0].x == 0.25f && o.taps[0].y == 0.75f &&
                o.taps[0].state == 0;
       },
       false},
      {{"--key-at-sec", "1", "Space", "0.5"},
       [](const LaunchOptions& o) {
         return o.keys.size() == 1 && o.keys[0].press == 1 && o.keys[0].release == 1.5 &&
                o.keys[0].keycode == SDLK_SPACE && o.keys[0].state == 0;
       },
       false},
  };
  // Each case is parsed alone, so its direct flag reflects that one option.
  for (const FieldCase& c : cases) {
    LaunchOptions o = Parse(c.args);
    EXPECT_TRUE(c.holds(o)) << c.args[0];
    EXPECT_EQ(ChooseStartPath(o), c.direct ? StartPath::kDirect : StartPath::kConfigurator) << c.args[0];
  }
}

// -1 marks a width, limit or resize frame as not given, and no option at all leads to the settings
// window.
TEST(LaunchOptionsTest, DefaultsBeforeAnyArgument) {
  LaunchOptions o = Parse({});
  EXPECT_EQ(o.config_path, "/cfg/default.ini");
  EXPECT_EQ(o.quality, 3);
  EXPECT_EQ(o.width, -1);
  EXPECT_EQ(o.max_frames, -1);
  EXPECT_EQ(o.max_seconds, -1);
  EXPECT_EQ(o.resize_at_frame, -1);
  EXPECT_EQ(o.switch_mode_target, 2);
  EXPECT_EQ(ChooseStartPath(o), StartPath::kConfigurator);
}

// Names are matched with case. The whole value must parse: "12px" and "1.5" are not whole numbers.
// A number too large or too small for its type is out of range. Trailing text is reported before
// range, so "1e400x" is "not a number". NaN is refused while inf passes the number check. A
// following option is read as the missing value and then refused.
TEST(LaunchOptionsTest, CommandLinesThatCannotBeReadAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--play", "--max-frame", "10"}, "Unknown option '--max-frame' (see --help)"},
      {{"--PLAY"}, "Unknown option '--PLAY' (see --help)"},
      {{"stray"}, "Unknown option 'stray' (see --help)"},
      {{"--max-frames"}, "Option --max-frames needs 1 value (COUNT)"},
      {{"--tap-at-sec", "3", "0.5"}, "Option --tap-at-sec needs 3 values (SECONDS X Y)"},
      {{"--width", "abc"}, "Option --width: 'abc' is not a whole number"},
      {{"--width", "12px"}, "Option --width: '12px' is not a whole number"},
      {{"--width", ""}, "Option --width: '' is not a whole number"},
      {{"--width", "1.5"}, "Option --width: '1.5' is not a whole number"},
      {{"--width", "99999999999"}, "Option --width: '99999999999' is out of range"},
      {{"--height", "-99999999999"}, "Option --height: '-99999999999' is out of range"},
      {{"--max-frames", "lots"}, "Option --max-frames: 'lots' is not a whole number"},
      {{"--max-seconds", "x"}, "Option --max-seconds: 'x' is not a number"},
      {{"--render-scale", "big"}, "Option --render-scale: 'big' is not a number"},
      {{"--max-seconds", "+-1"}, "Option --max-seconds: '+-1' is not a number"},
      {{"--dump-frame", "first", "a.png"}, "Option --dump-frame: 'first' is not a whole number"},
      {{"--tap-at-sec", "3", "0.5", "--play"}, "Option --tap-at-sec: '--play' is not a number"},
      {{"--tap-at-sec", "3", "nan", "0.5"}, "Option --tap-at-sec: 'nan' is not a number"},
      {{"--tap-at-sec", "NaN", "0.5", "0.5"}, "Option --tap-at-sec: 'NaN' is not a number"},
      {{"--key-at-sec", "1", "Space", "long"}, "Option --key-at-sec: 'long' is not a number"},
      {{"--resize-at", "40", "800", "tall"}, "Option --resize-at: 'tall' is not a whole number"},
      {{"--resize-at-sec", "1e999", "800", "600"}, "Option --resize-at-sec: '1e999' is out of range"},
      {{"--max-seconds", "1e-400"}, "Option --max-seconds: '1e-400' is out of range"},
      {{"--max-seconds", "1e400x"}, "Option --max-seconds: '1e400x' is not a number"},
      {{"--max-frames", "-7"}, "Option --max-frames: '-7' is less than 0"},
      {{"--max-seconds", "-1"}, "Option --max-seconds: '-1' is less than 0"},
      {{"--max-seconds", "-inf"}, "Option --max-seconds: '-inf' is less than 0"},
      {{"--tab", "5"}, "Option --tab: '5' is not a tab (0-4)"},
      {{"--tab", "-1"}, "Option --tab: '-1' is not a tab (0-4)"},
      {{"--tab", "2147483647"}, "Option --tab: '2147483647' is not a tab (0-4)"},
      {{"--tab", "99999999999"}, "Option --tab: '99999999999' is out of range"},
      {{"--tab", "first"}, "Option --tab: 'first' is not a whole number"},
      {{"--quality", "bogus"}, "Option --quality: 'bogus' is not a quality (low, medium, high or ultra)"},
      {{"--quality", ""}, "Option --quality: '' is not a quality (low, medium, high or ultra)"},
      {{"--window-mode", "bogus"},
       "Option --window-mode: 'bogus' is not a window mode (windowed, borderless or fullscreen)"},
      {{"--switch-mode-at-sec", "5", "windowd"},
       "Option --switch-mode-at-sec: 'windowd' is not a window mode (windowed, borderless or fullscreen)"},
      {{"--key-at-sec", "1", "NoSuchKey", "1"},
       "Option --key-at-sec: 'NoSuchKey' is not a key name (SDL's names, such as A, Space, Return, Escape, Left, F1)"},
      {{"--key-at-sec", "1", "", "1"},
       "Option --key-at-sec: '' is not a key name (SDL's names, such as A, Space, Return, Escape, Left, F1)"},
      // X holds window sides in 16 bits; a larger one would wrap around.
      {{"--resize-at-sec", "0.2", "100000", "100000"},
       "Option --resize-at-sec: '100000' is more than 32767, the largest window side"},
      {{"--resize-at", "5", "800", "32768"}, "Option --resize-at: '32768' is more than 32767, the largest window side"},
      {{"--width", "65536"}, "Option --width: '65536' is more than 32767, the largest window side"},
      {{"--height", "2147483647"}, "Option --height: '2147483647' is more than 32767, the largest window side"},
      // A long argument is cut in the line, at a character's start.
      {{std::string(100000, 'x')}, "Unknown option '" + std::string(60, 'x') + "...' (100000 bytes) (see --help)"},
      {{"--width", std::string(59, '1') + "\xC3\xA9" + std::string(10, '1')},
       "Option --width: '" + std::string(59, '1') + "...' (71 bytes) is not a whole number"},
      {{"--quality", std::string(60, 'q')},
       "Option --quality: '" + std::string(60, 'q') + "' is not a quality (low, medium, high or ultra)"},
  };
  // Going through Refusal also checks that each refused line leaves max_frames at 77.
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.args), c.error) << c.args[0];
}

// A folder, a link to a folder and "." are all refused. A path that does not exist yet and an
// existing empty file are both accepted.
TEST(LaunchOptionsTest, SettingsPathThatIsAFolderIsRefused) {
  TempFolder temp;
  std::filesystem::create_directory(temp.path / "qxv_pc.ini");
  std::filesystem::create_directory_symlink(temp.path / "qxv_pc.ini", temp.path / "link.ini");
  for (const char* name : {"qxv_pc.ini", "link.ini", "."}) {
    std::string folder = (temp.path / name).string();
    EXPECT_EQ(Refusal({"--config", folder}), "Option --config: '" + folder + "' is a folder, not a settings file");
  }
  // A file that is not there yet is written on the first start.
  EXPECT_EQ(Parse({"--config", (temp.path / "new.ini").string()}).config_path, temp.path / "new.ini");
  EXPECT_EQ(Parse({"--config", temp.Put("old.ini", "").string()}).config_path, temp.path / "old.ini");
}

// The double is clamped to 0.5 to 2.0 before it becomes a float, so 1e300, which has no float
// value, and inf both store 2.0. 1e-50 stores 0.5. Zero and negative scales are accepted by the
// parser but neither start the game nor change the settings' 1.25.
TEST(LaunchOptionsTest, RenderScaleOfAnySizeClampsBeforeItNarrows) {
  struct Case {
    const char* value;
    bool direct;
    float stored;  // the settings' value afterwards, from 1.25
  };
  const Case cases[] = {
      {"1e300", true, 2.0f}, {"1e-50", true, 0.5f}, {"inf", true, 2.0f}, {"-1e300", false, 1.25f}, {"0", false, 1.25f},
  };
  for (const Case& c : cases) {
    LaunchOptions o = Parse({"--render-scale", c.value});
    EXPECT_EQ(ChooseStartPath(o), c.direct ? StartPath::kDirect : StartPath::kConfigurator) << c.value;
    PcConfig config;
    config.render_scale = 1.25f;
    ApplyLaunchOverrides(o, config);
    EXPECT_EQ(config.render_scale, c.stored) << c.value;
  }
}

// A leading plus, an exponent and a leading dot are all accepted, and -1 passes for height.
TEST(LaunchOptionsTest, NumbersReadWhole) {
  LaunchOptions o = Parse({"--width", "+800", "--height", "-1", "--max-seconds", "2.5e1", "--render-scale", ".75"});
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, -1);
  EXPECT_EQ(o.max_seconds, 25.0);
  EXPECT_EQ(o.render_scale, 0.75f);
  EXPECT_EQ(Parse({"--max-seconds", "inf"}).max_seconds, std::numeric_limits<double>::infinity());
}

// Tap positions are clamped to 0 to 1: inf and 1.5 give 1, -inf and -0.25 give 0.
TEST(LaunchOptionsTest, TapPositionsAreHeldToThePicture) {
  LaunchOptions o = Parse({"--tap-at-sec", "1", "inf", "-inf", "--tap-at-sec", "2", "1.5", "-0.25", "--tap-at-sec",
                           "3", "0.5", "1"});
  ASSERT_EQ(o.taps.size(), 3u);
  EXPECT_EQ(o.taps[0].x, 1.0f);
  EXPECT_EQ(o.taps[0].y, 0.0f);
  EXPECT_EQ(o.taps[1].x, 1.0f);
  EXPECT_EQ(o.taps[1].y, 0.0f);
  EXPECT_EQ(o.taps[2].x, 0.5f);
  EXPECT_EQ(o.taps[2].y, 1.0f);
}

// Help stops the reading, so the unknown option after it is never refused, while options before it
// still take effect.
TEST(LaunchOptionsTest, HelpEndsTheReadingAndListsEveryOption) {
  for (const char* name : {"--help", "-h"}) {
    LaunchOptions o = Parse({"--play", name, "--no-such-option"});
    EXPECT_TRUE(o.help) << name;
    EXPECT_TRUE(o.play) << name;
  }
  EXPECT_FALSE(Parse({"--play"}).help);
  std::string help = LaunchOptionsHelp();
  EXPECT_TRUE(help.starts_with("Usage: qxv_pc [options]\n")) << help;
  for (const char* line : {"\n  --dump-frame FRAME PATH ", "\n  --tap-at-sec SECONDS X Y ",
                           "\n  --key-at-sec SECONDS KEY DURATION ", "\n  --config-ui ", "\n  -h, --help ",
                           "\n  --resize-at FRAME WIDTH HEIGHT ", "\n  --dump-backbuffer "}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

// A value each option's value names accept.
std::string SampleValue(const std::string& valueName) {
  const std::pair<const char*, const char*> samples[] = {
      {"FRAME", "3"},   {"PATH", "a.png"}, {"SECONDS", "2"}, {"X", "0.5"},     {"Y", "0.5"},     {"KEY", "Return"},
      {"DURATION", "1"}, {"COUNT", "5"},   {"INDEX", "1"},   {"VERSION", "1.0"}, {"TEXT", "gpu"},  {"PIXELS", "800"},
      {"FACTOR", "1.5"}, {"WIDTH", "800"}, {"HEIGHT", "600"}, {"MODE", "fullscreen"},
  };
  for (const auto& [name, value] : samples) {
    if (valueName == name) return value;
  }
  return "";
}

// Builds a command line from each option line of the help text and checks its start path against
// the heading it sits under. The help must have four headings, so the final index is 3, and more
// than 30 options.
TEST(LaunchOptionsTest, TheHelpSaysWhichOptionsStartTheGame) {
  std::istringstream help(LaunchOptionsHelp());
  int heading = -1;
  int listed = 0;
  for (std::string line; std::getline(help, line);) {
    // Headings are unindented lines ending in ':'; the first one raises the index from -1 to 0.
    if (line.ends_with(":") && !line.starts_with(" ")) ++heading;
    if (!line.starts_with("  --") && !line.starts_with("  -h, ")) continue;
    // Reading from the first "--" turns "-h, --help" into --help.
    std::istringstream words(line.substr(line.find("--")));
    std::string option;
    words >> option;
    std::vector<std::string> args = {option};
    for (std::string word; words >> word && !word.empty() && std::isupper(static_cast<unsigned char>(word[0]));) {
      // Value names are the uppercase words after the option. NAME gets "low" for --quality and
      // "borderless" for the window-mode options.
      args.push_back(word == "NAME" ? (option == "--quality" ? "low" : "borderless") : SampleValue(word));
    }
    // --help is skipped because it ends the reading instead of choosing a path.
    if (option == "--help") continue;
    ++listed;
    SCOPED_TRACE(line);
    StartPath path = ChooseStartPath(Parse(args));
    // Headings in order: starts the game, the game run, the settings window, others.
    if (heading == 0) {
      EXPECT_EQ(path, StartPath::kDirect);
    } else {
      EXPECT_NE(path, StartPath::kDirect);
    }
  }
  EXPECT_EQ(heading, 3);
  EXPECT_GT(listed, 30);
  // A stop limit of 0 sets no stop but still starts the game.
  EXPECT_EQ(ChooseStartPath(Parse({"--max-frames", "0"})), StartPath::kDirect);
  EXPECT_EQ(ChooseStartPath(Parse({"--render-scale", "0"})), StartPath::kConfigurator);
  // A non-empty screenshot path sends the start to the settings window even with --play;
  // StartPathTable shows that an empty path does not.
  EXPECT_EQ(ChooseStartPath(Parse({"--play", "--screenshot", "a.png"})), StartPath::kConfigurator);
}

// The word after an option that takes a value is always its value, even when it begins with "--".
TEST(LaunchOptionsTest, ValuesAreNeverReadAsOptions) {
  LaunchOptions o = Parse({"--renderer", "--play"});
  EXPECT_EQ(o.renderer, "--play");
  EXPECT_FALSE(o.play);
}

// Later scalar options replace earlier ones, the later of --verbose and --quiet wins, and dump and
// tap options add entries in order.
TEST(LaunchOptionsTest, LaterWinsAndListsAppend) {
  LaunchOptions o = Parse({"--width",
                           "800",
                           "--width",
                           "1024",
                           "--fullscreen",
                           "--windowed",
                           "--verbose",
                           "--quiet",
                           "--dump-frame",
                           "1",
                           "a.png",
                           "--dump-frame",
                           "2",
                           "b.png",
                           "--tap-at-sec",
                           "1",
                           "0",
                           "0",
                           "--tap-at-sec",
                           "2",
                           "1",
                           "1"});
  EXPECT_EQ(o.width, 1024);
  EXPECT_EQ(o.window_mode, 0);
  EXPECT_FALSE(o.verbose);
  ASSERT_EQ(o.frame_dumps.size(), 2u);
  EXPECT_EQ(o.frame_dumps[1].path, "b.png");
  ASSERT_EQ(o.taps.size(), 2u);
  EXPECT_EQ(o.taps[1].seconds, 2);
}

// A release check outranks --play, and the settings window outranks it too for --config-ui, a
// screenshot path and a test update popup. Settings-only options such as --online, --tab and
// --renderer keep the settings window.
TEST(LaunchOptionsTest, StartPathTable) {
  struct Case {
    std::vector<std::string> args;
    StartPath path;
  };
  const Case cases[] = {
      {{"--check-update", "--play"}, StartPath::kReleaseCheck},
      {{"--config-ui", "--play"}, StartPath::kConfigurator},
      {{"--screenshot", "/t/s.png", "--play"}, StartPath::kConfigurator},
      {{"--screenshot", "", "--play"}, StartPath::kDirect},
      {{"--test-update-popup", "x", "--max-frames", "3"}, StartPath::kConfigurator},
      {{"--online", "--tab", "2", "--renderer", "r"}, StartPath::kConfigurator},
      {{"--max-seconds", "0"}, StartPath::kDirect},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseStartPath(Parse(c.args)), c.path) << c.args[0];
}

// "high" stores preset 2 and clears high_quality_preset. A scale of 3 is clamped to 2.0.
// --borderless sets window_mode 1 and the matching borderless and fullscreen flags. A width of 0
// is applied, while a height of -1 leaves 720.
TEST(LaunchOptionsTest, OverridesInOrderWithLegacyFlags) {
  PcConfig c;
  c.vsync = true;
  c.verbose_logs = true;
  c.online_mode = true;
  c.quality_preset = 3;
  c.render_scale = 1.0f;
  c.width = 1280;
  c.height = 720;
  ApplyLaunchOverrides(Parse({"--no-vsync", "--quiet", "--offline", "--quality", "high", "--render-scale", "3",
                              "--borderless", "--width", "0", "--height", "-1"}),
                       c);
  EXPECT_FALSE(c.vsync);
  EXPECT_FALSE(c.verbose_logs);
  EXPECT_FALSE(c.online_mode);
  EXPECT_EQ(c.quality_preset, 2);
  EXPECT_FALSE(c.high_quality_preset);
  EXPECT_EQ(c.render_scale, 2.0f);
  EXPECT_EQ(c.window_mode, 1);
  EXPECT_TRUE(c.borderless);
  EXPECT_FALSE(c.fullscreen);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.height, 720);

  // With no window option the existing window_mode of 2 still sets fullscreen. A scale of 0.1
  // clamps to 0.5, and a later 0 leaves that 0.5 unchanged.
  PcConfig d;
  d.render_scale = 1.25f;
  d.window_mode = 2;
  ApplyLaunchOverrides(Parse({"--render-scale", "0.1"}), d);
  EXPECT_EQ(d.render_scale, 0.5f);
  EXPECT_TRUE(d.fullscreen);
  EXPECT_TRUE(d.vsync);
  ApplyLaunchOverrides(Parse({"--render-scale", "0"}), d);
  EXPECT_EQ(d.render_scale, 0.5f);
}

}  // namespace
