/*
 * Builds the emulated runtime and starts the game. It first creates the guest CPU, ELF loader and
 * libc layer, audio, the graphics bridge, the fake JVM with the game runtime, and input, in that
 * order, and then loads the game libraries. BootGame then recognises the build, prepares known
 * builds, relocates, runs initialisers, looks up the game's entry points and calls the activity
 * lifecycle entries, sending the boot view size when one is active. Each step reaches the later
 * ones through the shared GameSession, and a false return means a required step failed.
 */
#include "app/game_boot.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/crash_reporters.h"
#include "app/key_bindings.h"
#include "bionic/virtual_fs.h"
#include "config/setting_names.h"
#include "configurator/embedded_assets.h"
#include "gamefiles/game_build.h"
#include "online/offline_stubs.h"
#include "updater/release_check.h"

namespace fs = std::filesystem;

namespace {

// Each entry's export name is this prefix followed by its row's suffix.
constexpr const char* kEntryPrefix = "Java_com_corvalis_zentoro_MainActivity_";

struct EntryRow {
  const char* name;
  uint64_t GameEntryPoints::*slot;
  bool required;
};

// Each row writes one export address into its GameEntryPoints member through a pointer-to-member.
// A missing required entry fails the boot; a missing optional one stays 0 and is skipped when the
// entries are called.
const EntryRow kEntryRows[] = {
    {"SetRunningOnAndroidTv", &GameEntryPoints::set_running_on_android_tv, false},
    {"onCreateJNI", &GameEntryPoints::on_create, true},
    {"onStartJNI", &GameEntryPoints::on_start, false},
    {"onResumeJNI", &GameEntryPoints::on_resume, false},
    {"onWindowFocusChangedJNI", &GameEntryPoints::on_window_focus_changed, false},
    {"onViewCreatedJNI", &GameEntryPoints::on_view_created, true},
    {"onViewChangedJNI", &GameEntryPoints::on_view_changed, true},
    {"onViewRenderJNI", &GameEntryPoints::on_view_render, true},
    {"onTouchBeginJNI", &GameEntryPoints::on_touch_begin, false},
    {"onTouchMoveJNI", &GameEntryPoints::on_touch_move, false},
    {"onTouchEndJNI", &GameEntryPoints::on_touch_end, false},
};

void CreateRuntime(const BootInputs& in, const PcConfig& config, VirtualFs& vfs, GameSession& s) {
  s.cpu = std::make_unique<GuestCpu>();
  s.loader = std::make_unique<ElfLoader>(s.cpu.get());
  s.bionic = std::make_unique<BionicRuntime>(s.cpu.get(), s.loader.get(), &vfs);
  s.bionic->SetOnline(config.online_mode);
  s.bionic->RegisterAll();
  s.bionic->RegisterSdkStubs();
  s.audio = std::make_unique<OpenSlBridge>(s.cpu.get());
  // Silenced before Init when sound is turned off.
  if (!in.sound) s.audio->KeepSilent();
  s.audio->Init();
  OpenSlBridge* audio = s.audio.get();
  // The libc layer's dlsym lookups ask the audio bridge through a raw pointer, which stays valid
  // only while the session holds the audio bridge.
  s.bionic->SetDlsymHook(
      [audio](const std::string& library, const std::string& symbol) { return audio->ResolveSymbol(library, symbol); });
}

bool CreateGraphics(const BootInputs& in, const PcConfig& config, GameSession& s) {
  s.gles = std::make_unique<GlesBridge>(s.cpu.get());
  s.gles->SetTextureProfile(in.texture_family);
  if (!s.gles->Init(in.window, in.window_pixel_width, in.window_pixel_height, config,
                    std::max(360, in.display_height))) {
    std::fprintf(stderr, "[QXV] GlesBridge::Init failed\n");
    return false;
  }
  if (!in.renderer.empty()) s.gles->SetRendererString(in.renderer);
  s.gles->RegisterSymbols(*s.loader);
  return true;
}

void CreateJavaSide(PcConfig& config, VirtualFs& vfs, GameSession& s) {
  s.jvm = std::make_unique<FakeJvm>(s.cpu.get());
  s.runtime = std::make_unique<CorvalisRuntime>(s.cpu.get(), s.loader.get(), s.jvm.get(), &vfs, &config);
  GlesBridge* gles = s.gles.get();
  // The render size is read through the graphics bridge on each call, so later size changes reach
  // the runtime.
  s.runtime->SetRenderSize([gles] { return gles->RenderWidth(); }, [gles] { return gles->RenderHeight(); });
  s.runtime->SetGameVersionSource([](const PcConfig& c) { return GetGameVersionString(c); });
  s.runtime->RegisterClasses();
  RegisterOfflineStubs(*s.loader, *s.jvm, *s.runtime, config);
  s.input = std::make_unique<InputBridge>();
  s.input->InitGamepads(config);
  InputBridge* input = s.input.get();
  s.runtime->SetControllerQuery([input] { return input->ControllerActiveHook(); });
}

// The libraries in their fixed order; the game library last. The optional
// one is skipped, with a warning, when it is there but does not load.
LoadedLibrary* LoadGameLibraries(const PcConfig& config, ElfLoader& loader) {
  fs::path folder = config.work_bins_dir;
  struct LibraryRow {
    const char* name;
    bool required;
  };
  const LibraryRow rows[] = {
      {"libc++_shared.so", true}, {"libfmodex.so", true}, {"libTessel.so", false}, {"libZentoro.so", true}};
  LoadedLibrary* game = nullptr;
  for (const LibraryRow& row : rows) {
    std::error_code ec;
    fs::path path = folder / row.name;
    // An optional library that is absent is skipped without a message; the error_code keeps
    // is_regular_file from throwing.
    if (!row.required && !fs::is_regular_file(path, ec)) continue;
    LoadedLibrary* loaded = loader.LoadLibrary(path);
    if (loaded == nullptr && !row.required) {
      std::fprintf(stderr, "[QXV] Warning: %s could not be loaded; going on without it\n", row.name);
      continue;
    }
    if (loaded == nullptr) {
      std::fprintf(stderr, "[QXV] Failed to load guest ARM64 libraries from %s\n", config.work_bins_dir.c_str());
      return nullptr;
    }
    // The last library loaded is returned, so the fixed order makes it the game library.
    game = loaded;
  }
  return game;
}

DiscordActivity PlayingActivity() {
  DiscordActivity a;
  a.details = "Zentoro PC Ruzo by the Zentoro PC Ruzo developers";
  a.large_image = ProgramIconUrl();
  a.large_text = a.details;
  a.button_label = "GitHub Repo";
  a.button_url = std::string("https://github.com/") + kReleaseRepository;
  return a;
}

}  // namespace

std::string ProgramIconUrl() {
  return std::string("https://raw.githubusercontent.com/") + kReleaseRepository + "/main/" + kProgramIconRepositoryPath;
}

uint64_t FindRequiredExport(ElfLoader& loader, const std::string& name) {
  // An address of 0 means not found. This function logs every missing name, including the optional
  // entries looked up through it.
  uint64_t address = loader.FindExport(name);
  if (address == 0) std::fprintf(stderr, "[QXV] Missing required export: %s\n", name.c_str());
  return address;
}

bool CreateRuntimeObjects(const BootInputs& in, PcConfig& config, VirtualFs& vfs, GameSession& s) {
  CreateRuntime(in, config, vfs, s);
  // A graphics failure returns before the Java side is built, leaving the session partly filled.
  if (!CreateGraphics(in, config, s)) return false;
  CreateJavaSide(config, vfs, s);
  return true;
}

bool BootGame(const BootInputs& in, PcConfig& config, VirtualFs& vfs, GameSession& s) {
  if (!CreateRuntimeObjects(in, config, vfs, s)) return false;

  LoadedLibrary* game = LoadGameLibraries(config, *s.loader);
  if (game == nullptr) return false;
  s.game_base = game->loadBias;
  // The load bias is also stored globally, so crash lines can print offsets into the game library.
  SetGameLibraryBase(s.game_base);

  // Uses the built-in build table when the caller gave none.
  const KnownBuildTable& builds = in.builds ? *in.builds : DefaultKnownBuilds();
  s.build_name = RecogniseBuild(game->sha256, game->path, builds);
  s.known_build = IsKnownBuildName(s.build_name);
  if (s.known_build) {
    // Known builds get patches and an adjuster; largeGuiOnly is true when set 3 was chosen and
    // there are no 960 assets.
    bool largeGuiOnly = in.assets.chosen_set == 3 && in.assets.gui_960 == 0;
    PrepareKnownBuild(s.game_base, builds, in.offsets, config, largeGuiOnly, *s.bionic);
    s.adjuster = std::make_unique<KnownBuildAdjuster>(*s.cpu, s.game_base, in.offsets, config.quality_preset);
  }

  std::vector<std::string> unresolved;
  // Relocation runs after known-build preparation and before the initialisers; unresolved names
  // are only counted in the log line.
  s.loader->RelocateAll(&unresolved);
  std::printf(
      "[QXV] Loaded libZentoro.so (bias=0x%llx, sha256=%.16s..., build=%s, unresolved=%zu, quality=%s, online=%s, "
      "verbose=%s)\n",
      static_cast<unsigned long long>(s.game_base), game->sha256.c_str(), s.build_name.c_str(), unresolved.size(),
      QualityName(config.quality_preset), config.online_mode ? "ON" : "OFF", config.verbose_logs ? "ON" : "OFF");
  s.loader->RunInitializers();

  bool missingRequired = false;
  // Every row is looked up before the boot fails, so every missing required name gets logged.
  for (const EntryRow& row : kEntryRows) {
    s.entries.*row.slot = FindRequiredExport(*s.loader, std::string(kEntryPrefix) + row.name);
    if (row.required && s.entries.*row.slot == 0) missingRequired = true;
  }
  if (missingRequired) return false;

  s.env = s.jvm->Env();
  s.activity = s.runtime->GetActivityObject();
  int renderWidth = s.gles->RenderWidth();
  int renderHeight = s.gles->RenderHeight();
  std::printf("[QXV] Booting MainActivity lifecycle (%dx%d, render=%dx%d, vsync=%s, aniso=%dx)...\n",
              in.window_pixel_width, in.window_pixel_height, renderWidth, renderHeight, config.vsync ? "ON" : "OFF",
              config.anisotropy);

  // When the boot view is active, the game first sees the boot size, and the loop's Promote sends
  // the render size later.
  s.boot_view = ChooseBootView(renderWidth, renderHeight, in.assets);
  int bootWidth = renderWidth;
  int bootHeight = renderHeight;
  if (s.boot_view.active) {
    bootWidth = s.boot_view.width;
    bootHeight = s.boot_view.height;
    std::printf("[QXV] Boot GUI-tier view=%dx%d -> will promote to render=%dx%d after init\n", bootWidth, bootHeight,
                renderWidth, renderHeight);
  }

  GuestCpu& cpu = *s.cpu;
  const GameEntryPoints& e = s.entries;
  // Optional entries are called only when found. The order is create, start, resume and focus,
  // then view creation and the first size.
  if (e.set_running_on_android_tv) {
    cpu.CallGuest(e.set_running_on_android_tv, {s.env, s.activity, config.android_tv_mode ? 1u : 0u});
  }
  cpu.CallGuest(e.on_create, {s.env, s.activity});
  if (e.on_start) cpu.CallGuest(e.on_start, {s.env, s.activity});
  if (e.on_resume) cpu.CallGuest(e.on_resume, {s.env, s.activity});
  if (e.on_window_focus_changed) cpu.CallGuest(e.on_window_focus_changed, {s.env, s.activity, 1});
  cpu.CallGuest(e.on_view_created, {s.env, s.activity});
  cpu.CallGuest(e.on_view_changed,
                {s.env, s.activity, static_cast<uint64_t>(bootWidth), static_cast<uint64_t>(bootHeight), 2, 0});
  std::printf("[QXV] Entering render loop...\n");

  s.presence = std::make_unique<DiscordPresence>();
  if (config.discord_rpc) StartRichPresence(*s.presence, config.discord_app_id, PlayingActivity());
  return true;
}
