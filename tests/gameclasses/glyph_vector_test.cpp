/*
 * Drives the GlyphVector class through its Java methods on a GameClassRig built without the entry
 * fixture, with a surfaceless GL context for the texture calls. SetUp makes a Font on DejaVu Sans
 * at 20 and an empty GlyphVector. The init methods lay text out into the vector's native
 * GlyphVectorState and its Java fields. createTexture and renderToTexture then paint from that
 * state. Results are checked against PaintLayout and PaintLuminance run directly on the same
 * state, so every texture check must follow the init it depends on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "game_class_rig.h"
#include "gameclasses/glyph_layout.h"
#include "jvm/java_class.h"
#include "text_rig.h"
#include "waiting.h"

namespace {

constexpr const char* kVector = "com/corvalis/zentoro/GlyphVector";

struct GlyphVectors : ::testing::Test {
  SurfacelessGl gl;
  GameClassRig g{false};
  // Declared after g because it writes into g.fs, and members are built in declaration order.
  FontFolder folder{g.fs};
  uint64_t font = 0;
  uint64_t vector = 0;

  // The test stops if the GL context failed. The Font init takes a path, two boolean flags, size
  // 20 and 1, and must return true.
  void SetUp() override {
    ASSERT_TRUE(gl.ready);
    font = g.jvm.NewObjectOfClass(kFont, {});
    vector = g.jvm.NewObjectOfClass(kVector, {});
    ASSERT_TRUE(g.Instance(kFont, font, "init", "(Ljava/lang/String;ZZFF)Z", 'Z',
                           {g.Str("fonts/DejaVuSans.ttf"), 0, 0, JFloat(20), JFloat(1)}));
  }
  void Init(const std::string& text, uint64_t withFont = 0) {
    g.Instance(kVector, vector, "init", "(Lcom/corvalis/zentoro/Font;Ljava/lang/String;)V", 'V',
               {withFont != 0 ? withFont : font, g.Str(text)});
  }
  void InitParagraph(const std::string& text, float wrap, float maxHeight, int32_t mode, int32_t alignment) {
    g.Instance(kVector, vector, "initWithParagraph", "(Lcom/corvalis/zentoro/Font;Ljava/lang/String;FFII)V", 'V',
               {font, g.Str(text), JFloat(wrap), JFloat(maxHeight), JInt(mode), JInt(alignment)});
  }
  bool CreateTexture() { return g.Instance(kVector, vector, "createTexture", "()Z", 'Z') != 0; }
  bool RenderToTexture(GLuint texture, int32_t width, int32_t height, float scale) {
    return g.Instance(kVector, vector, "renderToTexture", "(IIIF)Z", 'Z',
                      {texture, JInt(width), JInt(height), JFloat(scale)}) != 0;
  }
  // The guest asks for a float field id, as newer game builds do.
  void UseFloatFields() {
    double value = 0;
    // Passes the guest's get_field helper the class, field name and "F". That float field lookup
    // is what later init calls check to leave the legacy layout.
    g.rig.Call("get_field", {g.jvm.Env(), Addr(kVector), vector, Addr("pixelTopOffset"), Addr("F"), Addr(&value)});
  }
  // Both readers go through the JVM's field table, as float or as integer.
  float F(const char* name) { return g.jvm.GetFieldValue(vector, name).f; }
  int64_t I(const char* name) { return g.jvm.GetFieldValue(vector, name).i; }
  // This is the native state behind the Java object, which the direct paint helpers take as input.
  std::shared_ptr<GlyphVectorState> State() {
    return NativeStateOf<GlyphVectorState>(*g.jvm.GetObject(vector));
  }
  static GLuint Bound() {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return static_cast<GLuint>(bound);
  }
  static uint64_t Addr(const void* p) { return reinterpret_cast<uint64_t>(p); }
};

// A fresh vector has texId -1 and refuses both texture calls. A Font whose init never ran still
// yields one line but nothing to draw.
TEST_F(GlyphVectors, NothingToDrawBeforeALayout) {
  EXPECT_EQ(I("texId"), -1);
  EXPECT_FALSE(CreateTexture());
  EXPECT_FALSE(RenderToTexture(1, 16, 16, 1));
  // A font that never opened a face lays out nothing and draws nothing.
  uint64_t faceless = g.jvm.NewObjectOfClass(kFont, {});
  Init("abc", faceless);
  EXPECT_EQ(I("numLines"), 1);
  EXPECT_FALSE(CreateTexture());
  EXPECT_FALSE(RenderToTexture(1, 16, 16, 1));
}

// Before any float field id is asked for, init uses the legacy layout with a positive offsetY.
// After UseFloatFields, the same text lays out in float mode, offsetY turns negative, and the
// one-line box equals its pixel box.
TEST_F(GlyphVectors, LayoutFieldsFollowTheFloatFieldRule) {
  Init("Hg");
  float legacyOffset = F("offsetY");
  EXPECT_GT(legacyOffset, 0);
  EXPECT_EQ(I("numLines"), 1);
  EXPECT_TRUE(State()->legacyLayout);
  UseFloatFields();
  Init("Hg");
  EXPECT_FALSE(State()->legacyLayout);
  EXPECT_LT(F("offsetY"), 0);
  EXPECT_EQ(F("boundsW"), F("pixelBoundsW"));
  InitParagraph("a\n\nb", 0, 0, 0, 0);
  EXPECT_EQ(I("numLines"), 3);
  EXPECT_GT(F("pixelTopOffset"), 0);
}

// createTexture keeps the caller's binding and sizes a new texture to the capped powers of two of
// the bounds. It fills the texture with exactly PaintLayout's RGBA bytes and clamps its wrapping.
// A second call makes another texture.
TEST_F(GlyphVectors, CreateTextureUploadsCoverageAsAlpha) {
  UseFloatFields();
  InitParagraph("Hello\nworld", 0, 0, 0, 2);
  GLuint previous = 0;
  glGenTextures(1, &previous);
  glBindTexture(GL_TEXTURE_2D, previous);
  ASSERT_TRUE(CreateTexture());
  EXPECT_EQ(Bound(), previous);
  auto texture = static_cast<GLuint>(I("texId"));
  EXPECT_NE(texture, previous);
  EXPECT_TRUE(glIsTexture(texture));
  int32_t width = static_cast<int32_t>(I("texWidth"));
  int32_t height = static_cast<int32_t>(I("texHeight"));
  EXPECT_EQ(width, NextPow2Capped(static_cast<int64_t>(std::ceil(F("boundsW")))));
  EXPECT_EQ(height, NextPow2Capped(static_cast<int64_t>(std::ceil(F("boundsH")))));
  RgbaCanvas expected;
  {
    FontEngine::Session session(*g.runtime.Fonts());
    PaintLayout(session, *State(), expected);
  }
  std::vector<uint8_t> pixels = gl.ReadTexture(texture, width, height);
  EXPECT_EQ(pixels, expected.pixels);
  EXPECT_GT(Sum(pixels), 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  ASSERT_TRUE(CreateTexture());
  EXPECT_NE(static_cast<GLuint>(I("texId")), texture);  // a new texture each time
}

TEST_F(GlyphVectors, LongLineIsCutAtTheTextureEdge) {
  std::vector<ShapedGlyph> glyphs;
  float m = 0;
  {
    FontEngine::Session session(*g.runtime.Fonts());
    // Shaping one M gives its advance. At 17 px, for example, ceil(9000 / 17) = 530 M's push the
    // line past 9000 px.
    m = session.ShapeText(*NativeStateOf<FontState>(*g.jvm.GetObject(font)), {'M'}, glyphs);
  }
  Init(std::string(static_cast<size_t>(std::ceil(9000 / m)), 'M'));
  ASSERT_GT(F("boundsW"), 9000);
  ASSERT_TRUE(CreateTexture());
  ASSERT_EQ(I("texWidth"), 8192);
  int32_t height = static_cast<int32_t>(I("texHeight"));
  std::vector<uint8_t> pixels = gl.ReadTexture(static_cast<GLuint>(I("texId")), 8192, height);
  int64_t lastColumn = 0;
  // Sums the alpha byte of column 8191 in each row, at four bytes per pixel.
  for (int32_t y = 0; y < height; ++y) lastColumn += pixels[(static_cast<size_t>(y) * 8192 + 8191) * 4 + 3];
  EXPECT_GT(lastColumn, 0);
}

// renderToTexture fills the caller's existing 64x32 luminance texture and then restores whichever
// texture was bound. Its bytes must match PaintLuminance exactly.
TEST_F(GlyphVectors, RenderToTextureWritesLuminanceBottomUp) {
  Init("T");
  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  std::vector<uint8_t> zeros(64 * 32, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 64, 32, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, zeros.data());
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);
  ASSERT_TRUE(RenderToTexture(target, 64, 32, 1));
  EXPECT_EQ(Bound(), other);
  std::vector<uint8_t> expected;
  {
    FontEngine::Session session(*g.runtime.Fonts());
    PaintLuminance(session, *State(), 64, 32, 1, expected);
  }
  std::vector<uint8_t> drawn = gl.DrawTexture(target, 64, 32);
  std::vector<uint8_t> red(64 * 32);
  // The red channel of each drawn RGBA pixel carries the luminance.
  for (size_t k = 0; k < red.size(); ++k) red[k] = drawn[k * 4];
  EXPECT_EQ(red, expected);
  // The crossbar of the T is in the upper rows, which GL keeps last.
  int64_t upper = 0;
  int64_t lower = 0;
  for (size_t row = 0; row < 32; ++row) {
    for (size_t x = 0; x < 64; ++x) (row >= 16 ? upper : lower) += red[row * 64 + x];
  }
  EXPECT_GT(upper, lower);
}

// Sizes one past GL_MAX_TEXTURE_SIZE on either side, or INT32_MAX, are refused. The zero-filled
// target stays untouched, as its drawn luminance sum of 0 shows.
TEST_F(GlyphVectors, RenderToTextureRefusesSizesTheContextCannotTake) {
  Init("T");
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  std::vector<uint8_t> zeros(16 * 16, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 16, 16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, zeros.data());
  struct Case {
    int32_t width, height;
  };
  const Case cases[] = {{maxSide + 1, 16}, {16, maxSide + 1}, {INT32_MAX, INT32_MAX}};
  for (const Case& c : cases) EXPECT_FALSE(RenderToTexture(target, c.width, c.height, 1)) << c.width;
  std::vector<uint8_t> drawn = gl.DrawTexture(target, 16, 16);
  int64_t luminance = 0;
  for (size_t k = 0; k < drawn.size(); k += 4) luminance += drawn[k];
  EXPECT_EQ(luminance, 0);
}

// A receiver of the other class loses the native state it carried; ending
// that state releases a face, which must not wait for the call's own lock.
TEST_F(GlyphVectors, AReceiverThatCarriedAFaceTakesTheOtherClassState) {
  const char* fontInit = "(Ljava/lang/String;ZZFF)Z";
  const char* vectorInit = "(Lcom/corvalis/zentoro/Font;Ljava/lang/String;)V";
  uint64_t fontReceiver = g.jvm.NewObjectOfClass(kFont, {});
  ASSERT_TRUE(g.Instance(kFont, fontReceiver, "init", fontInit, 'Z',
                         {g.Str("fonts/DejaVuSans.ttf"), 0, 0, JFloat(12), JFloat(1)}));
  // A glyph vector holding the last share of a face whose Font is gone.
  uint64_t vectorReceiver = g.jvm.NewObjectOfClass(kVector, {});
  uint64_t goneFont = g.jvm.NewObjectOfClass(kFont, {});
  ASSERT_TRUE(g.Instance(kFont, goneFont, "init", fontInit, 'Z',
                         {g.Str("fonts/DejaVuSans.ttf"), 0, 0, JFloat(14), JFloat(1)}));
  g.Instance(kVector, vectorReceiver, "init", vectorInit, 'V', {goneFont, g.Str("a")});
  g.jvm.DeleteLocalRef(goneFont);
  ASSERT_FALSE(g.Alive(goneFont));

  // The calls run on another thread, so a lock wait ends the test at kHangLimit instead of hanging
  // the run.
  std::future<void> calls = std::async(std::launch::async, [&] {
    g.Instance(kVector, fontReceiver, "init", vectorInit, 'V', {font, g.Str("ab")});
    g.Instance(kFont, vectorReceiver, "init", fontInit, 'Z',
               {g.Str("fonts/DejaVuSans.ttf"), 0, 0, JFloat(16), JFloat(1)});
  });
  if (calls.wait_for(kHangLimit) != std::future_status::ready) {
    ADD_FAILURE() << "the calls did not return";
    std::fflush(nullptr);
    // Exits without unwinding, because the future from std::async would block in its destructor on
    // the stuck thread.
    std::_Exit(1);
  }
  // The Font-class receiver now holds a one-line GlyphVectorState, and the vector-class receiver
  // holds a FontState at size 16.
  EXPECT_NE(NativeStateOf<GlyphVectorState>(*g.jvm.GetObject(fontReceiver)), nullptr);
  EXPECT_EQ(g.jvm.GetFieldValue(fontReceiver, "numLines").i, 1);
  auto fontState = NativeStateOf<FontState>(*g.jvm.GetObject(vectorReceiver));
  ASSERT_NE(fontState, nullptr);
  EXPECT_EQ(fontState->size, 16);
}

}  // namespace
