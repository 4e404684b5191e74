// Font files come from the game's data folder, which the user fills: a file
// of any bytes goes through the engine as the game's Font and GlyphVector
// classes use it (open, shape, measure, lay out, render) and must either be
// refused or give bitmaps of the sizes their rectangles name.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gameclasses/font_engine.h"
#include "gameclasses/glyph_layout.h"

namespace {

// The font file the inputs are written to, in a folder of its own, and one
// engine for the run (its fallback faces are the system's, opened once).
struct FontRig {
  FontRig() {
    char pattern[] = "/tmp/qxv_font_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    path = folder + "/font.ttf";
    FontFamilies families = DefaultFontFamilies();
    families.fallbacks = {"DejaVu Sans"};
    engine = std::make_shared<FontEngine>(families);
  }
  ~FontRig() {
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
  std::string folder;
  std::string path;
  std::shared_ptr<FontEngine> engine;
};

FontRig& Rig() {
  static FontRig rig;
  return rig;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckPiece(const PixelRect& rect, const std::vector<uint8_t>& bitmap) {
  Check(rect.right >= rect.left && rect.bottom >= rect.top);
  Check(bitmap.size() == static_cast<size_t>(int64_t{rect.right} - rect.left) * (int64_t{rect.bottom} - rect.top));
}

}  // namespace

// Byte 0: flags (bold, italic, paragraph, line limit, float fields, render
// scale x2, right or centred); byte 1: em size 1-64 px; byte 2: width scale
// 0.25-2; byte 3: text length (up to 47); then the UTF-8 text, then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 4) return 0;
  FontRig& rig = Rig();
  uint8_t flags = input[0];
  float emSize = static_cast<float>(1 + input[1] % 64);
  float widthScale = static_cast<float>(input[2] % 8 + 1) * 0.25f;
  size_t textLength = std::min<size_t>(input[3] % 48, size - 4);
  std::string text(reinterpret_cast<const char*>(input) + 4, textLength);
  FILE* file = std::fopen(rig.path.c_str(), "wb");
  if (file == nullptr) abort();
  std::fwrite(input + 4 + textLength, 1, size - 4 - textLength, file);
  std::fclose(file);

  // States release their faces under the engine's lock: they end after the session.
  auto font = std::make_shared<FontState>(rig.engine);
  std::shared_ptr<FontState> previous = font;
  GlyphVectorState layout;
  {
    FontEngine::Session session(*rig.engine);
    if (!session.OpenFontFace(*font, rig.path, flags & 1, flags & 2, emSize, widthScale)) return 0;
    std::vector<uint32_t> codePoints = DecodeUtf8(text);
    std::vector<ShapedGlyph> glyphs;
    session.ShapeText(*font, codePoints, glyphs);
    session.MeasureInk(*font, glyphs);
    PixelRect rect;
    std::vector<uint8_t> bitmap;
    float scale = (flags & 32) ? 2.0f : 1.0f;
    if (session.RenderGlyphRun(*font, glyphs, 0, emSize, rect, bitmap, scale)) CheckPiece(rect, bitmap);
    bool floatFields = flags & 16;
    if (flags & 4) {
      ParagraphRequest request{static_cast<float>(input[1]) * 4, static_cast<float>(input[2]) * 2,
                               (flags & 8) ? 2 : 0, flags >> 6};
      LayoutParagraph(session, layout, previous, text, request, floatFields);
    } else {
      LayoutSingleLine(session, layout, previous, text, floatFields);
    }
    RgbaCanvas canvas;
    PaintLayout(session, layout, canvas);
    Check(canvas.width >= 1 && canvas.width <= kMaxTextureSide && canvas.height >= 1 &&
          canvas.height <= kMaxTextureSide);
    Check(canvas.pixels.size() == static_cast<size_t>(canvas.width) * canvas.height * 4);
    std::vector<uint8_t> luminance;
    PaintLuminance(session, layout, 64, 32, scale, luminance);
    Check(luminance.size() == 64u * 32u);
  }
  return 0;
}
