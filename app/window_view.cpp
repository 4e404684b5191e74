/*
 * Maps between the window and the game's render target: resizes flow from main into the bridge and
 * on to the game, and mouse positions flow back into render pixels. ApplyWindowResize stores the
 * new pixel size in main's shared variables, asks the bridge to resize, and only when the bridge
 * reports a change runs the layout restore and then calls the game's view-change function.
 * WindowToTouchCoords gathers the point size, pixel size, render size and picture rectangle into
 * one PictureGeometry for MapMouseToRender.
 */
#include "app/window_view.h"

#include <algorithm>
#include <cstdio>

#include "gles/gles_bridge.h"
#include "guest/guest_cpu.h"

// Converts points to pixels, then into a 0..1 fraction of the picture, clamped to its edges, then
// into render pixels; std::max(1, ...) keeps a zero size from dividing by zero. Example: 1280
// points over 2560 pixels with mouse x 640 gives px 1280; a picture at x 320 and 1920 wide gives
// nx 0.5, so a 1280-wide render gets x 640.
TouchPoint MapMouseToRender(float mouseX, float mouseY, const PictureGeometry& g) {
  float px = static_cast<float>(g.windowPixelWidth) * mouseX / static_cast<float>(std::max(1, g.windowPointWidth));
  float py = static_cast<float>(g.windowPixelHeight) * mouseY / static_cast<float>(std::max(1, g.windowPointHeight));
  float nx = (px - static_cast<float>(g.presentX)) / static_cast<float>(std::max(1, g.presentWidth));
  float ny = (py - static_cast<float>(g.presentY)) / static_cast<float>(std::max(1, g.presentHeight));
  nx = std::clamp(nx, 0.0f, 1.0f);
  ny = std::clamp(ny, 0.0f, 1.0f);
  return {static_cast<float>(g.renderWidth) * nx, static_cast<float>(g.renderHeight) * ny};
}

void WindowView::ApplyWindowResize(int width, int height, const char* reason) {
  if (width <= 0 || height <= 0) return;
  pixelWidth_ = width;
  pixelHeight_ = height;
  bool changed = bridge_.UpdateRenderSize(width, height);
  int renderWidth = bridge_.RenderWidth();
  int renderHeight = bridge_.RenderHeight();
  std::printf("[QXV] %s -> window=%dx%d (render=%dx%d, aspectChanged=%s)\n", reason, width, height, renderWidth,
              renderHeight, changed ? "YES" : "NO");
  // The window size is stored and logged on every call, but the game only hears when the bridge
  // reports a change.
  if (!changed) return;
  if (target_.startLayoutRestore) target_.startLayoutRestore();
  // Skipped until SetViewChangeTarget supplies the CPU and the guest address.
  if (target_.cpu && target_.onViewChanged) {
    target_.cpu->CallGuest(target_.onViewChanged, {target_.env, target_.activity, static_cast<uint64_t>(renderWidth),
                                                   static_cast<uint64_t>(renderHeight), 2, 0});
  }
}

TouchPoint WindowView::WindowToTouchCoords(float mouseX, float mouseY) const {
  PictureGeometry g;
  g.windowPointWidth = pixelWidth_;
  g.windowPointHeight = pixelHeight_;
  // The stored pixel size is only the starting value; SDL then writes the size in points, the unit
  // mouse events use.
  SDL_GetWindowSize(window_, &g.windowPointWidth, &g.windowPointHeight);
  g.windowPixelWidth = bridge_.WindowWidth();
  g.windowPixelHeight = bridge_.WindowHeight();
  g.renderWidth = bridge_.RenderWidth();
  g.renderHeight = bridge_.RenderHeight();
  // The present rectangle starts as the whole window before ComputePresentRect writes where the
  // picture lies.
  g.presentWidth = g.windowPixelWidth;
  g.presentHeight = g.windowPixelHeight;
  bridge_.ComputePresentRect(g.presentX, g.presentY, g.presentWidth, g.presentHeight);
  return MapMouseToRender(mouseX, mouseY, g);
}
