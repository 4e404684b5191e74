#include <cmath>
#include <cstdio>
#include <thread>

#include "config/settings_file.h"
#include "configurator/configurator_state.h"
#include "configurator/field_rules.h"
#include "configurator/update_popup_window.h"
#include "configurator/window_screenshot.h"
#include "platform/fault_signals.h"
#include "updater/update_staging.h"

namespace {

constexpr uint64_t kScreenshotDelayMs = 200;
constexpr uint64_t kAnimationPeriodMs = 12;

}  // namespace

int ClientHeightDip(const ThemePalette& palette) { return palette.alternative ? 608 : 560; }

bool SpringStep(AnimatedValue& v, float dt, float period) {
  const float d = v.value - v.target;
  if (std::fabs(d) < 8e-4f && std::fabs(v.velocity) < 0.004f) {
    v.value = v.target;
    v.velocity = 0;
    return false;
  }
  const float omega = 2.0f * static_cast<float>(M_PI) / std::max(period, 0.05f);
  const float e = std::exp(-omega * dt);
  const float k = omega * d + v.velocity;
  v.velocity = (v.velocity - k * omega * dt) * e;
  v.value = (k * dt + d) * e + v.target;
  return true;
}

ConfiguratorState::ConfiguratorState(const ConfiguratorOptions& options)
    : current_version(kProgramVersion), mailbox(std::make_shared<UiMailbox>()), show_update_popup(ShowUpdatePopup) {
  settings_path = options.settings_path.empty() ? FindConfigIniPath() : std::filesystem::path(options.settings_path);
  active_tab = std::clamp(options.start_tab, 0, 4);
  screenshot_path = options.screenshot_path;
  test_update_popup = options.test_update_popup;
  no_update_check = options.no_update_check;
  if (!options.simulated_version.empty()) current_version = options.simulated_version;
  dpi_override = options.dpi_override;
  update_net = options.update_net;
  base_folder = FindBaseFolder();
  config = LoadPcConfig(settings_path);
  EnsureDefaultConfig(settings_path, config);
  palette = SelectThemePalette(IsAlternativeTheme(config.ui_theme));
  data_status = GetGameDataStatus(config);
  SyncAnimatedValues();
}

ConfiguratorState::~ConfiguratorState() { DestroyWindow(); }

bool ConfiguratorState::CreateWindow() {
  dpi = dpi_override ? std::max<uint32_t>(dpi_override, 96) : ReadSystemDpi();
  const int width = DipToPixels(kClientWidthDip, dpi);
  const int height = DipToPixels(ClientHeightDip(palette), dpi);
  window = CreateUiWindow(kConfiguratorTitle, width, height);
  if (!window) return false;
  desktop_boxes.SetParent(window);
  hand_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  ConfiguratorLayout();
  RemoveUpdateLeftovers(GetExecutableDir());
  if (!screenshot_path.empty()) {
    screenshot_timer = true;
    screenshot_due_ms = SDL_GetTicks64() + kScreenshotDelayMs;
  } else if (!no_update_check && (config.auto_check_updates || !test_update_popup.empty())) {
    StartUpdateCheck(!test_update_popup.empty());
  }
  SDL_ShowWindow(window);
  Invalidate();
  return true;
}

void ConfiguratorState::ConfiguratorLayout() {
  perf_frequency = SDL_GetPerformanceFrequency();
  animations_off = !SystemAnimationsEnabled();
  const EmbeddedAsset side = SidePicturePng();
  const EmbeddedAsset corner = CornerPicturePng();
  const EmbeddedAsset icon = ProgramIconPng();
  side_picture = LoadBitmapFromMemory(side.data, side.size);
  corner_icon = LoadBitmapFromMemory(corner.data, corner.size);
  program_icon = LoadBitmapFromMemory(icon.data, icon.size);
  SetProgramIcon(window);
  ApplyTheme(false);
  RefreshVersionList();
  SyncDropdownIndexes();
  RefreshEditFields();
  SyncAnimatedValues();
  ShowTabEditControls();
}

void ConfiguratorState::DestroyWindow() {
  mailbox->Close();
  animating = false;
  screenshot_timer = false;
  side_picture.reset();
  corner_icon.reset();
  program_icon.reset();
  back_buffer.reset();
  if (chime_device != 0) SDL_CloseAudioDevice(chime_device);
  chime_device = 0;
  if (window) {
    SDL_StopTextInput();
    desktop_boxes.SetParent(nullptr);
    SDL_DestroyWindow(window);
  }
  window = nullptr;
  if (hand_cursor) SDL_FreeCursor(hand_cursor);
  if (arrow_cursor) SDL_FreeCursor(arrow_cursor);
  hand_cursor = arrow_cursor = nullptr;
  quit = true;
}

void ConfiguratorState::PaintWindow() {
  needs_paint = false;
  if (!window) return;
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (width <= 0 || height <= 0) return;
  if (!back_buffer || cairo_image_surface_get_width(back_buffer.get()) != width ||
      cairo_image_surface_get_height(back_buffer.get()) != height) {
    back_buffer.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  }
  cairo_t* cr = cairo_create(back_buffer.get());
  PaintConfigurator(cr, width, height);
  cairo_destroy(cr);
  PresentBackBuffer(window, back_buffer.get());
}

void ConfiguratorState::RunMessageLoop() {
  while (!quit) {
    if (needs_paint) PaintWindow();
    RunDueTimers(SDL_GetTicks64());
    if (quit) break;
    if (needs_paint) continue;
    const int wait = MillisecondsToNextTimer(SDL_GetTicks64());
    SDL_Event event;
    const int got = wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, std::max(wait, 1));
    if (!got) continue;
    HandleEvent(event);
    while (!quit && SDL_PollEvent(&event)) HandleEvent(event);
  }
}

int ConfiguratorState::MillisecondsToNextTimer(uint64_t nowMs) const {
  int64_t next = -1;
  auto consider = [&](bool running, uint64_t due) {
    if (!running) return;
    const int64_t left = due > nowMs ? static_cast<int64_t>(due - nowMs) : 0;
    next = next < 0 ? left : std::min(next, left);
  };
  consider(screenshot_timer, screenshot_due_ms);
  consider(animating, animation_due_ms);
  return static_cast<int>(next);
}

void ConfiguratorState::RunDueTimers(uint64_t nowMs) {
  if (screenshot_timer && nowMs >= screenshot_due_ms) {
    screenshot_timer = false;
    SyncAnimatedValues();
    PaintWindow();
    NoteScreenshot(SaveWindowScreenshot(back_buffer.get(), screenshot_path), screenshot_path);
    DestroyWindow();
    return;
  }
  if (animating && nowMs >= animation_due_ms) {
    animation_due_ms = nowMs + kAnimationPeriodMs;
    AnimationTick(SDL_GetPerformanceCounter());
  }
}

void ConfiguratorState::HandleEvent(const SDL_Event& event) {
  if (event.type == mailbox->EventType()) {
    std::unique_ptr<MailboxMessage> message = mailbox->Take(event);
    if (message && message->kind == kReleaseResultMessage) {
      auto* result = static_cast<ReleaseResultMessage*>(message.get());
      HandleReleaseResult(std::make_unique<ReleaseInfo>(std::move(result->info)), result->code != 0);
    }
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      DestroyWindow();
      break;
    case SDL_WINDOWEVENT:
      if (!window || event.window.windowID != SDL_GetWindowID(window)) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) DestroyWindow();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Invalidate();
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) MouseLeave();
      break;
    case SDL_MOUSEMOTION:
      MouseMove(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button != SDL_BUTTON_LEFT) break;
      if (capture_slot < 0 && FieldButtonDown(event.button.x, event.button.y, (SDL_GetModState() & KMOD_SHIFT) != 0)) {
        break;
      }
      ButtonDown(event.button.x, event.button.y);
      break;

    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) ButtonUp(event.button.x, event.button.y);
      break;
    case SDL_KEYDOWN:
      if (capture_slot >= 0 && capture_slot <= 13) {
        CaptureKey(event.key.keysym.sym);
      } else {
        FieldKey(event.key.keysym.sym, event.key.keysym.mod);
      }
      break;
    case SDL_TEXTINPUT:
      if (capture_slot < 0) FieldText(event.text.text);
      break;
    default:
      break;
  }
}

void ConfiguratorState::MouseMove(int x, int y) {
  const HitRegion* hit = HitTestControl(x, y);
  const int kind = hit ? hit->kind : 0;
  const int index = hit ? hit->index : -1;
  if (kind != hover_kind || index != hover_index) {
    hover_kind = kind;
    hover_index = index;
    Invalidate();
  }
  SDL_Cursor* cursor = hit ? hand_cursor : arrow_cursor;
  if (cursor) SDL_SetCursor(cursor);
}

void ConfiguratorState::MouseLeave() {
  if (hover_kind == 0 && hover_index == -1) return;
  hover_kind = 0;
  hover_index = -1;
  Invalidate();
}

void ConfiguratorState::ButtonDown(int x, int y) {
  const HitRegion* hit = HitTestControl(x, y);
  if (!hit) return;
  pressed_kind = hit->kind;
  pressed_index = hit->index;
  anim_press.target = 0.97f;
  if (window) SDL_CaptureMouse(SDL_TRUE);
  StartAnimation();
}

void ConfiguratorState::ButtonUp(int x, int y) {
  const int kind = pressed_kind;
  const int index = pressed_index;
  pressed_kind = 0;
  pressed_index = -1;
  anim_press.target = 1.0f;
  if (window) SDL_CaptureMouse(SDL_FALSE);
  const HitRegion* hit = HitTestControl(x, y);
  if (hit && hit->kind == kind && hit->index == index) HandleConfiguratorCommand(kind, index);
  StartAnimation();
}

void ConfiguratorState::HandleReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual) {
  checking_update = false;
  if (info) release = std::move(*info);
  if (!release.ok) {
    update_badge = "v" + current_version + " · Offline";
    if (manual) SetStatusMessage(release.error, kStatusAttention);
  } else if (!release.update_available) {
    update_badge = "v" + current_version + " · Up to date";
    if (manual) SetStatusMessage("You're up to date (v" + current_version + ")", kStatusSuccess);
  } else {
    update_badge = "v" + release.latest_version + " available";
    SetStatusMessage("Update v" + release.latest_version + " available", kStatusAttention);
    const bool skipped = !config.skipped_update_version.empty() &&
                         config.skipped_update_version == release.latest_version;
    if (manual || !skipped) OpenUpdatePopup(!manual && config.auto_install_updates && test_update_popup.empty());
  }
  Invalidate();
  // An automated popup test has nothing to show without an update.
  if (!test_update_popup.empty() && (!release.ok || !release.update_available)) DestroyWindow();
}

void ConfiguratorState::SetStatusMessage(const std::string& text, ColorRef colour) {
  status_message = text;
  status_color = colour;
  Invalidate();
}

void ConfiguratorState::SyncAnimatedValues() {
  anim_tab.Snap(static_cast<float>(active_tab));
  anim_window_mode.Snap(static_cast<float>(config.window_mode));
  anim_quality.Snap(static_cast<float>(config.quality_preset));
  anim_vsync.Snap(config.vsync ? 1.0f : 0.0f);
  anim_menu_fps.Snap(config.unlock_menu_fps ? 1.0f : 0.0f);
  anim_verbose.Snap(config.verbose_logs ? 1.0f : 0.0f);
  anim_online.Snap(config.online_mode ? 1.0f : 0.0f);
  anim_discord.Snap(config.discord_rpc ? 1.0f : 0.0f);
  anim_auto_update.Snap(config.auto_install_updates ? 1.0f : 0.0f);
  anim_press.Snap(1.0f);
  anim_picture.Snap(1.0f);
}

void ConfiguratorState::StartAnimation() {
  if (animations_off) {
    SyncAnimatedValues();
    Invalidate();
    return;
  }
  if (animating || !window) return;
  last_tick = SDL_GetPerformanceCounter();
  animation_due_ms = SDL_GetTicks64() + kAnimationPeriodMs;
  animating = true;
}

void ConfiguratorState::AnimationTick(uint64_t counter) {
  float dt = static_cast<float>(static_cast<double>(counter - last_tick) / static_cast<double>(perf_frequency));
  if (counter < last_tick) dt = 0;
  last_tick = counter;
  dt = std::clamp(dt, 0.001f, 0.05f);
  struct Spring {
    AnimatedValue* value;
    float period;
  };
  const Spring springs[] = {
      {&anim_tab, 0.22f},      {&anim_window_mode, 0.22f}, {&anim_quality, 0.22f},    {&anim_vsync, 0.18f},
      {&anim_menu_fps, 0.18f}, {&anim_verbose, 0.18f},     {&anim_online, 0.18f},     {&anim_discord, 0.18f},
      {&anim_auto_update, 0.18f}, {&anim_press, 0.14f},    {&anim_picture, 0.18f},
  };
  bool moved = false;
  for (const Spring& s : springs) moved = SpringStep(*s.value, dt, s.period) || moved;
  Invalidate();
  if (!moved) animating = false;
}

void ConfiguratorState::SyncDropdownIndexes() {
  resolution_index = 6;
  for (int row = 0; row < 6; ++row) {
    if (ResolutionOptions[row].width == config.width && ResolutionOptions[row].height == config.height) {
      resolution_index = row;
      break;
    }
  }
  if (config.width == 0 && config.height == 0) resolution_index = 0;
  fps_cap_index = 0;
  for (size_t row = 0; row < FrameRateCapOptions.size(); ++row) {
    if (FrameRateCapOptions[row].value == config.fps_cap) {
      fps_cap_index = static_cast<int>(row);
      break;
    }
  }
  render_scale_index = 0;
  for (size_t row = 1; row < RenderScaleOptions.size(); ++row) {
    const float best = std::fabs(RenderScaleOptions[render_scale_index].value - config.render_scale);
    if (std::fabs(RenderScaleOptions[row].value - config.render_scale) < best) {
      render_scale_index = static_cast<int>(row);
    }
  }
  anisotropy_index = 3;
  for (size_t row = 0; row < AnisotropyOptions.size(); ++row) {
    if (AnisotropyOptions[row].value >= config.anisotropy) {
      anisotropy_index = static_cast<int>(row);
      break;
    }
  }
}

bool ConfiguratorState::EditFieldVisible(EditField field) const {
  switch (field) {
    case kCustomWidthField:
    case kCustomHeightField:
      return active_tab == 0 && resolution_index == 6;
    case kSteerRampField:
    case kSteerReturnField:
      return active_tab == 2;
    case kApkPathField:
    case kDataFolderField:
      return active_tab == 3;
    case kEditFieldCount:
      break;
  }
  return false;
}

void ConfiguratorState::ShowTabEditControls() {
  capture_slot = -1;
  if (focused_field >= 0) FocusField(focused_field);
  Invalidate();
}

void ConfiguratorState::RefreshEditFields() {
  edit_fields[kCustomWidthField].SetText(FormatCustomWidth(config.width));
  edit_fields[kCustomHeightField].SetText(FormatCustomHeight(config.height));
  edit_fields[kSteerRampField].SetText(FormatSteeringRate(config.steer_ramp_rate));
  edit_fields[kSteerReturnField].SetText(FormatSteeringRate(config.steer_return_rate));
  edit_fields[kApkPathField].SetText(config.apk_path);
  edit_fields[kDataFolderField].SetText(config.readonly_files_dir);
  data_status = GetGameDataStatus(config);
}

void ConfiguratorState::RefreshVersionList() {
  const std::filesystem::path& base = base_folder;
  versions = ListInstalledVersions(base);
  const std::string& active = config.active_version;
  if (versions.empty()) {
    GameVersionEntry current;
    current.id = active;
    current.label = active.empty() ? "Default" : active;
    current.userdata_dir = config.userdata_dir;
    current.library_dir = config.work_bins_dir;
    current.is_legacy = active.empty();
    versions.push_back(std::move(current));
    version_index = 0;
    return;
  }
  for (size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].id == active) {
      version_index = static_cast<int>(i);
      return;
    }
  }
  version_index = 0;
  if (active.empty()) return;
  GameVersionEntry missing;
  missing.id = active;
  missing.label = active;
  missing.folder = base / "versions" / active;
  missing.userdata_dir = config.userdata_dir;
  missing.library_dir = config.work_bins_dir;
  versions.insert(versions.begin(), std::move(missing));
}

void ConfiguratorState::StartUpdateCheck(bool manual) {
  if (checking_update || !window) return;
  checking_update = true;
  update_badge = "v" + current_version + " · Checking...";
  if (manual) SetStatusMessage("Checking for updates...", kStatusNeutral);
  Invalidate();
  std::shared_ptr<UiMailbox> box = mailbox;
  auto deliver = [box](ReleaseInfo&& info, bool isManual) {
    auto message = std::make_unique<ReleaseResultMessage>();
    message->kind = kReleaseResultMessage;
    message->code = isManual ? 1 : 0;
    message->info = std::move(info);
    box->Post(std::move(message));
  };
  std::thread([alive = mailbox->AliveFlag(), version = current_version, manual, deliver, net = update_net] {
    platform::EnsureAltSignalStack();
    UpdateCheckWorker(alive, version, manual, deliver, net);
  }).detach();
}

void ConfiguratorState::OpenUpdatePopup(bool autoStart) {
  if (!release.ok || !release.update_available) return;
  const int result = show_update_popup ? show_update_popup(*this, autoStart) : 0;
  if (!test_update_popup.empty()) {
    DestroyWindow();
    return;
  }
  if (result == 1) {
    config.skipped_update_version = release.latest_version;
    SaveSettings();
    SetStatusMessage("Skipped v" + release.latest_version, kStatusNeutral);
  } else if (result == 2) {
    play_chosen = false;
    DestroyWindow();
  }
}

void ConfiguratorState::NoteScreenshot(bool written, const std::string& path) {
  if (written) return;
  std::fprintf(stderr, "[QXV] Screenshot not written: %s\n", path.c_str());
  screenshot_failed = true;
}

ConfiguratorResult RunConfigurator(const ConfiguratorOptions& options, PcConfig& out) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "[QXV] SDL_Init failed: %s\n", SDL_GetError());
    return ConfiguratorResult::kFailed;
  }
  ConfiguratorResult result = ConfiguratorResult::kFailed;
  {
    ConfiguratorState state(options);
    if (state.CreateWindow()) {
      state.RunMessageLoop();
      result = state.screenshot_failed ? ConfiguratorResult::kFailed
               : state.play_chosen     ? ConfiguratorResult::kPlay
                                       : ConfiguratorResult::kClosed;
      if (result == ConfiguratorResult::kPlay) out = state.config;
    } else {
      std::fprintf(stderr, "[QXV] SDL_CreateWindow failed: %s\n", SDL_GetError());
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return result;
}
