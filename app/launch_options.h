#pragma once
// The command line: what each option sets, whether a start goes straight to
// the game, and the settings the options override. Pure rules, no SDL state.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_dump.h"
#include "config/pc_config.h"

struct ScheduledTap {
  double seconds = 0;
  float x = 0;  // fractions of the render width and height
  float y = 0;
  int state = 0;  // 0 pending, 1 down sent, 2 up sent
};

struct ScheduledKey {
  double press = 0;
  double release = 0;
  int32_t keycode = 0;
  int state = 0;  // 0 pending, 1 pressed, 2 released
};

struct LaunchOptions {
  bool help = false;  // "--help" or "-h": print the options and exit
  std::filesystem::path config_path;
  bool play = false;
  bool config_ui = false;
  int start_tab = 0;
  std::string screenshot_path;
  std::string test_update_popup;
  std::string simulated_version;
  bool check_update = false;
  bool no_update_check = false;
  bool verbose_given = false;
  bool verbose = false;
  bool online_given = false;
  bool online = false;
  bool quality_given = false;
  int quality = 3;
  bool renderer_given = false;
  std::string renderer;
  bool no_vsync = false;
  bool profile_slow = false;
  bool window_mode_given = false;
  int window_mode = 0;
  int width = -1;
  int height = -1;
  double render_scale = 0;  // held wide so any number clamps before it becomes a float
  int max_frames = -1;
  double max_seconds = -1;
  int resize_at_frame = -1;
  double resize_at_seconds = -1;
  int resize_width = 0;
  int resize_height = 0;
  double switch_mode_at_seconds = 0;
  int switch_mode_target = 2;
  bool dump_backbuffer = false;
  std::vector<FrameDumpRequest> frame_dumps;
  std::vector<TimedDumpRequest> timed_dumps;
  std::vector<ScheduledTap> taps;
  std::vector<ScheduledKey> keys;
};

// The exit code of a command line that cannot be read.
inline constexpr int kCommandLineError = 2;

// Reads `args` (the arguments after the program name) over the defaults;
// `configPath` is the settings path used when "--config" is not given. False
// with a one-line `error` for an unknown argument, an option short of values,
// a value that is no number where one is needed or a number too large to hold,
// a stop limit below 0, a name the option does not know, or a "--config" path
// that is a folder; "--help" ends the reading.
bool ParseLaunchOptions(const std::vector<std::string>& args, const std::filesystem::path& configPath,
                        LaunchOptions& out, std::string& error);

// The options with their values and what they do, one line each.
std::string LaunchOptionsHelp();

enum class StartPath { kReleaseCheck, kConfigurator, kDirect };

// "--check-update" first; then the options that force the configurator; then
// any option that asks for a direct start; else the configurator.
StartPath ChooseStartPath(const LaunchOptions& options);

// True when a stop limit was given (an automated run).
bool HasStopLimit(const LaunchOptions& options);

// The command line's overrides of the settings, in their fixed order, then
// the legacy flags recomputed from the results.
void ApplyLaunchOverrides(const LaunchOptions& options, PcConfig& config);
