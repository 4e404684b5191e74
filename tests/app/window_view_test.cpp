/*
 * Tests how mouse positions in the window map to the game's render pixels and when a window resize
 * reaches the game. The first test feeds MapMouseToRender fixed picture geometries. The fixture
 * tests run a real SDL window with a GlesBridge at 1280x720 and a guest library whose view-changed
 * native counts its calls and keeps its arguments, so WindowView can be checked end to end.
 */
#include "app/window_view.h"

#include <gtest/gtest.h>

#include <string>

#include "gles/gles_bridge.h"
#include "guest_rig.h"
#include "sdl_video.h"

namespace {

// The geometry fields, in the order the cases use them, are the window in points, the window in
// pixels, the picture's x, y, width and height in pixels, then the render size. Centre traces as
// (500 - 0) / 1000 * 1600 = 800 and (500 - 219) / 562 * 900 = 450; dense halves the point sizes,
// so 250 points become 500 pixels first.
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
  // Points in a bar or outside the window clamp to the nearest render edge: the top bar gives y 0
  // with x 300 / 1000 * 1600 = 480. An all-zero geometry maps to 0, 0.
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

constexpr uint64_t kEnv = 0xE0E0;
constexpr uint64_t kActivity = 0xAC71;

class WindowViewTest : public ::testing::Test {
 protected:
  // Starts a shown 1280x720 window with a GlesBridge on it, vsync off, and loads the guest
  // library; pixelWidth and pixelHeight are the values WindowView updates on each resize.
  void SetUp() override {
    StartSdlVideo();
    window = SDL_CreateWindow("view", 0, 0, 1280, 720, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    PcConfig settings;
    settings.vsync = false;
    ASSERT_TRUE(bridge.Init(window, 1280, 720, settings, 720));
    rig.Load(GuestFixture("view_calls"));
    rig.Link();
  }
  void TearDown() override {
    bridge.Shutdown();
    if (window) SDL_DestroyWindow(window);
  }

  uint64_t ViewChangedCalls() { return rig.Call("view_changed_calls"); }
  uint64_t ViewChangedArg(uint64_t i) { return rig.Call("view_changed_arg", {i}); }

  GuestRig rig;
  GlesBridge bridge{&rig.cpu};
  SDL_Window* window = nullptr;
  int pixelWidth = 1280;
  int pixelHeight = 720;
};

// Only a resize that changes the render size calls the game, and each such call also starts one
// layout restore. 1282x720 keeps the 1280x720 render; 1000x1000 gives 736x720; 2000x2000 keeps
// that shape, so the render stays; 1920x1080 returns to 1280x720. A zero width logs nothing and
// changes nothing.
TEST_F(WindowViewTest, OnlyANewRenderSizeReachesTheGame) {
  WindowView view(window, bridge, pixelWidth, pixelHeight);
  int layoutRestores = 0;
  ViewChangeTarget target;
  target.cpu = &rig.cpu;
  target.env = kEnv;
  target.activity = kActivity;
  target.onViewChanged = rig.Export("Java_com_corvalis_zentoro_MainActivity_onViewChangedJNI");
  target.startLayoutRestore = [&] { ++layoutRestores; };
  view.SetViewChangeTarget(target);
  struct Case {
    int width, height;
    const char* reason;
    const char* line;
    uint64_t calls;
  };
  const Case cases[] = {
      {1282, 720, "Window resized", "[QXV] Window resized -> window=1282x720 (render=1280x720, aspectChanged=NO)\n", 0},
      {0, 500, "Window resized", "", 0},
      {1000, 1000, "Mode toggled", "[QXV] Mode toggled -> window=1000x1000 (render=736x720, aspectChanged=YES)\n", 1},
      {2000, 2000, "Automated resize",
       "[QXV] Automated resize -> window=2000x2000 (render=736x720, aspectChanged=NO)\n", 1},
      {1920, 1080, "Mode cycled", "[QXV] Mode cycled -> window=1920x1080 (render=1280x720, aspectChanged=YES)\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStdout();
    view.ApplyWindowResize(c.width, c.height, c.reason);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(ViewChangedCalls(), c.calls);
    EXPECT_EQ(static_cast<uint64_t>(layoutRestores), c.calls);
    if (c.width > 0) {
      EXPECT_EQ(pixelWidth, c.width);
      EXPECT_EQ(pixelHeight, c.height);
    }
  }
  // The guest keeps the arguments of its latest call, so the render size here is the 1280x720 from
  // the last case.
  const uint64_t expected[6] = {kEnv, kActivity, 1280, 720, 2, 0};
  for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(ViewChangedArg(i), expected[i]) << i;
}

// After the square resize the render is 736x720 and the picture fills the width with bars above
// and below, as the positive y asserts.
TEST_F(WindowViewTest, MouseOnTheBarsMapsToTheRenderEdge) {
  WindowView view(window, bridge, pixelWidth, pixelHeight);
  SDL_SetWindowSize(window, 1000, 1000);
  testing::internal::CaptureStdout();
  view.ApplyWindowResize(1000, 1000, "Window resized");
  testing::internal::GetCapturedStdout();
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  ASSERT_EQ(w, 1000);
  ASSERT_EQ(h, 1000);
  ASSERT_EQ(bridge.RenderWidth(), 736);
  ASSERT_EQ(bridge.RenderHeight(), 720);
  int x = 0, y = 0, pw = 0, ph = 0;
  bridge.ComputePresentRect(x, y, pw, ph);
  ASSERT_GT(y, 0);
  struct Case {
    float mx, my;
    float x, y;
  };
  // The first two cases land in the bars and clamp to rows 0 and 720; the third assumes the
  // picture spans the whole 1000-pixel width, so x is 736 and y scales by the present rect's own
  // offset and height.
  const Case cases[] = {
      {500, 2, 500.0f * 736 / 1000, 0},
      {0, 998, 0, 720},
      {1000, 500, 736, 720.0f * (500 - y) / ph},
  };
  for (const Case& c : cases) {
    TouchPoint t = view.WindowToTouchCoords(c.mx, c.my);
    EXPECT_NEAR(t.x, c.x, 0.01) << c.mx << "," << c.my;
    EXPECT_NEAR(t.y, c.y, 0.01) << c.mx << "," << c.my;
  }
}

}  // namespace
