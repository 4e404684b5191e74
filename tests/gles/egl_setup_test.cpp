/*
 * Tests how GlesBridge sets up EGL. Init makes its context current, works out the render size from
 * the scale and fixed height, creates an offscreen target when needed and prints one ready line;
 * Shutdown releases all of it. An eglSwapInterval defined here sits in front of the host's,
 * records in lastSwapInterval the interval the bridge asks for, and forwards the call, so the
 * vsync setting can be checked.
 */
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "gles_rig.h"

// Records what the bridge asks of the host's eglSwapInterval, then forwards.
namespace {
// -1 means no call has been recorded since the last reset.
EGLint lastSwapInterval = -1;
}

// dlsym with RTLD_NEXT finds the next definition of the symbol after this one in search order, and
// the function-local static looks it up only once.
extern "C" EGLBoolean eglSwapInterval(EGLDisplay display, EGLint interval) {
  using SwapInterval = EGLBoolean (*)(EGLDisplay, EGLint);
  static const auto host = reinterpret_cast<SwapInterval>(dlsym(RTLD_NEXT, "eglSwapInterval"));
  lastSwapInterval = interval;
  return host(display, interval);
}

namespace {

std::string HostGlString(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

// A 640 x 360 window with fixed height 720 gives a 1280 x 720 render size, twice the window. The
// ready line carries the first three characters of the EGL version, the host's vendor, renderer
// and version strings, and the anisotropy and scale settings.
TEST(EglSetup, InitMakesTheContextCurrentAndPrintsTheReadyLine) {
  TestWindow window(640, 360);
  GuestCpu cpu;
  GlesBridge bridge(&cpu);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(bridge.Init(window.window, 640, 360, TestSettings(1.0f, 8), 720));
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_NE(bridge.Display(), EGL_NO_DISPLAY);
  EXPECT_NE(bridge.Context(), EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetCurrentContext(), bridge.Context());
  EXPECT_NE(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
  EXPECT_EQ(bridge.RenderWidth(), 1280);
  EXPECT_EQ(bridge.RenderHeight(), 720);
  EXPECT_NE(bridge.OffscreenFramebuffer(), 0u);

  std::string eglVersion = eglQueryString(bridge.Display(), EGL_VERSION);
  std::string want = "[GLES] ANGLE EGL " + eglVersion.substr(0, 3) + " ready: " + HostGlString(GL_VENDOR) + " | " +
                     HostGlString(GL_RENDERER) + " | " + HostGlString(GL_VERSION) +
                     " (aniso=8x/16x, scale=1.00 -> 1280x720)\n";
  EXPECT_EQ(out, want);
}

// Vsync on must ask the host for swap interval 1, and off for 0.
TEST(EglSetup, SwapIntervalFollowsVsync) {
  for (bool vsync : {true, false}) {
    PcConfig settings = TestSettings();
    settings.vsync = vsync;
    lastSwapInterval = -1;
    GlesRig g(320, 240, settings, 360);
    ASSERT_TRUE(g.ready);
    EXPECT_EQ(lastSwapInterval, vsync ? 1 : 0);
  }
}

// With a fixed height the render height is that height times the scale, at the window's aspect:
// 360 over a 240 window gives 480 x 360, and scale 2 gives 960 x 720. Without one it is the window
// times the scale, so 0.5 gives 160 x 120. Anisotropy above 16 prints as 16, and scale 0.1 prints
// as 0.25, so 1440 * 0.25 gives 360 lines.
TEST(EglSetup, ScaleAndAnisotropyReachTheReadyLine) {
  struct Case {
    float scale;
    int anisotropy;
    int fixedHeight;
    const char* tail;
  } cases[] = {
      {1.0f, 16, 360, "(aniso=16x/16x, scale=1.00 -> 480x360)\n"},
      {1.0f, 1, 360, "(aniso=1x/16x, scale=1.00 -> 480x360)\n"},
      {1.0f, 64, 360, "(aniso=16x/16x, scale=1.00 -> 480x360)\n"},
      {0.1f, 16, 1440, "(aniso=16x/16x, scale=0.25 -> 480x360)\n"},
      {2.0f, 4, 360, "(aniso=4x/16x, scale=2.00 -> 960x720)\n"},
      {0.5f, 16, 0, "(aniso=16x/16x, scale=0.50 -> 160x120)\n"},
      {1.004f, 16, 0, "(aniso=16x/16x, scale=1.00 -> 320x240)\n"},
  };
  for (const Case& c : cases) {
    TestWindow window(320, 240);
    GuestCpu cpu;
    GlesBridge bridge(&cpu);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(bridge.Init(window.window, 320, 240, TestSettings(c.scale, c.anisotropy), c.fixedHeight));
    std::string out = testing::internal::GetCapturedStdout();
    // Only the tail after the last " (" is compared, since the start of the line depends on the
    // host.
    EXPECT_EQ(out.substr(out.rfind(" (") + 1), c.tail) << out;
    // A target exists on the fixed-height path and for scales other than 1.
    EXPECT_EQ(bridge.OffscreenFramebuffer() != 0, c.fixedHeight > 0 || !IsUnitScale(c.scale)) << c.scale;
  }
}

// Even with 4 samples requested, the config used on the fixed-height path must have no sample
// buffers. It must still keep at least 24 depth bits and 8 stencil bits.
TEST(EglSetup, MultisamplingNeverReachesAFixedHeightWindow) {
  PcConfig settings = TestSettings();
  settings.msaa_samples = 4;
  GlesRig g(320, 240, settings, 360);
  ASSERT_TRUE(g.ready);
  EGLint configId = 0;
  ASSERT_TRUE(eglQueryContext(g.bridge.Display(), g.bridge.Context(), EGL_CONFIG_ID, &configId));
  // The context's config ID selects exactly that config, so its attributes can be read back.
  const EGLint wanted[] = {EGL_CONFIG_ID, configId, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  ASSERT_TRUE(eglChooseConfig(g.bridge.Display(), wanted, &config, 1, &count));
  ASSERT_EQ(count, 1);
  EGLint sampleBuffers = -1;
  eglGetConfigAttrib(g.bridge.Display(), config, EGL_SAMPLE_BUFFERS, &sampleBuffers);
  EXPECT_EQ(sampleBuffers, 0);
  EGLint depth = 0;
  EGLint stencil = 0;
  eglGetConfigAttrib(g.bridge.Display(), config, EGL_DEPTH_SIZE, &depth);
  eglGetConfigAttrib(g.bridge.Display(), config, EGL_STENCIL_SIZE, &stencil);
  EXPECT_GE(depth, 24);
  EXPECT_GE(stencil, 8);
}

TEST(EglSetup, ChooseEglConfigFindsAnRgba8Configuration) {
  GlesRig g(320, 240, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  EGLConfig config = nullptr;
  // ChooseEglConfig must give 8 bits per channel on the bridge's display and fail on
  // EGL_NO_DISPLAY.
  ASSERT_TRUE(ChooseEglConfig(g.bridge.Display(), 0, &config));
  for (EGLint attribute : {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE}) {
    EGLint size = 0;
    eglGetConfigAttrib(g.bridge.Display(), config, attribute, &size);
    EXPECT_EQ(size, 8) << std::hex << attribute;
  }
  EXPECT_FALSE(ChooseEglConfig(EGL_NO_DISPLAY, 0, &config));
}

// A null window makes Init fail at its first step with a single stderr line, leaving no display or
// context. Shutdown may then be called twice, and the render size still reads 1920 x 1080 from the
// 1280 x 720 request at fixed height 1080.
TEST(EglSetup, AFailingStepPrintsOneLineAndAnswersFalse) {
  GuestCpu cpu;
  GlesBridge bridge(&cpu);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(bridge.Init(nullptr, 1280, 720, TestSettings(), 1080));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GLES] GetDC failed\n");
  EXPECT_EQ(bridge.Display(), EGL_NO_DISPLAY);
  EXPECT_EQ(bridge.Context(), EGL_NO_CONTEXT);
  bridge.Shutdown();
  bridge.Shutdown();
  EXPECT_EQ(bridge.RenderWidth(), 1920);
  EXPECT_EQ(bridge.RenderHeight(), 1080);
}

// 400 x 300 at fixed height 600 gives 800 x 600, and that size survives Shutdown. After it,
// SwapBuffers does nothing and ReadFrame answers false.
TEST(EglSetup, ShutdownTwiceIsHarmlessAndKeepsTheRenderSize) {
  GlesRig g(400, 300, TestSettings(), 600);
  ASSERT_TRUE(g.ready);
  g.bridge.Shutdown();
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(g.bridge.Display(), EGL_NO_DISPLAY);
  EXPECT_EQ(g.bridge.OffscreenFramebuffer(), 0u);
  g.bridge.Shutdown();
  EXPECT_EQ(g.bridge.RenderWidth(), 800);
  EXPECT_EQ(g.bridge.RenderHeight(), 600);
  // Without a display nothing is presented or read.
  g.bridge.SwapBuffers();
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  EXPECT_FALSE(g.bridge.ReadFrame(pixels, width, height, false));
}

}  // namespace
