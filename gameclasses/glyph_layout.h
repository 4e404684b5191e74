#pragma once
// Text layout of the game's GlyphVector class without GL: lines, bounds and
// the Java field values of a layout, and the pixel buffers its textures are
// made from. Every routine runs inside a font-engine session.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gameclasses/font_engine.h"

// The game's UTF-8 reading: malformed bytes become '?' one byte at a time;
// continuation bytes are not checked and overlong forms are kept.
std::vector<uint32_t> DecodeUtf8(const std::string& text);

// The smallest power of two >= n, from 1 up to 8192 at most.
constexpr int32_t kMaxTextureSide = 8192;
int32_t NextPow2Capped(int64_t n);

// The native state of one Java GlyphVector object.
struct GlyphVectorState {
  // Shapes `current` and closes it as a line, even when it is empty.
  void BreakLine(FontEngine::Session& session, std::vector<uint32_t>& current, std::vector<ShapedGlyph>& scratch);

  std::shared_ptr<FontState> font;
  std::vector<std::vector<uint32_t>> lines;
  std::vector<float> lineWidths;
  float boxWidth = 0;
  float boxHeight = 0;
  int32_t alignment = 0;  // 1 right, 2 centre, else left
  bool paragraph = false;
  bool legacyLayout = false;
  PixelRect pixel{0, 0, 1, 1};
  float firstLineTop = 0;
  float legacyTop = 0;
};

// What a layout writes into the Java object.
struct GlyphVectorFields {
  float offsetX = 0;
  float offsetY = 0;
  float boundsW = 0;
  float boundsH = 0;
  float pixelBoundsW = 0;
  float pixelBoundsH = 0;
  float pixelTopOffset = 0;
  int32_t numLines = 0;
};

struct ParagraphRequest {
  float wrapWidth = 0;
  float maxHeight = 0;
  int32_t limitMode = 0;
  int32_t alignment = 0;
};

// Ink box of one line in whole pixels; false when the line has no ink.
bool MeasureLine(FontEngine::Session& session, const FontState& font, const std::vector<uint32_t>& line,
                 std::vector<ShapedGlyph>& glyphs, float& width, PixelRect& out);

// The two layouts. `floatFields` says whether the game reads the newer float
// fields. The state takes `font`, and `font` comes back holding the state's
// previous font: drop it after the session, whose lock its destructor takes.
GlyphVectorFields LayoutSingleLine(FontEngine::Session& session, GlyphVectorState& state,
                                   std::shared_ptr<FontState>& font, const std::string& text, bool floatFields);
GlyphVectorFields LayoutParagraph(FontEngine::Session& session, GlyphVectorState& state,
                                  std::shared_ptr<FontState>& font, const std::string& text,
                                  const ParagraphRequest& request, bool floatFields);

// The RGBA image of a layout at power-of-two size, rows top first, coverage
// in all four bytes.
struct RgbaCanvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};
void PaintLayout(FontEngine::Session& session, const GlyphVectorState& state, RgbaCanvas& out);

// The first line as width x height luminance, rows bottom first, centred and
// scaled by `scale`.
void PaintLuminance(FontEngine::Session& session, const GlyphVectorState& state, int32_t width, int32_t height,
                    float scale, std::vector<uint8_t>& out);
