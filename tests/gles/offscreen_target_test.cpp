/*
 * Tests the bridge's offscreen render target: when it is kept or rebuilt on window size changes,
 * how its picture is presented into the window, and how reading a frame back works. Each test
 * builds a GlesRig from a window size, settings and a fixed render height, where 0 selects the
 * free path. It links guest fixtures and drives them through g.guest.Call to paint or to leave GL
 * state behind. It then reads pixels through Frame or queries host GL directly. The tests expect
 * paint_halves to leave red in the top half of the given size and green in the bottom half, so a
 * flipped or offset picture shows up as a wrong colour at the sampled points.
 */
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "gles_rig.h"

namespace {

using Pixel = std::array<uint8_t, 4>;
// Reference colours for the painted halves, and black for the bars around a picture whose aspect
// differs from the window's.
const Pixel kRedPixel = {255, 0, 0, 255};
const Pixel kGreenPixel = {0, 255, 0, 255};
const Pixel kBlackPixel = {0, 0, 0, 255};

// One ReadFrame result.
struct Frame {
  // Reads immediately from the target, or from the window when fromWindow is set, and keeps
  // ReadFrame's success in ok, so a test asserts ok before reading any pixel.
  Frame(GlesBridge& bridge, bool fromWindow) { ok = bridge.ReadFrame(pixels, width, height, fromWindow); }
  // Pixels are tightly packed RGBA rows with row 0 at the top: for width 1280, pixel (10, 2)
  // starts at byte (2 * 1280 + 10) * 4 = 10280.
  Pixel At(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  bool ok = false;
};

// The host's current framebuffer binding, used to check that the bridge leaves its own target
// bound, or 0, after its own work.
GLint BoundFramebuffer() {
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  return bound;
}

// The window starts at 1280 x 720 with a fixed height of 720, so the render height stays 720
// throughout and only the width moves. A width computed from the window that differs from the
// current one by 2 keeps the target and returns false, one that differs by 4 rebuilds it. A zero
// or negative size changes nothing, a square window gives at least height + 16 = 736, and 8000 is
// cut to 4096.
TEST(OffscreenTarget, ResizesRebuildOnlyPastThreePixels) {
  GlesRig g(1280, 720, TestSettings(), 720);
  ASSERT_TRUE(g.ready);
  ASSERT_EQ(g.bridge.RenderWidth(), 1280);
  struct Case {
    int windowWidth, windowHeight;
    bool changed;
    int renderWidth;
  } cases[] = {
      {1282, 720, false, 1280},                         // width 1282: 2 pixels, kept
      {1283, 720, false, 1280},                         // width 1282: still 2 pixels
      {1284, 720, true, 1284},                          // 4 pixels: rebuilt
      {0, 720, false, 1284},                            // ignored
      {1284, -1, false, 1284},  {720, 720, true, 736},  // at least height + 16
      {8000, 720, true, 4096},
  };
  for (const Case& c : cases) {
    // Taken before the call, so the ignored sizes can be checked to leave the stored window width
    // as it was.
    int windowWidth = g.bridge.WindowWidth();
    bool changed = g.bridge.UpdateRenderSize(c.windowWidth, c.windowHeight);
    EXPECT_EQ(changed, c.changed) << c.windowWidth << "x" << c.windowHeight;
    EXPECT_EQ(g.bridge.RenderWidth(), c.renderWidth) << c.windowWidth << "x" << c.windowHeight;
    EXPECT_EQ(g.bridge.RenderHeight(), 720);
    // The window width is stored only for a usable size, whether or not the target was rebuilt.
    if (c.windowWidth > 0 && c.windowHeight > 0) {
      EXPECT_EQ(g.bridge.WindowWidth(), c.windowWidth);
    } else {
      EXPECT_EQ(g.bridge.WindowWidth(), windowWidth);
    }
    // Kept or rebuilt, the offscreen framebuffer must be bound afterwards, or the game's next
    // draws would reach the window.
    EXPECT_EQ(static_cast<GLuint>(BoundFramebuffer()), g.bridge.OffscreenFramebuffer());
  }
}

// The new colour texture's storage must not come from a buffer of the game's.
TEST(OffscreenTarget, ARebuildWhileTheGameHasAnUnpackBufferBoundKeepsTheTarget) {
  GlesRig g(1280, 720, TestSettings(), 720);
  ASSERT_TRUE(g.ready);
  ASSERT_GE(g.bridge.HostGlesVersion(), 30);
  g.LinkFixtures({"gles_calls", "gles_textures"});
  // The buffer is made on the host and unbound there, then bound again through the guest, so the
  // unpack binding and the row length of 3 are game state that the rebuild has to work around and
  // then leave in place.
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  g.guest.Call("bind_unpack_buffer", {buffer});
  g.guest.Call("set_pixel_store", {GL_UNPACK_ROW_LENGTH, 3});

  // The rebuild to 1000 must print nothing to stderr, so an error the bridge reports while making
  // the new colour texture fails here.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(g.bridge.UpdateRenderSize(1000, 720));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(g.bridge.OffscreenFramebuffer(), 0u);
  EXPECT_EQ(g.bridge.RenderWidth(), 1000);
  EXPECT_EQ(g.bridge.RenderHeight(), 720);
  GLint bound = -1;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), buffer);
  GLint rowLength = -1;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  EXPECT_EQ(rowLength, 3);
  // Back to the defaults before deleting, so the buffer is no longer the bound unpack buffer when
  // it goes.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OffscreenTarget, AKeptTargetKeepsItsPictureAndARebuiltOneHasTheNewSize) {
  GlesRig g(1280, 720, TestSettings(), 720);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  // A change of 2 pixels keeps the target, so the picture painted before it must still be there:
  // red near the top, green near the bottom.
  g.guest.Call("paint_halves", {1280, 720});
  EXPECT_FALSE(g.bridge.UpdateRenderSize(1282, 720));
  Frame kept(g.bridge, false);
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(kept.width, 1280);
  EXPECT_EQ(kept.At(10, 10), kRedPixel);
  EXPECT_EQ(kept.At(10, 700), kGreenPixel);

  // 1290 differs by 10 and rebuilds. Only the size of the new target is checked, not its contents.
  EXPECT_TRUE(g.bridge.UpdateRenderSize(1290, 720));
  Frame rebuilt(g.bridge, false);
  ASSERT_TRUE(rebuilt.ok);
  EXPECT_EQ(rebuilt.width, 1290);
  EXPECT_EQ(rebuilt.height, 720);
  EXPECT_EQ(rebuilt.pixels.size(), 1290u * 720u * 4u);
}

TEST(OffscreenTarget, FreeScalingRebuildsOnEveryChangeAwayFromScaleOne) {
  // Scale 0.5 with no fixed height: the 400-wide window gives a 200-wide target, and an 800 x 600
  // window gives 400 x 300.
  GlesRig g(400, 300, TestSettings(0.5f), 0);
  ASSERT_TRUE(g.ready);
  ASSERT_NE(g.bridge.OffscreenFramebuffer(), 0u);
  EXPECT_EQ(g.bridge.RenderWidth(), 200);
  EXPECT_TRUE(g.bridge.UpdateRenderSize(800, 600));
  EXPECT_EQ(g.bridge.RenderWidth(), 400);
  EXPECT_EQ(g.bridge.RenderHeight(), 300);
  // 801 x 601 at 0.5 works out to the same 400 x 300 as before, so nothing changes and false is
  // returned. The target is kept, not dropped.
  EXPECT_FALSE(g.bridge.UpdateRenderSize(801, 601));
  EXPECT_EQ(g.bridge.RenderWidth(), 400);
  EXPECT_NE(g.bridge.OffscreenFramebuffer(), 0u);
}

TEST(OffscreenTarget, GameStateSurvivesTheSwap) {
  GlesRig g(640, 360, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  // The vertex array object is the host's own, bound through the OES entry points, so its binding
  // after each swap shows whether the presenter puts back a binding it did not create.
  auto genVertexArrays = reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES"));
  auto bindVertexArray = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
  ASSERT_NE(genVertexArrays, nullptr);
  ASSERT_NE(bindVertexArray, nullptr);
  GLuint vertexArray = 0;
  genVertexArrays(1, &vertexArray);
  bindVertexArray(vertexArray);

  uint64_t program =
      g.guest.Call("make_program", {g.guest.Call("make_shader", {0, 0}), g.guest.Call("make_shader", {0, 1})});
  ASSERT_EQ(g.guest.Call("link_status", {program}), 1u);
  GLuint texture = 0;
  g.guest.Call("call_glGenTextures", {1, Addr(&texture)});
  g.guest.Call("set_state", {program, texture});
  ASSERT_EQ(g.guest.Call("check_state", {program, texture}), 0u);

  // Two frames, so the second swap starts from the state the first one restored.
  for (int frame = 0; frame < 2; ++frame) {
    g.bridge.SwapBuffers();
    EXPECT_EQ(g.guest.Call("check_state", {program, texture}), 0u) << "frame " << frame;
    GLint boundArray = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &boundArray);
    EXPECT_EQ(static_cast<GLuint>(boundArray), vertexArray);
    EXPECT_EQ(static_cast<GLuint>(BoundFramebuffer()), g.bridge.OffscreenFramebuffer());
  }
  // Reading a frame back puts the state back as well.
  ASSERT_TRUE(Frame(g.bridge, true).ok);
  EXPECT_EQ(g.guest.Call("check_state", {program, texture}), 0u);
  GLint packAlignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  EXPECT_EQ(packAlignment, 4);
}

// An instance divisor the game left on attribute 0 would make the
// presenter's four corners one point.
TEST(OffscreenTarget, ADivisorOnAttributeZeroNeitherHidesThePictureNorIsLost) {
  // A 320 x 240 window at a fixed height of 360 gives a 480 x 360 target of the same aspect, so
  // the window is filled without bars and x 160 is its middle.
  GlesRig g(320, 240, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures({"gles_calls", "gles_procs"});
  g.guest.Call("paint_halves", {480, 360});
  // The guest reaches glVertexAttribDivisor through its proc address, so the divisor is set on the
  // same host context the presenter draws with.
  ASSERT_EQ(g.guest.Call("attrib_divisor", {Addr("glVertexAttribDivisor"), 0, 3}), 0u);
  for (int frame = 0; frame < 2; ++frame) {
    Frame window(g.bridge, true);
    ASSERT_TRUE(window.ok);
    EXPECT_EQ(window.At(160, 10), kRedPixel) << frame;
    EXPECT_EQ(window.At(160, 230), kGreenPixel) << frame;
    GLint divisor = -1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
    // The presenter must draw with the divisor out of the way and then put back the game's 3.
    EXPECT_EQ(divisor, 3) << frame;
    g.bridge.SwapBuffers();
    g.guest.Call("paint_halves", {480, 360});
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OffscreenTarget, ReadBackRowZeroIsTheTopFromTheTargetAndFromTheWindow) {
  // A tall window: the 376 x 360 picture gets bars above (107 rows, GL's
  // bottom bar is the shorter one) and below (106 rows).
  GlesRig g(300, 500, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  // The window is taller than wide, so the width is height + 16 = 376.
  ASSERT_EQ(g.bridge.RenderWidth(), 376);
  ASSERT_EQ(g.bridge.RenderHeight(), 360);
  g.LinkFixtures();
  g.guest.Call("paint_halves", {376, 360});

  Frame target(g.bridge, false);
  ASSERT_TRUE(target.ok);
  ASSERT_EQ(target.width, 376);
  ASSERT_EQ(target.height, 360);
  EXPECT_EQ(target.At(0, 0), kRedPixel);
  EXPECT_EQ(target.At(375, 179), kRedPixel);
  EXPECT_EQ(target.At(0, 180), kGreenPixel);
  EXPECT_EQ(target.At(375, 359), kGreenPixel);

  Frame window(g.bridge, true);
  ASSERT_TRUE(window.ok);
  ASSERT_EQ(window.width, 300);
  ASSERT_EQ(window.height, 500);
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  // Width 300 gives a height of 300 * 360 / 376 = 287.2, so 287. The 213 spare rows split with 106
  // at GL's bottom, which is the rows from 394 to 499 of a top-first read back, and 107 above,
  // rows 0 to 106.
  g.bridge.ComputePresentRect(x, y, w, h);
  ASSERT_EQ(x, 0);
  ASSERT_EQ(y, 106);
  ASSERT_EQ(w, 300);
  ASSERT_EQ(h, 287);
  struct Row {
    int y;
    Pixel colour;
  } rows[] = {{0, kBlackPixel},   {106, kBlackPixel}, {110, kRedPixel},   {240, kRedPixel},
              {260, kGreenPixel}, {393, kGreenPixel}, {394, kBlackPixel}, {499, kBlackPixel}};
  // Rows 110 and 240 lie in the picture's upper half, which ends near row 250, and rows 260 and
  // 393 in its lower half. Checking x 0 as well as x 150 shows the picture spans the full width.
  for (const Row& row : rows) {
    EXPECT_EQ(window.At(150, row.y), row.colour) << "row " << row.y;
    EXPECT_EQ(window.At(0, row.y), row.colour) << "row " << row.y;
  }
}

// Pack settings the game left behind change neither the picture read back
// nor where it is written, and are there again afterwards.
TEST(OffscreenTarget, ReadBackIgnoresThePackSettingsOfTheGame) {
  GlesRig g(320, 240, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  ASSERT_GE(g.bridge.HostGlesVersion(), 30);
  g.LinkFixtures({"gles_calls", "gles_textures"});
  const int width = g.bridge.RenderWidth();
  const int height = g.bridge.RenderHeight();
  g.guest.Call("paint_halves", {static_cast<uint64_t>(width), static_cast<uint64_t>(height)});
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  // Large enough for a whole frame, so a read back that wrongly went into this buffer would not
  // raise an error that hides the mistake.
  glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(width) * height * 4, nullptr, GL_STREAM_READ);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

  struct Setting {
    GLenum name;
    GLint value;
  };
  struct Case {
    const char* what;
    Setting setting;
    bool packBuffer;
  } cases[] = {
      {"a row length shorter than the picture", {GL_PACK_ROW_LENGTH, 1}, false},
      {"a pack buffer", {GL_PACK_ALIGNMENT, 8}, true},
  };
  for (const Case& c : cases) {
    g.guest.Call("set_pixel_store", {c.setting.name, static_cast<uint64_t>(c.setting.value)});
    if (c.packBuffer) g.guest.Call("bind_pack_buffer", {buffer});
    for (bool fromWindow : {false, true}) {
      Frame frame(g.bridge, fromWindow);
      ASSERT_TRUE(frame.ok);
      // The 320 x 240 window has the target's aspect and so no bars, which puts the picture's
      // middle at the window's half height.
      int half = fromWindow ? frame.height / 2 : height / 2;
      EXPECT_EQ(frame.At(frame.width - 1, half - 4), kRedPixel) << c.what << (fromWindow ? ", window" : ", target");
      EXPECT_EQ(frame.At(frame.width - 1, half + 4), kGreenPixel) << c.what << (fromWindow ? ", window" : ", target");
    }
    // After both read backs, the setting and the pack buffer binding must be exactly what the game
    // chose.
    GLint value = -1;
    glGetIntegerv(c.setting.name, &value);
    EXPECT_EQ(value, c.setting.value) << c.what;
    GLint bound = -1;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), c.packBuffer ? buffer : 0u) << c.what;
    // Reset through the guest so the next case starts from the defaults.
    g.guest.Call("set_pixel_store", {GL_PACK_ROW_LENGTH, 0});
    g.guest.Call("set_pixel_store", {GL_PACK_ALIGNMENT, 4});
    g.guest.Call("bind_pack_buffer", {0});
  }
  glDeleteBuffers(1, &buffer);
}

TEST(OffscreenTarget, AWindowOfTheSameAspectIsFilledWithoutBars) {
  // At a fixed height of 1080 the target is 1920 x 1080. 683 / 384 = 1.779 against 1.778 is within
  // the no-bar margin, so all four window corners are picture.
  GlesRig g(683, 384, TestSettings(), 1080);
  ASSERT_TRUE(g.ready);
  ASSERT_EQ(g.bridge.RenderWidth(), 1920);
  g.LinkFixtures();
  g.guest.Call("paint_halves", {1920, 1080});
  Frame window(g.bridge, true);
  ASSERT_TRUE(window.ok);
  ASSERT_EQ(window.width, 683);
  ASSERT_EQ(window.height, 384);
  EXPECT_EQ(window.At(0, 0), kRedPixel);
  EXPECT_EQ(window.At(682, 0), kRedPixel);
  EXPECT_EQ(window.At(0, 383), kGreenPixel);
  EXPECT_EQ(window.At(682, 383), kGreenPixel);
}

TEST(OffscreenTarget, WithoutATargetSwapsOnlySwapAndReadsTheWindow) {
  // Scale 1 and no fixed height leave no offscreen target, so the game paints the window directly.
  GlesRig g(320, 240, TestSettings(), 0);
  ASSERT_TRUE(g.ready);
  ASSERT_EQ(g.bridge.OffscreenFramebuffer(), 0u);
  g.LinkFixtures();
  g.guest.Call("paint_halves", {320, 240});
  Frame window(g.bridge, true);
  ASSERT_TRUE(window.ok);
  ASSERT_EQ(window.width, 320);
  ASSERT_EQ(window.height, 240);
  EXPECT_EQ(window.At(5, 5), kRedPixel);
  EXPECT_EQ(window.At(5, 235), kGreenPixel);
  g.bridge.SwapBuffers();
  // With no target, a swap must not bind any framebuffer of its own.
  EXPECT_EQ(BoundFramebuffer(), 0);
}

TEST(OffscreenTarget, AnIncompleteTargetFallsBackToTheWindowSize) {
  // 4096 x 20000 is beyond the host's texture limit.
  TestWindow window(320, 240);
  GuestCpu cpu;
  GlesBridge bridge(&cpu);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(bridge.Init(window.window, 320, 240, TestSettings(4.0f), 5000));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[GLES] Supersample FBO incomplete (0x", 0), 0u) << err;
  EXPECT_NE(err.find("); falling back to 1.0x\n"), std::string::npos) << err;
  EXPECT_EQ(bridge.OffscreenFramebuffer(), 0u);
  EXPECT_EQ(bridge.RenderWidth(), 320);
  EXPECT_EQ(bridge.RenderHeight(), 240);
  EXPECT_NE(out.find("scale=4.00 -> 320x240)"), std::string::npos) << out;
  EXPECT_EQ(BoundFramebuffer(), 0);
  // Takes every queued error left by the failed target, so none remain on the context.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace
