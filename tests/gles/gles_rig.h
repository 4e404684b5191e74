#pragma once
// A real SDL window under the test's X display with a graphics bridge on it,
// and a guest CPU whose loader holds the bridge's EGL/GL names.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gles/gles_bridge.h"
#include "guest_rig.h"
#include "sdl_video.h"

// How many times part occurs in text, overlaps counted.
inline int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TestWindow {
 public:
  TestWindow(int width, int height) {
    StartSdlVideo();
    window = SDL_CreateWindow("qxv gles test", 0, 0, width, height, SDL_WINDOW_SHOWN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
  }
  ~TestWindow() {
    if (window) SDL_DestroyWindow(window);
  }
  SDL_Window* window = nullptr;
};

// A settings record for tests: no vsync, so swaps never wait.
inline PcConfig TestSettings(float scale = 1.0f, int anisotropy = 16) {
  PcConfig settings;
  settings.vsync = false;
  settings.render_scale = scale;
  settings.anisotropy = anisotropy;
  return settings;
}

struct GlesRig {
  // Window of width x height; Init with the same size and the given fixed
  // height (0: free scaling).
  GlesRig(int width, int height, const PcConfig& settings, int fixedHeight, int textureProfile = 0)
      : window(width, height), bridge(&guest.cpu) {
    bridge.SetTextureProfile(textureProfile);
    ready = window.window && bridge.Init(window.window, width, height, settings, fixedHeight);
    EXPECT_TRUE(ready);
  }
  ~GlesRig() { bridge.Shutdown(); }

  // Registers the bridge's names, then loads and links guest/<name>.c.
  void LinkFixtures(std::initializer_list<const char*> fixtures = {"gles_calls"}) {
    bridge.RegisterSymbols(guest.loader);
    for (const char* fixture : fixtures) guest.Load(GuestFixture(fixture));
    std::vector<std::string> unresolved;
    guest.Link(&unresolved);
    for (const std::string& name : unresolved) ADD_FAILURE() << "unresolved " << name;
  }

  TestWindow window;
  GuestRig guest;
  GlesBridge bridge;
  bool ready = false;
};

inline uint64_t Addr(const void* p) { return reinterpret_cast<uint64_t>(p); }
