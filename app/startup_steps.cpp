#include "app/startup_steps.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/window_placer.h"
#include "bionic/virtual_fs.h"
#include "config/setting_names.h"
#include "updater/release_check.h"

namespace fs = std::filesystem;

int RunReleaseCheck(const LaunchOptions& options) {
  std::string current = options.simulated_version.empty() ? kProgramVersion : options.simulated_version;
  ReleaseInfo info = CheckLatestRelease(current, kReleaseRepository);
  if (!info.ok) {
    std::fprintf(stderr, "[UPDATE] Check failed: %s\n", info.error.c_str());
    return 1;
  }
  std::printf("[UPDATE] current=v%s latest=v%s available=%s asset=%s (%llu bytes)\n", current.c_str(),
              info.latest_version.c_str(), info.update_available ? "YES" : "NO", info.asset_name.c_str(),
              static_cast<unsigned long long>(info.asset_size));
  return 0;
}

bool IsGameDataReady(const PcConfig& config, std::string& status) {
  std::error_code ec;
  fs::path library = fs::path(config.work_bins_dir) / "libZentoro.so";
  if (config.work_bins_dir.empty() || !fs::is_regular_file(library, ec)) {
    status = "Game libraries missing: no libZentoro.so in " + config.work_bins_dir;
    return false;
  }
  if (config.readonly_files_dir.empty() || !fs::is_directory(fs::path(config.readonly_files_dir) / ".depot", ec)) {
    status = "Game data missing: no .depot in " + config.readonly_files_dir;
    return false;
  }
  status = "Game data ready";
  return true;
}

int DecideStart(const LaunchOptions& options, const PcConfig& config) {
  StartPath path = ChooseStartPath(options);
  if (path == StartPath::kReleaseCheck) return RunReleaseCheck(options);
  if (path == StartPath::kDirect) {
    std::string status;
    if (IsGameDataReady(config, status)) return -1;
    std::fprintf(stderr, "[QXV] %s\n", status.c_str());
    if (HasStopLimit(options)) return 1;
  }
  std::fprintf(stderr,
               "[QXV] The configurator window is not available in this build; start the game directly with --play.\n");
  return 1;
}

bool OpenGameWindow(const PcConfig& config, GameWindow& out) {
  SDL_SetMainReady();
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_HIDAPI_PS4", "SDL_JOYSTICK_HIDAPI_PS5",
                           "SDL_JOYSTICK_HIDAPI_SWITCH", "SDL_JOYSTICK_HIDAPI_XBOX"}) {
    SDL_SetHint(hint, "1");
  }
  SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "[QXV] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  // The game's text fields switch text input on when they need it.
  SDL_StopTextInput();
  out.window = SDL_CreateWindow("Zentoro PC", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (out.window == nullptr) {
    std::fprintf(stderr, "[QXV] SDL_CreateWindow failed: %s\n", SDL_GetError());
    SDL_Quit();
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
  if (!SDL_GetWindowWMInfo(out.window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.window == 0) {
    std::fprintf(stderr, "[QXV] SDL_GetWindowWMInfo failed\n");
    SDL_DestroyWindow(out.window);
    out.window = nullptr;
    SDL_Quit();
    return false;
  }

  out.pixel_width = 1280;
  out.pixel_height = 720;
  SDL_GetWindowSizeInPixels(out.window, &out.pixel_width, &out.pixel_height);
  if (out.pixel_height >= out.pixel_width) out.pixel_width = out.pixel_height + 16;
  int display = std::max(SDL_GetWindowDisplayIndex(out.window), 0);
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w < 1 || bounds.h < 1) {
    bounds.w = out.pixel_width;
    bounds.h = out.pixel_height;
  }
  out.display_height = bounds.h;
  return true;
}

PreparedGameData PrepareGameData(const LaunchOptions& options, const PcConfig& config, VirtualFs& vfs) {
  PreparedGameData data;
  data.renderer = options.renderer_given ? options.renderer : GpuModelName(data.texture_family);
  vfs.Init(config.readonly_files_dir, config.userdata_dir);
  if (data.assets.chosen_set != 0) vfs.SetGuiAssetSet(AssetResolutionName(data.assets.chosen_set));
  if (!config.apk_path.empty()) vfs.SetApkPath(config.apk_path);
  return data;
}
