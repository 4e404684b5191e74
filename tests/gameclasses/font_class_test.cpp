/*
 * Checks the registered Font class against the font files themselves, which FileFace reads with
 * FreeType as the reference. Init opens a face from a guest path with a size, a width scale, bold
 * and italic. LoadGlyph fills the glyph metric fields and LoadBitmap fills bmpData and the bmp
 * fields, which the tests read back from the Java object. The tests cover scaling, defaults,
 * fallback faces, blank and unknown code points, argument checks, size limits and replacing a face
 * while another thread draws.
 */
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <thread>

#include "game_class_rig.h"
#include "text_rig.h"

namespace {

constexpr const char* kInitSig = "(Ljava/lang/String;ZZFF)Z";

// The file's own numbers, read with FreeType.
struct FileFace {
  explicit FileFace(const char* path) {
    FT_Init_FreeType(&library);
    EXPECT_EQ(FT_New_Face(library, path, 0, &face), 0) << path;
  }
  ~FileFace() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // FT_LOAD_NO_SCALE returns the advance in font units, so callers scale it by size over
  // units_per_EM.
  float Advance(uint32_t cp) {
    FT_Fixed advance = 0;
    FT_Get_Advance(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_SCALE, &advance);
    return static_cast<float>(advance);
  }
  TT_OS2* Os2() { return static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); }
  TT_HoriHeader* Hhea() { return static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA)); }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

struct FontCalls : ::testing::Test {
  GameClassRig g{false};
  FontFolder folder{g.fs};

  uint64_t NewFont() { return g.jvm.NewObjectOfClass(kFont, {}); }
  // Booleans go in as 0 or 1 and floats through JFloat, matching (Ljava/lang/String;ZZFF)Z.
  bool Init(uint64_t font, const std::string& path, float size, float width = 1, bool bold = false,
            bool italic = false) {
    return g.Instance(kFont, font, "init", kInitSig, 'Z',
                      {g.Str(path), bold ? 1u : 0u, italic ? 1u : 0u, JFloat(size), JFloat(width)}) != 0;
  }
  bool LoadGlyph(uint64_t font, uint32_t cp) { return g.Instance(kFont, font, "loadGlyph", "(I)Z", 'Z', {cp}) != 0; }
  bool LoadBitmap(uint64_t font, uint32_t cp, const char* name = "loadBitmap") {
    return g.Instance(kFont, font, name, "(IFFII)Z", 'Z', {cp, JFloat(0), JFloat(0), 0, 0}) != 0;
  }
  float F(uint64_t font, const char* field) { return g.jvm.GetFieldValue(font, field).f; }
  int64_t I(uint64_t font, const char* field) { return g.jvm.GetFieldValue(font, field).i; }
  // bmpData holds a byte array handle; a null or unknown handle gives an empty vector.
  std::vector<uint8_t> BitmapBytes(uint64_t font) {
    auto array = g.jvm.GetObject(static_cast<uint64_t>(I(font, "bmpData")));
    return array ? array->bytes : std::vector<uint8_t>();
  }
  float Setting(uint64_t font, const char* name) { return g.Call(kFont, name, "()F", 'F', false, {}, font).fresult; }
};

// OpenType's USE_TYPO_METRICS bit (0x80 in fsSelection) picks the metrics the font must use, and
// the ASSERT ties each file to one branch so that both are covered. Scale is size over units per
// em. At size 32 with 2048 units, s = 0.015625, and a 1900-unit ascender would give 29.6875.
TEST_F(FontCalls, MetricsAreTheFilesOwnNumbersScaled) {
  struct Case {
    const char* file;
    const char* guestPath;
    float size;
    bool typographic;
  };
  const Case cases[] = {
      {kDejaVuSans, "fonts/DejaVuSans.ttf", 32, false},
      {kDejaVuMath, "fonts/DejaVuMathTeXGyre.ttf", 20, true},
  };
  for (const Case& c : cases) {
    FileFace file(c.file);
    TT_OS2* os2 = file.Os2();
    TT_HoriHeader* hhea = file.Hhea();
    ASSERT_EQ((os2->fsSelection & 0x80) != 0, c.typographic) << c.file;
    float s = c.size / file.face->units_per_EM;
    float ascent = c.typographic ? os2->sTypoAscender : os2->usWinAscent;
    float descent = c.typographic ? -os2->sTypoDescender : os2->usWinDescent;
    // Otherwise the gap is how far the hhea line height exceeds win ascent plus descent, and never
    // below 0.
    float gap =
        c.typographic
            ? os2->sTypoLineGap
            : std::max(0, hhea->Ascender - hhea->Descender + hhea->Line_Gap - (os2->usWinAscent + os2->usWinDescent));
    uint64_t font = NewFont();
    ASSERT_TRUE(Init(font, c.guestPath, c.size)) << c.file;
    EXPECT_FLOAT_EQ(F(font, "ascent"), ascent * s) << c.file;
    EXPECT_FLOAT_EQ(F(font, "descent"), descent * s) << c.file;
    EXPECT_FLOAT_EQ(F(font, "height"), ascent * s + descent * s) << c.file;
    EXPECT_FLOAT_EQ(F(font, "top"), ascent * s) << c.file;
    EXPECT_FLOAT_EQ(F(font, "bottom"), descent * s) << c.file;
    EXPECT_FLOAT_EQ(F(font, "leading"), gap * s) << c.file;
  }
}

// A size or width scale of 0 or below falls back to 16 or 1. A never-initialised font, and even a
// plain Object, answer the same defaults.
TEST_F(FontCalls, SizeAndWidthScaleDefaults) {
  struct Case {
    float size, width, expectSize, expectWidth;
  };
  const Case cases[] = {{0, 0, 16, 1}, {-3, -2, 16, 1}, {24, 1.5f, 24, 1.5f}};
  for (const Case& c : cases) {
    uint64_t font = NewFont();
    ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", c.size, c.width));
    EXPECT_FLOAT_EQ(Setting(font, "getSize"), c.expectSize) << c.size;
    EXPECT_FLOAT_EQ(Setting(font, "getWidthScale"), c.expectWidth) << c.width;
  }
  uint64_t fresh = NewFont();
  EXPECT_FLOAT_EQ(Setting(fresh, "getSize"), 16);
  EXPECT_FLOAT_EQ(Setting(fresh, "getWidthScale"), 1);
  // An object without a font state answers the defaults too.
  uint64_t stranger = g.jvm.NewObjectOfClass("java/lang/Object", {});
  EXPECT_FLOAT_EQ(Setting(stranger, "getSize"), 16);
  EXPECT_FLOAT_EQ(Setting(stranger, "getWidthScale"), 1);
}

// A missing game font still initialises, taking DejaVu Sans metrics and advances.
TEST_F(FontCalls, MissingGameFontOpensTheDefaultFace) {
  FileFace sans(kDejaVuSans);
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/segoe-missing.ttf", 20));
  EXPECT_FLOAT_EQ(F(font, "ascent"), sans.Os2()->usWinAscent * 20.0f / sans.face->units_per_EM);
  ASSERT_TRUE(LoadGlyph(font, 'H'));
  EXPECT_FLOAT_EQ(F(font, "glyphAdvance"), sans.Advance('H') * 20.0f / sans.face->units_per_EM);
}

// A file that is not a font makes init answer false and keeps the earlier face, metrics and size.
TEST_F(FontCalls, NonFontFileAnswersFalseAndKeepsTheFace) {
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 20));
  float ascent = F(font, "ascent");
  EXPECT_FALSE(Init(font, "fonts/notes.ttf", 40));
  EXPECT_FLOAT_EQ(F(font, "ascent"), ascent);
  EXPECT_FLOAT_EQ(Setting(font, "getSize"), 20);
  EXPECT_TRUE(LoadGlyph(font, 'A'));
}

// Without a face, glyph calls answer false. Four-argument init and loadBitmap also fail, the
// latter even with a face loaded.
TEST_F(FontCalls, TooFewArgumentsOrNoFaceAnswerFalse) {
  uint64_t font = NewFont();
  EXPECT_FALSE(LoadGlyph(font, 'A'));
  EXPECT_FALSE(LoadBitmap(font, 'A'));
  EXPECT_FALSE(g.Instance(kFont, font, "init", "(Ljava/lang/String;ZZF)Z", 'Z',
                          {g.Str("fonts/DejaVuSans.ttf"), 0, 0, JFloat(20)}));
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 20));
  EXPECT_FALSE(g.Instance(kFont, font, "loadBitmap", "(IFFI)Z", 'Z', {'A', JFloat(0), JFloat(0), 0}));
  EXPECT_TRUE(LoadBitmap(font, 'A'));
}

// Measured in spaces of the same face: tab is 4, U+2009 a half and U+200A a quarter. Soft hyphen,
// zero-width space, U+FEFF and control characters are 0, and every one of them has an empty box.
TEST_F(FontCalls, SpacesTabsAndInvisibleCodePoints) {
  FileFace liberation(kLiberationSans);
  float space = liberation.Advance(' ') * 20.0f / liberation.face->units_per_EM;
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/LiberationSans-Regular.ttf", 20));
  struct Case {
    uint32_t cp;
    float spaces;
  };
  const Case cases[] = {{0x20, 1},   {0x09, 4},   {0x2009, 0.5f}, {0x200A, 0.25f}, {0x00AD, 0},
                        {0x200B, 0}, {0xFEFF, 0}, {0x0000, 0},    {0x001F, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(LoadGlyph(font, c.cp)) << c.cp;
    EXPECT_NEAR(F(font, "glyphAdvance"), c.spaces * space, 1e-4) << c.cp;
    EXPECT_EQ(F(font, "glyphWidth"), 0) << c.cp;
    EXPECT_EQ(F(font, "glyphHeight"), 0) << c.cp;
    EXPECT_EQ(F(font, "glyphOffX"), 0) << c.cp;
  }
}

// The unknown family is skipped. U+0416 is absent from the math face, so it comes from DejaVu
// Sans, and its advance must use that face's own units per em and then the width scale 1.5. The
// ASSERTs confirm that the faces differ in both respects.
TEST_F(FontCalls, FallbackGlyphUsesItsOwnUnitsPerEm) {
  g.runtime.Fonts()->SetFallbackFamilies({"No Such Family Qxv", "DejaVu Sans"});
  FileFace sans(kDejaVuSans);
  FileFace math(kDejaVuMath);
  ASSERT_EQ(FT_Get_Char_Index(math.face, 0x416), 0u);
  ASSERT_NE(math.face->units_per_EM, sans.face->units_per_EM);
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuMathTeXGyre.ttf", 20, 1.5f));
  ASSERT_TRUE(LoadGlyph(font, 0x416));
  EXPECT_FLOAT_EQ(F(font, "glyphAdvance"), sans.Advance(0x416) * (20.0f / sans.face->units_per_EM * 1.5f));
  EXPECT_GT(F(font, "glyphWidth"), 10);
  EXPECT_GT(F(font, "glyphHeight"), 10);
  ASSERT_TRUE(LoadBitmap(font, 0x416));
  EXPECT_GT(Sum(BitmapBytes(font)), 0);
}

// The preset 99 shows that glyphAdvance is reset to 0 for a code point no face has. loadGlyph
// still answers true; loadBitmap answers false.
TEST_F(FontCalls, CodePointNoFaceHasIsDropped) {
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 20));
  g.jvm.SetFieldValue(font, "glyphAdvance", JniVal::FromFloat(99));
  ASSERT_TRUE(LoadGlyph(font, 0x10FFFD));
  EXPECT_EQ(F(font, "glyphAdvance"), 0);
  EXPECT_EQ(F(font, "glyphWidth"), 0);
  EXPECT_EQ(F(font, "glyphHeight"), 0);
  EXPECT_FALSE(LoadBitmap(font, 0x10FFFD));
}

// One byte per pixel with no row padding, so pitch equals width and the array holds width*height
// bytes. Box and placement must match the glyph metrics within a pixel.
TEST_F(FontCalls, GlyphBoxAndBitmapAgree) {
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 40));
  ASSERT_TRUE(LoadGlyph(font, 'H'));
  ASSERT_TRUE(LoadBitmap(font, 'H', "loadBitmapDynamic"));
  int64_t width = I(font, "bmpWidth");
  int64_t height = I(font, "bmpHeight");
  EXPECT_EQ(I(font, "bmpPitch"), width);
  EXPECT_EQ(BitmapBytes(font).size(), static_cast<size_t>(width * height));
  EXPECT_NEAR(width, F(font, "glyphWidth"), 1);
  EXPECT_NEAR(height, F(font, "glyphHeight"), 1);
  EXPECT_NEAR(I(font, "bmpTop"), F(font, "glyphOffY"), 1);
  EXPECT_NEAR(I(font, "bmpLeft"), F(font, "glyphOffX"), 1);
  EXPECT_GT(I(font, "bmpTop"), 20);  // H stands on the baseline, top up
}

// Bold must add over 10% more ink, and the slant must widen the bitmap by more than 3 pixels.
TEST_F(FontCalls, BoldCoversMoreThanRegularAndObliqueLeans) {
  uint64_t regular = NewFont();
  uint64_t bold = NewFont();
  uint64_t oblique = NewFont();
  ASSERT_TRUE(Init(regular, "fonts/DejaVuSans.ttf", 40));
  ASSERT_TRUE(Init(bold, "fonts/DejaVuSans.ttf", 40, 1, true));
  ASSERT_TRUE(Init(oblique, "fonts/DejaVuSans.ttf", 40, 1, false, true));
  for (uint64_t font : {regular, bold, oblique}) ASSERT_TRUE(LoadBitmap(font, 'l'));
  EXPECT_GT(Sum(BitmapBytes(bold)), Sum(BitmapBytes(regular)) * 11 / 10);
  EXPECT_GT(I(oblique, "bmpWidth"), I(regular, "bmpWidth") + 3);
}

// A space has an advance but no ink, so loadBitmap answers false and leaves bmpData and bmpWidth
// at 0.
TEST_F(FontCalls, GlyphWithoutInkHasNoBitmap) {
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 20));
  EXPECT_FALSE(LoadBitmap(font, ' '));
  EXPECT_EQ(I(font, "bmpData"), 0);
  EXPECT_EQ(I(font, "bmpWidth"), 0);
  ASSERT_TRUE(LoadGlyph(font, ' '));
  EXPECT_GT(F(font, "glyphAdvance"), 0);
  EXPECT_EQ(F(font, "glyphWidth"), 0);
}

// 1000 is under 4096 but fails at width scale 5, so the limit counts both together. A failed init
// keeps the earlier metrics, and 4096 itself is accepted.
TEST_F(FontCalls, HugeSizesAnswerFalse) {
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 20));
  float ascent = F(font, "ascent");
  struct Case {
    float size, width;
  };
  const Case cases[] = {{1e9f, 1}, {4097, 1}, {1000, 5}, {INFINITY, 1}, {20, INFINITY}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Init(font, "fonts/DejaVuSans.ttf", c.size, c.width)) << c.size << " " << c.width;
    EXPECT_FLOAT_EQ(F(font, "ascent"), ascent);
  }
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 4096));
  EXPECT_TRUE(LoadGlyph(font, 'x'));
}

// Faces are shared between threads: one replaces the face while another draws.
TEST_F(FontCalls, FaceReplacementWhileDrawingOnAnotherThread) {
  uint64_t font = NewFont();
  ASSERT_TRUE(Init(font, "fonts/DejaVuSans.ttf", 20));
  const JavaClassInfo* info = g.jvm.FindClassInfo(kFont);
  ASSERT_NE(info, nullptr);
  JavaMethod init = info->instanceMethods.at("init");
  JavaMethod bitmap = info->instanceMethods.at("loadBitmap");
  uint64_t paths[] = {g.Str("fonts/DejaVuSans.ttf"), g.Str("fonts/DejaVuMathTeXGyre.ttf")};
  int drawn = 0;
  std::thread drawer([&] {
    for (int k = 0; k < 200; ++k) {
      // The registered body is called directly, bypassing guest code. The default values fill the
      // two trailing ints, and drawn is read only after join.
      std::vector<JniVal> args = {JniVal::FromInt('W'), JniVal::FromFloat(0), JniVal::FromFloat(0), JniVal{}, JniVal{}};
      drawn += bitmap(g.jvm, font, args).i != 0 ? 1 : 0;
    }
  });
  // Meanwhile init alternates between two faces at sizes 18 to 22. Every init and all 200 draws
  // must succeed.
  for (int k = 0; k < 100; ++k) {
    std::vector<JniVal> args = {JniVal::FromHandle(paths[k % 2]), JniVal{}, JniVal{}, JniVal::FromFloat(18.0f + k % 5),
                                JniVal::FromFloat(1)};
    EXPECT_EQ(init(g.jvm, font, args).i, 1);
  }
  drawer.join();
  EXPECT_EQ(drawn, 200);
}

}  // namespace
