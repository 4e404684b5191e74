/*
 * Tests how a start chooses between the configurator, the game and an early exit. The first two
 * tests check the pure step table and the data-readiness rule. The others drive DecideStart with
 * parsed command lines against game folders built in temp folders, using a configurator callback
 * that counts its runs and returns a chosen answer. Decide captures stderr around each decision so
 * the setup status and unwritten-dump messages can be compared whole. The last tests go through
 * LoadSettingsAndDecideStart, which reads or creates the settings file first, using a local TLS
 * server for update checks; -1 means go on to the game, while 0 and 1 end the run.
 */
#include "app/startup_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../updater/net_rig.h"
#include "fault_injection.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Without a direct start every row expects the configurator. With one, ready data means the game
// whatever the stop limit, and unready data means the configurator on the files tab unless a stop
// limit is set, in which case the run exits.
TEST(StartupChoice, StepTable) {
  struct Case {
    bool direct, ready, stop_limit;
    StartupStep step;
  } cases[] = {
      {false, false, false, StartupStep::kConfigurator},
      {false, true, false, StartupStep::kConfigurator},
      {false, false, true, StartupStep::kConfigurator},
      {true, true, false, StartupStep::kGame},
      {true, true, true, StartupStep::kGame},
      {true, false, false, StartupStep::kConfiguratorOnFiles},
      {true, false, true, StartupStep::kExitNotReady},
  };
  // Streamed bools print as 0 or 1, so a failing row reads e.g. "101" for direct, not ready, stop
  // limit.
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseStartupStep(c.direct, c.ready, c.stop_limit), c.step) << c.direct << c.ready << c.stop_limit;
  }
}

// Libraries are always needed; beyond them either the depot data or a private server build is
// enough. Libraries plus a server build with no depot is ready, while depot alone without
// libraries is not.
TEST(StartupChoice, ReadyNeedsLibrariesAndDataOrAPrivateServer) {
  struct Case {
    bool libraries, depot, private_server, ready;
  } cases[] = {
      {true, true, false, true},   {true, false, true, true},   {true, false, false, false},
      {false, true, false, false}, {false, false, true, false}, {true, true, true, true},
  };
  for (const Case& c : cases) {
    GameDataStatus s;
    s.libraries_present = c.libraries;
    s.depot_present = c.depot;
    s.private_server_build = c.private_server;
    EXPECT_EQ(IsGameDataReady(s), c.ready) << c.libraries << c.depot << c.private_server;
  }
}

// A game version on disk: the three libraries, and ".depot" when asked.
PcConfig GameFolders(const TempFolder& tmp, bool depot, const std::string& library = "game code") {
  // Each test points a fresh PcConfig at its own tree under tmp. The library argument is only the
  // text written into libZentoro.so, and NotReadyDirectStart passes a different text to get a
  // private server build.
  PcConfig c;
  c.work_bins_dir = (tmp.path / "work_bins").string();
  c.readonly_files_dir = (tmp.path / "data").string();
  c.userdata_dir = (tmp.path / "userdata").string();
  tmp.Put("work_bins/libZentoro.so", library);
  tmp.Put("work_bins/libc++_shared.so", "c++");
  tmp.Put("work_bins/libfmodex.so", "fmod");
  fs::create_directories(tmp.path / "data");
  // Without ".depot" the data folder exists but is empty, which is the not-ready case the later
  // tests build on.
  if (depot) fs::create_directories(tmp.path / "data" / ".depot");
  return c;
}

// Records what one decision did: the return code, how often the configurator callback ran, the tab
// it was asked to open (-1 while never opened), and everything written to stderr.
struct Outcome {
  int code = 0;
  int configurator_runs = 0;
  int tab = -1;
  std::string err;
};

// A parse failure fails the current test through EXPECT_TRUE, but the options are still returned
// so the caller goes on.
LaunchOptions Parsed(const std::vector<std::string>& args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseLaunchOptions(args, "/nowhere/qxv_pc.ini", options, error)) << error;
  return options;
}

// The default answer kClosed stands for a user closing the configurator without pressing Play.
Outcome Decide(const std::vector<std::string>& args, PcConfig config,
               ConfiguratorResult answer = ConfiguratorResult::kClosed) {
  LaunchOptions options = Parsed(args);
  Outcome run;
  // The capture spans exactly the decision, so run.err holds only the messages DecideStart
  // printed.
  testing::internal::CaptureStderr();
  // The callback records its call count and the tab it was given, and leaves the editable config
  // untouched.
  run.code = DecideStart(options, config, [&](int tab, PcConfig& edited) {
    ++run.configurator_runs;
    run.tab = tab;
    return answer;
  });
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

// The rows expecting the configurator are the empty command line, --tab, --config-ui (even beside
// --play), the screenshot and popup captures, and the update and online switches. The remaining
// game and window options expect a direct start that never opens it.
TEST(StartupChoice, DecisionFromTheCommandLine) {
  TempFolder tmp;
  PcConfig ready = GameFolders(tmp, true);
  struct Case {
    std::vector<std::string> args;
    bool configurator;
    int tab;
  } cases[] = {
      {{}, true, 0},
      {{"--tab", "2"}, true, 2},
      {{"--config-ui", "--play"}, true, 0},
      {{"--play", "--screenshot", "/tmp/shot.png"}, true, 0},
      {{"--play", "--test-update-popup", "/tmp/popup.png"}, true, 0},
      {{"--no-update-check"}, true, 0},
      {{"--online"}, true, 0},
      {{"--play"}, false, -1},
      {{"--windowed"}, false, -1},
      {{"--borderless"}, false, -1},
      {{"--fullscreen"}, false, -1},
      {{"--verbose"}, false, -1},
      {{"--quiet"}, false, -1},
      {{"--no-vsync"}, false, -1},
      {{"--quality", "low"}, false, -1},
      {{"--render-scale", "1.5"}, false, -1},
      {{"--width", "800"}, false, -1},
      {{"--height", "600"}, false, -1},
      {{"--max-frames", "0"}, false, -1},
      {{"--max-seconds", "5"}, false, -1},
      {{"--dump-frame", "3", "/tmp/f.png"}, false, -1},
      {{"--dump-at-sec", "1", "/tmp/f.png"}, false, -1},
  };
  for (const Case& c : cases) {
    // Every row uses the same ready folders, so only the arguments decide.
    Outcome run = Decide(c.args, ready);
    // Failures are labelled by the first argument, or "(none)" for an empty command line.
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.configurator_runs, c.configurator ? 1 : 0) << name;
    EXPECT_EQ(run.tab, c.tab) << name;
    // Closed without "Play": the run ends with 0; a direct start goes on.
    EXPECT_EQ(run.code, c.configurator ? 0 : -1) << name;
    EXPECT_EQ(run.err, "") << name;
  }
  EXPECT_EQ(Decide({}, ready, ConfiguratorResult::kPlay).code, -1);  // "Play" goes on with the game
  EXPECT_EQ(Decide({}, ready, ConfiguratorResult::kFailed).code, 1);  // no window, or no screenshot
}

// Without a depot folder the data is not ready. The status printed is GetGameDataStatus's own text
// after "[QXV] ".
TEST(StartupChoice, NotReadyDirectStart) {
  TempFolder tmp;
  PcConfig missing = GameFolders(tmp, false);
  std::string status = GetGameDataStatus(missing, FindBaseFolder()).status_text;
  ASSERT_FALSE(status.empty());

  // --max-seconds acts as a stop limit: the run ends with 1 without opening the configurator, like
  // the kExitNotReady row of the step table.
  Outcome limited = Decide({"--max-seconds", "0"}, missing);
  EXPECT_EQ(limited.code, 1);
  EXPECT_EQ(limited.configurator_runs, 0);
  EXPECT_EQ(limited.err, "[QXV] " + status + "\n");

  // An interactive direct start on unready data opens the configurator on kFilesTab instead.
  // Closing it ends with 0, Play goes on with -1, and a failure ends with 1.
  Outcome interactive = Decide({"--play"}, missing);
  EXPECT_EQ(interactive.configurator_runs, 1);
  EXPECT_EQ(interactive.tab, kFilesTab);
  EXPECT_EQ(interactive.code, 0);
  EXPECT_EQ(interactive.err, "[QXV] " + status + "\n");
  EXPECT_EQ(Decide({"--play"}, missing, ConfiguratorResult::kPlay).code, -1);
  EXPECT_EQ(Decide({"--play"}, missing, ConfiguratorResult::kFailed).code, 1);

  TempFolder server;
  // Only libZentoro.so's content differs from the tree above. The assert confirms
  // GetGameDataStatus sees a private server build before the test relies on it.
  PcConfig privateServer = GameFolders(server, false, "build for the halcyra servers");
  ASSERT_TRUE(GetGameDataStatus(privateServer, FindBaseFolder()).private_server_build);
  // A private server build is ready without the depot, so even with a frame limit the game goes on
  // and the configurator is not opened.
  Outcome direct = Decide({"--play", "--max-frames", "10"}, privateServer);
  EXPECT_EQ(direct.code, -1);
  EXPECT_EQ(direct.configurator_runs, 0);
}

// Gives a canned release answer with tag v1.4.0 and one asset of 4096 bytes; the update check
// echoes both into its [UPDATE] line.
std::string ReleaseJson() {
  return R"({"tag_name":"v1.4.0","name":"Zentoro PC Ruzo 1.4.0","body":"notes",)"
         R"("html_url":"https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/tag/v1.4.0",)"
         R"("assets":[{"name":"zentoro-pc-ruzo-linux.zip","size":4096,)"
         R"("browser_download_url":"https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/download/v1.4.0/z.zip"}]})";
}

TEST(StartupChoice, DumpsOfARunThatEndsBeforeTheGameAreNamed) {
  TempFolder tmp;
  PcConfig ready = GameFolders(tmp, true);
  TempFolder empty;
  PcConfig missing = GameFolders(empty, false);
  // Pointing the bins at a folder that does not exist makes the status begin with "Setup required:
  // ".
  missing.work_bins_dir = (empty.path / "no_bins").string();
  const std::string status = GetGameDataStatus(missing, FindBaseFolder()).status_text;
  ASSERT_TRUE(status.starts_with("Setup required: ")) << status;
  // The dump lines quote the status inside parentheses without its full stop. For example "Setup
  // required: X." becomes "(the game did not start: Setup required: X)".
  const std::string setup = status.substr(0, status.size() - 1);  // without its full stop
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Each Case keeps a reference, so ready and missing must outlive the array, which they do
    // within this test.
    const PcConfig& config;
    ConfiguratorResult answer;
    int code;
    std::string err;
  };
  // Each requested dump gets its own line after the status. A dump with an empty file name is
  // named by its frame number instead. A failed configurator on ready data prints only the dump
  // line, and Play prints no dump line because the game will run.
  const Case cases[] = {
      {"setup required", {"--max-frames", "5", "--dump-frame", "1", "f.png", "--dump-at-sec", "2", "t.png"}, missing,
       ConfiguratorResult::kClosed, 1,
       "[QXV] " + status + "\n[QXV] Frame dump not written: f.png (the game did not start: " + setup +
           ")\n[QXV] Frame dump not written: t.png (the game did not start: " + setup + ")\n"},
      {"a frame without a file name", {"--max-frames", "5", "--dump-frame", "1", ""}, missing,
       ConfiguratorResult::kClosed, 1,
       "[QXV] " + status + "\n[QXV] Frame dump of frame 1 not written: no file name was given\n"},
      {"configurator closed", {"--play", "--dump-frame", "1", "f.png"}, missing, ConfiguratorResult::kClosed, 1,
       "[QXV] " + status +
           "\n[QXV] Frame dump not written: f.png (the game did not start: the configurator was closed without "
           "Play)\n"},
      {"configurator failed", {"--config-ui", "--dump-frame", "1", "f.png"}, ready, ConfiguratorResult::kFailed, 1,
       "[QXV] Frame dump not written: f.png (the game did not start: the configurator ended with an error)\n"},
      {"play goes on", {"--play", "--dump-frame", "1", "f.png"}, missing, ConfiguratorResult::kPlay, -1,
       "[QXV] " + status + "\n"},
      {"no dumps, closed", {"--config-ui"}, ready, ConfiguratorResult::kClosed, 0, ""},
  };
  for (const Case& c : cases) {
    Outcome run = Decide(c.args, c.config, c.answer);
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// The settings path lies in a folder that does not exist yet. --check-update must write the
// default settings there before asking the server, and the handler records whether the file
// already existed when the request arrived.
TEST(StartupChoice, CheckUpdateWritesTheDefaultSettingsFirst) {
  TempFolder tmp;
  fs::path ini = tmp.path / "fresh" / "qxv_pc.ini";
  std::atomic<bool> fileBeforeRequest{false};
  TlsTestServer server(UpdateServerOptions(), [&](const TlsTestRequest&, TlsTestConnection& c) {
    fileBeforeRequest = fs::exists(ini);
    c.Write(TlsTestServer::Answer(200, ReleaseJson()));
  });
  LaunchOptions options = Parsed({"--config", ini.string(), "--check-update"});
  PcConfig config;
  int runs = 0;
  testing::internal::CaptureStdout();
  // The callback counts runs so the test can show an update check never opens the configurator.
  // NetOptionsFor points the check at the local server.
  int code = LoadSettingsAndDecideStart(
      options, config, [&](int, PcConfig&) { return ++runs, ConfiguratorResult::kClosed; }, NetOptionsFor(server));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(fileBeforeRequest);
  EXPECT_TRUE(fs::is_regular_file(ini));
  EXPECT_EQ(out, "[UPDATE] current=v1.3.1 latest=v1.4.0 available=YES asset=zentoro-pc-ruzo-linux.zip (4096 bytes)\n");
}

// An unreadable settings file ends the start with 1 and one line naming the file and the system's
// reason. The file is neither rewritten nor replaced.
TEST(StartupChoice, ASettingsFileThatCannotBeReadIsNamedAndKept) {
  TempFolder tmp;
  fs::path locked = tmp.Put("locked/qxv_pc.ini", "[display]\nwidth=1600\n");
  fs::permissions(locked, fs::perms::none);
  fs::create_directories(tmp.path / "folder" / "qxv_pc.ini");
  struct Case {
    fs::path file;
    bool dropReadOverride;  // root reads every file otherwise
    const char* cause;
  };
  // The causes are the standard strerror texts for a permission error, a directory, and an I/O
  // error.
  const Case cases[] = {
      {locked, true, "Permission denied"},
      {tmp.path / "folder" / "qxv_pc.ini", false, "Is a directory"},
      // Reading from address 0 of the process's memory fails in the kernel.
      {"/proc/self/mem", false, "Input/output error"},
  };
  for (const Case& c : cases) {
    std::string outcome = fault_injection::RunInChild([&] {
      // An empty string from DropReadOverride means the drop took effect; any other text is a
      // reason to skip, handed out as the outcome.
      if (c.dropReadOverride) {
        std::string skip = fault_injection::DropReadOverride();
        if (!skip.empty()) return skip;
      }
      LaunchOptions options;
      options.config_path = c.file;
      options.play = true;
      PcConfig config;
      int runs = 0;
      testing::internal::CaptureStderr();
      // The callback answers kPlay, so a decision that reached the configurator would go on. The
      // expected "1 0" shows it was never reached.
      int code = LoadSettingsAndDecideStart(options, config, [&](int, PcConfig&) {
        return ++runs, ConfiguratorResult::kPlay;
      });
      return std::to_string(code) + " " + std::to_string(runs) + "\n" + testing::internal::GetCapturedStderr();
    });
    // One skip ends the whole test, including any cases not yet run.
    if (outcome.starts_with(fault_injection::kSkip)) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, "1 0\n[QXV] Settings file " + c.file.string() + " cannot be read: " + c.cause +
                           ". It is left as it is; fix it or choose another file with --config.\n");
  }
  // The owner's permissions are restored so the content check below can read the file again.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TempFolder::Read(locked), "[display]\nwidth=1600\n");
  // Exactly one entry remains beside the locked file: no backup or fresh settings file was written
  // next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(locked.parent_path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(tmp.path / "folder" / "qxv_pc.ini"));
}

TEST(StartupChoice, CheckUpdateFailure) {
  TempFolder tmp;
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write(TlsTestServer::Answer(500, "down"));
  });
  LaunchOptions options =
      Parsed({"--config", (tmp.path / "qxv_pc.ini").string(), "--check-update", "--simulate-old-version", "1.0.0"});
  PcConfig config;
  testing::internal::CaptureStderr();
  int code = LoadSettingsAndDecideStart(
      options, config, [](int, PcConfig&) { return ConfiguratorResult::kClosed; }, NetOptionsFor(server));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(err.starts_with("[UPDATE] Check failed: ")) << err;
  // Requires some reason text after the "[UPDATE] Check failed: " prefix, not just the prefix and
  // a newline.
  EXPECT_GT(err.size(), std::string("[UPDATE] Check failed: \n").size());
}

}  // namespace
