#pragma once
// The boot of the game: the runtime objects in their fixed order, the game's
// libraries loaded, recognised, patched, relocated and initialised, and the
// activity lifecycle driven up to the first frame.
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/boot_view.h"
#include "app/input_bridge.h"
#include "app/known_build.h"
#include "audio/opensl_bridge.h"
#include "bionic/bionic_runtime.h"
#include "config/pc_config.h"
#include "gameclasses/corvalis_runtime.h"
#include "gamefiles/known_builds.h"
#include "gles/gles_bridge.h"
#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"
#include "jvm/fake_jvm.h"
#include "presence/discord_presence.h"

class VirtualFs;

// The game's exported MainActivity natives; 0 when absent.
struct GameEntryPoints {
  uint64_t set_running_on_android_tv = 0;
  uint64_t on_create = 0;
  uint64_t on_start = 0;
  uint64_t on_resume = 0;
  uint64_t on_window_focus_changed = 0;
  uint64_t on_view_created = 0;
  uint64_t on_view_changed = 0;
  uint64_t on_view_render = 0;
  uint64_t on_touch_begin = 0;
  uint64_t on_touch_move = 0;
  uint64_t on_touch_end = 0;
};

// Where the presence shows the program's icon from: its copy in the
// program's repository.
std::string ProgramIconUrl();

// ElfLoader::FindExport, with one line on standard error when it is absent.
uint64_t FindRequiredExport(ElfLoader& loader, const std::string& name);

// What the boot needs from start-up.
struct BootInputs {
  SDL_Window* window = nullptr;
  int window_pixel_width = 0;
  int window_pixel_height = 0;
  int display_height = 0;
  int texture_family = 0;
  GuiAssetCounts assets;
  std::string renderer;
  bool sound = true;  // false: the game plays silent, no device is tried
  const KnownBuildTable* builds = nullptr;  // null: the program's own table
  KnownBuildOffsets offsets;
};

// The runtime objects, declared in creation order so that destroying a
// session tears them down in reverse.
struct GameSession {
  std::unique_ptr<GuestCpu> cpu;
  std::unique_ptr<ElfLoader> loader;
  std::unique_ptr<BionicRuntime> bionic;
  std::unique_ptr<OpenSlBridge> audio;
  std::unique_ptr<GlesBridge> gles;
  std::unique_ptr<FakeJvm> jvm;
  std::unique_ptr<CorvalisRuntime> runtime;
  std::unique_ptr<InputBridge> input;

  uint64_t env = 0;
  uint64_t activity = 0;
  uint64_t game_base = 0;
  std::string build_name;
  bool known_build = false;
  GameEntryPoints entries;
  BootView boot_view;
  std::unique_ptr<KnownBuildAdjuster> adjuster;  // recognised builds only
  std::unique_ptr<DiscordPresence> presence;     // always made; runs only when enabled
};

// The boot's first part: the runtime objects in their fixed order, each
// entering its guest-visible names (app/guest_names.h lists the families).
// False after printing the failure line.
bool CreateRuntimeObjects(const BootInputs& in, PcConfig& config, VirtualFs& fs, GameSession& session);

// Runs the whole boot. False after printing the failure line; the objects
// made so far stay in `session` for the caller to destroy.
bool BootGame(const BootInputs& in, PcConfig& config, VirtualFs& fs, GameSession& session);
