// qxv_pc: runs the Android ARM64 build of the game on the desktop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/game_boot.h"
#include "app/launch_options.h"
#include "app/process_setup.h"
#include "app/startup_choice.h"
#include "app/startup_steps.h"
#include "bionic/virtual_fs.h"
#include "config/settings_file.h"
#include "configurator/configurator.h"
#include "platform/verbose.h"

// Runs start-up in a fixed order: process setup, command line, settings and the start decision,
// interrupted changes, window, game data, then the boot. Every failure after the command line ends
// through EndBeforeTheGame, so requested frame dumps name why the game never started.
int main(int argc, char** argv) {
  PrepareProcess();

  std::vector<std::string> args(argv + 1, argv + argc);
  LaunchOptions options;
  std::string error;
  // Options are parsed against the settings path from FindConfigIniPath. A parse error prints one
  // line and ends with kCommandLineError before any settings are read.
  if (!ParseLaunchOptions(args, FindConfigIniPath(), options, error)) {
    std::fprintf(stderr, "[QXV] %s\n", error.c_str());
    return kCommandLineError;
  }
  if (options.help) {
    std::fputs(LaunchOptionsHelp().c_str(), stdout);
    return 0;
  }
  PcConfig config;
  // Each time DecideStart calls the runner, it copies the command-line choices into the
  // configurator's options. Only the tab comes from the decision.
  int decided = LoadSettingsAndDecideStart(options, config, [&options](int startTab, PcConfig& edited) {
    ConfiguratorOptions ui;
    ui.settings_path = options.config_path.string();
    ui.start_tab = startTab;
    ui.screenshot_path = options.screenshot_path;
    ui.test_update_popup = options.test_update_popup;
    ui.simulated_version = options.simulated_version;
    ui.no_update_check = options.no_update_check;
    return RunConfigurator(ui, edited);
  });
  // A negative result means go on to the game; zero or more is the run's exit code.
  if (decided >= 0) return decided;
  // saves lives until main ends, so the save folder stays held for the whole game.
  SavesInUse saves;
  if (!FinishInterruptedChanges(config, saves)) {
    const char* why = saves.AnotherGameHoldsThem() ? "a game is running on its saves" : "a save import is half done";
    return EndBeforeTheGame(options, 1, why);
  }

  ApplyPrivateServerSwitch(options, config);
  ApplyLaunchOverrides(options, config);
  SetVerboseLogging(config.verbose_logs);

  GameWindow window;
  std::string failure;
  if (!OpenGameWindow(config, window, failure)) return EndBeforeTheGame(options, 1, failure);

  VirtualFs vfs;
  PreparedGameData data = PrepareGameData(options, config, vfs);

  BootInputs inputs = BootInputsFor(window, data);

  // Destroying the session tears the runtime objects down in reverse order.
  auto session = std::make_unique<GameSession>();
  if (!BootGame(inputs, config, vfs, *session)) {
    // The session goes first, then the window, then SDL.
    session.reset();
    SDL_DestroyWindow(window.window);
    SDL_Quit();
    return EndBeforeTheGame(options, 1, "the game could not be booted");
  }
  RunFrameLoopAndExit(*session, options, config, window);
}
