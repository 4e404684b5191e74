/*
 * Picks a temporary landscape size for the game's first view change when the UI asset tier that
 * matches the render size has no files but another tier does; otherwise it returns the inactive
 * default. The size comes from the render size and the chosen set, made even by clearing the low
 * bit, and Landscape keeps the width above the height.
 */
#include "app/boot_view.h"

#include <algorithm>
#include <cmath>

namespace {

int Even(long value) { return static_cast<int>(value & ~1L); }

int ScaledEven(int side, double scale) { return Even(static_cast<long>(std::trunc(side * scale + 0.5))); }

BootView Landscape(int width, int height) {
  // For example, 600x700 becomes 716x700.
  if (width <= height) width = height + 16;
  return {true, width, height};
}

}  // namespace

BootView ChooseBootView(int rw, int rh, const GuiAssetCounts& a) {
  uint64_t needed = a.gui_480;
  if (rw >= 2048 || rh >= 1536) {
    needed = a.gui_2048;
  } else if (rw >= 960 || rh >= 640) {
    needed = a.gui_960;
  }
  // Inactive when there are no UI assets at all, or when the tier for this render size has some;
  // 800x600 looks only at gui_480.
  if (a.gui_480 + a.gui_960 + a.gui_2048 == 0 || needed > 0) return {};

  double aspect = static_cast<double>(std::max(1, rw)) / static_cast<double>(std::max(1, rh));
  if (a.chosen_set == 3) {
    if (rw >= 2048 || rh >= 1536) return {};
    return Landscape(2048, std::max(360, Even(std::lround(2048 / aspect))));
  }
  if (a.chosen_set == 1) {
    if (rw < 960 && rh < 640) return {};
    double s = std::min(638.0 / rh, 958.0 / rw);
    // For 1280x720, s is min(0.886, 0.748) = 0.748, giving 958 and 539, which is evened to 538, so
    // the view is 958x538.
    return Landscape(std::max(480, ScaledEven(rw, s)), std::max(320, ScaledEven(rh, s)));
  }
  if (rw > 1920 || rh > 1080) {
    double s = std::min(1080.0 / rh, 1920.0 / rw);
    return Landscape(std::max(640, ScaledEven(rw, s)), std::max(360, ScaledEven(rh, s)));
  }
  if (rw >= 960 || rh >= 640) return {};
  // For 800x600 with no 480 assets, aspect is 1.333 and 960 / 1.333 = 720, so the view is 960x720.
  return Landscape(960, std::max(360, Even(std::lround(960 / aspect))));
}
