#pragma once
// The size the game is shown first when the UI assets that suit the render
// size are missing: one that suits a set that exists. The real size follows
// once the game has started.
#include <cstdint>

struct GuiAssetCounts {
  uint64_t gui_480 = 0;
  uint64_t gui_960 = 0;
  uint64_t gui_2048 = 0;
  int chosen_set = 0;  // 0 auto, 1 480x320, 2 960x640, 3 2048x1536
};

struct BootView {
  bool active = false;
  int width = 0;
  int height = 0;
};

// Inactive when no boot view is needed; the boot size is then the render size.
BootView ChooseBootView(int renderWidth, int renderHeight, const GuiAssetCounts& assets);
