#include "app/launch_options.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "config/setting_names.h"

namespace {

using Values = const std::string*;

struct OptionRow {
  const char* name;
  int valueCount;
  void (*apply)(LaunchOptions& o, Values v);
};

int Int(const std::string& text) { return std::atoi(text.c_str()); }
double Real(const std::string& text) { return std::atof(text.c_str()); }

void SetWindowMode(LaunchOptions& o, int mode) {
  o.window_mode_given = true;
  o.window_mode = mode;
}

const OptionRow kOptions[] = {
    {"--dump-frame", 2,
     [](LaunchOptions& o, Values v) {
       o.frame_dumps.push_back({Int(v[0]), v[1]});
     }},
    {"--dump-at-sec", 2,
     [](LaunchOptions& o, Values v) {
       o.timed_dumps.push_back({Real(v[0]), v[1], false});
     }},
    {"--tap-at-sec", 3,
     [](LaunchOptions& o, Values v) {
       o.taps.push_back({Real(v[0]), static_cast<float>(Real(v[1])), static_cast<float>(Real(v[2])), 0});
     }},
    {"--key-at-sec", 3,
     [](LaunchOptions& o, Values v) {
       double at = Real(v[0]);
       o.keys.push_back({at, at + Real(v[2]), static_cast<int32_t>(SDL_GetKeyFromName(v[1].c_str())), 0});
     }},
    {"--max-frames", 1, [](LaunchOptions& o, Values v) { o.max_frames = Int(v[0]); }},
    {"--max-seconds", 1, [](LaunchOptions& o, Values v) { o.max_seconds = Real(v[0]); }},
    {"--config", 1, [](LaunchOptions& o, Values v) { o.config_path = v[0]; }},
    {"--config-ui", 0, [](LaunchOptions& o, Values) { o.config_ui = true; }},
    {"--play", 0, [](LaunchOptions& o, Values) { o.play = true; }},
    {"--tab", 1, [](LaunchOptions& o, Values v) { o.start_tab = Int(v[0]); }},
    {"--screenshot", 1, [](LaunchOptions& o, Values v) { o.screenshot_path = v[0]; }},
    {"--test-update-popup", 1, [](LaunchOptions& o, Values v) { o.test_update_popup = v[0]; }},
    {"--simulate-old-version", 1, [](LaunchOptions& o, Values v) { o.simulated_version = v[0]; }},
    {"--check-update", 0, [](LaunchOptions& o, Values) { o.check_update = true; }},
    {"--no-update-check", 0, [](LaunchOptions& o, Values) { o.no_update_check = true; }},
    {"--verbose", 0,
     [](LaunchOptions& o, Values) {
       o.verbose_given = true;
       o.verbose = true;
     }},
    {"--quiet", 0,
     [](LaunchOptions& o, Values) {
       o.verbose_given = true;
       o.verbose = false;
     }},
    {"--online", 0,
     [](LaunchOptions& o, Values) {
       o.online_given = true;
       o.online = true;
     }},
    {"--offline", 0,
     [](LaunchOptions& o, Values) {
       o.online_given = true;
       o.online = false;
     }},
    {"--quality", 1,
     [](LaunchOptions& o, Values v) {
       o.quality_given = true;
       o.quality = QualityPresetFromName(v[0], 3);
     }},
    {"--renderer", 1,
     [](LaunchOptions& o, Values v) {
       o.renderer_given = true;
       o.renderer = v[0];
     }},
    {"--no-vsync", 0, [](LaunchOptions& o, Values) { o.no_vsync = true; }},
    {"--profile-slow", 0, [](LaunchOptions& o, Values) { o.profile_slow = true; }},
    {"--windowed", 0, [](LaunchOptions& o, Values) { SetWindowMode(o, 0); }},
    {"--borderless", 0, [](LaunchOptions& o, Values) { SetWindowMode(o, 1); }},
    {"--fullscreen", 0, [](LaunchOptions& o, Values) { SetWindowMode(o, 2); }},
    {"--window-mode", 1, [](LaunchOptions& o, Values v) { SetWindowMode(o, ParseWindowMode(v[0], 0)); }},
    {"--width", 1, [](LaunchOptions& o, Values v) { o.width = Int(v[0]); }},
    {"--height", 1, [](LaunchOptions& o, Values v) { o.height = Int(v[0]); }},
    {"--render-scale", 1, [](LaunchOptions& o, Values v) { o.render_scale = static_cast<float>(Real(v[0])); }},
    {"--resize-at", 3,
     [](LaunchOptions& o, Values v) {
       o.resize_at_frame = Int(v[0]);
       o.resize_width = Int(v[1]);
       o.resize_height = Int(v[2]);
     }},
    {"--resize-at-sec", 3,
     [](LaunchOptions& o, Values v) {
       o.resize_at_seconds = Real(v[0]);
       o.resize_width = Int(v[1]);
       o.resize_height = Int(v[2]);
     }},
    {"--switch-mode-at-sec", 2,
     [](LaunchOptions& o, Values v) {
       o.switch_mode_at_seconds = Real(v[0]);
       o.switch_mode_target = ParseWindowMode(v[1], 2);
     }},
    {"--dump-backbuffer", 0, [](LaunchOptions& o, Values) { o.dump_backbuffer = true; }},
};

}  // namespace

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args, const std::filesystem::path& configPath) {
  LaunchOptions o;
  o.config_path = configPath;
  size_t i = 0;
  while (i < args.size()) {
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : kOptions) {
      if (args[i] == candidate.name) row = &candidate;
    }
    size_t left = args.size() - i - 1;
    if (row == nullptr || left < static_cast<size_t>(row->valueCount)) {
      ++i;
      continue;
    }
    row->apply(o, args.data() + i + 1);
    i += 1 + static_cast<size_t>(row->valueCount);
  }
  return o;
}

bool HasStopLimit(const LaunchOptions& o) { return o.max_frames >= 0 || o.max_seconds >= 0; }

StartPath ChooseStartPath(const LaunchOptions& o) {
  if (o.check_update) return StartPath::kReleaseCheck;
  if (o.config_ui || !o.screenshot_path.empty() || !o.test_update_popup.empty()) return StartPath::kConfigurator;
  bool direct = o.play || o.window_mode_given || o.verbose_given || o.no_vsync || o.quality_given ||
                o.render_scale > 0 || o.width >= 0 || o.height >= 0 || HasStopLimit(o) || !o.frame_dumps.empty() ||
                !o.timed_dumps.empty();
  return direct ? StartPath::kDirect : StartPath::kConfigurator;
}

void ApplyLaunchOverrides(const LaunchOptions& o, PcConfig& c) {
  if (o.no_vsync) c.vsync = false;
  if (o.verbose_given) c.verbose_logs = o.verbose;
  if (o.online_given) c.online_mode = o.online;
  if (o.quality_given) c.quality_preset = o.quality;
  if (o.render_scale > 0) c.render_scale = std::clamp(o.render_scale, 0.5f, 2.0f);
  if (o.window_mode_given) c.window_mode = o.window_mode;
  if (o.width >= 0) c.width = o.width;
  if (o.height >= 0) c.height = o.height;
  RestoreDerivedFlags(c);
}
