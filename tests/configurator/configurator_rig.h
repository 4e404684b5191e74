#pragma once
// Shared pieces of the configurator tests: SDL video on a chosen driver, a
// settings file in a temporary folder (settings_rig.h), and headless painting
// into Cairo.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "config/settings_file.h"
#include "configurator/configurator_state.h"
#include "settings_rig.h"
#include "waiting.h"

// SDL video on `driver` ("dummy" or "x11"), restarted when another runs.
inline void StartVideo(const char* driver) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    const char* current = SDL_GetCurrentVideoDriver();
    if (current && std::strcmp(current, driver) == 0) return;
    while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  bool started = false;
  // A virtual display shared by parallel tests now and then refuses a connection.
  for (int attempt = 0; attempt < 10 && !started; ++attempt) {
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started) SDL_Delay(200);
  }
  ASSERT_TRUE(started) << SDL_GetError();
}

// Waits for the next event of `state`'s mailbox, as the window's loop would,
// dropping others; false when none came before the hang limit.
inline bool NextMailboxEvent(const ConfiguratorState& state, SDL_Event& event) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (SDL_WaitEventTimeout(&event, 100) && event.type == state.mailbox->EventType()) return true;
  }
  return false;
}

// A window-less state painted into an RGB24 surface of its client size.
struct PaintRig {
  explicit PaintRig(const SettingsRig& settings, uint32_t dpi = 96)
      : state(settings.Options(dpi)), model(state.model), view(state.view) {
    view.dpi = dpi;
    model.base_folder = settings.folder.path;
    state.ConfiguratorLayout();
  }
  void Paint() {
    width = DipToPixels(kClientWidthDip, view.dpi);
    height = view.ClientHeight();
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(surface.get());
    view.PaintConfigurator(cr, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
  }
  // The colour at a DIP position as 0xRRGGBB.
  uint32_t PixelAt(double x, double y) const {
    const int px = static_cast<int>(view.Px(x));
    const int py = static_cast<int>(view.Px(y));
    const unsigned char* row = cairo_image_surface_get_data(surface.get()) +
                               static_cast<size_t>(py) * cairo_image_surface_get_stride(surface.get());
    uint32_t value;
    std::memcpy(&value, row + 4 * px, 4);
    return value & 0xFFFFFF;
  }
  bool DrewText(const std::string& text) const {
    return std::any_of(view.drawn_texts.begin(), view.drawn_texts.end(),
                       [&](const DrawnText& t) { return t.text == text; });
  }
  const DrawnText* FindText(const std::string& text) const {
    for (const DrawnText& t : view.drawn_texts) {
      if (t.text == text) return &t;
    }
    return nullptr;
  }
  ConfiguratorState state;
  ConfiguratorModel& model;
  ConfiguratorView& view;
  SurfacePtr surface;
  int width = 0;
  int height = 0;
};

// A control by its number in failure messages.
inline std::ostream& operator<<(std::ostream& os, Control control) {
  return os << "control " << static_cast<int>(control);
}

// Width and height from a PNG file's header; zero when it is none.
inline std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof(header));
  if (!in || std::memcmp(header, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) {
    return {0, 0};
  }
  auto be = [&](int at) {
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) | (uint32_t{header[at + 2]} << 8) |
           header[at + 3];
  };
  return {be(16), be(20)};
}

// 0xRRGGBB of a palette colour, as the back buffer holds it.
inline uint32_t Rrggbb(ColorRef c) { return ColorRefToArgb(c) & 0xFFFFFF; }
