/*
 * Turns font files into glyph metrics and 8-bit coverage bitmaps with FreeType, using fontconfig
 * to find installed families. A FontState holds one opened face with its size, width scale and
 * simulated bold or italic, set by Session::OpenFontFace. ShapeText maps code points to glyphs of
 * that face, to blank advances for special spaces, or to the first fallback face that has them;
 * fallback faces are opened lazily per style and shared by every state of the engine. The shaped
 * glyphs then feed MeasureInk for ink boxes and RenderGlyphRun, which rasterises each stretch of
 * one face and merges the pieces.
 */
#include "gameclasses/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace {

// About 12 degrees of slant, in 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;
constexpr int kStyleCount = 4;
// Limit in pixels on a run's vertical origin and on each glyph's pen position; RasterizeGlyphs
// draws nothing past it.
constexpr double kMaxPosition = 1e7;
// How far (in ems) ink may reach beyond a run's advance box and the baseline.
constexpr double kInkMarginEms = 4;

// Only a path that is not there counts as missing; any other failure is
// left to the open that follows.
bool PathIsMissing(const std::string& path) {
  struct stat st;
  // A path that exists but cannot be examined for another reason, such as a permission error,
  // keeps the given file, so its open fails instead of falling back to a default family.
  return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Emboldening strength in design units, a 24th of an em by integer division: 2048 units per em
// gives 85. DesignAdvance adds the same amount to every advance.
FT_Pos BoldStrength(const FontFace& face) { return face.bold ? face.unitsPerEm / 24 : 0; }

float DesignScaleOf(float size, uint16_t unitsPerEm) { return unitsPerEm == 0 ? 0.016f : size / unitsPerEm; }

// The glyph's outline in design units with the face's simulations applied;
// null when the glyph has no outline. Valid until the face loads another glyph.
FT_Outline* LoadDesignOutline(const FontFace& face, uint16_t glyph) {
  // Loaded unscaled and unhinted in font units, with embedded bitmaps refused so that an outline
  // is there to transform.
  if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  FT_GlyphSlot slot = face.ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return nullptr;
  FT_Outline* outline = &slot->outline;
  if (face.bold) FT_Outline_EmboldenXY(outline, BoldStrength(face), BoldStrength(face));
  if (face.italic) {
    // The matrix adds kObliqueShear times y to x, so points above the baseline lean right and
    // points below it lean left.
    FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
    FT_Outline_Transform(outline, &shear);
  }
  return outline;
}

float DesignAdvance(const FontFace& face, uint32_t glyph) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face.ft, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<float>(advance + BoldStrength(face));
}

// Ascent, descent and line gap in design units: the Windows metrics of the
// OS/2 table unless it asks for its typographic ones.
void ReadDesignMetrics(FT_Face ft, float* ascent, float* descent, float* lineGap) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  // FreeType's own face values are the result when neither table is present; its descender is
  // negative, so it is negated into a positive descent.
  int32_t a = ft->ascender;
  int32_t d = -ft->descender;
  int32_t gap = ft->height - a - d;
  if (os2 != nullptr && os2->version != 0xFFFF) {
    // Bit 7 of fsSelection is the OpenType flag asking for the typographic metrics.
    if ((os2->fsSelection & (1 << 7)) != 0) {
      a = os2->sTypoAscender;
      d = -os2->sTypoDescender;
      gap = os2->sTypoLineGap;
    } else {
      a = os2->usWinAscent;
      d = os2->usWinDescent;
      // The gap that keeps the horizontal header's line spacing.
      gap = hhea == nullptr ? 0 : std::max(0, hhea->Ascender - hhea->Descender + hhea->Line_Gap - (a + d));
    }
  } else if (hhea != nullptr) {
    a = hhea->Ascender;
    d = -hhea->Descender;
    gap = hhea->Line_Gap;
  }
  *ascent = static_cast<float>(a);
  *descent = static_cast<float>(d);
  *lineGap = static_cast<float>(std::clamp(gap, -32768, 32767));
}

struct SpanTarget {
  uint8_t* bits;
  int32_t width;
  int32_t height;
};

// Rows arrive bottom-up from the rasteriser; the bitmap is top-down.
void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* target = static_cast<SpanTarget*>(user);
  // Row flip: with height 10, rasteriser row 0 lands in buffer row 9; rows outside the buffer are
  // dropped.
  int64_t row = int64_t{target->height} - 1 - y;
  if (row < 0 || row >= target->height) return;
  uint8_t* line = target->bits + row * target->width;
  for (int k = 0; k < count; ++k) {
    int64_t end = std::min<int64_t>(int64_t{spans[k].x} + spans[k].len, target->width);
    for (int64_t x = std::max<int64_t>(spans[k].x, 0); x < end; ++x) {
      // Spans are clipped to the row, and overlapping coverage keeps the larger value instead of
      // adding, so touching glyphs never exceed 255.
      line[x] = std::max(line[x], spans[k].coverage);
    }
  }
}

}  // namespace

FontFace::~FontFace() {
  if (ft != nullptr) FT_Done_Face(ft);
}

FontState::~FontState() {
  if (face) {
    // The face is released under the engine lock, which a std::mutex cannot take twice on one
    // thread; a FontState must therefore not die while its thread holds that lock.
    std::lock_guard<std::mutex> lock(engine->lock_);
    face.reset();
  }
}

FontFamilies DefaultFontFamilies() {
  FontFamilies f;
  // Defaults are tried in order when a font path is missing; fallbacks are searched in order for
  // code points the primary face lacks, and the first face with the glyph wins.
  f.defaults = {"DejaVu Sans", "Liberation Sans"};
  f.fallbacks = {"DejaVu Sans", "Liberation Sans",  "Symbola",           "Noto Sans CJK KR",
                 "NanumGothic", "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Noto Sans CJK JP"};
  return f;
}

bool IsInvisibleCodepoint(uint32_t cp) {
  // Code points ShapeText drops with no glyph and no advance: C0 controls except tab, soft hyphen,
  // zero-width and direction marks, bidi embeddings, U+2060 to U+206F, variation selectors and the
  // byte-order mark.
  return cp <= 8 || (cp >= 10 && cp <= 31) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         cp == 0xFEFF;
}

// Width in multiples of the face's space advance, used only when the primary face has no glyph; 0
// means not a special space. With a space advance of 4, a tab gives 16.
float SpecialSpaceWidth(uint32_t cp) {
  if (cp == 0x09) return 4;
  if (cp == 0xA0 || (cp >= 0x2000 && cp <= 0x2003) || cp == 0x2007 || cp == 0x2008 || cp == 0x205F || cp == 0x3000) {
    return 1;
  }
  if ((cp >= 0x2004 && cp <= 0x2006) || cp == 0x2009 || cp == 0x202F) return 0.5f;
  if (cp == 0x200A) return 0.25f;
  return 0;
}

int32_t ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

FontEngine::FontEngine(FontFamilies families) : families_(std::move(families)) {
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FontEngine::~FontEngine() {
  // Fallback faces are freed before the library, since FT_Done_FreeType also discards every face
  // still open in it.
  for (auto& list : fallbacks_) list.clear();
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

void FontEngine::SetFallbackFamilies(std::vector<std::string> families) {
  std::lock_guard<std::mutex> lock(lock_);
  // Every style loses its list and its built flag, so the next FallbackFaces call for a style
  // opens the new families.
  families_.fallbacks = std::move(families);
  for (int k = 0; k < kStyleCount; ++k) {
    fallbacks_[k].clear();
    fallbackBuilt_[k] = false;
  }
}

// fontconfig answers its best match for any family, so the answer counts only
// when it names the family that was asked for.
std::string FontEngine::ResolveFamilyLocked(const std::string& family, int* index) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return {};
  bool same = false;
  FcChar8* name = nullptr;
  // A match can carry several family names; any one equal to the request, ignoring case, makes it
  // count.
  for (int k = 0; FcPatternGetString(match, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) same = true;
  }
  std::string file;
  FcChar8* path = nullptr;
  if (same && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
    *index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, index);
  }
  FcPatternDestroy(match);
  return file;
}

// Supported: FreeType opens it and the face is a scalable sfnt.
std::unique_ptr<FontFace> FontEngine::OpenFace(const std::string& path, int index, bool bold, bool italic) {
  FT_Face ft = nullptr;
  if (library_ == nullptr || FT_New_Face(library_, path.c_str(), index, &ft) != 0) return nullptr;
  auto face = std::make_unique<FontFace>();
  face->ft = ft;
  // ft is stored in the face first, so returning null here frees it through the FontFace
  // destructor.
  if (!FT_IS_SCALABLE(ft) || !FT_IS_SFNT(ft)) return nullptr;
  // A zero units-per-em is taken as 1000, so later scales never divide by zero.
  face->unitsPerEm = ft->units_per_EM == 0 ? 1000 : ft->units_per_EM;
  face->bold = bold;
  face->italic = italic;
  return face;
}

bool FontEngine::Session::OpenFontFace(FontState& state, const std::string& path, bool bold, bool italic, float size,
                                       float widthScale) {
  // A non-positive or NaN size becomes 16 and such a scale 1; an em above kMaxEmSize, alone or
  // stretched, fails, which also rejects infinity. Size 0 and scale -2 give em 16, stretch 1.
  float em = size > 0 ? size : 16;
  float stretch = widthScale > 0 ? widthScale : 1;
  if (!(em <= kMaxEmSize) || !(em * stretch <= kMaxEmSize)) return false;
  std::string file = path;
  int index = 0;
  // Only a missing file falls back; default families are tried in order, and fontconfig supplies
  // the index within a collection file.
  if (PathIsMissing(path)) {
    file.clear();
    for (const std::string& family : engine_.families_.defaults) {
      file = engine_.ResolveFamilyLocked(family, &index);
      if (!file.empty()) break;
    }
    if (file.empty()) return false;
  }
  std::unique_ptr<FontFace> face = engine_.OpenFace(file, index, bold, italic);
  if (!face) return false;
  // The state changes only after the face opened, so a failure leaves the earlier face and
  // settings untouched; an earlier face is released here.
  state.face = std::move(face);
  state.bold = bold;
  state.italic = italic;
  state.size = em;
  state.widthScale = stretch;
  state.unitsPerEm = state.face->unitsPerEm;
  float ascent = 0;
  float descent = 0;
  float gap = 0;
  ReadDesignMetrics(state.face->ft, &ascent, &descent, &gap);
  // Example: size 16, 2048 units per em, Windows ascent 1900 and descent 500 give ascent 14.84,
  // descent 3.91 and height 18.75.
  float s = em / state.unitsPerEm;
  state.ascent = ascent * s;
  state.descent = descent * s;
  state.leading = gap * s;
  state.height = state.ascent + state.descent;
  uint32_t space = FT_Get_Char_Index(state.face->ft, 0x20);
  state.spaceAdvance = space != 0 ? DesignAdvance(*state.face, space) * s * stretch : em * 0.25f * stretch;
  return true;
}

const std::vector<std::unique_ptr<FontFace>>& FontEngine::Session::FallbackFaces(bool bold, bool italic) {
  int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  // The flag is set before opening, so a family that fails is not retried until
  // SetFallbackFamilies; faces that open stay until then.
  if (!engine_.fallbackBuilt_[style]) {
    engine_.fallbackBuilt_[style] = true;
    for (const std::string& family : engine_.families_.fallbacks) {
      int index = 0;
      std::string file = engine_.ResolveFamilyLocked(family, &index);
      if (file.empty()) continue;
      if (auto face = engine_.OpenFace(file, index, bold, italic)) engine_.fallbacks_[style].push_back(std::move(face));
    }
  }
  return engine_.fallbacks_[style];
}

float FontEngine::Session::ShapeText(const FontState& state, const std::vector<uint32_t>& codePoints,
                                     std::vector<ShapedGlyph>& out) {
  out.clear();
  if (!state.face || codePoints.empty()) return 0;
  const FontFace& primary = *state.face;
  float total = 0;
  for (uint32_t cp : codePoints) {
    if (IsInvisibleCodepoint(cp)) continue;
    ShapedGlyph g;
    uint32_t glyph = FT_Get_Char_Index(primary.ft, cp);
    // Glyph ids beyond 16 bits count as missing because ShapedGlyph keeps a uint16.
    if (glyph != 0 && glyph <= 0xFFFF) {
      g = {&primary, state.unitsPerEm, static_cast<uint16_t>(glyph),
           state.widthScale * state.DesignScale() * DesignAdvance(primary, glyph)};
    } else if (float width = SpecialSpaceWidth(cp); width > 0) {
      g = {nullptr, state.unitsPerEm, 0, width * state.spaceAdvance};
    } else {
      bool found = false;
      for (const auto& face : FallbackFaces(state.bold, state.italic)) {
        uint32_t other = FT_Get_Char_Index(face->ft, cp);
        if (other == 0 || other > 0xFFFF) continue;
        // Fallback advances scale by the fallback face's own units: size 16, 1000 units per em,
        // design advance 600 and scale 1 give 9.6.
        float t = state.size / face->unitsPerEm * state.widthScale;
        g = {face.get(), face->unitsPerEm, static_cast<uint16_t>(other), DesignAdvance(*face, other) * t};
        found = true;
        break;
      }
      // A code point no face covers is dropped with no advance.
      if (!found) continue;
    }
    out.push_back(g);
    total += g.advance;
  }
  return total;
}

InkBox FontEngine::Session::MeasureInk(const FontState& state, const std::vector<ShapedGlyph>& glyphs) {
  InkBox box;
  float pen = 0;
  float w = state.widthScale;
  for (const ShapedGlyph& g : glyphs) {
    FT_Outline* outline = g.face != nullptr && g.glyph != 0 ? LoadDesignOutline(*g.face, g.glyph) : nullptr;
    if (outline != nullptr) {
      FT_BBox bb;
      FT_Outline_Get_BBox(outline, &bb);
      float t = DesignScaleOf(state.size, g.unitsPerEm);
      if (bb.xMax - bb.xMin >= 1 && bb.yMax - bb.yMin >= 1) {
        // x is stretched by the width scale and moved by the pen; y is not stretched and is
        // negated to y-down, so ink above the baseline has a negative top.
        float left = bb.xMin * (t * w) + pen;
        float right = left + (bb.xMax - bb.xMin) * (t * w);
        float top = -(bb.yMax * t);
        float bottom = -(bb.yMin * t);
        if (top > bottom) std::swap(top, bottom);
        box.inked = true;
        box.left = std::min(box.left, left);
        box.right = std::max(box.right, right);
        box.top = std::min(box.top, top);
        box.bottom = std::max(box.bottom, bottom);
      }
    }
    pen += g.advance;
  }
  return box;
}

bool FontEngine::Session::RenderGlyphRun(const FontState& state, const std::vector<ShapedGlyph>& glyphs, float originX,
                                         float originY, PixelRect& rect, std::vector<uint8_t>& bitmap, float scale) {
  struct Piece {
    PixelRect rect;
    std::vector<uint8_t> bits;
  };
  if (glyphs.empty()) return false;
  std::vector<Piece> pieces;
  float pen = 0;
  size_t k = 0;
  while (k < glyphs.size()) {
    const ShapedGlyph& first = glyphs[k];
    if (first.face == nullptr || first.glyph == 0) {
      pen += scale * first.advance;
      ++k;
      continue;
    }
    std::vector<uint16_t> ids;
    std::vector<float> advances;
    // Collects the longest stretch of consecutive outline glyphs from one face, so that face is
    // rasterised once for the whole stretch.
    for (; k < glyphs.size() && glyphs[k].face == first.face && glyphs[k].glyph != 0; ++k) {
      ids.push_back(glyphs[k].glyph);
      advances.push_back(glyphs[k].advance);
    }
    Piece piece;
    // A stretch that draws nothing is left out, but its advances still move the pen.
    if (RasterizeGlyphs(state, *first.face, ids, advances, pen + originX, originY, piece.rect, piece.bits, scale)) {
      pieces.push_back(std::move(piece));
    }
    for (float advance : advances) pen += scale * advance;
  }
  if (pieces.empty()) return false;
  if (pieces.size() == 1) {
    rect = pieces[0].rect;
    bitmap = std::move(pieces[0].bits);
    return true;
  }
  PixelRect all = pieces[0].rect;
  for (const Piece& p : pieces) {
    all.left = std::min(all.left, p.rect.left);
    all.top = std::min(all.top, p.rect.top);
    all.right = std::max(all.right, p.rect.right);
    all.bottom = std::max(all.bottom, p.rect.bottom);
  }
  int64_t width = int64_t{all.right} - all.left;
  int64_t height = int64_t{all.bottom} - all.top;
  // Pieces merge into their joint box: pieces over 0..10 and 20..30 make a width of 30, and the
  // single-piece size limits still apply.
  if (width > kMaxBitmapSide || height > kMaxBitmapSide || width * height > kMaxBitmapArea) return false;
  std::vector<uint8_t> combined(static_cast<size_t>(width * height), 0);
  for (const Piece& p : pieces) {
    int64_t pw = int64_t{p.rect.right} - p.rect.left;
    int64_t ph = int64_t{p.rect.bottom} - p.rect.top;
    for (int64_t y = 0; y < ph; ++y) {
      // Each piece is copied at its offset in the joint box, keeping the larger coverage where
      // pieces overlap.
      uint8_t* row = combined.data() + (y + p.rect.top - all.top) * width + (p.rect.left - all.left);
      const uint8_t* src = p.bits.data() + y * pw;
      for (int64_t x = 0; x < pw; ++x) row[x] = std::max(row[x], src[x]);
    }
  }
  rect = all;
  bitmap = std::move(combined);
  return true;
}

// Glyph shapes are stretched by the width scale; their positions come from
// the advances, which already carry it.
bool FontEngine::Session::RasterizeGlyphs(const FontState& state, const FontFace& face,
                                          const std::vector<uint16_t>& glyphs, const std::vector<float>& advances,
                                          float originX, float originY, PixelRect& rect, std::vector<uint8_t>& bitmap,
                                          float scale) {
  if (engine_.library_ == nullptr || glyphs.empty()) return false;
  double em = static_cast<double>(scale) * state.size;
  if (!(em > 0) || em > kMaxEmSize || em * state.widthScale > kMaxEmSize) return false;
  double t = em / face.unitsPerEm;
  // Design units map to 26.6 pixels by t × 64 in 16.16, with only x carrying the width scale: size
  // 16 at 2048 units per em gives 0.5.
  FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(t * state.widthScale * 64 * 65536)), 0, 0,
                   static_cast<FT_Fixed>(std::lround(t * 64 * 65536))};
  std::vector<double> positions(glyphs.size());
  double pen = originX;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    positions[k] = pen;
    pen += static_cast<double>(advances[k]) * scale;
  }
  // Outline in 26.6 pixels, y up, with the run's origin at -originY.
  auto place = [&](size_t k, double shiftX, double shiftY) -> FT_Outline* {
    // The outline is reloaded on every call because it lives in the face's glyph slot and is
    // changed in place; each glyph is placed once to measure and once to draw.
    FT_Outline* outline = LoadDesignOutline(face, glyphs[k]);
    if (outline == nullptr) return nullptr;
    FT_Outline_Transform(outline, &matrix);
    FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround((positions[k] + shiftX) * 64)),
                         static_cast<FT_Pos>(std::lround((shiftY - originY) * 64)));
    return outline;
  };
  bool any = false;
  FT_BBox all{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
  // Positions far outside any texture, or not numbers at all, draw nothing.
  if (!(std::abs(originY) <= kMaxPosition)) return false;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    if (!(std::abs(positions[k]) <= kMaxPosition)) return false;
    FT_Outline* outline = place(k, 0, 0);
    if (outline == nullptr) continue;
    FT_BBox bb;
    FT_Outline_Get_BBox(outline, &bb);
    all = {std::min(all.xMin, bb.xMin), std::min(all.yMin, bb.yMin), std::max(all.xMax, bb.xMax),
           std::max(all.yMax, bb.yMax)};
    any = true;
  }
  if (!any) return false;
  // Ink much further out belongs to no letter, only to a broken font: it is
  // left out, so such a font cannot make every text a huge bitmap.
  double marginX = kInkMarginEms * em * std::max(1.0, static_cast<double>(state.widthScale));
  double marginY = kInkMarginEms * em;
  all.xMin = std::max(all.xMin, static_cast<FT_Pos>(std::floor((std::min(positions.front(), pen) - marginX) * 64)));
  all.xMax = std::min(all.xMax, static_cast<FT_Pos>(std::ceil((std::max(positions.front(), pen) + marginX) * 64)));
  all.yMin = std::max(all.yMin, static_cast<FT_Pos>(std::floor((-originY - marginY) * 64)));
  all.yMax = std::min(all.yMax, static_cast<FT_Pos>(std::ceil((-originY + marginY) * 64)));
  // Edges are rounded outward from 26.6 units to whole pixels and y is flipped to y-down: a yMax
  // of 640, which is 10 pixels, makes top -10.
  int64_t left = static_cast<int64_t>(std::floor(all.xMin / 64.0));
  int64_t right = static_cast<int64_t>(std::ceil(all.xMax / 64.0));
  int64_t top = -static_cast<int64_t>(std::ceil(all.yMax / 64.0));
  int64_t bottom = -static_cast<int64_t>(std::floor(all.yMin / 64.0));
  int64_t width = right - left;
  int64_t height = bottom - top;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      width * height > kMaxBitmapArea) {
    return false;
  }
  std::vector<uint8_t> bits(static_cast<size_t>(width * height), 0);
  SpanTarget target{bits.data(), static_cast<int32_t>(width), static_cast<int32_t>(height)};
  for (size_t k = 0; k < glyphs.size(); ++k) {
    // Shifted so the bitmap's bottom-left pixel is the rasteriser's origin.
    FT_Outline* outline = place(k, static_cast<double>(-left), static_cast<double>(bottom));
    if (outline == nullptr) continue;
    FT_Raster_Params params{};
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = WriteSpans;
    params.user = &target;
    params.clip_box = {0, 0, static_cast<FT_Pos>(width), static_cast<FT_Pos>(height)};
    FT_Outline_Render(engine_.library_, outline, &params);
  }
  // rect is in y-down pixels, in which the run's baseline lies at originY and its pen starts at
  // originX.
  rect = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
          static_cast<int32_t>(bottom)};
  bitmap = std::move(bits);
  return true;
}
