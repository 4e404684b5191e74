// The configurator on the X display: placed in the usable area, its pixels on
// the screen equal to its back buffer, and screenshot mode writing the PNG.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "configurator_rig.h"
#include "waiting.h"

// Xlib's macros (None, Status) clash with gtest's names: included last.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace {

TEST(ConfiguratorSmoke, WindowOnTheDisplayShowsTheBackBuffer) {
  // These checks read the real X server, so they need DISPLAY.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under an X server (xvfb-run)";
  StartVideo("x11");
  SettingsRig settings;
  // A DPI of 0 leaves the DPI to the window, which must report at least 96 once it is created.
  ConfiguratorOptions options = settings.Options(0);
  options.start_tab = 2;
  ConfiguratorState s(options);
  ASSERT_TRUE(s.CreateWindow()) << SDL_GetError();
  // The window's first exposure says the display shows it.
  bool exposed = false;
  // Events are pumped through HandleEvent, and the window is painted when needed, as the window's
  // own loop would do. This continues until the first exposure arrives or WaitUntil runs out of
  // time.
  ASSERT_TRUE(WaitUntil([&] {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      exposed |= event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED;
      s.HandleEvent(event);
    }
    if (s.needs_paint) s.PaintWindow();
    return exposed;
  }));
  // One more paint makes the back buffer hold the final state before the comparison.
  s.PaintWindow();
  ASSERT_NE(s.back_buffer, nullptr);
  EXPECT_GE(s.view.dpi, 96u);

  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(s.window, &x, &y);
  SDL_GetWindowSize(s.window, &width, &height);
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(s.window), &usable), 0);
  EXPECT_EQ(width, DipToPixels(800, s.view.dpi));
  EXPECT_GE(x, usable.x);
  EXPECT_GE(y, usable.y);
  // Width and height must fit the usable area before the position checks, otherwise no placement
  // could satisfy them.
  ASSERT_LE(width, usable.w);
  ASSERT_LE(height, usable.h);
  EXPECT_LE(x + width, usable.x + usable.w);
  EXPECT_LE(y + height, usable.y + usable.h);

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(s.window, &info));
  Display* display = info.info.x11.display;
  // Other tests share the display and may cover the window: its own pixmap
  // holds what it shows whatever lies on top.
  int eventBase = 0, errorBase = 0;
  ASSERT_TRUE(XCompositeQueryExtension(display, &eventBase, &errorBase));
  // With automatic redirection, the server keeps the window's contents in an off-screen pixmap.
  // The paint that follows fills that pixmap, and XSync waits until the server has drawn it.
  XCompositeRedirectWindow(display, info.info.x11.window, CompositeRedirectAutomatic);
  s.PaintWindow();
  XSync(display, False);
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, info.info.x11.window);
  XImage* image = XGetImage(display, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
  XFreePixmap(display, pixmap);
  ASSERT_NE(image, nullptr);
  cairo_surface_t* buffer = s.back_buffer.get();
  cairo_surface_flush(buffer);
  const unsigned char* data = cairo_image_surface_get_data(buffer);
  const int stride = cairo_image_surface_get_stride(buffer);
  int differing = 0;
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      uint32_t expected;
      std::memcpy(&expected, data + py * stride + 4 * px, 4);
      const uint32_t actual = static_cast<uint32_t>(XGetPixel(image, px, py));
      // Only the low 24 bits are compared. The top byte of an RGB24 pixel is unused, and the X
      // image may fill it differently.
      if ((expected & 0xFFFFFF) != (actual & 0xFFFFFF)) ++differing;
    }
  }
  XDestroyImage(image);
  EXPECT_EQ(differing, 0);
}

// What `--screenshot` does: the window draws once, saves and closes.
TEST(ConfiguratorSmoke, ScreenshotOptionWritesThePng) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under an X server (xvfb-run)";
  SettingsRig settings;
  const std::string shot = (std::filesystem::path(QXV_GUEST_DIR) / "screens" / "driver_files.png").string();
  std::filesystem::remove(shot);
  const std::string settingsPath = settings.path.string();
  const char* args[] = {QXV_CONFIGURATOR_DRIVER, "--screenshot", shot.c_str(), "--settings", settingsPath.c_str(),
                        "--tab", "3", nullptr};
  pid_t pid = 0;
  // The driver runs as its own process. environ passes DISPLAY on to it.
  ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char* const*>(args), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "screenshot mode never chooses Play";
  std::ifstream png(shot, std::ios::binary);
  unsigned char header[24] = {};
  png.read(reinterpret_cast<char*>(header), 24);
  ASSERT_TRUE(png) << shot;
  EXPECT_EQ(std::memcmp(header, "\x89PNG", 4), 0);
  // A PNG header stores the width at bytes 16 to 19 and the height at bytes 20 to 23, big-endian.
  // The low two bytes suffice for sizes under 65536.
  EXPECT_EQ((uint32_t{header[18]} << 8) | header[19], 800u);
  EXPECT_EQ((uint32_t{header[22]} << 8) | header[23], 560u);
}

TEST(ConfiguratorSmoke, ScreenshotModeWritesItsPng) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under an X server (xvfb-run)";
  StartVideo("x11");
  for (bool alternative : {false, true}) {
    PcConfig config;
    if (alternative) config.ui_theme = "teto";
    SettingsRig settings(config);
    ConfiguratorOptions options = settings.Options(0);
    options.screenshot_path =
        (std::filesystem::path(QXV_GUEST_DIR) / "screens" / (alternative ? "smoke_light.png" : "smoke_dark.png"))
            .string();
    std::filesystem::remove(options.screenshot_path);
    PcConfig out;
    EXPECT_EQ(RunConfigurator(options, out), ConfiguratorResult::kClosed);
    std::ifstream png(options.screenshot_path, std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), 24);
    ASSERT_TRUE(png) << options.screenshot_path;
    EXPECT_EQ(std::memcmp(header, "\x89PNG", 4), 0);
    const uint32_t pngWidth = (uint32_t{header[18]} << 8) | header[19];
    const uint32_t pngHeight = (uint32_t{header[22]} << 8) | header[23];
    // The DPI comes from the display here, so only the scale is checked. The width must be a
    // multiple of 800, and height / width must equal 560/800 or 608/800, compared by
    // cross-multiplying.
    EXPECT_EQ(pngWidth % 800, 0u);
    EXPECT_EQ(pngHeight * 800, (alternative ? 608u : 560u) * pngWidth);
  }
}

}  // namespace
