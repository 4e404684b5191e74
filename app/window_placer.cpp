/*
 * Computes the game window's size and place on its display for the three window modes, and applies
 * them. The pure functions WindowRectForMode and FitSizeToDisplay work only on the display, usable
 * area and border sizes passed in. WindowPlacer reads those from SDL for its window and applies
 * the result. Mode 0 is a framed, resizable window centred in the usable area, and mode 1 a
 * borderless window over the whole display. Any other mode is fullscreen using the desktop's
 * display mode. Placed rectangles are at least 640x360 and wider than tall.
 */
#include "app/window_placer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/setting_names.h"

namespace {

constexpr int kMinWidth = 640;
constexpr int kMinHeight = 360;
constexpr double kWideRatio = 1.7777777777777777;

// Clears the lowest bit, rounding down to an even number: 1281 becomes 1280.
int Even(int v) { return v & ~1; }

void RestoreWhenMinimisedOrMaximised(SDL_Window* window, Uint32 flags) {
  if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) SDL_RestoreWindow(window);
}

void ShowWhenHidden(SDL_Window* window, Uint32 flags) {
  if (flags & SDL_WINDOW_HIDDEN) SDL_ShowWindow(window);
}

// The room for the client area inside the frame, never below the smallest window.
void AvailableSize(const SDL_Rect& display, const SDL_Rect& usable, const BorderSizes& borders, int& width,
                   int& height) {
  SDL_Rect full = display;
  full.w = std::max(full.w, kMinWidth);
  full.h = std::max(full.h, kMinHeight);
  // An empty usable area falls back to the whole display.
  SDL_Rect area = usable.w <= 0 || usable.h <= 0 ? full : usable;
  width = std::max(area.w - std::max(borders.right, 0) - std::max(borders.left, 0), kMinWidth);
  height = std::max(area.h - std::max(borders.top, 0) - std::max(borders.bottom, 0), kMinHeight);
}

// Shrinks a size larger than the available one to fit it, keeping its shape.
void ShrinkToFit(int& width, int& height, int availableWidth, int availableHeight) {
  if (width <= availableWidth && height <= availableHeight) return;
  // The smaller ratio wins so both sides fit: 2560x1440 into 1280x1000 takes 0.5 and gives
  // 1280x720.
  double s = std::min(static_cast<double>(availableHeight) / height, static_cast<double>(availableWidth) / width);
  width = static_cast<int>(std::floor(width * s));
  height = static_cast<int>(std::floor(height * s));
}

// The whole and the usable area of the window's display (a 1280x720 stand-in
// when SDL cannot tell); returns the display index used.
int DisplayAreas(int index, SDL_Rect& bounds, SDL_Rect& usable) {
  int display = std::max(index, 0);
  bounds = SDL_Rect{0, 0, 1280, 720};
  SDL_GetDisplayBounds(display, &bounds);
  usable = bounds;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = bounds;
  return display;
}

}  // namespace

void FitSizeToDisplay(int& width, int& height, const SDL_Rect& display, const SDL_Rect& usable,
                      const BorderSizes& borders) {
  int availableWidth = 0;
  int availableHeight = 0;
  AvailableSize(display, usable, borders, availableWidth, availableHeight);
  int shrunkWidth = width;
  int shrunkHeight = height;
  ShrinkToFit(shrunkWidth, shrunkHeight, availableWidth, availableHeight);
  // A size that already fits is returned unchanged, even below the smallest window.
  if (shrunkWidth == width && shrunkHeight == height) return;
  // A shrunk size never falls below the smallest window: it grows back in
  // its shape until both sides reach it, then each side stops at the room.
  const double grow = std::max({1.0, static_cast<double>(kMinWidth) / std::max(shrunkWidth, 1),
                                static_cast<double>(kMinHeight) / std::max(shrunkHeight, 1)});
  // Example: 3200x400 into 1600x900 shrinks to 1600x200. grow is 360/200 = 1.8, so the height
  // becomes 360, and the width, 2880 before clamping, stops at the room of 1600.
  auto grown = [grow](int side, int least, int room) {
    return std::clamp(static_cast<int>(std::min(static_cast<double>(room), std::floor(side * grow))), least, room);
  };
  width = grown(shrunkWidth, kMinWidth, availableWidth);
  height = grown(shrunkHeight, kMinHeight, availableHeight);
}

WindowRect WindowRectForMode(int mode, int requestedWidth, int requestedHeight, const SDL_Rect& display,
                             const SDL_Rect& usable, const BorderSizes& borders) {
  SDL_Rect full = display;
  full.w = std::max(full.w, kMinWidth);
  full.h = std::max(full.h, kMinHeight);
  SDL_Rect area = usable.w <= 0 || usable.h <= 0 ? full : usable;

  // Every non-zero mode covers the whole display, ignoring borders and the usable area.
  if (mode != 0) {
    WindowRect r{full.x, full.y, full.w, full.h};
    // A square or portrait display is widened to its height plus 16, so 1080x1920 gives 1936x1920.
    if (r.height >= r.width) r.width = r.height + 16;
    return r;
  }

  const int top = std::max(borders.top, 0);
  const int left = std::max(borders.left, 0);
  const int bottom = std::max(borders.bottom, 0);
  const int right = std::max(borders.right, 0);
  const int availableWidth = std::max(area.w - right - left, kMinWidth);
  const int availableHeight = std::max(area.h - top - bottom, kMinHeight);

  int width = requestedWidth;
  int height = requestedHeight;
  // With no remembered size, the window fills 90% of the room at 16:9. A 1600x1000 room with no
  // borders gives a 1440x900 box, narrower than 16:9, so the window is 1440x810 at (80,95) on a
  // display at the origin.
  if (requestedWidth < 1 || requestedHeight < 1) {
    double boxWidth = std::max(availableWidth * 0.9, static_cast<double>(kMinWidth));
    double boxHeight = std::max(availableHeight * 0.9, static_cast<double>(kMinHeight));
    if (boxWidth / boxHeight > kWideRatio) {
      height = static_cast<int>(std::floor(boxHeight));
      width = static_cast<int>(std::floor(height * kWideRatio));
    } else {
      width = static_cast<int>(std::floor(boxWidth));
      height = static_cast<int>(std::floor(width / kWideRatio));
    }
  } else {
    ShrinkToFit(width, height, availableWidth, availableHeight);
  }

  // Sides are rounded down to even numbers first; the clamps that follow keep them between the
  // smallest window and the room.
  width = Even(width);
  height = Even(height);
  width = availableWidth < width ? availableWidth : std::max(width, kMinWidth);
  height = availableHeight < height ? availableHeight : std::max(height, kMinHeight);
  // A window as tall as it is wide, or taller, loses height to its width minus 16, rounded even:
  // 640x700 becomes 640x624.
  if (height >= width) height = std::max(kMinHeight, Even(width - 16));

  WindowRect r;
  r.width = width;
  r.height = height;
  // Centres the client area in the room left after the borders, offset by the left and top
  // borders.
  r.x = area.x + std::max(0, (availableWidth - width) / 2) + left;
  r.y = area.y + std::max(0, (availableHeight - height) / 2) + top;
  return r;
}

void WindowPlacer::FitToDisplay(int& width, int& height) const {
  SDL_Rect bounds;
  SDL_Rect usable;
  DisplayAreas(SDL_GetWindowDisplayIndex(window_), bounds, usable);
  BorderSizes borders;
  BorderSizes frame{0, 0, 0, 0};
  // Borders count only when SDL reports them and at least one is positive; otherwise the type's
  // default stays.
  if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) == 0 &&
      (frame.top > 0 || frame.left > 0 || frame.bottom > 0 || frame.right > 0)) {
    borders = frame;
  }
  FitSizeToDisplay(width, height, bounds, usable, borders);
}

void WindowPlacer::PlaceWindowOnDisplay(int mode) {
  SDL_Rect bounds;
  SDL_Rect usable;
  int display = DisplayAreas(SDL_GetWindowDisplayIndex(window_), bounds, usable);

  BorderSizes borders;
  if (mode == 0) {
    // Windowed mode leaves fullscreen and gets its frame before the borders are measured, so the
    // measurement is of the framed window.
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowResizable(window_, SDL_TRUE);
    BorderSizes frame{0, 0, 0, 0};
    if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) == 0 &&
        (frame.top > 0 || frame.left > 0 || frame.bottom > 0 || frame.right > 0)) {
      borders = frame;
    }
  }

  // Non-windowed modes pass the default borders, which WindowRectForMode ignores for them.
  WindowRect rect = WindowRectForMode(mode, rememberedWidth_, rememberedHeight_, bounds, usable, borders);
  Uint32 flags = SDL_GetWindowFlags(window_);
  if (mode == 0) {
    RestoreWhenMinimisedOrMaximised(window_, flags);
    SDL_SetWindowSize(window_, rect.width, rect.height);
    SDL_SetWindowPosition(window_, rect.x, rect.y);
    ShowWhenHidden(window_, flags);
  } else if (mode == 1) {
    SDL_SetWindowFullscreen(window_, 0);
    RestoreWhenMinimisedOrMaximised(window_, flags);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowResizable(window_, SDL_FALSE);
    SDL_SetWindowSize(window_, rect.width, rect.height);
    SDL_SetWindowPosition(window_, rect.x, rect.y);
    ShowWhenHidden(window_, flags);
  } else {
    // Fullscreen first places the borderless window on the display. It then tries exclusive
    // fullscreen with the desktop's display mode and falls back to desktop fullscreen if that
    // fails.
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowSize(window_, rect.width, rect.height);
    SDL_SetWindowPosition(window_, rect.x, rect.y);
    ShowWhenHidden(window_, flags);
    SDL_RaiseWindow(window_);
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) == 0) SDL_SetWindowDisplayMode(window_, &desktop);
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
  // Events are pumped so the window system handles the changes before the pixel size is read for
  // the log line.
  SDL_PumpEvents();
  currentWindowMode_ = mode;

  int pixelWidth = rect.width;
  int pixelHeight = rect.height;
  SDL_GetWindowSizeInPixels(window_, &pixelWidth, &pixelHeight);
  std::printf("[QXV] Display #%d: full=%dx%d usable=%dx%d -> mode=%s client=%dx%d at (%d,%d)\n", display, bounds.w,
              bounds.h, usable.w, usable.h, WindowModeName(mode), pixelWidth, pixelHeight, rect.x, rect.y);
}
