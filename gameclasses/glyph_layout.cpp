/*
 * Turns a string and a FontState into lines, pixel bounds and the GlyphVector field values, then
 * repaints those lines into coverage buffers. LayoutSingleLine and LayoutParagraph both begin with
 * ResetLayout and DecodeUtf8, and leave in GlyphVectorState the code points of each line, their
 * widths, the box size and the whole-pixel ink rect. PaintLayout and PaintLuminance later reshape
 * the stored code points and rasterise them from that state alone. Every shaping, measuring and
 * rendering call goes through the caller's Session, so layout and painting must both run while it
 * is held.
 */
#include "gameclasses/glyph_layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kNewline = 10;
constexpr uint32_t kSpace = 32;

// Whole-pixel ink box of a float box; false when it is empty.
bool WholePixels(const InkBox& box, PixelRect& out) {
  // An empty box gives no rect; floor and ceil widen the float box outward, so left 0.3 and right
  // 5.2 become left 0 and right 6.
  if (!box.inked) return false;
  out = {ClampToInt(std::floor(box.left)), ClampToInt(std::floor(box.top)), ClampToInt(std::ceil(box.right)),
         ClampToInt(std::ceil(box.bottom))};
  // A box that rounds to zero width or height, such as left = right = 3.0, still counts as empty.
  return out.left < out.right && out.top < out.bottom;
}

// Starts a layout: the state takes `font`, which comes back with the old one.
void ResetLayout(GlyphVectorState& state, std::shared_ptr<FontState>& font) {
  // The swap hands the old font back instead of destroying it here, because a FontState's end
  // takes the engine lock that the session already holds.
  std::swap(state.font, font);
  state.lines.clear();
  state.lineWidths.clear();
  // Both top offsets are read only when painting paragraphs; the single-line layout leaves them at
  // zero.
  state.firstLineTop = 0;
  state.legacyTop = 0;
}

// Copies coverage into the canvas at `rect`, keeping the larger alpha.
void BlitCoverage(RgbaCanvas& canvas, const PixelRect& rect, const std::vector<uint8_t>& bits) {
  // The rect may lie partly outside the canvas: rows and columns outside are skipped one by one,
  // while `bits` is always indexed by the rect's own width.
  int64_t w = int64_t{rect.right} - rect.left;
  int64_t h = int64_t{rect.bottom} - rect.top;
  for (int64_t i = 0; i < h; ++i) {
    int64_t y = rect.top + i;
    if (y < 0 || y >= canvas.height) continue;
    for (int64_t j = 0; j < w; ++j) {
      int64_t x = rect.left + j;
      uint8_t c = bits[i * w + j];
      if (x < 0 || x >= canvas.width || c == 0) continue;
      uint8_t* px = canvas.pixels.data() + (y * canvas.width + x) * 4;
      // Keeping the larger alpha lets overlapping lines combine without one erasing the other's
      // ink; zero coverage was skipped above, so it never writes.
      uint8_t a = std::max(c, px[3]);
      px[0] = px[1] = px[2] = px[3] = a;
    }
  }
}

}  // namespace

std::vector<uint32_t> DecodeUtf8(const std::string& text) {
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint8_t lead = s[i];
    // `left` counts the bytes after the lead, so a sequence cut short by the end of the string
    // falls through to '?': a lone trailing 0xE2 has left 0.
    size_t left = n - i - 1;
    if (lead < 0x80) {
      out.push_back(lead);
      i += 1;
    } else if ((lead & 0xE0) == 0xC0 && left >= 1) {
      out.push_back(((lead & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
      i += 2;
    } else if ((lead & 0xF0) == 0xE0 && left >= 2) {
      out.push_back(((lead & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu));
      i += 3;
    } else if ((lead & 0xF8) == 0xF0 && left >= 3) {
      out.push_back(((lead & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                    (s[i + 3] & 0x3Fu));
      i += 4;
    } else {
      // Stray continuation bytes and leads 0xF8 to 0xFF also land here; only one byte is consumed,
      // so decoding picks up again at the next byte.
      out.push_back('?');
      i += 1;
    }
  }
  return out;
}

// Doubles from 1 while below n: n = 300 gives 512, n <= 1 gives 1, and anything above 8192 stops
// at 8192.
int32_t NextPow2Capped(int64_t n) {
  int32_t p = 1;
  while (p < n && p < kMaxTextureSide) p *= 2;
  return p;
}

void GlyphVectorState::BreakLine(FontEngine::Session& session, std::vector<uint32_t>& current,
                                 std::vector<ShapedGlyph>& scratch) {
  // Only the width is kept from shaping; a state without a font still records the line, with width
  // 0.
  float width = font ? session.ShapeText(*font, current, scratch) : 0;
  lines.push_back(current);
  lineWidths.push_back(width);
  current.clear();
}

bool MeasureLine(FontEngine::Session& session, const FontState& font, const std::vector<uint32_t>& line,
                 std::vector<ShapedGlyph>& glyphs, float& width, PixelRect& out) {
  width = session.ShapeText(font, line, glyphs);
  return WholePixels(session.MeasureInk(font, glyphs), out);
}

GlyphVectorFields LayoutSingleLine(FontEngine::Session& session, GlyphVectorState& state,
                                   std::shared_ptr<FontState>& font, const std::string& text, bool floatFields) {
  ResetLayout(state, font);
  state.alignment = 0;
  state.paragraph = false;
  const FontState& f = *state.font;
  std::vector<ShapedGlyph> glyphs;
  std::vector<uint32_t> line = DecodeUtf8(text);
  float total = 0;
  PixelRect ink;
  bool inked = MeasureLine(session, f, line, glyphs, total, ink);
  state.lines.push_back(std::move(line));
  state.lineWidths.push_back(total);
  float g = 0;
  if (inked) {
    // The ink rect is grown by one row above and one below.
    state.pixel = {ink.left, ink.top - 1, ink.right, ink.bottom + 1};
    // g is the distance from the grown top down to the baseline: ink top -10 gives a box top of
    // -11 and g = 11.
    g = 1.0f - static_cast<float>(ink.top);
  } else {
    // With no ink, the box spans the ascent above the baseline, the descent below it and the
    // shaped width across, each at least 1; ascent 12.3 gives rise 13.
    int32_t rise = std::max(1, ClampToInt(std::ceil(f.ascent)));
    g = static_cast<float>(rise);
    state.pixel = {0, -rise, std::max(1, ClampToInt(std::ceil(total))), std::max(1, ClampToInt(std::ceil(f.descent)))};
  }
  state.legacyLayout = !floatFields;
  const PixelRect& p = state.pixel;
  state.boxWidth = static_cast<float>(std::max<int64_t>(1, int64_t{p.right} - p.left));
  state.boxHeight = static_cast<float>(std::max<int64_t>(1, int64_t{p.bottom} - p.top));
  GlyphVectorFields out;
  out.offsetX = -static_cast<float>(p.left);
  // Newer builds get the negated box bottom, older ones the top-to-baseline distance g.
  out.offsetY = floatFields ? -static_cast<float>(p.bottom) : g;
  out.boundsW = out.pixelBoundsW = state.boxWidth;
  out.boundsH = out.pixelBoundsH = state.boxHeight;
  out.pixelTopOffset = 0;
  out.numLines = 1;
  return out;
}

GlyphVectorFields LayoutParagraph(FontEngine::Session& session, GlyphVectorState& state,
                                  std::shared_ptr<FontState>& font, const std::string& text,
                                  const ParagraphRequest& request, bool floatFields) {
  ResetLayout(state, font);
  state.alignment = request.alignment;
  state.paragraph = true;
  const FontState& f = *state.font;
  std::vector<uint32_t> cps = DecodeUtf8(text);
  std::vector<uint32_t> current;
  std::vector<ShapedGlyph> scratch;
  size_t i = 0;
  // Each pass consumes a newline, a single code point when not wrapping, or one word together with
  // its trailing spaces.
  while (i < cps.size()) {
    if (cps[i] == kNewline) {
      state.BreakLine(session, current, scratch);
      ++i;
      continue;
    }
    if (request.wrapWidth <= 0) {
      current.push_back(cps[i++]);
      continue;
    }
    // A word, then the spaces after it; a newline ends it.
    size_t end = i;
    while (end < cps.size() && cps[end] != kSpace && cps[end] != kNewline) ++end;
    while (end < cps.size() && cps[end] == kSpace) ++end;
    // The word is tried on a copy of the line; if that runs past the wrap width, the line so far
    // is closed first and the word starts the next one.
    std::vector<uint32_t> candidate = current;
    candidate.insert(candidate.end(), cps.begin() + static_cast<ptrdiff_t>(i),
                     cps.begin() + static_cast<ptrdiff_t>(end));
    // An empty line takes the word even when it alone is wider than the wrap width, so an overlong
    // word gets a line of its own and is never split.
    if (session.ShapeText(f, candidate, scratch) > request.wrapWidth && !current.empty()) {
      state.BreakLine(session, current, scratch);
    }
    current.insert(current.end(), cps.begin() + static_cast<ptrdiff_t>(i), cps.begin() + static_cast<ptrdiff_t>(end));
    i = end;
  }
  // Text ending in a newline adds no extra empty line, but empty text still yields one empty line.
  if (!current.empty() || state.lines.empty()) state.BreakLine(session, current, scratch);

  float lineHeight = std::max(1.0f, f.height);
  // Only limit modes 2 and 6 cut lines to fit the height, and at least one line is always kept:
  // maxHeight 50 with line height 16 gives floor(3.125) = 3 lines.
  if ((request.limitMode == 2 || request.limitMode == 6) && request.maxHeight > 0 && state.lines.size() > 1) {
    double fit = std::floor(static_cast<double>(request.maxHeight) / lineHeight);
    size_t n = fit >= static_cast<double>(state.lines.size()) ? state.lines.size()
                                                              : std::max<size_t>(1, static_cast<size_t>(fit));
    state.lines.resize(n);
    state.lineWidths.resize(n);
  }

  float widest = 0;
  for (float w : state.lineWidths) widest = std::max(widest, w);
  state.boxWidth = std::max(1.0f, widest);
  // A wrap width caps the box even when an overlong word made a line wider than it.
  if (request.wrapWidth > 0) state.boxWidth = std::min(request.wrapWidth, state.boxWidth);
  state.boxHeight = std::max(1.0f, static_cast<float>(state.lines.size()) * lineHeight);

  // Sentinels that any measured line replaces; `measured` records whether one did.
  int32_t left = 10000000;
  int32_t top = 10000000;
  int32_t right = -10000000;
  int32_t bottom = -10000000;
  float lastDescent = 0;
  bool measured = false;
  for (size_t k = 0; k < state.lines.size(); ++k) {
    PixelRect r;
    float width = 0;
    // Empty or inkless lines add nothing to the ink rect.
    if (state.lines[k].empty() || !MeasureLine(session, f, state.lines[k], scratch, width, r)) continue;
    measured = true;
    float baseline = static_cast<float>(k) * lineHeight + f.ascent;
    left = std::min(left, r.left);
    right = std::max(right, r.right);
    top = std::min(top, ClampToInt(std::floor(r.top + baseline)));
    bottom = std::max(bottom, ClampToInt(std::ceil(r.bottom + baseline)));
    if (k == 0) state.firstLineTop = static_cast<float>(r.top) + baseline;
    // lastDescent is the ink below the last line's baseline, and it is taken only when that line
    // has ink.
    if (k + 1 == state.lines.size()) lastDescent = static_cast<float>(std::max(0, r.bottom));
  }

  state.legacyLayout = !floatFields;
  float W = std::ceil(state.boxWidth);
  float H = std::ceil(state.boxHeight);
  GlyphVectorFields out;
  if (measured) {
    state.pixel = {left, top, right, bottom};
    out.pixelBoundsW = static_cast<float>(std::max<int64_t>(1, int64_t{right} - left));
    out.pixelBoundsH = static_cast<float>(std::max<int64_t>(1, int64_t{bottom} - top));
  } else {
    // With no ink at all, the pixel rect is the whole rounded box.
    state.pixel = {0, 0, ClampToInt(W), ClampToInt(H)};
    out.pixelBoundsW = W;
    out.pixelBoundsH = H;
  }
  out.offsetX = 0;
  out.boundsW = W;
  if (floatFields) {
    out.offsetY = lastDescent;
    out.boundsH = H;
  } else {
    // Older builds place the box by its top, so room is made above the ink.
    float n = static_cast<float>(std::min(measured ? top : 0, 0)) - 1;
    // n is one row above the topmost ink, or -1 when ink starts at or below row 0: ink top -3
    // gives n = -4, a box H + 5 tall and offsetY = ascent + 4.
    state.legacyTop = n;
    state.boxHeight = std::max(1.0f, H + 1 - n);
    out.offsetY = f.ascent - n;
    out.boundsH = state.boxHeight;
  }
  out.pixelTopOffset = state.firstLineTop;
  out.numLines = static_cast<int32_t>(std::min<size_t>(state.lines.size(), INT32_MAX));
  return out;
}

void PaintLayout(FontEngine::Session& session, const GlyphVectorState& state, RgbaCanvas& out) {
  // The canvas is the box rounded up to powers of two, so a 300 x 40 box gives 512 x 64.
  int32_t w = std::max(1, ClampToInt(std::ceil(state.boxWidth)));
  int32_t hb = std::max(1, ClampToInt(std::ceil(state.boxHeight)));
  out.width = NextPow2Capped(w);
  out.height = NextPow2Capped(hb);
  // The canvas is cleared even when there is no font to paint.
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  if (!state.font) return;
  const FontState& f = *state.font;
  std::vector<ShapedGlyph> glyphs;
  PixelRect rect;
  std::vector<uint8_t> bits;
  if (state.paragraph) {
    // Rows are offset by the top that the build's layout stored: legacyTop for older builds,
    // firstLineTop for newer ones.
    float g = state.legacyLayout ? state.legacyTop : state.firstLineTop;
    float lineHeight = std::max(1.0f, f.height);
    for (size_t i = 0; i < state.lines.size(); ++i) {
      if (state.lines[i].empty()) continue;
      float total = session.ShapeText(f, state.lines[i], glyphs);
      float diff = static_cast<float>(w) - total;
      // Right alignment ends the line at the box width w and centring splits the slack; a line
      // wider than w starts at 0 in both cases.
      float x = state.alignment == 2 ? std::max(0.0f, diff * 0.5f) : state.alignment == 1 ? std::max(0.0f, diff) : 0;
      float y = static_cast<float>(i) * lineHeight + f.ascent - g;
      if (session.RenderGlyphRun(f, glyphs, x, y, rect, bits, 1)) BlitCoverage(out, rect, bits);
    }
    return;
  }
  // A single line is drawn shifted by the negated pixel-rect origin, so its grown ink box starts
  // at canvas (0, 0).
  if (state.lines.empty() || state.lines[0].empty()) return;
  session.ShapeText(f, state.lines[0], glyphs);
  if (session.RenderGlyphRun(f, glyphs, -static_cast<float>(state.pixel.left), -static_cast<float>(state.pixel.top),
                             rect, bits, 1)) {
    BlitCoverage(out, rect, bits);
  }
}

void PaintLuminance(FontEngine::Session& session, const GlyphVectorState& state, int32_t width, int32_t height,
                    float scale, std::vector<uint8_t>& out) {
  // Sizes below 1 become 1, and a scale of zero or less becomes 1.
  int64_t w = std::max(1, width);
  int64_t h = std::max(1, height);
  float s = scale > 0 ? scale : 1;
  out.assign(static_cast<size_t>(w * h), 0);
  if (!state.font || state.lines.empty()) return;
  const PixelRect& p = state.pixel;
  // ox and oy centre the scaled ink rect in the buffer: w 100 with ink width 40 at s 2 leaves 10
  // on each side, less the scaled rect left.
  float ox = (static_cast<float>(w) - static_cast<float>(std::max<int64_t>(1, int64_t{p.right} - p.left)) * s) * 0.5f -
             static_cast<float>(p.left) * s;
  float oy = (static_cast<float>(h) - static_cast<float>(std::max<int64_t>(1, int64_t{p.bottom} - p.top)) * s) * 0.5f -
             static_cast<float>(p.top) * s;
  std::vector<ShapedGlyph> glyphs;
  session.ShapeText(*state.font, state.lines[0], glyphs);
  PixelRect rect;
  std::vector<uint8_t> bits;
  if (!session.RenderGlyphRun(*state.font, glyphs, ox, oy, rect, bits, s)) return;
  int64_t rw = int64_t{rect.right} - rect.left;
  int64_t rh = int64_t{rect.bottom} - rect.top;
  for (int64_t i = 0; i < rh; ++i) {
    // The buffer is filled bottom row first, so ink row y goes to row h - 1 - y; pixels outside
    // are dropped, and coverage here replaces the buffer value instead of combining with it.
    int64_t row = h - 1 - (rect.top + i);
    if (row < 0 || row >= h) continue;
    for (int64_t j = 0; j < rw; ++j) {
      int64_t x = rect.left + j;
      if (x >= 0 && x < w) out[static_cast<size_t>(row * w + x)] = bits[static_cast<size_t>(i * rw + j)];
    }
  }
}
