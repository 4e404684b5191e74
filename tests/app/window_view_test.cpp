#include "app/window_view.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowView, MouseToRenderThroughTheBars) {
  // A 1600x900 render shown in a 1000x1000 window: bars above and below.
  PictureGeometry bars{1000, 1000, 1000, 1000, 0, 219, 1000, 562, 1600, 900};
  // The same window at twice the pixel density.
  PictureGeometry dense{500, 500, 1000, 1000, 0, 219, 1000, 562, 1600, 900};
  // Pillar boxes left and right.
  PictureGeometry pillars{1920, 1080, 1920, 1080, 240, 0, 1440, 1080, 1024, 768};
  PictureGeometry empty{};
  struct Case {
    const char* name;
    PictureGeometry g;
    float mx, my;
    float x, y;
  };
  const Case cases[] = {
      {"centre", bars, 500, 500, 800, 450},
      {"top bar", bars, 300, 10, 480, 0},
      {"bottom bar", bars, 1000, 990, 1600, 900},
      {"picture corner", bars, 0, 219, 0, 0},
      {"points to pixels", dense, 250, 250, 800, 450},
      {"dense bottom bar", dense, 499, 499, 1596.8f, 900},
      {"left pillar", pillars, 100, 540, 0, 384},
      {"right pillar", pillars, 1900, 1080, 1024, 768},
      {"inside pillars", pillars, 960, 270, 512, 192},
      {"outside the window", pillars, -50, 2000, 0, 768},
      {"nothing known", empty, 10, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TouchPoint t = MapMouseToRender(c.mx, c.my, c.g);
    EXPECT_NEAR(t.x, c.x, 0.01);
    EXPECT_NEAR(t.y, c.y, 0.01);
  }
}

}  // namespace
