/*
 * Pure size arithmetic for the bridge, with no GL calls: render sizes for the free and
 * fixed-height paths, and a letterboxed window rectangle for presenting.
 */
#include "gles/render_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Clearing the lowest bit takes odd sizes down by one.
long MakeEven(long value) { return value & ~1L; }

}  // namespace

float ClampRenderScale(float scale) { return std::clamp(scale, 0.25f, 4.0f); }

bool IsUnitScale(float scale) { return std::fabs(scale - 1.0f) < 0.01f; }

// A narrow 400x1080 window at height 720 gives 266.67, rounded to 267, made even to 266, then
// raised to the 736 floor; the 4096 cap is checked first and wins over that floor.
int FixedPathWidth(int windowWidth, int windowHeight, int height) {
  double aspect = static_cast<double>(windowWidth) / std::max(windowHeight, 1);
  long width = MakeEven(std::lround(aspect * height));
  if (width > 4096) return 4096;
  return static_cast<int>(std::max(width, static_cast<long>(height) + 16));
}

RenderSize FreeRenderSize(int windowWidth, int windowHeight, float scale) {
  RenderSize size;
  // 1366 times 0.75 is 1024.5, which rounds to 1025 and is made even, 1024.
  size.width = static_cast<int>(std::max(MakeEven(std::lroundf(windowWidth * scale)), 2L));
  size.height = static_cast<int>(std::max(MakeEven(std::lroundf(windowHeight * scale)), 2L));
  return size;
}

RenderSize ChooseRenderSize(int windowWidth, int windowHeight, float scale, int fixedInternalHeight) {
  windowWidth = std::max(windowWidth, 1);
  windowHeight = std::max(windowHeight, 1);
  scale = ClampRenderScale(scale);
  if (fixedInternalHeight <= 0) return FreeRenderSize(windowWidth, windowHeight, scale);
  RenderSize size;
  // The fixed height is scaled too: 720 at scale 0.25 gives 180, raised to 360.
  size.height = static_cast<int>(std::max(MakeEven(std::lroundf(fixedInternalHeight * scale)), 360L));
  size.fixedHeight = size.height;
  size.width = FixedPathWidth(windowWidth, windowHeight, size.height);
  return size;
}

PresentRect ComputePresentRect(int windowWidth, int windowHeight, int renderWidth, int renderHeight) {
  int ww = std::max(windowWidth, 1);
  int wh = std::max(windowHeight, 1);
  double windowAspect = static_cast<double>(ww) / wh;
  double renderAspect = static_cast<double>(std::max(renderWidth, 1)) / std::max(renderHeight, 1);
  if (std::fabs(windowAspect - renderAspect) < 0.015) return {0, 0, ww, wh};
  PresentRect r;
  // A 1920x1200 window (1.6) showing 1280x720 (about 1.778) is narrower than the picture, so the
  // picture keeps width 1920, gets height 1080 and y = 60.
  if (windowAspect > renderAspect) {
    r.height = wh;
    r.width = static_cast<int>(std::min(static_cast<long>(ww), std::max(std::lround(wh * renderAspect), 1L)));
    r.x = (ww - r.width) / 2;
  } else {
    r.width = ww;
    r.height = static_cast<int>(std::min(static_cast<long>(wh), std::max(std::lround(ww / renderAspect), 1L)));
    r.y = (wh - r.height) / 2;
  }
  return r;
}
