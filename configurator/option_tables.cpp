/*
 * Fixed tables behind the configurator's dropdowns and key rows, handed out as spans, with lookups
 * that turn a saved setting into the row a dropdown shows. Each lookup has its own rule for a
 * value no row matches.
 */
#include "configurator/option_tables.h"

#include <cmath>

namespace {

constexpr ResolutionOption kResolutions[] = {
    {"Auto-fit monitor", 0, 0},  {"1280 x 720", 1280, 720},   {"1366 x 768", 1366, 768}, {"1600 x 900", 1600, 900},
    {"1920 x 1080", 1920, 1080}, {"2560 x 1440", 2560, 1440}, {"Custom", -1, -1},
};

constexpr IntOption kFrameRateCaps[] = {
    {"Uncapped", 0},  {"30 FPS", 30},   {"60 FPS", 60},   {"90 FPS", 90},
    {"120 FPS", 120}, {"144 FPS", 144}, {"165 FPS", 165}, {"240 FPS", 240},
};

constexpr ScaleOption kRenderScales[] = {
    {"75%", 0.75f}, {"100%", 1.0f}, {"125%", 1.25f}, {"150%", 1.5f}, {"200%", 2.0f},
};

constexpr IntOption kAnisotropy[] = {{"Off", 1}, {"4x", 4}, {"8x", 8}, {"16x", 16}};

// Each row holds pointers to the two PcConfig string members it edits, so one table serves both
// bindings for reading and writing.
const KeyBindingRow kKeyRows[] = {
    {"Throttle", &PcConfig::key_throttle, &PcConfig::key_throttle_2},
    {"Brake", &PcConfig::key_brake, &PcConfig::key_brake_2},
    {"Steer left", &PcConfig::key_left, &PcConfig::key_left_2},
    {"Steer right", &PcConfig::key_right, &PcConfig::key_right_2},
    {"Camera", &PcConfig::key_camera, &PcConfig::key_camera_2},
    {"Look back", &PcConfig::key_rear_view, &PcConfig::key_rear_view_2},
    {"Pause", &PcConfig::key_pause, &PcConfig::key_pause_2},
};

}  // namespace

std::span<const ResolutionOption> ResolutionOptions() { return kResolutions; }
std::span<const IntOption> FrameRateCapOptions() { return kFrameRateCaps; }
std::span<const ScaleOption> RenderScaleOptions() { return kRenderScales; }
std::span<const IntOption> AnisotropyOptions() { return kAnisotropy; }
std::span<const KeyBindingRow> KeyBindingRows() { return kKeyRows; }

int ResolutionIndexFor(int width, int height) {
  // Stops before the custom row, whose -1 size must never match, so kCustomResolutionRow has to
  // stay that row's index. 1920 x 1080 gives 4; 1920 x 1200 gives 6.
  for (int i = 0; i < kCustomResolutionRow; ++i) {
    if (kResolutions[i].width == width && kResolutions[i].height == height) return i;
  }
  return kCustomResolutionRow;
}

int FrameRateCapIndexFor(int fpsCap) {
  for (size_t i = 0; i < std::size(kFrameRateCaps); ++i) {
    if (kFrameRateCaps[i].value == fpsCap) return static_cast<int>(i);
  }
  // An unlisted cap such as 75 shows as row 0.
  return 0;
}

int RenderScaleIndexFor(float scale) {
  int best = 0;
  for (size_t i = 1; i < std::size(kRenderScales); ++i) {
    // Strict < keeps the earlier, smaller scale on a tie: 1.125 is 0.125 from both 100% and 125%
    // and picks 100%. A NaN never compares less, so it stays on row 0.
    if (std::fabs(kRenderScales[i].value - scale) < std::fabs(kRenderScales[best].value - scale)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

int AnisotropyIndexFor(int anisotropy) {
  for (size_t i = 0; i < std::size(kAnisotropy); ++i) {
    // 6 gives 8x and 0 gives Off; anything above 16 falls through to the last row.
    if (kAnisotropy[i].value >= anisotropy) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kAnisotropy)) - 1;
}
