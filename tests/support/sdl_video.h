#pragma once
// SDL video on the test's X display, started once per test process.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "gles/gles_bridge.h"

inline void StartSdlVideo() {
  static const bool started = [] {
    ForceSdlX11Video();
    // A virtual display shared by parallel tests now and then refuses a
    // connection for a moment.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      SDL_Delay(200);
    }
    return false;
  }();
  ASSERT_TRUE(started) << SDL_GetError();
}
