/*
 * Tests the guest's dynamic procedure lookup. Pure helpers parse the host's GLES version and match
 * whole extension words, and HostProvidesProc combines them to decide whether a name is core at
 * the host's version or served by a listed GL or EGL extension. The fixture links guest fixtures
 * and runs the guest's proc_address. It checks that registered imports come back directly, that
 * provided names get one trampoline row each in the guest CPU's table, and that refused names
 * answer zero with at most one log line. Later tests drive the trampolines through guest helpers
 * to check that arguments, stack-passed values, 64-bit offsets and the EGL display reach the host
 * as expected.
 */
#include "gles/dynamic_procs.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gles/host_features.h"
#include "gles_rig.h"
#include "platform/verbose.h"

namespace {

// Versions come out as major times ten plus minor. The cases show that text without the "OpenGL ES
// " form, the ES-CM profile, an empty string and ES 1.0 all give 20, so 20 is the floor.
TEST(HostFeatures, GlesVersionFromTheVersionText) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"OpenGL ES 3.2 Mesa 22.3.6", 32}, {"OpenGL ES 3.0 (ANGLE 2.1)", 30}, {"OpenGL ES 2.0", 20},
      {"OpenGL ES-CM 1.1", 20},          {"4.6 (Core Profile) Mesa", 20},   {"", 20},
      {"OpenGL ES 1.0", 20},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseGlesVersion(c.text), c.want) << c.text;
}

// A match must be bounded by spaces or the ends of the list. GL_EXT_draw_buffers is a prefix of
// the first word and OES_mapbuffer a tail of the second, so neither counts. An empty word or an
// empty list never matches.
TEST(HostFeatures, ExtensionsAreWholeWords) {
  const std::string list = "GL_EXT_draw_buffers_indexed GL_OES_mapbuffer GL_EXT_debug_marker";
  EXPECT_FALSE(HasExtensionWord(list, "GL_EXT_draw_buffers"));
  EXPECT_TRUE(HasExtensionWord(list, "GL_EXT_draw_buffers_indexed"));
  EXPECT_TRUE(HasExtensionWord(list, "GL_OES_mapbuffer"));
  EXPECT_TRUE(HasExtensionWord(list, "GL_EXT_debug_marker"));
  EXPECT_FALSE(HasExtensionWord(list, "GL_EXT_debug"));
  EXPECT_FALSE(HasExtensionWord(list, "OES_mapbuffer"));
  EXPECT_FALSE(HasExtensionWord(list, ""));
  EXPECT_FALSE(HasExtensionWord("", "GL_OES_mapbuffer"));
}

// A core name needs the host version to reach its level: glBindVertexArray fails at 20 and passes
// at 30. A suffixed name needs one of its extensions in the matching list. glDrawArrays, which the
// registered-import test below answers from the loader, gives false here.
TEST(DynamicProcAvailability, CoreByVersionSuffixedByExtension) {
  const std::string gl = "GL_OES_vertex_array_object GL_EXT_instanced_arrays GL_EXT_draw_buffers_indexed";
  const std::string egl = "EGL_KHR_fence_sync";
  struct Case {
    const char* name;
    int version;
    bool want;
  } cases[] = {
      {"glBindVertexArray", 20, false},
      {"glBindVertexArray", 30, true},
      {"glGetStringi", 32, true},
      {"glBindVertexArrayOES", 20, true},
      {"glMapBufferOES", 32, false},
      // Either of two extensions serves.
      {"glDrawArraysInstancedEXT", 20, true},
      {"glDrawArraysInstancedANGLE", 32, false},
      // A longer word with the same start is not the extension.
      {"glDrawBuffersEXT", 20, false},
      // EGL names look at the EGL list only.
      {"eglCreateSyncKHR", 20, true},
      {"glFenceSyncAPPLE", 20, false},
      {"glNoSuchProcedure", 32, false},
      {"glDrawArrays", 32, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HostProvidesProc(c.name, c.version, gl, egl), c.want) << c.name;
  // The EGL extension sitting in the GL list does not count: an EGL name is looked up only in the
  // last argument, which is empty here.
  EXPECT_FALSE(HostProvidesProc("eglCreateSyncKHR", 32, "EGL_KHR_fence_sync", ""));
  // The size of the name table is pinned, so adding or removing a dynamic name must update this
  // count.
  EXPECT_EQ(DynamicProcNames().size(), 78u);
}

// Fixture holding a ready GlesRig with a 640 x 360 window and fixed height 360. The gles_calls and
// gles_procs guest fixtures are linked before each test.
class DynamicProcsTest : public ::testing::Test {
 protected:
  DynamicProcsTest() : g(640, 360, TestSettings(), 360) {}
  void SetUp() override {
    ASSERT_TRUE(g.ready);
    g.LinkFixtures({"gles_calls", "gles_procs"});
  }
  // Verbose logging is global, so it is reset here even when a test stops before turning it off.
  void TearDown() override { SetVerboseLogging(false); }
  // Runs the guest fixture proc_address on the name and returns its 64-bit answer, 0 for a refused
  // name.
  uint64_t Address(const char* name) { return g.guest.Call("proc_address", {Addr(name)}); }
  // Applies HostProvidesProc to the bridge's host version and its GL and EGL extension lists, so
  // tests can predict which names should get an address.
  bool Provided(const std::string& name) {
    return HostProvidesProc(name, g.bridge.HostGlesVersion(), g.bridge.HostExtensions(),
                            g.bridge.HostEglExtensions());
  }
  GlesRig g;
};

// A name with a registered import answers the host symbol the loader resolves, and adds no
// trampoline row.
TEST_F(DynamicProcsTest, RegisteredNamesGiveTheirImports) {
  uint32_t rows = g.guest.cpu.NextRow();
  for (const char* name : {"glDrawArrays", "eglGetProcAddress", "glCompressedTexImage2D", "glViewport"}) {
    EXPECT_EQ(Address(name), g.guest.loader.FindHostSymbol(name)) << name;
    EXPECT_NE(Address(name), 0u) << name;
  }
  EXPECT_EQ(g.guest.cpu.NextRow(), rows);
}

// A dynamic name is wrapped once. The second lookup returns the same address, NextRow advances by
// exactly one, and the row is named "dyn:" plus the procedure name.
TEST_F(DynamicProcsTest, EachNameGetsOneTrampoline) {
  ASSERT_TRUE(Provided("glGenVertexArraysOES"));
  uint32_t row = g.guest.cpu.NextRow();
  uint64_t first = Address("glGenVertexArraysOES");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(Address("glGenVertexArraysOES"), first);
  ASSERT_EQ(g.guest.cpu.NextRow(), row + 1);
  EXPECT_EQ(g.guest.cpu.Row(row).name, "dyn:glGenVertexArraysOES");
  // A second name of the same family is a trampoline of its own.
  ASSERT_GE(g.bridge.HostGlesVersion(), 30);
  uint64_t core = Address("glGenVertexArrays");
  EXPECT_NE(core, 0u);
  EXPECT_NE(core, first);
  EXPECT_EQ(g.guest.cpu.Row(row + 1).name, "dyn:glGenVertexArrays");

  // The wrappers carry their arguments and their one-byte results.
  EXPECT_EQ(g.guest.Call("vertex_array_round_trip", {Addr("glGenVertexArraysOES"), Addr("glBindVertexArrayOES"),
                                                      Addr("glIsVertexArrayOES"), Addr("glDeleteVertexArraysOES")}),
            7u);
  // The same round trip through the core names checks the second family of trampolines, which must
  // also return 7.
  EXPECT_EQ(g.guest.Call("vertex_array_round_trip", {Addr("glGenVertexArrays"), Addr("glBindVertexArray"),
                                                      Addr("glIsVertexArray"), Addr("glDeleteVertexArrays")}),
            7u);
}

// Three kinds of refusal. A wrapped name whose extension is missing logs the lacking line, and an
// unknown gl name logs the unwrapped line. An egl name the host answers null for logs nothing.
// Each answers 0 on both lookups, logs at most once, and adds no trampoline row.
TEST_F(DynamicProcsTest, RefusedNamesAnswerZeroOnceWithTheirLine) {
  SetVerboseLogging(true);
  auto unwrapped = [](const std::string& name) {
    return "[GLES] Unwrapped eglGetProcAddress('" + name + "') -> returning NULL\n";
  };
  auto lacking = [](const std::string& name) {
    return "[GLES] eglGetProcAddress('" + name + "') -> returning NULL: the host does not implement it\n";
  };
  struct Case {
    const char* name;
    const char* why;
    bool unwrappedLine;
    bool lackingLine;
  } cases[] = {
      {"glBlitFramebufferANGLE", "a wrapped name whose extension the host lacks", false, true},
      {"glNoSuchProcedureQxv", "a name of no family the host's loader answers", true, false},
      {"eglNoSuchProcedureQxv", "a name the host answers null for", false, false},
  };
  // The host's loader answers any "gl" name, which is why the list matters.
  ASSERT_NE(eglGetProcAddress("glNoSuchProcedureQxv"), nullptr);
  // The egl case rests on the host's loader answering null for an unknown egl name.
  ASSERT_EQ(eglGetProcAddress("eglNoSuchProcedureQxv"), nullptr);
  ASSERT_FALSE(Provided("glBlitFramebufferANGLE"));
  for (const Case& c : cases) {
    uint32_t rows = g.guest.cpu.NextRow();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Address(c.name), 0u) << c.why;
    // The repeated lookup must not log a second time, which the newline count below checks.
    EXPECT_EQ(Address(c.name), 0u) << c.why;
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(text, unwrapped(c.name)), c.unwrappedLine ? 1 : 0) << c.why << ": " << text;
    EXPECT_EQ(CountOf(text, lacking(c.name)), c.lackingLine ? 1 : 0) << c.why << ": " << text;
    // Counting newlines catches any line beyond the one expected.
    EXPECT_EQ(CountOf(text, "\n"), (c.unwrappedLine || c.lackingLine) ? 1 : 0) << c.why << ": " << text;
    EXPECT_EQ(g.guest.cpu.NextRow(), rows) << c.why;
  }
  // Without verbose logging the answer is the same and silent.
  SetVerboseLogging(false);
  // A second lacking-extension name, so the silent check covers that path as well as the
  // unknown-name one.
  ASSERT_FALSE(Provided("glVertexAttribDivisorANGLE"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Address("glVertexAttribDivisorANGLE"), 0u);
  EXPECT_EQ(Address("glNoSuchProcedureQxv2"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DynamicProcsTest, MesaRefusals) {
  std::string refused;
  for (const std::string& name : DynamicProcNames()) {
    // A name that does not call the host, such as the markers below, must always get an address.
    // Any other name needs both a non-null answer from the host's eglGetProcAddress and
    // HostProvidesProc's agreement.
    bool wanted = !DynamicProcCallsHost(name) || (eglGetProcAddress(name.c_str()) != nullptr && Provided(name));
    uint64_t address = Address(name.c_str());
    EXPECT_EQ(address != 0, wanted) << name;
    if (!wanted) refused += " " + name;
  }
  // The refused names are printed so each host's list can be read from the test output.
  std::printf("Host %s refuses:%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), refused.c_str());
  // What an ES 3 host must have, and what no Mesa build offers.
  if (g.bridge.HostGlesVersion() >= 30) {
    for (const char* name : {"glBindVertexArray", "glBlitFramebuffer", "glDrawArraysInstanced", "glGetStringi"}) {
      EXPECT_NE(Address(name), 0u) << name;
    }
  }
  EXPECT_EQ(Address("glMapBufferARB"), 0u);
}

// Reads and clears one pending GL error. It is also called on its own to drop an error left by
// setup.
GLenum Error() { return glGetError(); }

// Discard and invalidate translate the default-framebuffer names GL_COLOR_EXT, GL_DEPTH_EXT and
// GL_STENCIL_EXT only while the guest has framebuffer 0 bound and the list holds at most eight
// names. On the test's own framebuffer, or with nine names, the list passes unchanged and the host
// raises GL_INVALID_ENUM.
TEST_F(DynamicProcsTest, DiscardTranslatesOnlyForTheOffscreenTarget) {
  ASSERT_NE(g.bridge.OffscreenFramebuffer(), 0u);
  GLuint own = 0;
  glGenFramebuffers(1, &own);
  glBindFramebuffer(GL_FRAMEBUFFER, own);
  GLuint color = 0;
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 4, 4);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  // Drops any error from building the framebuffer, so the first case reads only its own.
  Error();

  // Nine entries so the nine-name case has a full list; shorter cases use only the start.
  const GLenum defaultNames[9] = {GL_COLOR_EXT, GL_DEPTH_EXT, GL_STENCIL_EXT, GL_COLOR_EXT, GL_DEPTH_EXT,
                                  GL_STENCIL_EXT, GL_COLOR_EXT, GL_DEPTH_EXT, GL_STENCIL_EXT};
  int tried = 0;
  for (const char* name : {"glDiscardFramebufferEXT", "glInvalidateFramebuffer"}) {
    if (!Provided(name)) continue;
    ++tried;
    struct Case {
      const char* what;
      bool offscreen;
      int count;
      GLenum want;
    } cases[] = {
        {"target bound: translated", true, 3, GL_NO_ERROR},
        {"target bound, eight names: translated", true, 8, GL_NO_ERROR},
        {"target bound, nine names: passed unchanged", true, 9, GL_INVALID_ENUM},
        {"own framebuffer: passed unchanged", false, 3, GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
      GLenum names[9];
      // A fresh copy for each case, so any write by the wrapper would show in the memcmp below.
      std::memcpy(names, defaultNames, sizeof names);
      // Binding 0 through the guest selects the bridge's offscreen target, which is the case that
      // translates.
      g.guest.Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, c.offscreen ? 0u : own});
      ASSERT_EQ(g.guest.Call("discard", {Addr(name), GL_FRAMEBUFFER, static_cast<uint64_t>(c.count), Addr(names)}),
                0u);
      EXPECT_EQ(Error(), c.want) << name << ": " << c.what;
      // The guest's own list is never written.
      EXPECT_EQ(std::memcmp(names, defaultNames, sizeof names), 0) << name << ": " << c.what;
    }
  }
  EXPECT_GT(tried, 0);

  // The sub-rectangle form never translates.
  ASSERT_TRUE(Provided("glInvalidateSubFramebuffer"));
  // With framebuffer 0 bound, GL_COLOR_EXT is refused with GL_INVALID_ENUM and
  // GL_COLOR_ATTACHMENT0 is accepted. This shows the sub-rectangle form hands its names to the
  // host untranslated.
  const GLint rect[4] = {0, 0, 2, 2};
  const GLenum colorExt = GL_COLOR_EXT;
  const GLenum attachment0 = GL_COLOR_ATTACHMENT0;
  g.guest.Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, 0});
  g.guest.Call("invalidate_sub", {GL_FRAMEBUFFER, 1, Addr(&colorExt), Addr(rect)});
  EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
  g.guest.Call("invalidate_sub", {GL_FRAMEBUFFER, 1, Addr(&attachment0), Addr(rect)});
  EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteRenderbuffers(1, &color);
  glDeleteFramebuffers(1, &own);
}

// A framebuffer with a 16 x 16 colour texture cleared to one colour.
GLuint ColorTarget(float r, float g, float b) {
  // Leaves the new texture bound and the new framebuffer bound to GL_FRAMEBUFFER, so callers
  // rebind read and draw targets afterwards.
  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return fbo;
}

// The blit fixture passes the eight coordinates from rects, then the mask and the filter as the
// ninth and tenth arguments. Correct pixels plus the refused-filter error show that both of the
// last two arrive intact.
TEST_F(DynamicProcsTest, BlitTakesMaskAndFilterFromTheStack) {
  int tried = 0;
  for (const char* name : {"glBlitFramebuffer", "glBlitFramebufferANGLE", "glBlitFramebufferNV"}) {
    if (!Provided(name)) continue;
    ++tried;
    GLuint source = ColorTarget(1, 0, 0);
    GLuint destination = ColorTarget(0, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    Error();
    // The source rectangle (1,2)-(5,6) is 4 x 4 and the destination (8,9)-(12,14) is 4 x 5. The
    // loop therefore expects red exactly at x 8..11, y 9..13 of the black destination.
    const GLint rects[8] = {1, 2, 5, 6, 8, 9, 12, 14};
    ASSERT_EQ(g.guest.Call("blit", {Addr(name), Addr(rects), GL_COLOR_BUFFER_BIT, GL_NEAREST}), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    glBindFramebuffer(GL_FRAMEBUFFER, destination);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        bool inside = x >= 8 && x < 12 && y >= 9 && y < 14;
        // Only the red byte is checked: the source is cleared to red 255 and the destination to 0.
        EXPECT_EQ(pixels[(y * 16 + x) * 4], inside ? 255 : 0) << name << " " << x << "," << y;
      }
    }
    // A filter the host refuses shows the tenth argument arrives as given.
    g.guest.Call("blit", {Addr(name), Addr(rects), GL_COLOR_BUFFER_BIT, 0x1234});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << name;
    // Unbinds so the next name starts from framebuffer 0 before these two are deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &source);
    glDeleteFramebuffers(1, &destination);
  }
  EXPECT_GT(tried, 0);
}

// Each provided instanced draw, core or suffixed, must raise the bridge's draw-call count by
// exactly one whatever its instance count (5 and 4 here). At least two names must be provided
// overall.
TEST_F(DynamicProcsTest, InstancedDrawsCountOnce) {
  static const uint16_t indices[3] = {0, 1, 2};
  g.bridge.ResetDrawCallCount();
  uint64_t want = 0;
  for (const char* name : {"glDrawArraysInstanced", "glDrawArraysInstancedANGLE", "glDrawArraysInstancedEXT",
                           "glDrawArraysInstancedNV"}) {
    if (!Provided(name)) continue;
    ASSERT_EQ(g.guest.Call("draw_arrays_instanced", {Addr(name), GL_TRIANGLES, 0, 3, 5}), 0u);
    EXPECT_EQ(g.bridge.DrawCallCount(), ++want) << name;
  }
  for (const char* name : {"glDrawElementsInstanced", "glDrawElementsInstancedANGLE", "glDrawElementsInstancedEXT",
                           "glDrawElementsInstancedNV"}) {
    if (!Provided(name)) continue;
    ASSERT_EQ(g.guest.Call("draw_elements_instanced",
                           {Addr(name), GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, Addr(indices), 4}),
              0u);
    EXPECT_EQ(g.bridge.DrawCallCount(), ++want) << name;
  }
  EXPECT_GE(want, 2u);
  EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Mapping bytes 4..11 of a buffer filled with i*3 must read back 12, 15 and so on up to 33. An
// offset of 2^32 + 4 must reach the host whole, so it is refused with GL_INVALID_VALUE instead of
// being read as 4.
TEST_F(DynamicProcsTest, MappedRangesTakeSixtyFourBitOffsets) {
  ASSERT_TRUE(Provided("glMapBufferRange"));
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
  glBufferData(GL_ARRAY_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
  auto mapped = reinterpret_cast<const uint8_t*>(g.guest.Call("map_range", {GL_ARRAY_BUFFER, 4, 8, GL_MAP_READ_BIT}));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + 8), std::vector<uint8_t>(bytes + 4, bytes + 12));
  // The guest's unmap helper is expected to return GL_TRUE, 1.
  EXPECT_EQ(g.guest.Call("unmap", {GL_ARRAY_BUFFER}), 1u);
  // An offset whose low half alone would fit must be refused.
  EXPECT_EQ(g.guest.Call("map_range", {GL_ARRAY_BUFFER, (uint64_t{1} << 32) + 4, 8, GL_MAP_READ_BIT}), 0u);
  EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
  glDeleteBuffers(1, &buffer);
}

// A display of 0 from the guest is expected to run on the bridge's own display, so the fence is
// created, waited on and destroyed. A nonzero invalid display is passed through and fails with
// EGL_BAD_DISPLAY, while the bridge's display works when passed explicitly.
TEST_F(DynamicProcsTest, EglSyncRunsOnTheBridgesDisplay) {
  ASSERT_TRUE(Provided("eglCreateSyncKHR")) << g.bridge.HostEglExtensions();
  ASSERT_NE(Address("eglCreateSyncKHR"), 0u) << (eglGetProcAddress("eglCreateSyncKHR") != nullptr);
  glFlush();
  uint64_t sync = g.guest.Call("create_sync", {0, EGL_SYNC_FENCE_KHR});
  ASSERT_NE(sync, 0u) << std::hex << eglGetError() << " " << g.bridge.HostEglExtensions();
  // EGL_FOREVER_KHR waits without a timeout, so the only accepted status is
  // EGL_CONDITION_SATISFIED_KHR.
  uint64_t status = g.guest.Call("client_wait_sync", {0, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR});
  EXPECT_EQ(status, static_cast<uint64_t>(EGL_CONDITION_SATISFIED_KHR));
  EXPECT_EQ(g.guest.Call("destroy_sync", {0, sync}), static_cast<uint64_t>(EGL_TRUE));
  // A display of the guest's own is passed as it is.
  uint64_t bogus = 0x1234;
  EXPECT_EQ(g.guest.Call("create_sync", {bogus, EGL_SYNC_FENCE_KHR}), 0u);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
  uint64_t onBridge = g.guest.Call("create_sync", {Addr(g.bridge.Display()), EGL_SYNC_FENCE_KHR});
  EXPECT_NE(onBridge, 0u);
  EXPECT_EQ(g.guest.Call("destroy_sync", {Addr(g.bridge.Display()), onBridge}), static_cast<uint64_t>(EGL_TRUE));
}

// Whatever the host lists, the markers answer a wrapper that does nothing:
// Mesa does not list GL_EXT_debug_marker, and a game calling the answer
// unchecked must not jump to address 0.
TEST_F(DynamicProcsTest, DebugMarkersAnswerWhateverTheHostLists) {
  // Each marker name is handled without calling the host, so each gets a nonzero, stable address
  // and a "dyn:" row in order. No log line appears even with verbose logging on.
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  uint32_t row = g.guest.cpu.NextRow();
  const char* names[] = {"glInsertEventMarkerEXT", "glPushGroupMarkerEXT", "glPopGroupMarkerEXT"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(DynamicProcCallsHost(names[k]));
    uint64_t address = Address(names[k]);
    EXPECT_NE(address, 0u) << names[k];
    EXPECT_EQ(Address(names[k]), address) << names[k];
    EXPECT_EQ(g.guest.cpu.Row(row + k).name, std::string("dyn:") + names[k]);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  SetVerboseLogging(false);
  std::printf("Host lists GL_EXT_debug_marker: %s\n", Provided("glPushGroupMarkerEXT") ? "yes" : "no");
  // The host itself would read the null text.
  EXPECT_EQ(g.guest.Call("markers", {0}), 0x600Du);
  EXPECT_EQ(g.guest.Call("markers", {Addr("frame")}), 0x600Du);
  EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
