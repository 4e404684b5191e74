/*
 * Checks the text layout helpers directly, without the guest. The first tests cover UTF-8
 * decoding, capped power-of-two texture sizes and code point classes. The Layouts fixture opens
 * DejaVu Sans at 20 px through EngineRig and drives shaping, single-line and paragraph layout, and
 * painting, each through a short-lived FontEngine::Session. LayoutSingleLine and LayoutParagraph
 * write their result into the shared GlyphVectorState `state`, which PaintLayout and
 * PaintLuminance then read, so a paint must follow the layout it draws. The floatFields flag picks
 * between the float-field layout and the legacy one, and several tests compare the two.
 */
#include "gameclasses/glyph_layout.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cmath>

#include "text_rig.h"
#include "tiny_font.h"

namespace {

using Cps = std::vector<uint32_t>;

// Each case lists the code points DecodeUtf8 must return. An overlong form and a bad continuation
// byte are decoded arithmetically, so "\xC3\x41" gives (0x03 << 6) | 0x01 = 0xC1. A stray
// continuation, an unknown lead or a sequence cut short by the end gives one '?' per byte
// consumed.
TEST(Utf8, DecoderRules) {
  struct Case {
    std::string text;
    Cps expected;
  };
  const Case cases[] = {
      {"", {}},
      {"Az", {'A', 'z'}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xC0\x80", {0}},                        // overlong kept as it stands
      {"\xC3\x41", {(0x3u << 6) | 0x01}},       // continuation not checked
      {"\x80x", {'?', 'x'}},                    // stray continuation
      {"\xF8\xFF", {'?', '?'}},                 // no such lead
      {"\xE2\x82", {'?', '?'}},                 // cut short by the end
      {"a\xF0\x9F\x98", {'a', '?', '?', '?'}},  // four-byte lead with two after
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.text), c.expected) << c.text;
}

// NextPow2Capped rounds up to a power of two between 1 and 8192: values at or below 1 give 1, 65
// gives 128 and 5000 gives 8192. Values past the cap, up to 2^40, stay at 8192 instead of
// overflowing the int32 result.
TEST(TextureSize, NextPowerOfTwoCapped) {
  struct Case {
    int64_t n;
    int32_t expected;
  };
  const Case cases[] = {{-5, 1},
                        {0, 1},
                        {1, 1},
                        {2, 2},
                        {3, 4},
                        {64, 64},
                        {65, 128},
                        {5000, 8192},
                        {8192, 8192},
                        {9000, 8192},
                        {int64_t{1} << 40, 8192}};
  for (const Case& c : cases) EXPECT_EQ(NextPow2Capped(c.n), c.expected) << c.n;
}

// IsInvisibleCodepoint and SpecialSpaceWidth are checked at range edges. Controls other than tab,
// soft hyphen, the zero-width and direction ranges, the variation selectors and U+FEFF are
// invisible. A nonzero width marks a special space (tab 4, U+2000 1, U+2004 0.5, U+200A 0.25), and
// 0 means none, as for the plain space, U+2010 and 'a'.
TEST(CodePoints, InvisibleAndSpecialSpaces) {
  struct Case {
    uint32_t cp;
    bool invisible;
    float width;
  };
  const Case cases[] = {
      {0, true, 0},           {8, true, 0},          {9, false, 4},      {10, true, 0},      {31, true, 0},
      {32, false, 0},         {0xA0, false, 1},      {0xAD, true, 0},    {0x2000, false, 1}, {0x2003, false, 1},
      {0x2004, false, 0.5f},  {0x2006, false, 0.5f}, {0x2007, false, 1}, {0x2008, false, 1}, {0x2009, false, 0.5f},
      {0x200A, false, 0.25f}, {0x200B, true, 0},     {0x200F, true, 0},  {0x2010, false, 0}, {0x202A, true, 0},
      {0x202E, true, 0},      {0x202F, false, 0.5f}, {0x205F, false, 1}, {0x2060, true, 0},  {0x206F, true, 0},
      {0x3000, false, 1},     {0xFE00, true, 0},     {0xFE0F, true, 0},  {0xFEFF, true, 0},  {'a', false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsInvisibleCodepoint(c.cp), c.invisible) << std::hex << c.cp;
    EXPECT_EQ(SpecialSpaceWidth(c.cp), c.width) << std::hex << c.cp;
  }
}

// Each helper opens a fresh session. Single and Paragraph hand over a copy of `font` as the
// previous font and leave the layout in `state`, so later assertions and paints always see the
// most recent call's result.
struct Layouts : ::testing::Test {
  EngineRig rig;
  // Expected numbers are derived from this face's ascent, descent, height and shaped widths, not
  // fixed pixel counts, so the tests hold for any metrics it has.
  std::shared_ptr<FontState> font = rig.Open(kDejaVuSans, 20);
  GlyphVectorState state;

  float Width(const std::string& text) {
    FontEngine::Session session(*rig.engine);
    std::vector<ShapedGlyph> glyphs;
    // Returns the total advance that ShapeText reports for the decoded text, and spaces count
    // toward it.
    return session.ShapeText(*font, DecodeUtf8(text), glyphs);
  }
  GlyphVectorFields Single(const std::string& text, bool floatFields = true) {
    std::shared_ptr<FontState> previous = font;
    FontEngine::Session session(*rig.engine);
    return LayoutSingleLine(session, state, previous, text, floatFields);
  }
  GlyphVectorFields Paragraph(const std::string& text, ParagraphRequest request, bool floatFields = true) {
    std::shared_ptr<FontState> previous = font;
    FontEngine::Session session(*rig.engine);
    return LayoutParagraph(session, state, previous, text, request, floatFields);
  }
  PixelRect Measure(const std::string& text) {
    FontEngine::Session session(*rig.engine);
    std::vector<ShapedGlyph> glyphs;
    float width = 0;
    PixelRect r;
    // A failed MeasureLine is reported with its text, and r is then returned as MeasureLine left
    // it.
    EXPECT_TRUE(MeasureLine(session, *font, DecodeUtf8(text), glyphs, width, r)) << text;
    return r;
  }
};

// With no glyphs the box falls back to 1 pixel wide, spanning the rounded-up ascent and descent,
// each at least 1. For example, ascent 18.6 and descent 4.7 give top -19, bottom 5 and boundsH 24.
// offsetY is -5 in float mode and +19 in legacy mode.
TEST_F(Layouts, EmptyTextHasFallbackBounds) {
  GlyphVectorFields f = Single("");
  int32_t rise = std::max(1, static_cast<int32_t>(std::ceil(font->ascent)));
  int32_t fall = std::max(1, static_cast<int32_t>(std::ceil(font->descent)));
  EXPECT_EQ(state.pixel.left, 0);
  EXPECT_EQ(state.pixel.top, -rise);
  EXPECT_EQ(state.pixel.right, 1);
  EXPECT_EQ(state.pixel.bottom, fall);
  EXPECT_EQ(f.numLines, 1);
  EXPECT_EQ(f.boundsW, 1);
  EXPECT_EQ(f.boundsH, rise + fall);
  EXPECT_EQ(f.offsetY, -fall);
  EXPECT_EQ(Single("", false).offsetY, rise);
}

// Spaces have advance but no ink, so the pixel box comes from the shaped width. Its right edge and
// pixelBoundsW are that width rounded up, e.g. 19.1 to 20, and offsetX stays 0.
TEST_F(Layouts, SpacesHaveNoInkButTheirWidth) {
  float width = Width("   ");
  ASSERT_GT(width, 10);
  GlyphVectorFields f = Single("   ");
  EXPECT_EQ(state.pixel.right, static_cast<int32_t>(std::ceil(width)));
  EXPECT_EQ(f.pixelBoundsW, std::ceil(width));
  EXPECT_EQ(f.offsetX, 0);
}

// The pixel box is the measured ink grown by one pixel above and below but not sideways. Float
// mode moves the left edge and padded bottom onto the origin. Legacy mode offsets by the padded
// top, 1 - ink.top, and sets legacyLayout.
TEST_F(Layouts, InkedLineHasAPixelOfPadding) {
  PixelRect ink = Measure("Hg");
  GlyphVectorFields f = Single("Hg");
  EXPECT_EQ(state.pixel.left, ink.left);
  EXPECT_EQ(state.pixel.top, ink.top - 1);
  EXPECT_EQ(state.pixel.right, ink.right);
  EXPECT_EQ(state.pixel.bottom, ink.bottom + 1);
  EXPECT_EQ(f.offsetX, -ink.left);
  EXPECT_EQ(f.offsetY, -(ink.bottom + 1));
  EXPECT_EQ(f.boundsH, ink.bottom - ink.top + 2);
  EXPECT_EQ(f.pixelTopOffset, 0);
  EXPECT_FALSE(state.legacyLayout);
  GlyphVectorFields legacy = Single("Hg", false);
  EXPECT_EQ(legacy.offsetY, 1 - ink.top);
  EXPECT_TRUE(state.legacyLayout);
}

// Text splits at newlines: an empty line between two newlines is kept, a single trailing newline
// adds no line, and empty text still makes one empty line. In each case lineWidths and numLines
// match the line count.
TEST_F(Layouts, ParagraphLines) {
  struct Case {
    std::string text;
    std::vector<Cps> lines;
  };
  const Case cases[] = {
      {"a\n\nb", {{'a'}, {}, {'b'}}}, {"a\n", {{'a'}}}, {"", {{}}}, {"\n", {{}}}, {"a\n\n", {{'a'}, {}}},
  };
  for (const Case& c : cases) {
    // The request is {wrap width, max height, mode, alignment}, and all zeros means no wrapping
    // and no height limit.
    GlyphVectorFields f = Paragraph(c.text, {0, 0, 0, 0});
    EXPECT_EQ(state.lines, c.lines) << c.text;
    EXPECT_EQ(state.lineWidths.size(), c.lines.size()) << c.text;
    EXPECT_EQ(f.numLines, static_cast<int32_t>(c.lines.size())) << c.text;
    EXPECT_TRUE(state.paragraph);
  }
}

// Wrap widths come from measured widths so the cases hold for any metrics. `between` lies strictly
// between the widths of "aa bb" and "aa bb ", so only a trailing space pushes a line past it.
TEST_F(Layouts, WrappingByWords) {
  float aa = Width("aa");
  float aabb = Width("aa bb");
  float aabbSpace = Width("aa bb ");
  ASSERT_LT(aabb, aabbSpace);
  float between = (aabb + aabbSpace) / 2;
  struct Case {
    std::string text;
    float wrap;
    std::vector<std::string> lines;
  };
  // A word wider than the wrap stays whole on an empty line. A break keeps the space at the end of
  // the first line, and an explicit newline splits even under a wide wrap.
  const Case cases[] = {
      {"Supercalifragilistic", 10, {"Supercalifragilistic"}},  // never broken while empty
      {"aa bb", aa + 1, {"aa ", "bb"}},
      {"aa bb", between, {"aa bb"}},
      {"aa bb ", between, {"aa ", "bb "}},  // trailing spaces count
      {"aa\nbb cc", 1000, {"aa", "bb cc"}},
  };
  for (const Case& c : cases) {
    Paragraph(c.text, {c.wrap, 0, 0, 0});
    std::vector<Cps> expected;
    for (const std::string& line : c.lines) expected.push_back(DecodeUtf8(line));
    EXPECT_EQ(state.lines, expected) << c.text << " / " << c.wrap;
    // boxWidth stays within the wrap width in every case, including the unbroken word that is
    // wider than 10.
    EXPECT_LE(state.boxWidth, c.wrap) << c.text;
  }
}

// Five one-line rows are laid out under a 2.5-line limit. Modes 2 and 6 keep the 2 whole lines
// that fit, while modes 0, 1 and 3 ignore the limit. Half a line still keeps 1 line, and a zero,
// huge or NaN limit keeps all 5. boundsH is the kept count times the line height, rounded up.
TEST_F(Layouts, LineLimitsByMode) {
  // The line height is the font height but never below 1, matching the boundsH the cases expect.
  float line = std::max(1.0f, font->height);
  struct Case {
    int32_t mode;
    float maxHeight;
    size_t lines;
  };
  const Case cases[] = {{2, line * 2.5f, 2}, {6, line * 2.5f, 2}, {0, line * 2.5f, 5}, {1, line * 2.5f, 5},
                        {3, line * 2.5f, 5}, {2, line * 0.5f, 1}, {2, 0, 5},           {6, line * 50, 5},
                        {2, 1e30f, 5},       {2, NAN, 5}};
  for (const Case& c : cases) {
    GlyphVectorFields f = Paragraph("a\nb\nc\nd\ne", {0, c.maxHeight, c.mode, 0});
    EXPECT_EQ(state.lines.size(), c.lines) << c.mode << " " << c.maxHeight;
    EXPECT_EQ(state.lineWidths.size(), c.lines) << c.mode;
    EXPECT_EQ(f.numLines, static_cast<int32_t>(c.lines)) << c.mode;
    EXPECT_FLOAT_EQ(f.boundsH, std::ceil(c.lines * line)) << c.mode;
  }
}

// The first line inks above the ascent. In float mode, pixelTopOffset is that overshoot, the pixel
// box runs from its floor to the last line's ink bottom, and boundsH stays two line heights.
// Legacy mode adds one padding pixel to the overshoot. For example, top -3 gives legacyTop -4,
// boundsH two lines plus 5, and offsetY ascent + 4.
TEST_F(Layouts, FloatFieldAndLegacyParagraphs) {
  float line = std::max(1.0f, font->height);
  PixelRect first = Measure("\xC3\x89t\xC3\xA9");  // an accented capital rises above the ascent
  PixelRect last = Measure("gy");
  // Ink top is measured from the baseline, which sits one ascent below the box top, so this sum is
  // the ink's height above the box.
  int32_t top = static_cast<int32_t>(std::floor(first.top + font->ascent));
  ASSERT_LT(top, 0);
  GlyphVectorFields modern = Paragraph("\xC3\x89t\xC3\xA9\ngy", {0, 0, 0, 0}, true);
  EXPECT_FALSE(state.legacyLayout);
  EXPECT_EQ(modern.offsetY, last.bottom);
  EXPECT_EQ(modern.boundsH, std::ceil(2 * line));
  EXPECT_FLOAT_EQ(modern.pixelTopOffset, first.top + font->ascent);
  EXPECT_EQ(state.pixel.top, top);
  // The second baseline is one line height plus the ascent below the box top.
  EXPECT_EQ(state.pixel.bottom, static_cast<int32_t>(std::ceil(last.bottom + line + font->ascent)));
  EXPECT_EQ(modern.pixelBoundsH, state.pixel.bottom - state.pixel.top);

  GlyphVectorFields legacy = Paragraph("\xC3\x89t\xC3\xA9\ngy", {0, 0, 0, 0}, false);
  EXPECT_TRUE(state.legacyLayout);
  EXPECT_EQ(state.legacyTop, top - 1);
  EXPECT_EQ(legacy.boundsH, std::ceil(2 * line) + 1 - (top - 1));
  EXPECT_FLOAT_EQ(legacy.offsetY, font->ascent - (top - 1));

  // Without ink the legacy top is -1 and the pixel bounds are the box.
  GlyphVectorFields blank = Paragraph("  \n ", {0, 0, 0, 0}, false);
  EXPECT_EQ(state.legacyTop, -1);
  EXPECT_EQ(blank.pixelBoundsW, blank.boundsW);
  EXPECT_EQ(state.pixel.left, 0);
  EXPECT_EQ(state.pixel.top, 0);
}

// Lines of M's are painted into an RGBA canvas. A short line gets the power of two of its own box,
// a line just past 5000 px rounds up to exactly 8192, and one past 9000 px is cut at 8192.
TEST_F(Layouts, PaintedTexturesAreCappedPowersOfTwo) {
  float m = Width("M");
  struct Case {
    int count;
    int32_t width;
    bool cut;
  };
  const Case cases[] = {
      {1, 0, false},  // 0: the box's own power of two
      {static_cast<int>(std::ceil(5000 / m)), 8192, false},
      {static_cast<int>(std::ceil(9000 / m)), 8192, true},
  };
  for (const Case& c : cases) {
    Single(std::string(static_cast<size_t>(c.count), 'M'));
    RgbaCanvas canvas;
    {
      FontEngine::Session session(*rig.engine);
      PaintLayout(session, state, canvas);
    }
    // A case width of 0 means the expectation is computed from the box. The check below keeps that
    // case under 64 px, so it differs from the capped cases.
    int32_t expected = c.width != 0 ? c.width : NextPow2Capped(static_cast<int64_t>(std::ceil(state.boxWidth)));
    if (c.width == 0) {
      EXPECT_LT(expected, 64);
    }
    EXPECT_EQ(canvas.width, expected) << c.count;
    EXPECT_EQ(canvas.height, NextPow2Capped(static_cast<int64_t>(std::ceil(state.boxHeight)))) << c.count;
    ASSERT_EQ(canvas.pixels.size(), static_cast<size_t>(canvas.width) * canvas.height * 4);
    int64_t lastColumn = 0;
    int64_t rightmost = -1;
    for (int32_t y = 0; y < canvas.height; ++y) {
      for (int32_t x = 0; x < canvas.width; ++x) {
        const uint8_t* px = canvas.pixels.data() + (static_cast<size_t>(y) * canvas.width + x) * 4;
        // Each colour channel must equal alpha, so the canvas holds coverage alone.
        EXPECT_TRUE(px[0] == px[3] && px[1] == px[3] && px[2] == px[3]);
        if (px[3] == 0) continue;
        rightmost = std::max<int64_t>(rightmost, x);
        // Alpha is summed along the last texture column, which is nonzero only when the line ran
        // past the canvas.
        if (x == canvas.width - 1) lastColumn += px[3];
      }
    }
    EXPECT_EQ(lastColumn > 0, c.cut) << c.count;
    // The rightmost ink lies within 3 pixels of the box's right edge, or of the 8192 cap when the
    // box is wider.
    EXPECT_NEAR(rightmost, std::min<float>(state.boxWidth, 8192) - 1, 3) << c.count;
  }
}

// A narrow first line sits over a wide one. For each alignment, the leftmost ink in the top
// half-line, which holds only the 'i', is found. 0 is left, 1 is right at box width minus the i's
// advance, 2 is centred, and 7, outside those, is drawn like 0.
TEST_F(Layouts, ParagraphAlignment) {
  float narrow = Width("i");
  struct Case {
    int32_t alignment;
    float expectedLeft;
  };
  Paragraph("i\nMMMM", {0, 0, 0, 0});
  float w = std::ceil(state.boxWidth);
  const Case cases[] = {{0, 0}, {1, w - narrow}, {2, (w - narrow) / 2}, {7, 0}};
  for (const Case& c : cases) {
    Paragraph("i\nMMMM", {0, 0, 0, c.alignment});
    RgbaCanvas canvas;
    {
      FontEngine::Session session(*rig.engine);
      PaintLayout(session, state, canvas);
    }
    int32_t leftmost = canvas.width;
    for (int32_t y = 0; y < static_cast<int32_t>(font->height / 2); ++y) {
      for (int32_t x = 0; x < canvas.width; ++x) {
        if (canvas.pixels[(static_cast<size_t>(y) * canvas.width + x) * 4 + 3] != 0) leftmost = std::min(leftmost, x);
      }
    }
    EXPECT_NEAR(leftmost, c.expectedLeft, 4) << c.alignment;
  }
}

// PaintLuminance writes one byte per pixel with rows running bottom-up. A scale of 0 or -2 draws
// the same bytes as scale 1. A non-positive width or height counts as 1 here, so 0x64 and 64x-3
// both give 64 bytes.
TEST_F(Layouts, LuminanceRowsRunBottomUp) {
  Single("T");
  struct Case {
    int32_t width, height;
    float scale;
    size_t bytes;
  };
  const Case cases[] = {
      {64, 64, 1, 64 * 64}, {64, 64, 0, 64 * 64}, {64, 64, -2, 64 * 64}, {0, 64, 1, 64}, {64, -3, 1, 64}};
  std::vector<uint8_t> reference;
  {
    FontEngine::Session session(*rig.engine);
    PaintLuminance(session, state, 64, 64, 1, reference);
  }
  // The crossbar is the widest row and sits at the top of the image.
  size_t widestRow = 0;
  int64_t widest = -1;
  for (size_t row = 0; row < 64; ++row) {
    int64_t sum = 0;
    for (size_t x = 0; x < 64; ++x) sum += reference[row * 64 + x] > 128 ? 1 : 0;
    if (sum > widest) {
      widest = sum;
      widestRow = row;
    }
  }
  // A widest row past the middle shows the crossbar, at the top of the glyph, was stored last.
  EXPECT_GT(widestRow, 32u);
  EXPECT_GT(widest, 8);
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    FontEngine::Session session(*rig.engine);
    PaintLuminance(session, state, c.width, c.height, c.scale, out);
    EXPECT_EQ(out.size(), c.bytes) << c.width << "x" << c.height << " " << c.scale;
    if (c.bytes == reference.size()) {
      EXPECT_EQ(out, reference) << c.scale;
    }
  }
  std::vector<uint8_t> doubled;
  {
    FontEngine::Session session(*rig.engine);
    PaintLuminance(session, state, 64, 64, 2, doubled);
  }
  // Doubling the scale about quadruples the inked area, so the coverage must pass three times the
  // unscaled sum.
  EXPECT_GT(Sum(doubled), Sum(reference) * 3);
}

// Advances already carry the width scale; the glyphs must land where the
// advances put them, not twice as far.
TEST_F(Layouts, WidthScaleIsAppliedOnce) {
  // The face is opened at 40 with a width scale of 2. Each side of the rendered rect must match
  // MeasureInk within 2 px.
  std::shared_ptr<FontState> wide = rig.Open(kDejaVuSans, 40, 2);
  FontEngine::Session session(*rig.engine);
  std::vector<ShapedGlyph> glyphs;
  session.ShapeText(*wide, DecodeUtf8("HHHH"), glyphs);
  InkBox ink = session.MeasureInk(*wide, glyphs);
  PixelRect rect;
  std::vector<uint8_t> bits;
  ASSERT_TRUE(session.RenderGlyphRun(*wide, glyphs, 0, 0, rect, bits, 1));
  EXPECT_NEAR(rect.left, ink.left, 2);
  EXPECT_NEAR(rect.right, ink.right, 2);
  EXPECT_NEAR(rect.top, ink.top, 2);
  EXPECT_NEAR(rect.bottom, ink.bottom, 2);
}

// The engine's fallback list names DejaVu Sans, so the second character comes from another face,
// with 2048 units per em against 1000. The run renders as one bitmap of the merged rect, starting
// at the first glyph's left edge and holding over 1.5 times that glyph's coverage.
TEST_F(Layouts, RunsFromTwoFacesCombineByMaximum) {
  EngineRig withFallback({"DejaVu Sans"});
  std::shared_ptr<FontState> math = withFallback.Open(kDejaVuMath, 30);
  FontEngine::Session session(*withFallback.engine);
  std::vector<ShapedGlyph> glyphs;
  session.ShapeText(*math, DecodeUtf8("A\xD0\x96"), glyphs);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_NE(glyphs[0].face, glyphs[1].face);
  EXPECT_EQ(glyphs[0].unitsPerEm, 1000);
  EXPECT_EQ(glyphs[1].unitsPerEm, 2048);
  PixelRect both;
  std::vector<uint8_t> bits;
  ASSERT_TRUE(session.RenderGlyphRun(*math, glyphs, 0, 0, both, bits, 1));
  PixelRect first;
  std::vector<uint8_t> firstBits;
  ASSERT_TRUE(session.RenderGlyphRun(*math, {glyphs[0]}, 0, 0, first, firstBits, 1));
  EXPECT_EQ(both.left, first.left);
  EXPECT_GT(both.right, first.right + 10);
  // The bitmap holds one byte per pixel of the combined rect.
  EXPECT_EQ(bits.size(), static_cast<size_t>(both.right - both.left) * (both.bottom - both.top));
  EXPECT_GT(Sum(bits), Sum(firstBits) * 3 / 2);
}

// Scales of 205, 1e6 and infinity are refused with bits left empty, while 100 renders, so the
// limit lies between 100 and 205. A huge, NaN or infinite pen position is refused too.
TEST_F(Layouts, HugeScalesAreRefusedBeforeAllocating) {
  FontEngine::Session session(*rig.engine);
  std::vector<ShapedGlyph> glyphs;
  session.ShapeText(*font, DecodeUtf8("W"), glyphs);
  PixelRect rect;
  std::vector<uint8_t> bits;
  for (float scale : {1e6f, 205.0f, INFINITY}) {
    EXPECT_FALSE(session.RenderGlyphRun(*font, glyphs, 0, 0, rect, bits, scale)) << scale;
    EXPECT_TRUE(bits.empty()) << scale;
  }
  EXPECT_FALSE(session.RenderGlyphRun(*font, glyphs, 1e30f, 0, rect, bits, 1));
  EXPECT_FALSE(session.RenderGlyphRun(*font, glyphs, NAN, 0, rect, bits, 1));
  EXPECT_FALSE(session.RenderGlyphRun(*font, glyphs, 0, -INFINITY, rect, bits, 1));
  EXPECT_TRUE(session.RenderGlyphRun(*font, glyphs, 0, 0, rect, bits, 100));
}

TEST_F(Layouts, InkFarBeyondTheLetterIsLeftOut) {
  // A 20-pixel letter whose box reaches 50 ems to the right: only what lies
  // within 4 ems of its advance and baseline is drawn.
  TempFolder temp;
  std::string path = temp.Put("wide.ttf", TinyTrueType({256, 0, 0, 50 * 256, 180, 200})).string();
  std::shared_ptr<FontState> broken = rig.Open(path, 20);
  // A face whose box stays inside its advance shows the 4-em clip leaves ordinary glyphs alone.
  std::shared_ptr<FontState> sane = rig.Open(temp.Put("sane.ttf", TinyTrueType({256, 0, 0, 150, 180, 200})).string(), 20);
  FontEngine::Session session(*rig.engine);
  std::vector<ShapedGlyph> glyphs;
  PixelRect rect;
  std::vector<uint8_t> bits;
  session.ShapeText(*broken, DecodeUtf8("A"), glyphs);
  ASSERT_TRUE(session.RenderGlyphRun(*broken, glyphs, 0, 0, rect, bits, 1));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 16 + 80);  // advance 15.6 px, then 4 ems of 20 px
  EXPECT_EQ(rect.top, -15);        // 180 units of 256 at 20 px: 14.06
  EXPECT_EQ(rect.bottom, 0);
  session.ShapeText(*sane, DecodeUtf8("A"), glyphs);
  ASSERT_TRUE(session.RenderGlyphRun(*sane, glyphs, 0, 0, rect, bits, 1));
  EXPECT_EQ(rect.right, 12);  // 150 units of 256 at 20 px: 11.7, untouched
}

// Families the engine cannot find are dropped without error, leaving DejaVu Sans alone. Asking for
// bold italic still yields that one face, flagged bold and italic.
TEST(FallbackFamilies, MissingFamiliesAreSkipped) {
  FontEngine engine;
  engine.SetFallbackFamilies({"No Such Family Qxv", "DejaVu Sans", "Another Missing One"});
  FontEngine::Session session(engine);
  ASSERT_EQ(session.FallbackFaces(false, false).size(), 1u);
  EXPECT_STREQ(session.FallbackFaces(false, false)[0]->ft->family_name, "DejaVu Sans");
  EXPECT_STREQ(session.FallbackFaces(false, false)[0]->ft->style_name, "Book");
  ASSERT_EQ(session.FallbackFaces(true, true).size(), 1u);
  EXPECT_TRUE(session.FallbackFaces(true, true)[0]->bold);
  EXPECT_TRUE(session.FallbackFaces(true, true)[0]->italic);
}

}  // namespace
