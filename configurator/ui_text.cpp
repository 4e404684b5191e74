/*
 * Draws the configurator's text and rounded shapes with Cairo and Pango. Text is made valid UTF-8
 * first; a top-aligned text is cut by FitWrappedText to the lines its box holds and ended with an
 * ellipsis, while other formats are centred vertically and shrink slightly, wrap or are
 * ellipsized. The shape helpers build rounded-rectangle and circle paths and set colours from
 * packed ARGB values.
 */
#include "configurator/ui_text.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr const char* kUiFamily = "DejaVu Sans";
constexpr const char* kMonoFamily = "DejaVu Sans Mono";
// Floor for the shrink factor: a text never drops below 80% of its requested size.
constexpr double kMinimumShrink = 0.8;
// Down to this a text shrinks rather than wraps in a box with room for more lines.
constexpr double kPreferredShrink = 0.9;

struct GFreeDeleter {
  void operator()(char* p) const { g_free(p); }
};

using LayoutPtr = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// A word-wrapped layout of `text` (valid UTF-8) at `width` pixels.
LayoutPtr WrappedLayout(cairo_t* cr, std::string_view text, const UiFont& font, double pixelSize, double width) {
  LayoutPtr layout(pango_cairo_create_layout(cr), g_object_unref);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.mono ? kMonoFamily : kUiFamily);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, pixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  // Pango measures in PANGO_SCALE units per pixel, so pixel widths are scaled before use.
  pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
  // Breaks between words, and inside a word only when that word alone is wider than the line.
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

int TextHeight(PangoLayout* layout) {
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  return height;
}

// How many of the layout's lines lie wholly within `height` pixels.
int LinesWithin(PangoLayout* layout, double height) {
  int lines = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    int top = 0;
    int bottom = 0;
    pango_layout_iter_get_line_yrange(iter, &top, &bottom);
    // Stops at the first line running past the bottom; the lines above it all fit.
    if (bottom > height * PANGO_SCALE) break;
    ++lines;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return lines;
}

bool IsBreakSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// `text` up to `end`, the white space before it dropped, and an ellipsis.
std::string CutWithEllipsis(const std::string& text, size_t end) {
  while (end > 0 && IsBreakSpace(text[end - 1])) --end;
  // Trailing spaces go first, so "foo bar " cut at its end becomes "foo bar" plus the ellipsis.
  return text.substr(0, end) + std::string(kEllipsis);
}

}  // namespace

std::string FitWrappedText(cairo_t* cr, double width, double height, std::string_view text, const UiFont& font,
                           double pixelSize) {
  const std::string valid = MakeValidUtf8(text);
  LayoutPtr layout = WrappedLayout(cr, valid, font, pixelSize, width);
  if (TextHeight(layout.get()) <= height) return valid;
  const int lines = LinesWithin(layout.get(), height);
  // Not even the first line fits, so nothing is drawn.
  if (lines == 0) return std::string();
  PangoLayoutLine* last = pango_layout_get_line_readonly(layout.get(), lines - 1);
  // Byte offset just past the last line that fits; the first cut tries the text up to there.
  size_t end = static_cast<size_t>(last->start_index + last->length);
  const size_t lastStart = static_cast<size_t>(last->start_index);
  // Words come off the last line until the ellipsis fits behind them; a line
  // that is one long word gives up characters instead.
  for (;;) {
    std::string candidate = CutWithEllipsis(valid, end);
    pango_layout_set_text(layout.get(), candidate.data(), static_cast<int>(candidate.size()));
    // A candidate must neither add a line nor grow past the box.
    if (pango_layout_get_line_count(layout.get()) <= lines && TextHeight(layout.get()) <= height) return candidate;
    // Cut down to the bare ellipsis; returned even if it still does not fit.
    if (end == 0) return candidate;
    size_t space = valid.find_last_of(" \t\n", end - 1);
    // Only a space after the last line's start may be cut at; an earlier one would drop whole
    // lines.
    bool wordInLine = space != std::string::npos && space > lastStart;
    while (wordInLine && space > lastStart && IsBreakSpace(valid[space - 1])) --space;
    if (wordInLine && space > lastStart) {
      end = space;
    } else {
      // No word left to drop on this line, so back one UTF-8 character. For a last line "alpha
      // beta" the tries run "alpha beta…", "alpha…", then "alph…".
      end = static_cast<size_t>(g_utf8_prev_char(valid.c_str() + end) - valid.c_str());
    }
  }
}

double RoundedRectDiameter(double width, double height, double radius) {
  // Corners cannot exceed the shorter side: width 40, height 20, radius 15 give 20, a pill with
  // 10-pixel ends. The 1.0 floor keeps arcs positive on tiny boxes.
  return std::max(1.0, std::min({2.0 * radius, width, height}));
}

void AddRoundedRectPath(cairo_t* cr, double x, double y, double width, double height, double radius) {
  const double d = RoundedRectDiameter(width, height, radius);
  const double r = d / 2.0;
  // A new sub-path, so no line joins an earlier point to the first arc.
  cairo_new_sub_path(cr);
  // Corners go clockwise from the top-left; cairo_arc's line to each arc's start draws the
  // straight edges.
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_arc(cr, x + width - r, y + r, r, 1.5 * M_PI, 2.0 * M_PI);
  cairo_arc(cr, x + width - r, y + height - r, r, 0.0, 0.5 * M_PI);
  cairo_arc(cr, x + r, y + height - r, r, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

void SetSourceArgb(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
}

void FillRoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius, uint32_t argb) {
  cairo_new_path(cr);
  AddRoundedRectPath(cr, x, y, width, height, radius);
  SetSourceArgb(cr, argb);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
}

void StrokeRoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius,
                       double penWidth, uint32_t argb) {
  cairo_new_path(cr);
  AddRoundedRectPath(cr, x, y, width, height, radius);
  SetSourceArgb(cr, argb);
  cairo_set_line_width(cr, penWidth);
  cairo_stroke(cr);
}

void FillCircle(cairo_t* cr, double x, double y, double diameter, uint32_t argb) {
  cairo_new_path(cr);
  cairo_arc(cr, x + diameter / 2, y + diameter / 2, diameter / 2, 0, 2 * M_PI);
  SetSourceArgb(cr, argb);
  cairo_fill(cr);
}

std::string MakeValidUtf8(std::string_view text) {
  std::unique_ptr<char, GFreeDeleter> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid ? std::string(valid.get()) : std::string();
}

void DrawTextPixels(cairo_t* cr, double x, double y, double width, double height, std::string_view text,
                    const UiFont& font, double pixelSize, uint32_t argb, TextFormat format) {
  if (text.empty() || width <= 0 || height <= 0) return;
  const std::string valid =
      format == TextFormat::kTop ? FitWrappedText(cr, width, height, text, font, pixelSize) : MakeValidUtf8(text);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.mono ? kMonoFamily : kUiFamily);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, pixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, valid.c_str(), static_cast<int>(valid.size()));
  bool oneLine = format == TextFormat::kPath;
  if (format != TextFormat::kTop && format != TextFormat::kPath) {
    // DejaVu runs wider than the fonts the layout was made for: a text in a
    // box that does not fit shrinks a little; it wraps only when shrinking
    // would not do and the box has room for more lines.
    int naturalWidth = 0;
    int lineHeight = 0;
    // No width is set yet, so this measures the text unwrapped.
    pango_layout_get_pixel_size(layout, &naturalWidth, &lineHeight);
    // A box under two lines tall can show only one.
    oneLine = height < 2 * lineHeight;
    const double fit = naturalWidth > 0 ? width / naturalWidth : 1.0;
    // Shrinks when that costs at most 10%, or when only one line fits anyway. Box 180, text 200:
    // fit 0.9, drawn at 0.882 of the size; a fit of 0.5 on one line stops at 0.8 and is
    // ellipsized.
    if (fit < 1.0 && (fit >= kPreferredShrink || oneLine)) {
      // A little under the exact fit, as hinting does not scale linearly.
      const double fitted = pixelSize * std::max(fit * 0.98, kMinimumShrink);
      pango_font_description_set_absolute_size(desc, fitted * PANGO_SCALE);
      pango_layout_set_font_description(layout, desc);
      oneLine = true;
    }
  }
  pango_font_description_free(desc);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  switch (format) {
    case TextFormat::kRight:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    case TextFormat::kCentred:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextFormat::kPath:
    case TextFormat::kTop:
    case TextFormat::kNear:
      break;
  }
  if (format == TextFormat::kPath) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
  } else if (oneLine) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  } else {
    // Same wrap mode and width as WrappedLayout, so a kTop text breaks on the lines FitWrappedText
    // counted.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int inkWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, &inkWidth, &textHeight);
  // Centred vertically except for kTop; a text taller than the box gets a negative offset and is
  // cut by the clip.
  const double top = format == TextFormat::kTop ? y : y + (height - textHeight) / 2.0;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  SetSourceArgb(cr, argb);
  cairo_move_to(cr, x, top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}
