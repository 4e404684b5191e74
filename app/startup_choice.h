#pragma once
// Whether a run opens the configurator first or starts the game at once, and
// what follows from a game version that is not ready. Pure rules; the entry
// carries them out.
#include "gamefiles/game_data.h"

enum class StartupStep {
  kGame,                 // start the game now
  kConfigurator,         // the configurator first, on the tab the options ask for
  kConfiguratorOnFiles,  // the configurator first, on "Files & saves"
  kExitNotReady,         // an automated run without game data: exit code 1
};

// Tab shown when a direct start finds no game data.
inline constexpr int kFilesTab = 3;

// The libraries are there and so is the game data, or the build needs none.
inline bool IsGameDataReady(const GameDataStatus &status) {
  return status.libraries_present && (status.depot_present || status.private_server_build);
}

// `direct` is what the command line decided; `dataReady` matters only then.
inline StartupStep ChooseStartupStep(bool direct, bool dataReady, bool stopLimit) {
  if (!direct) return StartupStep::kConfigurator;
  if (dataReady) return StartupStep::kGame;
  return stopLimit ? StartupStep::kExitNotReady : StartupStep::kConfiguratorOnFiles;
}

// After the configurator: going on with the game (-1) when "Play" was
// chosen, else the run ends with exit code 0.
inline int AfterConfigurator(bool playChosen) { return playChosen ? -1 : 0; }
