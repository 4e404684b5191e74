/*
 * Table tests for the pure size arithmetic the bridge uses: choosing a render size on the
 * fixed-height or free path, the fixed path's width, clamping a scale and testing it against one,
 * and placing the picture in the window. No GL context is needed. Each row gives inputs and the
 * exact integers wanted, and the message carries the inputs so a failing row can be found.
 */
#include "gles/render_geometry.h"

#include <gtest/gtest.h>

namespace {

// A nonzero fixed height selects the fixed path: the height is fixedHeight times the clamped
// scale, kept even and at least 360, the width follows the window's aspect, and the chosen height
// is reported back. With 0 the window is scaled and 0 is reported. For 2560 x 1080 at 1440, 2560 *
// 1440 / 1080 = 3413.3 and 3412 is expected. At scale 2 the height 2880 would ask for 6826, which
// is cut to 4096.
TEST(RenderGeometry, ChooseRenderSizeTable) {
  struct Case {
    int windowWidth, windowHeight;
    float scale;
    int fixedHeight;
    int width, height, keptHeight;
  } cases[] = {
      // Fixed-height path.
      {1280, 720, 1.0f, 1080, 1920, 1080, 1080},
      {2560, 1080, 1.0f, 1440, 3412, 1440, 1440},
      {2560, 1080, 2.0f, 1440, 4096, 2880, 2880},   // width cut to 4096, height kept
      {800, 900, 1.0f, 1080, 1096, 1080, 1080},     // taller than wide: height + 16
      {1920, 1080, 1.0f, 300, 640, 360, 360},       // at least 360
      {1920, 1080, 1.0f, 1081, 1920, 1080, 1080},   // made even
      {1920, 1080, 0.1f, 1440, 640, 360, 360},      // 0.1 acts as 0.25
      {1000, 1000, 10.0f, 1000, 4016, 4000, 4000},  // 10 acts as 4
      {0, 0, 1.0f, 720, 736, 720, 720},             // empty window counts as 1 x 1
      // Free path.
      {1280, 720, 1.0f, 0, 1280, 720, 0},
      {1281, 721, 1.0f, 0, 1280, 720, 0},
      {1280, 720, 0.5f, 0, 640, 360, 0},
      {1, 1, 0.25f, 0, 2, 2, 0},
      {1000, 600, 10.0f, 0, 4000, 2400, 0},
      {101, 99, 1.5f, 0, 152, 148, 0},
  };
  // The free path's size is expected to come out even: 1281 x 721 gives 1280 x 720, and 101 x 99
  // at 1.5, which is 151.5 x 148.5, gives 152 x 148.
  for (const Case& c : cases) {
    RenderSize size = ChooseRenderSize(c.windowWidth, c.windowHeight, c.scale, c.fixedHeight);
    EXPECT_EQ(size.width, c.width) << c.windowWidth << "x" << c.windowHeight << " " << c.scale << " " << c.fixedHeight;
    EXPECT_EQ(size.height, c.height) << c.windowWidth << "x" << c.windowHeight << " " << c.scale << " "
                                     << c.fixedHeight;
    EXPECT_EQ(size.fixedHeight, c.keptHeight) << c.windowWidth << "x" << c.windowHeight;
  }
}

// The width for a given height from the window's aspect: 1920 x 1200 at 1080 is 1920 * 1080 / 1200
// = 1728. 100 x 100 at 720 is raised to height + 16 = 736, and a zero window height gives the 4096
// cap.
TEST(RenderGeometry, FixedPathWidthTable) {
  struct Case {
    int windowWidth, windowHeight, height, width;
  } cases[] = {
      {1280, 720, 1080, 1920}, {1366, 768, 1080, 1920}, {1920, 1200, 1080, 1728}, {3840, 1080, 1440, 4096},
      {100, 100, 720, 736},    {1284, 720, 1080, 1926}, {1280, 0, 1080, 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedPathWidth(c.windowWidth, c.windowHeight, c.height), c.width)
        << c.windowWidth << "x" << c.windowHeight << " at " << c.height;
  }
}

// Scales are clamped to 0.25 to 4. Both 1.009 and 0.991 still count as scale one, while 1.02 does
// not.
TEST(RenderGeometry, ScaleClampAndUnitScale) {
  struct Case {
    float scale, clamped;
    bool unit;
  } cases[] = {
      {0.1f, 0.25f, false},   {0.25f, 0.25f, false}, {1.0f, 1.0f, true},  {1.009f, 1.009f, true},
      {0.991f, 0.991f, true}, {1.02f, 1.02f, false}, {4.0f, 4.0f, false}, {10.0f, 4.0f, false},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(ClampRenderScale(c.scale), c.clamped) << c.scale;
    EXPECT_EQ(IsUnitScale(c.scale), c.unit) << c.scale;
  }
}

// The picture keeps its aspect and is centred. For 2560 x 1080 against 4096 x 2880, the width is
// 1080 * 4096 / 2880 = 1536 at x (2560 - 1536) / 2 = 512. For 1000 x 1000 against 1920 x 1080, the
// height is 562.5, taken as 563, at y 218. A zero render size counts as 1 x 1, so a 1920 x 1080
// window gets a 1080 square at x 420.
TEST(RenderGeometry, PresentRectTable) {
  struct Case {
    int windowWidth, windowHeight, renderWidth, renderHeight;
    PresentRect want;
  } cases[] = {
      {1366, 768, 1920, 1080, {0, 0, 1366, 768}},  // aspects within 0.015: no bars
      {1280, 720, 1920, 1080, {0, 0, 1280, 720}},
      {2560, 1080, 4096, 2880, {512, 0, 1536, 1080}},  // bars left and right
      {1000, 1000, 1920, 1080, {0, 218, 1000, 563}},   // bars top and bottom
      {300, 500, 376, 360, {0, 106, 300, 287}},
      {0, 0, 1920, 1080, {0, 0, 1, 1}},  // empty sizes count as 1
      {1920, 1080, 0, 0, {420, 0, 1080, 1080}},
      {5, 1000, 1920, 1080, {0, 498, 5, 3}},
  };
  for (const Case& c : cases) {
    PresentRect r = ComputePresentRect(c.windowWidth, c.windowHeight, c.renderWidth, c.renderHeight);
    EXPECT_EQ(r.x, c.want.x) << c.windowWidth << "x" << c.windowHeight << " / " << c.renderWidth;
    EXPECT_EQ(r.y, c.want.y) << c.windowWidth << "x" << c.windowHeight << " / " << c.renderWidth;
    EXPECT_EQ(r.width, c.want.width) << c.windowWidth << "x" << c.windowHeight << " / " << c.renderWidth;
    EXPECT_EQ(r.height, c.want.height) << c.windowWidth << "x" << c.windowHeight << " / " << c.renderWidth;
  }
}

}  // namespace
