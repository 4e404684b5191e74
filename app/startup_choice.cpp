/*
 * Turns the loaded settings and the command line into one start decision: -1 to boot the game, or
 * an exit code. LoadSettingsAndDecideStart reads the settings and prints warnings. DecideStart
 * then picks a path with ChooseStartPath and ChooseStartupStep, and either runs the release check,
 * stops, or calls the supplied configurator runner. Every exit before the game goes through
 * EndBeforeTheGame, which reports requested frame dumps and can turn a 0 into a 1.
 */
#include "app/startup_choice.h"

#include <cstdio>

#include "config/game_versions.h"
#include "config/settings_file.h"
#include "gamefiles/legacy_layout.h"
#include "updater/release_check.h"

// For example, direct=true, dataReady=false and stopLimit=true give kExitNotReady; with
// stopLimit=false the configurator opens on the files tab. direct=false ignores the other two.
StartupStep ChooseStartupStep(bool direct, bool dataReady, bool stopLimit) {
  if (!direct) return StartupStep::kConfigurator;
  if (dataReady) return StartupStep::kGame;
  return stopLimit ? StartupStep::kExitNotReady : StartupStep::kConfiguratorOnFiles;
}

int RunReleaseCheck(const LaunchOptions& options, const UpdateNetOptions& net) {
  // A simulated version takes the place of the program's own, so the comparison can be tried as if
  // any version were running.
  std::string current = options.simulated_version.empty() ? kProgramVersion : options.simulated_version;
  ReleaseInfo info = CheckLatestRelease(current, kReleaseRepository, net);
  if (!info.ok) {
    std::fprintf(stderr, "[UPDATE] Check failed: %s\n", info.error.c_str());
    return 1;
  }
  std::printf("[UPDATE] current=v%s latest=v%s available=%s asset=%s (%llu bytes)\n", current.c_str(),
              info.latest_version.c_str(), info.update_available ? "YES" : "NO", info.asset_name.c_str(),
              static_cast<unsigned long long>(info.asset_size));
  std::fflush(stdout);
  return 0;
}

int EndBeforeTheGame(const LaunchOptions& options, int code, const std::string& why) {
  std::vector<std::string> lines = FrameDumpsOfAGameNeverStarted(options.frame_dumps, options.timed_dumps, why);
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  // With code 0 and one dump line the result is 1. Code 0 with no lines stays 0, and a non-zero
  // code is kept.
  return code == 0 && !lines.empty() ? 1 : code;
}

namespace {

// -1 to go on with the game, else the exit code.
int AfterConfigurator(const LaunchOptions& options, ConfiguratorResult result) {
  // kFailed, like any value the cases do not list, falls through to exit code 1.
  switch (result) {
    case ConfiguratorResult::kPlay:
      return -1;
    case ConfiguratorResult::kClosed:
      return EndBeforeTheGame(options, 0, "the configurator was closed without Play");
    case ConfiguratorResult::kFailed:
      break;
  }
  return EndBeforeTheGame(options, 1, "the configurator ended with an error");
}

}  // namespace

int DecideStart(const LaunchOptions& options, PcConfig& config, const ConfiguratorRunner& runConfigurator,
                const UpdateNetOptions& net) {
  StartPath path = ChooseStartPath(options);
  if (path == StartPath::kReleaseCheck) {
    // The check's own exit code also goes through the dump rule, so a successful check with dumps
    // requested ends with 1.
    return EndBeforeTheGame(options, RunReleaseCheck(options, net), "--check-update only checks for updates");
  }
  bool direct = path == StartPath::kDirect;
  bool ready = false;
  GameDataStatus status;
  // Game data is checked only for a direct start; on the configurator path status stays
  // default-constructed.
  if (direct) {
    status = GetGameDataStatus(config, FindBaseFolder());
    ready = IsGameDataReady(status);
    if (!ready) std::fprintf(stderr, "[QXV] %s\n", status.status_text.c_str());
  }
  switch (ChooseStartupStep(direct, ready, HasStopLimit(options))) {
    case StartupStep::kGame:
      return -1;
    case StartupStep::kExitNotReady:
      return EndBeforeTheGame(options, 1, status.status_text);
    case StartupStep::kConfigurator:
      return AfterConfigurator(options, runConfigurator(options.start_tab, config));
    case StartupStep::kConfiguratorOnFiles:
      // A direct start without data always opens the files tab, whatever tab the options asked
      // for.
      return AfterConfigurator(options, runConfigurator(kFilesTab, config));
  }
  return 1;
}

int LoadSettingsAndDecideStart(const LaunchOptions& options, PcConfig& config,
                               const ConfiguratorRunner& runConfigurator, const UpdateNetOptions& net) {
  std::string message;
  if (!ReadPcConfigFile(options.config_path, FindBaseFolder(), config, message)) {
    std::fprintf(stderr, "[QXV] %s\n", message.c_str());
    // The release check needs no settings; anything else would run on
    // defaults that a save could write over the user's file.
    if (ChooseStartPath(options) != StartPath::kReleaseCheck) {
      return EndBeforeTheGame(options, 1, "the settings file cannot be read");
    }
  }
  // Warnings about dropped legacy APK entries and unused folder keys go to stderr and never stop
  // the run.
  const std::string dropped = DropLegacyApkOfOtherLibraries(config, FindBaseFolder());
  if (!dropped.empty()) std::fprintf(stderr, "[QXV] Warning: %s\n", dropped.c_str());
  for (const std::string& line : UnusedFolderKeyLines(config)) std::fprintf(stderr, "[QXV] Warning: %s\n", line.c_str());
  EnsureDefaultConfig(options.config_path, config);
  return DecideStart(options, config, runConfigurator, net);
}
