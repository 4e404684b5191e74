// The program as a person at the desktop meets it: build/qxv_pc with a
// command line it cannot read, without a display, with files it cannot
// write, and the windows it opens.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "program_run.h"
#include "synthetic_layout.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Sets or removes one environment variable of this process (and so of the
// program it starts) until the end of the scope.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv or unsetenv, because the pointer that getenv
  // returns may not outlive them; an empty old_ means the variable was unset.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back exactly what was there before: the old value, or no variable at all.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The X window id of the program's window, or empty while it has none.
std::string ProgramWindow(pid_t pid) {
  std::string id = CommandOutput("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                 " --name 'Zentoro PC' 2>/dev/null");
  size_t end = id.find('\n');
  // xdotool prints one window id per line and only the first is kept; output without a newline
  // counts as no window.
  return end == std::string::npos ? "" : id.substr(0, end);
}

// Each test has its own temporary folder, which is also the program's working folder; RunWithFault
// reads the program's stdout.txt and stderr.txt back from it.
class ProgramDesktopTest : public ::testing::Test {
 protected:
  SyntheticLayout Layout() { return BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR); }
  ProgramResult Run(const SyntheticLayout& layout, std::vector<std::string> args) {
    // --config comes first, so each run reads the layout's settings file, whatever arguments the
    // test passes.
    args.insert(args.begin(), {"--config", layout.settings.string()});
    return RunProgram(args, temp_.path);
  }
  // Runs the program from a forked child once `fault` has made a fault
  // there that the program inherits; empty `skip` unless it could not.
  ProgramResult RunWithFault(const SyntheticLayout& layout, const std::vector<std::string>& args,
                             const std::function<std::string()>& fault, std::string& skip) {
    // The fault is made in the child so that it never touches this process; the child hands back
    // either a skip message or the program's exit code as text.
    std::string ran = fault_injection::RunInChild([&] {
      std::string notMade = fault();
      if (!notMade.empty()) return notMade;
      return std::to_string(Run(layout, args).exit_code);
    });
    ProgramResult r;
    skip.clear();
    // A result that starts with kSkip means the fault could not be made; r is then left at its
    // defaults and the caller skips the case.
    if (ran.rfind(fault_injection::kSkip, 0) == 0) {
      skip = ran;
      return r;
    }
    // The run in the child wrote the program's output to files, so it is read back from them here.
    r.exit_code = std::atoi(ran.c_str());
    r.out = ReadText(temp_.path / "stdout.txt");
    // A "child died" result is appended to err so that the crash shows in the failure message;
    // atoi gives 0 for that text.
    r.err = ReadText(temp_.path / "stderr.txt") + (ran.rfind("child died", 0) == 0 ? ran : "");
    return r;
  }
  fs::path Blocked(const std::string& name) {
    // A file where the output's folder must go.
    std::ofstream(temp_.path / "blocker") << "x";
    // The folder of the returned path would be blocker, which is a plain file, so making that
    // folder fails with "Not a directory".
    return temp_.path / "blocker" / name;
  }

  TempFolder temp_;
};

// Every refused command line ends with exit 2, exactly one line on stderr and nothing on stdout,
// and it makes neither the settings file nor anything in folder.ini.
TEST_F(ProgramDesktopTest, CommandLineThatCannotBeReadEndsWithOneLineAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The cases cover unknown options, bad numbers, missing values, bad names, ranges and a
  // 100000-byte argument, whose line shows only its first 60 bytes and its size.
  const Case cases[] = {
      {{"--play", "--max-frame", "10"}, "[QXV] Unknown option '--max-frame' (see --help)\n"},
      {{"--width", "abc"}, "[QXV] Option --width: 'abc' is not a whole number\n"},
      {{"--play", "--max-seconds"}, "[QXV] Option --max-seconds needs 1 value (SECONDS)\n"},
      {{"--tap-at-sec", "1", "nan", "0.5", "--max-frames", "5"}, "[QXV] Option --tap-at-sec: 'nan' is not a number\n"},
      {{"game.apk"}, "[QXV] Unknown option 'game.apk' (see --help)\n"},
      {{"--play", "--quality", "bogus"},
       "[QXV] Option --quality: 'bogus' is not a quality (low, medium, high or ultra)\n"},
      {{"--window-mode", "bogus"},
       "[QXV] Option --window-mode: 'bogus' is not a window mode (windowed, borderless or fullscreen)\n"},
      {{"--play", "--switch-mode-at-sec", "5", "windowd"},
       "[QXV] Option --switch-mode-at-sec: 'windowd' is not a window mode (windowed, borderless or fullscreen)\n"},
      {{"--play", "--key-at-sec", "1", "NoSuchKey", "1"},
       "[QXV] Option --key-at-sec: 'NoSuchKey' is not a key name (SDL's names, such as A, Space, Return, Escape, "
       "Left, F1)\n"},
      {{"--max-frames", "-7"}, "[QXV] Option --max-frames: '-7' is less than 0\n"},
      {{"--tab", "5"}, "[QXV] Option --tab: '5' is not a tab (0-4)\n"},
      {{"--config-ui", "--tab", "-1"}, "[QXV] Option --tab: '-1' is not a tab (0-4)\n"},
      {{"--max-seconds", "-1"}, "[QXV] Option --max-seconds: '-1' is less than 0\n"},
      {{"--max-seconds", "1e-400"}, "[QXV] Option --max-seconds: '1e-400' is out of range\n"},
      {{"--play", "--resize-at-sec", "0.2", "100000", "100000"},
       "[QXV] Option --resize-at-sec: '100000' is more than 32767, the largest window side\n"},
      {{"--width", "65536"}, "[QXV] Option --width: '65536' is more than 32767, the largest window side\n"},
      {{"--play", "--height", "40000"}, "[QXV] Option --height: '40000' is more than 32767, the largest window side\n"},
      {{"--play", std::string(100000, 'y')},
       "[QXV] Unknown option '" + std::string(60, 'y') + "...' (100000 bytes) (see --help)\n"},
      {{"--config", (temp_.path / "folder.ini").string(), "--play"},
       "[QXV] Option --config: '" + (temp_.path / "folder.ini").string() + "' is a folder, not a settings file\n"},
  };
  // folder.ini is a folder, for the last case, which names it as the settings file.
  fs::create_directory(temp_.path / "folder.ini");
  // This settings file is never made; if it exists after a run, the program went past reading its
  // command line.
  fs::path settings = temp_.path / "settings" / "qxv_pc.ini";
  // No display: a command line taken that should have been refused ends at
  // SDL with exit 1 instead of waiting in a window.
  ScopedEnv videoDriver("SDL_VIDEODRIVER", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv noDisplay("DISPLAY", nullptr);
  for (const Case& c : cases) {
    // Each case's own --config comes after this one, as in the folder.ini case, and so takes its
    // place.
    std::vector<std::string> args = {"--config", settings.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = RunProgram(args, temp_.path);
    EXPECT_EQ(r.exit_code, 2) << c.line;
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "") << c.line;
    EXPECT_FALSE(fs::exists(settings)) << "nothing started before the command line was read: " << c.line;
    EXPECT_TRUE(fs::is_empty(temp_.path / "folder.ini")) << c.line;
  }
}

TEST_F(ProgramDesktopTest, HelpPrintsTheOptionsAndExitsZero) {
  fs::path settings = temp_.path / "settings" / "qxv_pc.ini";
  for (const char* help : {"--help", "-h"}) {
    // --play after the help option does not stop help from ending the start with exit 0.
    ProgramResult r = RunProgram({"--config", settings.string(), help, "--play"}, temp_.path);
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    EXPECT_TRUE(r.out.starts_with("Usage: qxv_pc [options]\n")) << r.out;
    // Each text is searched for with the newline and indent that begin an option line, so a match
    // inside a description does not count.
    for (const char* line : {"\n  --max-frames COUNT ", "\n  --tap-at-sec SECONDS X Y ", "\n  --config-ui ",
                             "\n  -h, --help ", "window width (0: automatic; at most 32767)\n",
                             "resize the window at that time (sides at most 32767)\n"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    // Help ends the start before the settings file is made.
    EXPECT_FALSE(fs::exists(settings)) << help;
  }
}

TEST_F(ProgramDesktopTest, WithoutADisplayEveryStartSaysWhyAndExitsOne) {
  SyntheticLayout layout = Layout();
  std::string shot = (temp_.path / "shot.png").string();
  const std::vector<std::string> starts[] = {{}, {"--config-ui"}, {"--screenshot", shot}, {"--play"}};
  ScopedEnv videoDriver("SDL_VIDEODRIVER", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // DISPLAY is tried both unset and set to :9999, with every kind of start.
  for (const char* display : {static_cast<const char*>(nullptr), ":9999"}) {
    ScopedEnv noDisplay("DISPLAY", display);
    for (const auto& start : starts) {
      std::string name = (start.empty() ? std::string("(none)") : start[0]) + " on " + (display ? display : "none");
      ProgramResult r = Run(layout, start);
      EXPECT_EQ(r.exit_code, 1) << name;
      EXPECT_TRUE(r.err.starts_with("[QXV] SDL_Init failed: ")) << name << ": " << r.err;
      // The first newline comes after the prefix, so SDL's reason is not empty.
      EXPECT_GT(r.err.find('\n'), std::string("[QXV] SDL_Init failed: ").size()) << "SDL's reason: " << name;
      // The screenshot start leaves no file either.
      EXPECT_FALSE(fs::exists(shot)) << name;
    }
  }
}

TEST_F(ProgramDesktopTest, ScreenshotThatCannotBeWrittenEndsWithALineAndExitOne) {
  SyntheticLayout layout = Layout();
  fs::path shot = Blocked("shot.png");
  ProgramResult r = Run(layout, {"--screenshot", shot.string()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "[QXV] Screenshot not written: " + shot.string() + " (cannot create the folder " +
                       (temp_.path / "blocker").string() + ": Not a directory)\n");
}

TEST_F(ProgramDesktopTest, FailedFrameDumpEndsTheRunWithExitOne) {
  SyntheticLayout layout = Layout();
  fs::path good = temp_.path / "good.png";
  fs::path bad = Blocked("frame.png");
  // A run of three frames dumps frame 1 to a good path and frame 2 to a blocked one.
  ProgramResult r =
      Run(layout, {"--max-frames", "3", "--dump-frame", "1", good.string(), "--dump-frame", "2", bad.string()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" -> " + good.string() + " (OK)\n"), std::string::npos) << r.out;
  size_t failed = r.out.find(" -> " + bad.string() + " (FAILED: cannot create the folder " +
                             (temp_.path / "blocker").string() + ": Not a directory)\n");
  EXPECT_NE(failed, std::string::npos) << r.out;
  // The audio summary comes after the failed dump's line, so the run went on to its usual end
  // instead of stopping at the failure.
  EXPECT_GT(r.out.find("[QXV] Audio summary: "), failed) << "the run still ends in order";
}

// A dump or a screenshot that the system refuses: the line names the file
// and gives the system's reason.
TEST_F(ProgramDesktopTest, PicturesThatCannotBeWrittenGiveTheSystemsReason) {
  SyntheticLayout layout = Layout();
  const fs::path readOnly = temp_.path / "read_only";
  fs::create_directory(readOnly);
  // Mode 0555 lets the folder be read and entered but allows nothing to be made in it.
  chmod(readOnly.c_str(), 0555);
  const fs::path small = temp_.path / "small";
  fs::create_directory(small);
  struct Case {
    const char* name;
    fs::path picture;
    std::function<std::string()> fault;
    std::string cause;
  };
  // The /proc case needs no fault, because making a folder under /proc fails. The full-disk case
  // mounts a 256k file system on small and fills it, or returns a skip message if either step
  // cannot be done.
  const Case cases[] = {
      {"no such place", "/proc/nope/x.png", [] { return std::string(); },
       "cannot create the folder /proc/nope: No such file or directory"},
      {"permission denied", readOnly / "x.png", fault_injection::DropFileOverridesForPrograms,
       "cannot create a temporary file beside " + (readOnly / "x.png").string() + ": Permission denied"},
      {"full disk", small / "x.png",
       [&small] {
         std::string skip = fault_injection::MountSmallFileSystem(small, "256k");
         // FillFileSystem runs only once the mount is made; otherwise the mount's skip message is
         // returned.
         return skip.empty() ? fault_injection::FillFileSystem(small) : skip;
       },
       "cannot write " + (small / "x.png").string() + ": No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = c.picture.string();
    std::string skip;
    // Each RunWithFault makes the fault anew in a fresh child: first for the dump run, then for
    // the screenshot run.
    ProgramResult dump = RunWithFault(layout, {"--max-frames", "3", "--dump-frame", "2", picture}, c.fault, skip);
    if (!skip.empty()) {
      // A case whose fault cannot be made is reported and left out, and the other cases still run.
      std::printf("[  SKIPPED ] %s: %s\n", c.name, skip.c_str());
      continue;
    }
    EXPECT_EQ(dump.exit_code, 1) << dump.err;
    EXPECT_NE(dump.out.find(" -> " + picture + " (FAILED: " + c.cause + ")\n"), std::string::npos) << dump.out;
    ProgramResult shot = RunWithFault(layout, {"--screenshot", picture}, c.fault, skip);
    EXPECT_EQ(shot.exit_code, 1) << shot.err;
    EXPECT_EQ(shot.err, "[QXV] Screenshot not written: " + picture + " (" + c.cause + ")\n");
    // Neither run left the picture behind.
    EXPECT_FALSE(fs::exists(c.picture));
  }
}

// A run that ends before the game starts names each dump it was asked for.
TEST_F(ProgramDesktopTest, DumpsOfARunThatEndsBeforeTheGameAreNamed) {
  // The folders exist but are empty, so setup is required and the game never starts.
  PcConfig config;
  for (const char* folder : {"bins", "data", "user"}) fs::create_directories(temp_.path / folder);
  config.work_bins_dir = (temp_.path / "bins").string();
  config.readonly_files_dir = (temp_.path / "data").string();
  config.userdata_dir = (temp_.path / "user").string();
  const fs::path settings = temp_.path / "qxv_pc.ini";
  ASSERT_TRUE(SavePcConfig(settings, config));
  const std::string f = (temp_.path / "f.png").string();
  const std::string t = (temp_.path / "t.png").string();
  // The run ends before any frame, so neither the frame dump nor the timed dump can be made; each
  // gets its own line, with the setup message as its reason.
  ProgramResult r = RunProgram(
      {"--config", settings.string(), "--max-frames", "5", "--dump-frame", "1", f, "--dump-at-sec", "0.5", t},
      temp_.path);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string setup =
      "Setup required: extract your Zentoro APK (and select com.qo.games.qv_row unless using Halcyra)";
  EXPECT_EQ(r.err, "[QXV] " + setup + ".\n" + "[QXV] Frame dump not written: " + f + " (the game did not start: " +
                       setup + ")\n" + "[QXV] Frame dump not written: " + t + " (the game did not start: " + setup +
                       ")\n");
  EXPECT_FALSE(fs::exists(f));
}

// "--test-update-popup" on a machine without a network: no picture, one line
// that names it with the reason, and exit 1.
TEST_F(ProgramDesktopTest, AnUpdatePopupPictureNotTakenIsNamedWithItsReason) {
  SyntheticLayout layout = Layout();
  const fs::path picture = temp_.path / "popup.png";
  std::string skip;
  ProgramResult r = RunWithFault(
      layout, {"--test-update-popup", picture.string()},
      [] {
        // unshare(CLONE_NEWNET) gives the child, and so the program it starts, a network namespace
        // of its own with no outside network, so the update check fails; if the child may not do
        // this, the case is skipped.
        return unshare(CLONE_NEWNET) == 0 ? std::string()
                                           : fault_injection::kSkip + "no network namespace: " + std::strerror(errno);
      },
      skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string line = "[QXV] Screenshot not written: " + picture.string() + " (the update check failed: ";
  EXPECT_TRUE(r.err.starts_with(line)) << r.err;
  EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
  // The only newline is the last character, so the message is one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  // The check's reason must stand between the prefix and the closing ")\n".
  EXPECT_GT(r.err.size(), line.size() + 2) << "the check's reason: " << r.err;
  EXPECT_FALSE(fs::exists(picture));
}

TEST_F(ProgramDesktopTest, RequestedFrameDumpsThatAreNeverWrittenEndWithALineAndExitOne) {
  SyntheticLayout layout = Layout();
  std::string f = (temp_.path / "f.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Frame 50 never comes in a 20-frame run, frame 0 never comes because frames count from 1, and 5
  // s is never reached in a 0.2 s run; the third line is matched only up to the end time, which
  // varies.
  const Case cases[] = {
      {{"--max-frames", "20", "--dump-frame", "50", f},
       "[QXV] Frame dump not written: " + f + " (frame 50 requested; the run ended after frame 20)\n"},
      {{"--max-frames", "5", "--dump-frame", "0", f},
       "[QXV] Frame dump not written: " + f + " (frame 0 requested; frames count from 1)\n"},
      {{"--max-seconds", "0.2", "--dump-at-sec", "5", f},
       "[QXV] Frame dump not written: " + f + " (5s requested; the run ended at "},
  };
  for (const Case& c : cases) {
    ProgramResult r = Run(layout, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.line << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[QXV] Audio summary: "), std::string::npos) << "the run still ends in order: " << r.out;
    EXPECT_FALSE(fs::exists(f)) << c.line;
  }
}

TEST_F(ProgramDesktopTest, AResizeLargerThanTheDisplayFitsIt) {
  SyntheticLayout layout = Layout();
  struct Case {
    std::vector<std::string> args;
    std::string asked;
    bool sameShape;  // else: too thin for the display, so the smallest height
  };
  // 32767x32767 is square, so the fitted size is square too. 32767x100 scaled to a width of 1280
  // would be about 4 high, so the height is raised to 360, the smallest window height.
  const Case cases[] = {
      {{"--max-frames", "30", "--resize-at", "10", "32767", "32767"}, "32767x32767", true},
      {{"--max-seconds", "1", "--resize-at-sec", "0.5", "32767", "100"}, "32767x100", false},
  };
  for (const Case& c : cases) {
    ProgramResult r = Run(layout, c.args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    size_t fit = r.out.find("[QXV] Automated resize to " + c.asked + " is larger than the display; ");
    ASSERT_NE(fit, std::string::npos) << r.out;
    int width = 0;
    int height = 0;
    // The fitted size follows "; " on the same line, in the form WxH.
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("; ", fit) + 2, "%dx%d instead\n", &width, &height), 2) << r.out;
    // The fitted size must lie between the smallest window, 640x360, and 1280x720.
    EXPECT_LE(width, 1280) << c.asked;
    EXPECT_LE(height, 720) << c.asked;
    EXPECT_GE(width, 640) << "never below the smallest window: " << c.asked;
    EXPECT_GE(height, 360) << "never below the smallest window: " << c.asked;
    if (c.sameShape) {
      EXPECT_EQ(width, height) << "the shape stays";
    } else {
      EXPECT_EQ(height, 360) << r.out;
    }
    std::string used = "[QXV] Automated resize -> window=" + std::to_string(width) + "x" + std::to_string(height);
    // The line naming the size that was applied comes after the fit line and carries the same
    // numbers.
    EXPECT_NE(r.out.find(used, fit), std::string::npos) << "the size the line names is used: " << r.out;
    EXPECT_NE(r.out.find("[QXV] Reached stop limit ("), std::string::npos) << r.out;
  }
}

TEST_F(ProgramDesktopTest, AUserFolderThatCannotBeWrittenIsSaidAndTheGameStillStarts) {
  SyntheticLayout layout = Layout();
  fs::path file = temp_.path / "not_a_folder";
  WriteWholeFile(file, "x");
  PcConfig config = LoadPcConfig(layout.settings, layout.root);
  // The user folder points at a plain file, so it can be neither made nor written.
  config.userdata_dir = file.string();
  ASSERT_TRUE(SavePcConfig(layout.settings, config));
  ProgramResult r = Run(layout, {"--max-frames", "3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[QXV] Warning: user folder " + file.string() +
                       " cannot be written (Not a directory); progress will not be kept.\n"),
            std::string::npos)
      << r.err;
  // The run still reached its frame limit: the warning did not stop the game.
  EXPECT_NE(r.out.find("[QXV] Reached stop limit (frame=3, "), std::string::npos) << r.out;
}

TEST_F(ProgramDesktopTest, ASettingsFileThatCannotBeReadEndsTheStartWithItsCause) {
  // Reading from address 0 of the program's own memory fails in the kernel.
  ProgramResult r = RunProgram({"--config", "/proc/self/mem", "--max-frames", "1"}, temp_.path);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err,
            "[QXV] Settings file /proc/self/mem cannot be read: Input/output error. It is left as it is; fix it or "
            "choose another file with --config.\n");
}

TEST_F(ProgramDesktopTest, UnreadableSettingsAreNamedAtEveryStartAndTheFileIsLeft) {
  SyntheticLayout layout = Layout();
  // The layout's own line of the key stays in use.
  const bool vsync = LoadPcConfig(layout.settings, layout.root).vsync;
  // The bad lines come after the layout's own lines; each is misspelled or in the wrong form, such
  // as 1,5 with a comma, so the layout's value or a default is used instead.
  const std::string text = ReadText(layout.settings) +
                           "window_mode=fulscreen\nvsync=ture\nrender_scale=1,5\nkey_throttle=Upp\n";
  WriteWholeFile(layout.settings, text);
  const std::string head = "[QXV] Settings file " + layout.settings.string() + ": ";
  const std::string lines[] = {
      head + "window_mode=fulscreen cannot be read, windowed is used\n",
      head + "vsync=ture cannot be read, " + (vsync ? "true" : "false") + " is used\n",
      head + "render_scale=1,5 cannot be read, 1 is used\n",
      head + "key_throttle=Upp cannot be read, W is used\n",
  };
  // With and without --verbose, each bad line is named exactly once per run, and the file's text
  // is left as it was.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--max-frames", "2"}, std::vector<std::string>{"--verbose", "--max-frames", "2"}}) {
    SCOPED_TRACE(args[0]);
    ProgramResult r = Run(layout, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& line : lines) {
      const size_t at = r.err.find(line);
      EXPECT_NE(at, std::string::npos) << line << r.err;
      // A second search that starts just past the first match must find nothing.
      EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "named once: " << line;
    }
    EXPECT_EQ(ReadText(layout.settings), text);
  }
}

TEST_F(ProgramDesktopTest, BrokenOptionalLibraryIsSkippedWithALine) {
  SyntheticLayout layout = Layout();
  // A file that is not a library, under the name of an optional one.
  WriteWholeFile(layout.work_bins / "libTessel.so", "not a library");
  ProgramResult r = Run(layout, {"--max-frames", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[QXV] Warning: libTessel.so could not be loaded; going on without it\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("[QXV] Entering render loop...\n"), std::string::npos) << r.out;
  // The synthetic game's state file counts three renders, so all three frames were drawn without
  // the library.
  EXPECT_EQ(ReadStateFile(layout.user_data / "synthetic_state.txt")["renders"], "3");
}

TEST_F(ProgramDesktopTest, TapsOutsideThePictureLandOnItsEdge) {
  SyntheticLayout layout = Layout();
  // The tap's x is inf and its y is -inf; the tap lands on the picture's edges, x at 1280 and y at
  // 0.
  ProgramResult r = Run(layout, {"--max-frames", "20", "--tap-at-sec", "0", "inf", "-inf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("[QXV] Auto-tap DOWN at 0.0s (1280, 0)\n"), std::string::npos) << r.out;
  auto state = ReadStateFile(layout.user_data / "synthetic_state.txt");
  EXPECT_EQ(state["touch_begins"], "1");
  EXPECT_EQ(state["begin"], "1280.0,0.0");
}

// One value of xwininfo's report, such as "Absolute upper-left X"; -1 when
// the report lacks it.
int WindowInfoValue(const std::string& report, const std::string& name) {
  size_t at = report.find(name + ":");
  // atoi reads the number that follows "name:", skipping the blank before it.
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + name.size() + 1);
}

TEST_F(ProgramDesktopTest, ConfiguratorOpensCentredOnTheDisplayAndStaysThere) {
  SyntheticLayout layout = Layout();
  std::string screen = CommandOutput("xdotool getdisplaygeometry 2>/dev/null");
  int screenWidth = 0;
  int screenHeight = 0;
  // The display's size comes from xdotool as two numbers, width and height.
  ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &screenWidth, &screenHeight), 2) << screen;
  // The window is looked at ten times once it shows; its first paint, which
  // follows at once, must not move it.
  std::vector<std::string> reports;
  std::vector<std::string> args = {"--config", layout.settings.string(), "--config-ui"};
  // Each call looks once for the window and keeps its report if the window has a width; after the
  // tenth report the program is sent SIGTERM.
  RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    // A slow program may still be ending after it was asked to.
    if (reports.size() == 10) return;
    std::string id = ProgramWindow(pid);
    if (id.empty()) return;
    // SDL may replace the window by a new one at its first paint; a report
    // of the one that went away is no report.
    std::string report = CommandOutput("xwininfo -id " + id + " 2>/dev/null");
    if (WindowInfoValue(report, "Width") < 1) return;
    reports.push_back(report);
    if (reports.size() == 10) kill(pid, SIGTERM);
  });
  ASSERT_EQ(reports.size(), 10u);
  for (const std::string& report : reports) {
    int width = WindowInfoValue(report, "Width");
    int height = WindowInfoValue(report, "Height");
    // Centred means the left edge is at half the free width, with integer division; for example,
    // an 800-wide window on a 1920-wide display sits at x 560.
    EXPECT_EQ(WindowInfoValue(report, "Absolute upper-left X"), (screenWidth - width) / 2) << report;
    EXPECT_EQ(WindowInfoValue(report, "Absolute upper-left Y"), (screenHeight - height) / 2) << report;
  }
}

TEST_F(ProgramDesktopTest, GameWindowCarriesTheProgramIcon) {
  SyntheticLayout layout = Layout();
  std::string icon;
  std::vector<std::string> args = {"--config", layout.settings.string(), "--max-seconds", "60"};
  RunProgramPolling(args, temp_.path, [&](pid_t pid) {
    // The icon is looked for only after the program reports entering the render loop, so the game
    // window is up, and only until one icon is found.
    if (!icon.empty() || ReadText(temp_.path / "stdout.txt").find("Entering render loop") == std::string::npos) return;
    std::string id = ProgramWindow(pid);
    if (id.empty()) return;
    std::string answer = CommandOutput("xprop -id " + id + " _NET_WM_ICON 2>/dev/null");
    if (answer.find("_NET_WM_ICON") == std::string::npos) return;  // the window went away meanwhile
    icon = answer;
    kill(pid, SIGTERM);
  });
  EXPECT_NE(icon.find("_NET_WM_ICON(CARDINAL) = "), std::string::npos) << icon;
  // xprop reports the icon's size with the icon; it must be 64x64.
  EXPECT_NE(icon.find("64 x 64"), std::string::npos) << icon;
}


// Ending as a close does takes the program well under a second once the
// signal is seen; a signal held by an open box or dialog is a hang, and this
// tells it long before the hang limit.
constexpr std::chrono::seconds kEndsWithin{30};

// The ids of the program's visible windows titled `title`, one a line.
std::vector<std::string> TitledWindows(pid_t pid, const std::string& title) {
  std::vector<std::string> ids;
  const std::string found = CommandOutput("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                          " --name '" + title + "' 2>/dev/null");
  // Splits the output on newlines and drops empty pieces, including the one after a trailing
  // newline.
  for (size_t at = 0; at < found.size();) {
    size_t end = found.find('\n', at);
    if (end == std::string::npos) end = found.size();
    if (end > at) ids.push_back(found.substr(at, end - at));
    at = end + 1;
  }
  return ids;
}

// Whether `signal` is in the mask named `field` ("SigIgn", "SigCgt") of /proc/<pid>/status.
bool SignalInMask(pid_t pid, const char* field, int signal) {
  const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find(std::string(field) + ":");
  // A missing field, as when the process is gone, counts as not in the mask.
  if (at == std::string::npos) return false;
  // The mask is hexadecimal, and signal n is bit n-1; for example, SIGINT, which is 2, is bit 1,
  // the value 0x2.
  const unsigned long long mask = std::strtoull(status.c_str() + at + std::strlen(field) + 1, nullptr, 16);
  return (mask >> (signal - 1)) & 1;
}

// Presses one of the configurator's buttons, given at its DIP point of the
// 800-wide client area, until `pressed()` holds: the pointer enters the
// window before the press, or SDL may give the press to no window, and a
// press the window took before its first picture reaches no control.
class ButtonPresser {
 public:
  ButtonPresser(int x, int y) : x_(x), y_(y) {}
  // Each call does at most one thing: it moves the pointer into the window, or it clicks, waiting
  // 100 calls after one click before the next.
  void Step(const std::string& window) {
    if (!pointed_) {
      const int width = WindowInfoValue(CommandOutput("xwininfo -id " + window + " 2>/dev/null"), "Width");
      if (width < 1) return;
      // Both coordinates are scaled by the window's width over 800; for example, (719, 116) in a
      // 1200-wide window becomes (1078, 174).
      const std::string at = std::to_string(x_ * width / 800) + " " + std::to_string(y_ * width / 800);
      pointed_ =
          std::system(("xdotool mousemove --sync --window " + window + " " + at + " >/dev/null 2>&1").c_str()) == 0;
      return;
    }
    // The wait gives a click time to show its result to the caller before another is made, so a
    // click lost before the first picture is followed by another.
    if (clicks_ > 0 && ++pollsSinceClick_ < 100) return;
    if (std::system("xdotool click 1 >/dev/null 2>&1") == 0) ++clicks_;
    pollsSinceClick_ = 0;
  }

 private:
  int x_, y_;
  bool pointed_ = false;
  // clicks_ counts the clicks that xdotool reported as done; pollsSinceClick_ counts the calls
  // since the last click attempt.
  int clicks_ = 0;
  int pollsSinceClick_ = 0;
};

// The program in a folder of its own (then its program and base folder),
// with a save in its user folder.
struct OwnFolderRun {
  explicit OwnFolderRun(const fs::path& run)
      : folder(run),
        layout(BuildSyntheticLayout(run / "layout", QXV_SYNTHETIC_DIR)),
        program(run / "program" / "qxv_pc"),
        kept(run / "program" / "userdata" / "doc" / "character.2.dat") {
    fs::create_directories(program.parent_path());
    // A hard link, or a copy where linking fails, puts the built program in a folder of its own.
    if (link(QXV_PROGRAM, program.c_str()) != 0) fs::copy_file(QXV_PROGRAM, program);
    // kept is a save in the user folder beside the program; the tests check that it still holds
    // "progress" afterwards.
    WriteWholeFile(kept, "progress");
  }
  std::vector<std::string> Args() const {
    return {"--config", layout.settings.string(), "--config-ui", "--no-update-check", "--tab", "3"};
  }
  fs::path folder;
  SyntheticLayout layout;
  fs::path program;
  fs::path kept;
};

// SIGTERM while one of the configurator's boxes is open ends the program as
// promptly as SIGTERM without a box: the box closes unanswered (a question
// counts as No, so nothing is deleted) and the run ends as a close does. A
// SIGINT the program was started to ignore (a background job's) stays
// ignored under the box.
TEST_F(ProgramDesktopTest, ATerminationWhileABoxIsOpenEndsTheProgram) {
  struct Case {
    const char* name;
    const char* box;  // the box's title
    bool question;
    bool sigint_ignored;
  };
  // The notice opens by itself as the window opens, prompted by the file written below beside the
  // program; the question is opened by pressing Delete.
  const Case cases[] = {
      {"a notice as the window opens", "Update not applied", false, false},
      {"the question of Delete", "Delete version folder", true, false},
      {"the question of Delete, SIGINT ignored", "Delete version folder", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnFolderRun run(temp_.path / (std::string(c.question ? "question" : "notice") + (c.sigint_ignored ? "-i" : "")));
    if (!c.question) {
      WriteWholeFile(run.program.parent_path() / "_update_not_applied.txt",
                     "waiting for the program to end ran out: process 7 still ran after 60 checks.\n");
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // The ignore is set in this process so that the program started from it inherits it; the old
    // action is put back after the run.
    if (c.sigint_ignored) sigaction(SIGINT, &ignore, &before);
    ButtonPresser deleteButton(719, 116);  // "Delete" on "Files & saves"
    bool terminated = false;
    bool held = false;
    bool sigintTaken = false;
    std::chrono::steady_clock::time_point signalled;
    ProgramResult r = RunProgramPolling(
        run.Args(), run.folder,
        [&](pid_t pid) {
          // After SIGTERM the program has kEndsWithin to end; past that it counts as held and is
          // killed, so that the test cannot hang.
          if (terminated) {
            if (std::chrono::steady_clock::now() - signalled < kEndsWithin) return;
            held = true;
            kill(pid, SIGKILL);
            return;
          }
          const std::string window = ProgramWindow(pid);
          if (window.empty()) return;
          // Signals are sent only once a window with the box's title shows.
          if (!TitledWindows(pid, c.box).empty()) {
            if (c.sigint_ignored) {
              // The box's watch is in place (it has SIGTERM) and has left SIGINT as it found it.
              sigintTaken = !SignalInMask(pid, "SigIgn", SIGINT) || SignalInMask(pid, "SigCgt", SIGINT) ||
                            !SignalInMask(pid, "SigCgt", SIGTERM);
              // The ignored SIGINT is sent before SIGTERM; if the watch had taken it, the run
              // would show it.
              kill(pid, SIGINT);
            }
            terminated = kill(pid, SIGTERM) == 0;
            signalled = std::chrono::steady_clock::now();
            return;
          }
          // Until the question shows, the Delete button is pressed, one step per call.
          if (c.question) deleteButton.Step(window);
        },
        run.program.string());
    if (c.sigint_ignored) sigaction(SIGINT, &before, nullptr);
    ASSERT_TRUE(terminated) << r.err;
    EXPECT_FALSE(held) << "still running " << kEndsWithin.count() << " s after SIGTERM with the box open: " << r.err;
    EXPECT_FALSE(sigintTaken) << "the box's watch took the SIGINT the program was started to ignore";
    EXPECT_EQ(r.exit_code, 0) << "ended as a close without Play ends: " << r.err;
    const std::string line = std::string("[QXV] ") + c.box + ": ";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    // The box's line appears exactly once: the first and last matches are the same.
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "one box, closed once: " << r.err;
    if (c.question) {
      EXPECT_NE(r.err.find("[QXV] The program is ending; the answer is No.\n"), std::string::npos) << r.err;
    }
    // Nothing was deleted: the save and the user folder both remain.
    EXPECT_EQ(ReadText(run.kept), "progress");
    EXPECT_TRUE(fs::exists(run.layout.user_data));
  }
}

// SIGTERM or Ctrl+C while a file dialog of "Files & saves" is open closes it
// unanswered and ends the program as a close does; once the "replace?"
// question of Export is closed that way, the picker does not open again.
TEST_F(ProgramDesktopTest, ATerminationWhileAFileDialogIsOpenEndsTheProgram) {
  struct Case {
    const char* name;
    int x, y;           // the button, in DIP
    const char* title;  // the dialog's
    int signal;
    bool replace;  // the save dialog's name is taken, a file of that name exists, the signal comes under the question
  };
  // Import and the APK picker open their dialog at once; Export opens on a name that an existing
  // file already has, so pressing Return in it brings up the replace question.
  const Case cases[] = {
      {"Import", 340, 423, "Import save file", SIGTERM, false},
      {"Browse for the APK, Ctrl+C", 639, 165, "Select Zentoro APK", SIGINT, false},
      {"Export, under the replace question", 508, 423, "Export save file", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnFolderRun run(temp_.path / c.name);
    // The save dialog opens in the working folder, on the name "character.2.dat".
    const fs::path existing = run.folder / "character.2.dat";
    WriteWholeFile(existing, "older backup");
    // This process works in run.folder during the run; the old working folder is put back
    // afterwards.
    const fs::path workedIn = fs::current_path();
    fs::current_path(run.folder);
    ButtonPresser button(c.x, c.y);
    std::string dialog;    // the file dialog's window
    std::string question;  // the replace question's
    std::string reopened;
    bool typed = false;
    bool terminated = false;
    bool held = false;
    std::chrono::steady_clock::time_point signalled;
    ProgramResult r = RunProgramPolling(
        run.Args(), run.folder,
        [&](pid_t pid) {
          if (terminated) {
            // A window with the dialog's title but an id not seen before means the picker opened
            // again after the signal.
            for (const std::string& id : TitledWindows(pid, c.title)) {
              if (id != dialog && id != question && reopened.empty()) reopened = id;
            }
            if (!reopened.empty() || std::chrono::steady_clock::now() - signalled >= kEndsWithin) {
              // held is true only when the time ran out, not when a reopened picker was the reason
              // to kill the program.
              held = reopened.empty();
              kill(pid, SIGKILL);
            }
            return;
          }
          const std::string window = ProgramWindow(pid);
          if (window.empty()) return;
          const std::vector<std::string> shown = TitledWindows(pid, c.title);
          if (shown.empty()) {
            // The button is pressed only until a dialog has been seen, so a dialog that briefly
            // goes missing is not pressed for again.
            if (dialog.empty()) button.Step(window);
            return;
          }
          // The first window with the title is taken as the dialog; with replace, any other window
          // with that title is taken as the question.
          if (dialog.empty()) dialog = shown.front();
          if (c.replace) {
            for (const std::string& id : shown) {
              if (id != dialog) question = id;
            }
            if (question.empty()) {
              if (!typed) {
                // Return is pressed once in the focused dialog after a second to accept the taken
                // name; typed is set only when xdotool succeeds, so a failure is tried again.
                typed = std::system(("xdotool windowfocus --sync " + dialog + " sleep 1 key Return >/dev/null 2>&1")
                                        .c_str()) == 0;
              }
              return;
            }
          }
          // The signal goes once the dialog is open, and for Export only once the question is open
          // too.
          terminated = kill(pid, c.signal) == 0;
          signalled = std::chrono::steady_clock::now();
        },
        run.program.string());
    // The working folder is put back before the asserts, which may end the test early.
    fs::current_path(workedIn);
    ASSERT_TRUE(terminated) << r.err;
    EXPECT_EQ(reopened, "") << "the picker opened again after the signal: " << r.err;
    EXPECT_FALSE(held) << "still running " << kEndsWithin.count() << " s after the signal with the dialog open: "
                       << r.err;
    EXPECT_EQ(r.exit_code, 0) << "ended as a close without Play ends: " << r.err;
    if (c.replace) {
      EXPECT_NE(r.err.find("[QXV] Export save file: character.2.dat already exists.\nDo you want to replace it?\n"
                           "[QXV] The program is ending; the answer is No.\n"),
                std::string::npos)
          << r.err;
    }
    // The existing file was not replaced, and the save remains.
    EXPECT_EQ(ReadText(existing), "older backup");
    EXPECT_EQ(ReadText(run.kept), "progress");
  }
}

}  // namespace
