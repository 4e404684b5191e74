/*
 * Checks window placement in two layers: the functions WindowRectForMode and FitSizeToDisplay are
 * driven with table cases on made-up displays, and WindowPlacer is run against the real SDL video
 * display. Mode 0 is windowed, 1 borderless and 2 fullscreen, as the flag checks in the last test
 * show. The placer is handed the fixture's remembered size and current mode, which it reads and
 * writes, so the test can change the remembered size between calls and see the next placement use
 * it.
 */
#include "app/window_placer.h"

#include <gtest/gtest.h>

#include <string>

#include "sdl_video.h"

namespace {

// The windowed expectations fit a frame of 8 on the left and right, 31 on top and 9 below: for the
// fits case, x = 8 + (1904 - 1280) / 2 = 320 and y = 31 + (1040 - 720) / 2 = 191. Automatic mode
// takes 90% of the 1040 client height, 936, with a 16:9 width of 1664; with no borders it is 972
// high and 1728 wide, centred at (96, 54).
TEST(WindowRect, TableOnAFullHdDisplay) {
  const SDL_Rect display{0, 0, 1920, 1080};
  const SDL_Rect usable{0, 0, 1920, 1080};
  const BorderSizes defaults;
  struct Case {
    const char* name;
    int mode;
    int width;
    int height;
    SDL_Rect display;
    SDL_Rect usable;
    BorderSizes borders;
    WindowRect expected;
  };
  // Oversize keeps its shape: 3000x2000 scaled to the 1040 height is 1560 wide. Sizes below
  // 640x360 grow to it, even past a 320x200 display, where the window then sits at the frame's
  // corner (8, 31). An empty usable area falls back to the display, and a second display shifts x
  // by its origin, 1920 + 320 = 2240. Borderless and fullscreen ignore the asked size.
  const Case cases[] = {
      {"automatic", 0, 0, 0, display, usable, defaults, {128, 83, 1664, 936}},
      {"automatic with one side given", 0, 1280, 0, display, usable, defaults, {128, 83, 1664, 936}},
      {"oversize", 0, 3000, 2000, display, usable, defaults, {180, 31, 1560, 1040}},
      {"undersize", 0, 500, 300, display, usable, defaults, {640, 371, 640, 360}},
      {"tall", 0, 800, 900, display, usable, defaults, {560, 159, 800, 784}},
      {"fits", 0, 1280, 720, display, usable, defaults, {320, 191, 1280, 720}},
      {"odd sides made even", 0, 1281, 721, display, usable, defaults, {320, 191, 1280, 720}},
      {"wide oversize", 0, 4000, 1000, display, usable, defaults, {8, 313, 1904, 476}},
      {"usable area below a panel", 0, 1280, 720, display, {0, 40, 1920, 1040}, defaults, {320, 211, 1280, 720}},
      {"no borders", 0, 0, 0, display, usable, {0, 0, 0, 0}, {96, 54, 1728, 972}},
      {"negative borders count as 0", 0, 0, 0, display, usable, {-5, -5, -5, -5}, {96, 54, 1728, 972}},
      {"empty usable area", 0, 1280, 720, display, {0, 0, 0, 0}, defaults, {320, 191, 1280, 720}},
      {"tiny display", 0, 0, 0, {0, 0, 320, 200}, {0, 0, 320, 200}, defaults, {8, 31, 640, 360}},
      {"second display", 0, 1280, 720, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, defaults, {2240, 191, 1280, 720}},
      {"borderless", 1, 800, 600, display, usable, defaults, {0, 0, 1920, 1080}},
      {"fullscreen", 2, 0, 0, display, usable, defaults, {0, 0, 1920, 1080}},
      {"fullscreen portrait display", 2, 0, 0, {0, 0, 1080, 1920}, usable, defaults, {0, 0, 1936, 1920}},
      {"borderless small display", 1, 0, 0, {100, 50, 320, 200}, usable, defaults, {100, 50, 640, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRect r = WindowRectForMode(c.mode, c.width, c.height, c.display, c.usable, c.borders);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

// FitSizeToDisplay clamps a size asked for at run time in place, keeping the shape when it can:
// 4000x2000 below the panel becomes 1904 wide and 2000 * 1904 / 4000 = 952 high, and 32767x8000
// becomes 1904 wide and 464 high after scaling 8000 by 1904 / 32767. When scaling would fall under
// 360 high or 640 wide, that minimum wins over the shape.
TEST(WindowRect, SizesAskedWhileRunningFitTheDisplay) {
  const SDL_Rect display{0, 0, 1920, 1080};
  const BorderSizes defaults;
  struct Case {
    const char* name;
    int width;
    int height;
    SDL_Rect usable;
    int expectedWidth;
    int expectedHeight;
  };
  const Case cases[] = {
      {"fits", 1280, 720, display, 1280, 720},
      {"small sizes stay", 300, 200, display, 300, 200},
      {"the largest side X holds", 32767, 32767, display, 1041, 1041},
      {"wide keeps the smallest height", 32767, 1000, display, 1904, 360},
      {"thin keeps the smallest height", 32767, 1, display, 1904, 360},
      {"tall keeps the smallest width", 1000, 32767, display, 640, 1041},
      {"wide but not too thin keeps its shape", 32767, 8000, display, 1904, 464},
      {"the sliver of a display's width", 32767, 100, {0, 0, 1280, 720}, 1264, 360},
      {"tall on a small display", 100, 32767, {0, 0, 1280, 720}, 640, 681},
      {"below a panel", 4000, 2000, {0, 40, 1920, 1040}, 1904, 952},
  };
  for (const Case& c : cases) {
    int width = c.width;
    int height = c.height;
    FitSizeToDisplay(width, height, display, c.usable, defaults);
    EXPECT_EQ(width, c.expectedWidth) << c.name;
    EXPECT_EQ(height, c.expectedHeight) << c.name;
  }
}

// Opens a hidden, resizable 320x240 window on the real video driver and reads display 0's bounds;
// the three int fields play the app's remembered windowed size and current mode, starting with no
// size and mode -1.
class WindowPlacerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSdlVideo();
    window = SDL_CreateWindow("placer", 0, 0, 320, 240, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  }
  void TearDown() override {
    if (window) SDL_DestroyWindow(window);
  }

  SDL_Window* window = nullptr;
  SDL_Rect bounds{};
  int rememberedWidth = 0;
  int rememberedHeight = 0;
  int currentMode = -1;
};

TEST_F(WindowPlacerTest, ThreeModesOnTheRealDisplay) {
  // Expectations for mode 0 come from WindowRectForMode on the real bounds, so the test holds on
  // any display; the placer also prints one line describing its choice, checked against the same
  // numbers.
  WindowPlacer placer(window, rememberedWidth, rememberedHeight, currentMode);
  SDL_Rect usable = bounds;
  SDL_GetDisplayUsableBounds(0, &usable);
  // Without a window manager there is no frame: the default borders apply.
  WindowRect expected = WindowRectForMode(0, 0, 0, bounds, usable, BorderSizes{});

  testing::internal::CaptureStdout();
  placer.PlaceWindowOnDisplay(0);
  std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(currentMode, 0);
  int w = 0, h = 0, x = 0, y = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ(w, expected.width);
  EXPECT_EQ(h, expected.height);
  EXPECT_EQ(x, expected.x);
  EXPECT_EQ(y, expected.y);
  Uint32 flags = SDL_GetWindowFlags(window);
  EXPECT_FALSE(flags & SDL_WINDOW_HIDDEN);
  EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  char text[200];
  std::snprintf(text, sizeof text,
                "[QXV] Display #0: full=%dx%d usable=%dx%d -> mode=windowed client=%dx%d at (%d,%d)\n", bounds.w,
                bounds.h, usable.w, usable.h, expected.width, expected.height, expected.x, expected.y);
  EXPECT_EQ(line, text);

  // Borderless drops the frame and resizing and takes the full display bounds.
  placer.PlaceWindowOnDisplay(1);
  EXPECT_EQ(currentMode, 1);
  SDL_GetWindowSize(window, &w, &h);
  flags = SDL_GetWindowFlags(window);
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_EQ(w, bounds.w);
  EXPECT_EQ(h, bounds.h);

  // Fullscreen sets the fullscreen flag at the display's size.
  placer.PlaceWindowOnDisplay(2);
  EXPECT_EQ(currentMode, 2);
  flags = SDL_GetWindowFlags(window);
  EXPECT_TRUE(flags & SDL_WINDOW_FULLSCREEN);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, bounds.w);
  EXPECT_EQ(h, bounds.h);

  // Back to windowed with a remembered size.
  rememberedWidth = 800;
  rememberedHeight = 450;
  // The 800x450 set just above is used as is, showing the placer reads the remembered size at
  // placement time; the fullscreen and borderless flags are cleared again.
  placer.PlaceWindowOnDisplay(0);
  flags = SDL_GetWindowFlags(window);
  EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
  EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 450);
}

}  // namespace
