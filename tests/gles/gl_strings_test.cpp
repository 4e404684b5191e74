/*
 * Tests the text the guest sees from glGetString. HostHasDxt decides from whole words whether the
 * host has DXT compression. BuildGuestExtensions turns the host's extension list and a
 * texture-family profile into the guest's list by dropping compressed-format words and appending
 * those for the chosen family plus ETC1. The rig tests check that the guest's glGetString answers
 * a fixed version, the built list, an override renderer and the host's other strings. They also
 * check that a framebuffer binding query reads 0 while the offscreen target stands in for
 * framebuffer 0.
 */
#include "gles/gl_strings.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

#include "config/texture_family.h"
#include "gles_rig.h"

namespace {

// A host without the s3tc word but with all three dxt words, which counts as DXT.
const char kWorkedHost[] =
    "GL_OES_texture_npot GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt3 "
    "GL_ANGLE_texture_compression_dxt5 GL_OES_compressed_ETC1_RGB8_texture";

// The s3tc word alone is enough. Otherwise dxt1, dxt3 and dxt5 must all be present as whole words,
// so a missing one, an _srgb suffix or a dxt1x word each gives false.
TEST(GlStrings, HostDxtFlagTestsWholeWords) {
  struct Case {
    const char* host;
    bool dxt;
  } cases[] = {
      {kWorkedHost, true},
      {"GL_EXT_texture_compression_s3tc", true},
      {"GL_A GL_EXT_texture_compression_s3tc GL_B", true},
      {"GL_EXT_texture_compression_s3tc_srgb", false},
      {"GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt3", false},
      {"GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt5", false},
      {"GL_EXT_texture_compression_dxt1x GL_ANGLE_texture_compression_dxt3 GL_ANGLE_texture_compression_dxt5", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HostHasDxt(c.host), c.dxt) << c.host;
}

// For a known family, host words are kept except compressed-format ones; DXT words survive only
// for the DXT profile. The family's words not already kept are then appended, then ETC1. An
// unknown profile such as 7 or -1 appends nothing, not even ETC1.
TEST(GlStrings, GuestExtensionListTable) {
  struct Case {
    const char* host;
    int profile;
    const char* guest;
  } cases[] = {
      {kWorkedHost, kTextureFamilyAtc,
       "GL_OES_texture_npot GL_AMD_compressed_ATC_texture GL_OES_compressed_ETC1_RGB8_texture"},
      {kWorkedHost, kTextureFamilyDxt,
       "GL_OES_texture_npot GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt3 "
       "GL_ANGLE_texture_compression_dxt5 GL_EXT_texture_compression_s3tc GL_OES_compressed_ETC1_RGB8_texture"},
      {kWorkedHost, kTextureFamilyEtc1, "GL_OES_texture_npot GL_OES_compressed_ETC1_RGB8_texture"},
      {kWorkedHost, kTextureFamilyPvrtc,
       "GL_OES_texture_npot GL_IMG_texture_compression_pvrtc GL_OES_compressed_ETC1_RGB8_texture"},
      {kWorkedHost, 7, "GL_OES_texture_npot"},
      // The sRGB S3TC word survives only for DXT data; ASTC never.
      {"GL_A GL_EXT_texture_compression_s3tc_srgb GL_KHR_texture_compression_astc_ldr", kTextureFamilyAtc,
       "GL_A GL_AMD_compressed_ATC_texture GL_OES_compressed_ETC1_RGB8_texture"},
      {"GL_A GL_EXT_texture_compression_s3tc_srgb GL_KHR_texture_compression_astc_ldr", kTextureFamilyEtc1,
       "GL_A GL_OES_compressed_ETC1_RGB8_texture"},
      {"GL_A GL_EXT_texture_compression_s3tc_srgb GL_KHR_texture_compression_astc_ldr", kTextureFamilyPvrtc,
       "GL_A GL_IMG_texture_compression_pvrtc GL_OES_compressed_ETC1_RGB8_texture"},
      {"GL_A GL_EXT_texture_compression_s3tc_srgb GL_KHR_texture_compression_astc_ldr", kTextureFamilyDxt,
       "GL_A GL_EXT_texture_compression_s3tc_srgb GL_EXT_texture_compression_s3tc GL_EXT_texture_compression_dxt1 "
       "GL_ANGLE_texture_compression_dxt3 GL_ANGLE_texture_compression_dxt5 GL_OES_compressed_ETC1_RGB8_texture"},
      // Every other compressed family is dropped, white space of any kind splits.
      {"GL_EXT_texture_compression_bptc\tGL_EXT_texture_compression_rgtc\nGL_IMG_texture_compression_pvrtc  "
       "GL_AMD_compressed_ATC_texture GL_OES_compressed_ETC2 GL_B ",
       kTextureFamilyEtc1, "GL_B GL_OES_compressed_ETC1_RGB8_texture"},
      {"GL_EXT_texture_compression_s3tc GL_C", kTextureFamilyDxt,
       "GL_EXT_texture_compression_s3tc GL_C GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt3 "
       "GL_ANGLE_texture_compression_dxt5 GL_OES_compressed_ETC1_RGB8_texture"},
      // An empty host list leaves the leading space.
      {"", kTextureFamilyEtc1, " GL_OES_compressed_ETC1_RGB8_texture"},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildGuestExtensions(c.host, c.profile), c.guest) << c.host << " / " << c.profile;
  }
}

// Returns "(null)" when the guest's glGetString answers 0, so an unknown enum can be compared as
// text.
std::string GuestString(GlesRig& g, GLenum name) {
  auto text = reinterpret_cast<const char*>(g.guest.Call("call_glGetString", {name}));
  return text ? text : "(null)";
}

// The guest sees the fixed ES 2.0 version and its list built from the host's for the rig's ETC1
// profile, while vendor, renderer and shading-language version are the host's. An unknown enum
// reads null.
TEST(GlStrings, TheGameSeesTheFixedVersionAndItsOwnExtensionList) {
  GlesRig g(320, 240, TestSettings(), 360, kTextureFamilyEtc1);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  std::string hostExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  EXPECT_EQ(g.bridge.HostExtensions(), hostExtensions);
  EXPECT_EQ(g.bridge.HostHasDxt(), HostHasDxt(hostExtensions));
  EXPECT_EQ(GuestString(g, GL_VERSION), "OpenGL ES 2.0 (ANGLE D3D11)");
  EXPECT_EQ(GuestString(g, GL_EXTENSIONS), BuildGuestExtensions(hostExtensions, kTextureFamilyEtc1));
  EXPECT_EQ(GuestString(g, GL_VENDOR), reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  EXPECT_EQ(GuestString(g, GL_SHADING_LANGUAGE_VERSION),
            reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
  EXPECT_EQ(GuestString(g, GL_RENDERER), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  EXPECT_EQ(GuestString(g, 0x1234), "(null)");
  // The unknown enum leaves a GL error, and this loop drains every pending error before the next
  // step.
  while (glGetError() != GL_NO_ERROR) {
  }

  // The texture profile is read once, by Init.
  g.bridge.SetTextureProfile(kTextureFamilyPvrtc);
  EXPECT_EQ(GuestString(g, GL_EXTENSIONS), BuildGuestExtensions(hostExtensions, kTextureFamilyEtc1));
}

// The renderer override, set before the fixtures are linked, replaces only the renderer. The DXT
// profile puts the s3tc word into the guest's list.
TEST(GlStrings, RendererOverrideReplacesTheHostRenderer) {
  GlesRig g(320, 240, TestSettings(), 360, kTextureFamilyDxt);
  ASSERT_TRUE(g.ready);
  g.bridge.SetRendererString("Adreno (TM) 640");
  g.LinkFixtures();
  EXPECT_EQ(GuestString(g, GL_RENDERER), "Adreno (TM) 640");
  EXPECT_EQ(GuestString(g, GL_VERSION), "OpenGL ES 2.0 (ANGLE D3D11)");
  std::string guest = GuestString(g, GL_EXTENSIONS);
  EXPECT_NE(guest.find(" GL_OES_compressed_ETC1_RGB8_texture"), std::string::npos);
  EXPECT_NE(guest.find("GL_EXT_texture_compression_s3tc"), std::string::npos);
}

// While the offscreen target stands in for framebuffer 0, a guest that binds 0 reads 0 back rather
// than the target's name. A framebuffer of its own reads back its own name.
TEST(GlStrings, FramebufferBindingReadsZeroForTheTarget) {
  GlesRig g(320, 240, TestSettings(), 360);
  ASSERT_TRUE(g.ready);
  g.LinkFixtures();
  ASSERT_NE(g.bridge.OffscreenFramebuffer(), 0u);
  g.guest.Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, 0});
  GLint bound = -1;
  g.guest.Call("call_glGetIntegerv", {GL_FRAMEBUFFER_BINDING, Addr(&bound)});
  EXPECT_EQ(bound, 0);

  GLuint own = 0;
  glGenFramebuffers(1, &own);
  g.guest.Call("call_glBindFramebuffer", {GL_FRAMEBUFFER, own});
  g.guest.Call("call_glGetIntegerv", {GL_FRAMEBUFFER_BINDING, Addr(&bound)});
  EXPECT_EQ(static_cast<GLuint>(bound), own);
  // Other queries are the host's answers.
  GLint viewport[4] = {};
  g.guest.Call("call_glGetIntegerv", {GL_VIEWPORT, Addr(viewport)});
  GLint hostViewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, hostViewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(hostViewport, hostViewport + 4));
  glDeleteFramebuffers(1, &own);
}

}  // namespace
