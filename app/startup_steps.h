#pragma once
// The start-up steps between reading the command line and booting the game:
// the private-server switch, SDL and the window, and the game data with the
// path mapping. The start decision itself is in app/startup_choice.h.
#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "app/boot_view.h"
#include "app/game_boot.h"
#include "app/launch_options.h"
#include "app/window_placer.h"
#include "config/pc_config.h"
#include "gamefiles/save_files.h"

class VirtualFs;

// Ends what a kill or power cut left half done before the game reads its
// files: an update apply in the program folder, a save import in the user
// folder. Each is completed or undone; what cannot be is named on stderr.
// False when another game runs on the same saves, or a save import is left
// half done: the game must not write saves that the other game, or a later
// undo of that import, would replace. Otherwise `saves` holds the saves for
// the game, so no import or second game lands on them.
bool FinishInterruptedChanges(const PcConfig& config, SavesInUse& saves);

// A private-server build without local ".depot" plays online unless the
// command line chose a mode.
void ApplyPrivateServerSwitch(const LaunchOptions& options, PcConfig& config);

struct GameWindow {
  SDL_Window* window = nullptr;
  int remembered_width = 0;
  int remembered_height = 0;
  int window_mode = 0;
  int pixel_width = 1280;
  int pixel_height = 720;
  int display_height = 0;
  bool sound = true;  // SDL's audio started
  std::unique_ptr<WindowPlacer> placer;
};

// SDL with its hints, the hidden window placed in the chosen mode, and its
// pixel and display sizes. Sound or game controllers that cannot start are
// told in one line each and left out. False after printing the failure line,
// with `failure` saying what failed; SDL is then shut down again.
bool OpenGameWindow(const PcConfig& config, GameWindow& out, std::string& failure);

struct PreparedGameData {
  GuiAssetCounts assets;
  int texture_family = 0;
  std::string renderer;  // what the game is told its GPU is; empty keeps the host's
};

// The game data checks and their log lines, the GPU name, and the path
// mapping seeded from the settings' folders.
PreparedGameData PrepareGameData(const LaunchOptions& options, const PcConfig& config, VirtualFs& fs);

// What the boot takes from the window and the game data.
BootInputs BootInputsFor(const GameWindow& window, const PreparedGameData& data);
