/*
 * Tests the table of GL and EGL imports the bridge gives the guest, and what its rows do beyond
 * forwarding. This covers name resolution, framebuffer 0 redirected to the offscreen target,
 * forced anisotropy, the decoded-texture set, capped failure logs, draw counting, and passing
 * arguments and results by the calling convention. Guest fixture functions named call_ plus a GL
 * or EGL name are invoked with integer arguments through g.guest.Call, or through CallGuestMixed
 * when floats must travel in float registers. The effect is then checked by querying host GL
 * directly, since guest and host share one context.
 */
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gles_rig.h"

namespace {

class SymbolTableTest : public ::testing::Test {
 protected:
  // The second TestSettings argument gives the effective anisotropy of 8 that the anisotropy test
  // checks. The rig is built before SetUp, and SetUp links the default fixtures, so every test of
  // this fixture starts linked.
  SymbolTableTest() : g(640, 360, TestSettings(1.0f, 8), 360) {}
  void SetUp() override {
    ASSERT_TRUE(g.ready);
    g.LinkFixtures();
  }
  // Runs a guest export by name and returns its integer result.
  uint64_t Call(const char* name, std::initializer_list<uint64_t> args = {}) { return g.guest.Call(name, args); }
  // Generates a name through the guest's import, which writes it straight into this host variable
  // by address.
  GLuint NewTexture() {
    GLuint id = 0;
    Call("call_glGenTextures", {1, Addr(&id)});
    return id;
  }
  GlesRig g;
};

TEST(SymbolTable, EveryImportResolvesInRowOrderAndMatchesItsProcAddress) {
  GlesRig g(320, 240, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  // Taken before linking, so the rows the link adds can be located from here.
  uint32_t firstRow = g.guest.cpu.NextRow();
  g.LinkFixtures({"gles_imports", "gles_calls"});
  const int count = *reinterpret_cast<const int*>(g.guest.Export("gles_import_count"));
  // 145 imports must take 145 consecutive rows.
  ASSERT_EQ(count, 145);
  auto imports = reinterpret_cast<const uint64_t*>(g.guest.Export("gles_imports"));
  auto names = reinterpret_cast<const char* const*>(g.guest.Export("gles_import_names"));
  ASSERT_EQ(g.guest.cpu.NextRow(), firstRow + 145);
  for (int i = 0; i < count; ++i) {
    std::string name = names[i];
    EXPECT_EQ(g.guest.cpu.Row(firstRow + i).name, name) << "row " << i;
    EXPECT_NE(imports[i], 0u) << name;
    // Each import must be the host symbol itself and must equal what the guest's eglGetProcAddress
    // returns. An unknown name, an empty name and a null pointer each give 0.
    EXPECT_EQ(imports[i], g.guest.loader.FindHostSymbol(name)) << name;
    EXPECT_EQ(g.guest.Call("call_eglGetProcAddress", {Addr(names[i])}), imports[i]) << name;
    // The three EGL names first, then the GL names in ASCII order.
    if (i > 3) {
      // The comparison starts with names[3] against names[4], so the step from the last EGL name
      // to glActiveTexture is checked by the asserts below, not by ordering.
      EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0) << name;
    }
  }
  EXPECT_EQ(std::string(names[0]), "eglGetDisplay");
  EXPECT_EQ(std::string(names[3]), "glActiveTexture");
  EXPECT_EQ(g.guest.Call("call_eglGetProcAddress", {Addr("glNoSuchCall")}), 0u);
  EXPECT_EQ(g.guest.Call("call_eglGetProcAddress", {Addr("")}), 0u);
  EXPECT_EQ(g.guest.Call("call_eglGetProcAddress", {0}), 0u);
}

TEST_F(SymbolTableTest, EglDisplayAndQueryStringAnswerForTheBridgesDisplay) {
  // Any display id the guest passes, even 0 or an arbitrary value, comes back as the bridge's
  // display.
  for (uint64_t id : {uint64_t{0}, uint64_t{0x1234}, Addr(g.bridge.Display())}) {
    EXPECT_EQ(Call("call_eglGetDisplay", {id}), Addr(g.bridge.Display())) << id;
  }
  std::string hostExtensions = eglQueryString(g.bridge.Display(), EGL_EXTENSIONS);
  // Asked with a null display, the guest's eglQueryString still returns the bridge display's
  // extension string.
  auto fromNull = reinterpret_cast<const char*>(Call("call_eglQueryString", {0, EGL_EXTENSIONS}));
  ASSERT_NE(fromNull, nullptr);
  EXPECT_EQ(std::string(fromNull), hostExtensions);
  auto vendor = reinterpret_cast<const char*>(Call("call_eglQueryString", {Addr(g.bridge.Display()), EGL_VENDOR}));
  ASSERT_NE(vendor, nullptr);
  EXPECT_EQ(std::string(vendor), eglQueryString(g.bridge.Display(), EGL_VENDOR));
}

TEST_F(SymbolTableTest, FramebufferZeroBindsTheOffscreenTarget) {
  ASSERT_NE(g.bridge.OffscreenFramebuffer(), 0u);
  GLuint own = 0;
  glGenFramebuffers(1, &own);
  // A real framebuffer name passes through; only 0 is redirected to the offscreen target.
  Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, own});
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), own);
  Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, 0});
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), g.bridge.OffscreenFramebuffer());
  glDeleteFramebuffers(1, &own);
}

TEST(SymbolTable, FramebufferZeroIsTheWindowWithoutATarget) {
  GlesRig g(320, 240, TestSettings(), 0);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  ASSERT_EQ(g.bridge.OffscreenFramebuffer(), 0u);
  GLuint own = 0;
  glGenFramebuffers(1, &own);
  glBindFramebuffer(GL_FRAMEBUFFER, own);
  // With no target, the guest's 0 really is the window, even though the host had another
  // framebuffer bound.
  g.guest.Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, 0});
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  glDeleteFramebuffers(1, &own);
}

float TextureAnisotropy(GLenum target) {
  GLfloat value = -1.0f;
  glGetTexParameterfv(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
  return value;
}

TEST_F(SymbolTableTest, MipmappedFiltersForceTheEffectiveAnisotropy) {
  ASSERT_NE(g.bridge.HostExtensions().find("GL_EXT_texture_filter_anisotropic"), std::string::npos);
  ASSERT_GE(g.bridge.MaxAnisotropy(), 8.0f);
  ASSERT_FLOAT_EQ(g.bridge.EffectiveAnisotropy(), 8.0f);
  struct Case {
    GLenum target;
    GLint filter;
    float want;
  } cases[] = {
      {GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, 8.0f},
      {GL_TEXTURE_2D, GL_LINEAR_MIPMAP_NEAREST, 8.0f},
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_LINEAR, 8.0f},
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, 1.0f},
      {GL_TEXTURE_2D, GL_LINEAR, 1.0f},
      {GL_TEXTURE_2D, GL_NEAREST, 1.0f},
      {GL_TEXTURE_CUBE_MAP, GL_LINEAR_MIPMAP_LINEAR, 1.0f},
  };
  for (const Case& c : cases) {
    GLuint texture = NewTexture();
    Call("call_glBindTexture", {c.target, texture});
    Call("call_glTexParameteri", {c.target, GL_TEXTURE_MIN_FILTER, static_cast<uint64_t>(c.filter)});
    EXPECT_FLOAT_EQ(TextureAnisotropy(c.target), c.want) << std::hex << c.target << " " << c.filter;
    GLint filter = 0;
    glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, c.filter);
  }

  struct FloatCase {
    GLenum pname;
    float value, want;
  } floatCases[] = {
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, 2.0f, 8.0f},
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f, 16.0f},
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, 9.5f, 9.5f},
  };
  for (const FloatCase& c : floatCases) {
    GLuint texture = NewTexture();
    Call("call_glBindTexture", {GL_TEXTURE_2D, texture});
    // Integer and float arguments are given as separate lists, so the float value travels in a
    // float register.
    g.guest.cpu.CallGuestMixed(g.guest.Export("call_glTexParameterf"), {GL_TEXTURE_2D, c.pname}, {c.value});
    EXPECT_FLOAT_EQ(TextureAnisotropy(GL_TEXTURE_2D), c.want) << c.value;
  }
  // Other float parameters pass unchanged.
  GLuint texture = NewTexture();
  Call("call_glBindTexture", {GL_TEXTURE_2D, texture});
  g.guest.cpu.CallGuestMixed(g.guest.Export("call_glTexParameterf"), {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER},
                             {static_cast<float>(GL_LINEAR)});
  EXPECT_FLOAT_EQ(TextureAnisotropy(GL_TEXTURE_2D), 1.0f);
}

TEST(SymbolTable, AnisotropyOneChangesNothing) {
  // With an effective anisotropy of 1, a mipmapped filter forces nothing and an explicit 2 passes
  // through.
  GlesRig g(320, 240, TestSettings(1.0f, 1), 360);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  EXPECT_FLOAT_EQ(g.bridge.EffectiveAnisotropy(), 1.0f);
  GLuint texture = 0;
  g.guest.Call("call_glGenTextures", {1, Addr(&texture)});
  g.guest.Call("call_glBindTexture", {GL_TEXTURE_2D, texture});
  g.guest.Call("call_glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR});
  EXPECT_FLOAT_EQ(TextureAnisotropy(GL_TEXTURE_2D), 1.0f);
  g.guest.cpu.CallGuestMixed(g.guest.Export("call_glTexParameterf"), {GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT},
                             {2.0f});
  EXPECT_FLOAT_EQ(TextureAnisotropy(GL_TEXTURE_2D), 2.0f);
}

TEST_F(SymbolTableTest, DeletedTexturesLeaveTheDecodedSet) {
  GLuint ids[3] = {NewTexture(), NewTexture(), NewTexture()};
  // A name becomes a texture when first bound.
  for (GLuint id : ids) Call("call_glBindTexture", {GL_TEXTURE_2D, id});
  auto& decoded = g.bridge.DecodedTextures();
  // Filled directly through the bridge's reference to its set, so only the deletion's bookkeeping
  // is tested.
  decoded = {ids[0], ids[1], ids[2]};
  // A count of 0 and a null array must each delete nothing and leave the set alone.
  Call("call_glDeleteTextures", {0, Addr(ids)});
  Call("call_glDeleteTextures", {2, 0});
  EXPECT_EQ(decoded.size(), 3u);
  EXPECT_TRUE(glIsTexture(ids[0]));
  // Deleting the first two drops them from both the set and the host, and leaves the third in
  // both.
  Call("call_glDeleteTextures", {2, Addr(ids)});
  EXPECT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded.count(ids[2]), 1u);
  EXPECT_FALSE(glIsTexture(ids[0]));
  EXPECT_FALSE(glIsTexture(ids[1]));
  EXPECT_TRUE(glIsTexture(ids[2]));
}

TEST_F(SymbolTableTest, FailedCompilesAndLinksPrintSixteenLinesEach) {
  testing::internal::CaptureStderr();
  // Twenty failing compiles and twenty failing links, alternating the shader's stage, yet each
  // kind of failure prints only 16 lines.
  for (int i = 0; i < 20; ++i) {
    GLuint shader = static_cast<GLuint>(Call("make_shader", {1, static_cast<uint64_t>(i % 2)}));
    EXPECT_EQ(Call("compile_status", {shader}), 0u);
    uint64_t program = Call("make_program", {0, 0});
    EXPECT_EQ(Call("link_status", {program}), 0u);
  }
  std::string failures = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(failures, "[GLES] Shader "), 16);
  EXPECT_EQ(CountOf(failures, " compile FAILED: "), 16);
  EXPECT_EQ(CountOf(failures, "[GLES] Program "), 16);
  EXPECT_EQ(CountOf(failures, " link FAILED: "), 16);

  // A successful compile and link must print nothing.
  testing::internal::CaptureStderr();
  uint64_t vertex = Call("make_shader", {0, 0});
  uint64_t fragment = Call("make_shader", {0, 1});
  EXPECT_EQ(Call("compile_status", {vertex}), 1u);
  EXPECT_EQ(Call("compile_status", {fragment}), 1u);
  EXPECT_EQ(Call("link_status", {Call("make_program", {vertex, fragment})}), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SymbolTable, FailureLinesNameTheObjectAndItsLog) {
  GlesRig g(320, 240, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  testing::internal::CaptureStderr();
  auto shader = static_cast<GLuint>(g.guest.Call("make_shader", {1, 0}));
  auto program = static_cast<GLuint>(g.guest.Call("make_program", {0, 0}));
  std::string text = testing::internal::GetCapturedStderr();
  char log[512] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  // A failure line is the prefix, the object's name, the kind of failure and the host's info log,
  // ending in a newline.
  EXPECT_NE(text.find("[GLES] Shader " + std::to_string(shader) + " compile FAILED: " + log + "\n"), std::string::npos)
      << text;
  std::memset(log, 0, sizeof log);
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  EXPECT_NE(text.find("[GLES] Program " + std::to_string(program) + " link FAILED: " + log + "\n"), std::string::npos)
      << text;
}

TEST_F(SymbolTableTest, EveryDrawCallCountsOnce) {
  g.bridge.ResetDrawCallCount();
  // Each call counts once, whatever its vertex count: 300000 vertices add 1. The draw_elements
  // fixture is expected to add 4.
  for (int i = 0; i < 5; ++i) Call("call_glDrawArrays", {GL_TRIANGLES, 0, 3});
  EXPECT_EQ(g.bridge.DrawCallCount(), 5u);
  Call("draw_elements", {4});
  EXPECT_EQ(g.bridge.DrawCallCount(), 9u);
  Call("call_glDrawArrays", {GL_TRIANGLES, 0, 300000});
  EXPECT_EQ(g.bridge.DrawCallCount(), 10u);
  g.bridge.ResetDrawCallCount();
  EXPECT_EQ(g.bridge.DrawCallCount(), 0u);
  // The presenter's own draw is not the game's.
  g.bridge.SwapBuffers();
  EXPECT_EQ(g.bridge.DrawCallCount(), 0u);
}

TEST_F(SymbolTableTest, MinusOneReachesTheGuestAsW0) {
  uint64_t vertex = Call("make_shader", {0, 0});
  uint64_t fragment = Call("make_shader", {0, 1});
  uint64_t program = Call("make_program", {vertex, fragment});
  ASSERT_EQ(Call("link_status", {program}), 1u);
  // The host's -1 reaches the guest as the 32-bit 0xFFFFFFFF with the upper half zero, and the
  // guest's own check still reads it as -1.
  EXPECT_EQ(Call("call_glGetAttribLocation", {program, Addr("noSuchAttribute")}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("attrib_location_is_minus_one", {program, Addr("noSuchAttribute")}), 1u);
  EXPECT_EQ(Call("call_glGetAttribLocation", {program, Addr("aPos")}), 0u);
  EXPECT_EQ(Call("attrib_location_is_minus_one", {program, Addr("aPos")}), 0u);
}

TEST_F(SymbolTableTest, ForwardedRowsReadEveryArgumentByTheCallingConvention) {
  uint64_t entry = g.guest.Export("call_glSampleCoverage");
  // glSampleCoverage takes a float and a boolean, so the value is read from a float register and
  // the invert flag from an integer one.
  g.guest.cpu.CallGuestMixed(entry, {1}, {0.375f});
  GLfloat coverage = 0;
  GLboolean invert = GL_FALSE;
  glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, &coverage);
  glGetBooleanv(GL_SAMPLE_COVERAGE_INVERT, &invert);
  EXPECT_FLOAT_EQ(coverage, 0.375f);
  EXPECT_EQ(invert, GL_TRUE);

  // One integer index followed by four floats; all four must arrive in order.
  g.guest.cpu.CallGuestMixed(g.guest.Export("call_glVertexAttrib4f"), {3}, {1.5f, 2.5f, 3.5f, 4.5f});
  GLfloat attribute[4] = {};
  glGetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, attribute);
  EXPECT_EQ(std::vector<GLfloat>(attribute, attribute + 4), (std::vector<GLfloat>{1.5f, 2.5f, 3.5f, 4.5f}));

  g.guest.cpu.CallGuestMixed(g.guest.Export("call_glDepthRangef"), {}, {0.25f, 0.75f});
  GLfloat range[2] = {};
  glGetFloatv(GL_DEPTH_RANGE, range);
  EXPECT_FLOAT_EQ(range[0], 0.25f);
  EXPECT_FLOAT_EQ(range[1], 0.75f);

  // Boolean results are one byte, zero-extended.
  glEnable(GL_BLEND);
  EXPECT_EQ(Call("call_glIsEnabled", {GL_BLEND}), 1u);
  glDisable(GL_BLEND);
  EXPECT_EQ(Call("call_glIsEnabled", {GL_BLEND}), 0u);

  // Buffer offsets and sizes are 64-bit.
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  std::vector<uint8_t> zeros(64, 0);
  glBufferData(GL_ARRAY_BUFFER, 64, zeros.data(), GL_STATIC_DRAW);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  Call("call_glBufferSubData", {GL_ARRAY_BUFFER, 8, 4, Addr(bytes)});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // An offset whose low 32 bits alone would be valid must be refused.
  Call("call_glBufferSubData", {GL_ARRAY_BUFFER, (uint64_t{1} << 32) + 8, 4, Addr(bytes)});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  glDeleteBuffers(1, &buffer);
}

// The texture's pixels as the host reads them through a framebuffer.
std::vector<uint8_t> TexturePixels(GLuint texture, int width, int height) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return pixels;
}

// glTexImage2D and glTexSubImage2D take nine arguments, so the pixel pointer is the first one
// beyond the eight argument registers and must be read from the guest's stack.
TEST_F(SymbolTableTest, NinthArgumentComesFromTheGuestStack) {
  std::vector<uint8_t> pixels(2 * 2 * 4);
  // Every byte differs, so a shifted or misread pixel pointer shows up as a mismatch.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(17 * i + 3);
  GLuint texture = NewTexture();
  Call("upload_texture", {texture, 2, 2, Addr(pixels.data())});
  EXPECT_EQ(TexturePixels(texture, 2, 2), pixels);

  const uint8_t patch[4] = {9, 8, 7, 6};
  // A 1 x 1 patch at (1, 1) of a 2 x 2 texture replaces bytes from (1 * 2 + 1) * 4 = 12.
  Call("update_texture", {texture, 1, 1, 1, 1, Addr(patch)});
  std::copy(patch, patch + 4, pixels.begin() + 12);
  EXPECT_EQ(TexturePixels(texture, 2, 2), pixels);
}

}  // namespace
