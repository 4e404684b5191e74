/*
 * Carries out the start-up work between the start decision and the boot; each step returns what
 * the next one needs. FinishInterruptedChanges clears update leftovers and takes hold of the save
 * folder. ApplyPrivateServerSwitch may turn on online mode in the settings, and OpenGameWindow
 * starts SDL and fills a GameWindow. PrepareGameData scans the data folders, prints the depot
 * profile and seeds the VirtualFs, and BootInputsFor joins the window and data results for the
 * boot. Most problems here are printed as warnings and the run goes on; only the save folder, SDL
 * or the window can stop it.
 */
#include "app/startup_steps.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/window_placer.h"
#include "bionic/virtual_fs.h"
#include "config/setting_names.h"
#include "configurator/ui_window.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/game_data.h"
#include "gamefiles/save_files.h"
#include "updater/update_staging.h"

namespace fs = std::filesystem;

bool FinishInterruptedChanges(const PcConfig& config, SavesInUse& saves) {
  // The configurator does the same when it opens; a direct start must too.
  RemoveUpdateLeftovers(GetExecutableDir());
  const std::string notApplied = TakeUpdateNotAppliedNotice(GetExecutableDir());
  if (!notApplied.empty()) std::fprintf(stderr, "[QXV] Warning: %s\n", notApplied.c_str());
  // With no user folder set there are no saves to hold, and the run goes on.
  if (config.userdata_dir.empty()) return true;
  std::string message;
  if (!saves.Take(config.userdata_dir, message)) {
    // The extra sentence is added only when the failure is a half-done import rather than another
    // running game.
    const char* why = saves.AnotherGameHoldsThem() ? "" : " The game does not start while the import is half done.";
    std::fprintf(stderr, "[QXV] %s%s\n", message.c_str(), why);
    return false;
  }
  if (!saves.Unguarded().empty()) std::fprintf(stderr, "[QXV] Warning: %s\n", saves.Unguarded().c_str());
  if (!message.empty()) std::printf("[QXV] %s\n", message.c_str());
  return true;
}

void ApplyPrivateServerSwitch(const LaunchOptions& options, PcConfig& config) {
  GameDataStatus data = GetGameDataStatus(config, FindBaseFolder());
  // Online mode is switched on only for a private-server build with no local depot, when the
  // command line named no mode and the settings do not already have it on.
  if (!data.private_server_build || options.online_given || data.depot_present || config.online_mode) return;
  config.online_mode = true;
  std::printf("[QXV] Halcyra detected with no local .depot \xE2\x80\x94 enabling Online mode.\n");
}

bool OpenGameWindow(const PcConfig& config, GameWindow& out, std::string& failure) {
  SDL_SetMainReady();
  // Hints are set before SDL_Init so the subsystems read them when they start.
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_HIDAPI_PS4", "SDL_JOYSTICK_HIDAPI_PS5",
                           "SDL_JOYSTICK_HIDAPI_SWITCH", "SDL_JOYSTICK_HIDAPI_XBOX"}) {
    SDL_SetHint(hint, "1");
  }
  // With 0, SDL reports controller buttons by their position rather than by the labels printed on
  // them.
  SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "[QXV] SDL_Init failed: %s\n", SDL_GetError());
    failure = "SDL video could not start";
    return false;
  }
  // Without sound or controllers the game still runs: silent, or on the keyboard.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "[AUDIO] SDL audio could not start: %s (continuing silent)\n", SDL_GetError());
    out.sound = false;
  }
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "[INPUT] SDL game controllers could not start: %s (keyboard only)\n", SDL_GetError());
  }
  // The game's text fields switch text input on when they need it.
  SDL_StopTextInput();
  // Created hidden at 1280x720; the placer then sets its real size, position and mode and shows
  // it.
  out.window = SDL_CreateWindow("Zentoro PC", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (out.window == nullptr) {
    std::fprintf(stderr, "[QXV] SDL_CreateWindow failed: %s\n", SDL_GetError());
    SDL_Quit();
    failure = "the game window could not be created";
    return false;
  }
  out.remembered_width = config.width;
  out.remembered_height = config.height;
  out.window_mode = config.window_mode;
  out.placer = std::make_unique<WindowPlacer>(out.window, out.remembered_width, out.remembered_height, out.window_mode);
  out.placer->PlaceWindowOnDisplay(config.window_mode);
  SDL_RaiseWindow(out.window);

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // The game needs a native X11 window. On any failure here the window is destroyed and SDL shut
  // down, so the caller has nothing left to close.
  if (!SDL_GetWindowWMInfo(out.window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.window == 0) {
    std::fprintf(stderr, "[QXV] SDL_GetWindowWMInfo failed\n");
    SDL_DestroyWindow(out.window);
    out.window = nullptr;
    SDL_Quit();
    failure = "the game window has no X11 handle";
    return false;
  }

  SetProgramIcon(out.window);

  out.pixel_width = 1280;
  out.pixel_height = 720;
  SDL_GetWindowSizeInPixels(out.window, &out.pixel_width, &out.pixel_height);
  // A square or portrait pixel size is widened to its height plus 16, so 720x1280 becomes
  // 1296x1280 and the width always exceeds the height.
  if (out.pixel_height >= out.pixel_width) out.pixel_width = out.pixel_height + 16;
  // An index of -1 from SDL falls back to display 0.
  int display = std::max(SDL_GetWindowDisplayIndex(out.window), 0);
  SDL_Rect bounds{};
  // When the display bounds cannot be read or are empty, the window's pixel size is used instead.
  if (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w < 1 || bounds.h < 1) {
    bounds.w = out.pixel_width;
    bounds.h = out.pixel_height;
  }
  out.display_height = bounds.h;
  return true;
}

PreparedGameData PrepareGameData(const LaunchOptions& options, const PcConfig& config, VirtualFs& vfs) {
  fs::path gameData = config.readonly_files_dir;
  fs::path userData = config.userdata_dir;
  // An unwritable user folder only warns; the game still runs, keeping no progress.
  std::string message = UserFolderWriteProblem(userData);
  if (!message.empty()) std::fprintf(stderr, "[QXV] Warning: %s; progress will not be kept.\n", message.c_str());
  message.clear();
  // A failed depot sync is a warning; a successful one prints its message only when it has one.
  if (!SyncUserDepotCache(gameData, userData, message)) {
    std::fprintf(stderr, "[QXV] Warning: %s\n", message.c_str());
  } else if (!message.empty()) {
    std::printf("[QXV] %s\n", message.c_str());
  }
  message.clear();
  const ApkCheck apk = CheckSelectedApk(config, FindBaseFolder());
  if (!apk.line.empty()) std::fprintf(stderr, "[QXV] Warning: %s\n", apk.line.c_str());
  // Another build's resources never go into this version's user folder.
  if (apk.kind != ApkCheck::Kind::kOtherBuild) {
    if (PrepareApkResources(config.apk_path, gameData, userData, message)) {
      // Only a message starting with "Unpacked " is printed; other success messages are dropped.
      if (message.rfind("Unpacked ", 0) == 0) std::printf("[QXV] %s\n", message.c_str());
    } else {
      std::fprintf(stderr, "[QXV] Warning: %s\n", message.c_str());
    }
  }

  GameDataScan scan = CheckGameData(gameData, userData);
  std::printf(
      "[QXV] Depot profile: gpu=%s (atc=%zu etc=%zu dxt=%zu pvrtc=%zu) | gui=%s (2048=%zu 960=%zu 480=%zu) | "
      "apk_res=%s | cache_build=%s\n",
      TextureFamilyName(scan.texture_family), static_cast<size_t>(scan.atc_count), static_cast<size_t>(scan.etc_count),
      static_cast<size_t>(scan.dxt_count), static_cast<size_t>(scan.pvrtc_count),
      AssetResolutionName(scan.ui_asset_set), static_cast<size_t>(scan.gui_2048_count),
      static_cast<size_t>(scan.gui_960_count), static_cast<size_t>(scan.gui_480_count),
      scan.asset_list_present ? "OK" : "MISSING", scan.asset_list_id.empty() ? "none" : scan.asset_list_id.c_str());

  PreparedGameData data;
  data.texture_family = scan.texture_family;
  data.assets = {scan.gui_480_count, scan.gui_960_count, scan.gui_2048_count, scan.ui_asset_set};
  // A renderer name from the command line wins over the one derived from the texture family.
  data.renderer = options.renderer_given ? options.renderer : GpuModelName(scan.texture_family);
  // The mapping is initialised before its setters run, with the same two folders the scan read.
  vfs.Init(gameData, userData);
  if (scan.ui_asset_set != 0) vfs.SetGuiAssetSet(AssetResolutionName(scan.ui_asset_set));
  if (!config.apk_path.empty()) vfs.SetApkPath(config.apk_path);
  return data;
}

BootInputs BootInputsFor(const GameWindow& window, const PreparedGameData& data) {
  BootInputs in;
  in.window = window.window;
  in.window_pixel_width = window.pixel_width;
  in.window_pixel_height = window.pixel_height;
  in.display_height = window.display_height;
  in.texture_family = data.texture_family;
  in.assets = data.assets;
  in.renderer = data.renderer;
  in.sound = window.sound;
  return in;
}
