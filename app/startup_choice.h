#pragma once
// The two choices start-up makes between loading the settings and starting
// SDL: the release-check mode of "--check-update", and whether the
// configurator runs before the game. The rules are pure functions; DecideStart
// carries them out.
#include <functional>
#include <string>

#include "app/launch_options.h"
#include "config/pc_config.h"
#include "configurator/configurator.h"
#include "gamefiles/game_data.h"
#include "updater/https_get.h"

enum class StartupStep {
  kGame,                 // start the game now
  kConfigurator,         // the configurator first, on the tab the options ask for
  kConfiguratorOnFiles,  // the configurator first, on "Files & saves"
  kExitNotReady,         // an automated run without game data: exit code 1
};

// Tab shown when a direct start finds no game data.
inline constexpr int kFilesTab = 3;


// `direct` is what the command line decided; `dataReady` matters only then.
StartupStep ChooseStartupStep(bool direct, bool dataReady, bool stopLimit);

// Runs the configurator on tab `startTab`; with kPlay `config` holds the
// edited settings.
using ConfiguratorRunner = std::function<ConfiguratorResult(int startTab, PcConfig& config)>;

// "--check-update": checks, prints the result line and gives the exit code.
// `net` changes where the check connects (tests).
int RunReleaseCheck(const LaunchOptions& options, const UpdateNetOptions& net = {});

// A run that ends with `code` before the game started: each requested frame
// dump is named with `why` the game did not start, and a run that would
// have ended with 0 ends with 1 when there was one.
int EndBeforeTheGame(const LaunchOptions& options, int code, const std::string& why);

// The start decision after the settings are loaded: -1 to go on with the
// game, else the exit code of the run.
int DecideStart(const LaunchOptions& options, PcConfig& config, const ConfiguratorRunner& runConfigurator,
                const UpdateNetOptions& net = {});

// Loads the settings from the options' path, writes the default file when
// there is none, then decides. A settings file that is there but cannot be
// read is named with its cause and ends the run with 1, the release check
// aside; it is never written over.
int LoadSettingsAndDecideStart(const LaunchOptions& options, PcConfig& config,
                               const ConfiguratorRunner& runConfigurator, const UpdateNetOptions& net = {});
