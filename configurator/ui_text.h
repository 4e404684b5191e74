#pragma once
// Text and shape drawing on a Cairo context in device pixels: rounded
// rectangles and one text in a rectangle through Pango, with the fonts and
// text formats the configurator's windows use.
#include <cairo/cairo.h>

#include <cstdint>
#include <string>
#include <string_view>

struct UiFont {
  double size = 12;  // pixels at 96 DPI
  bool bold = false;
  bool mono = false;
};

enum class TextFormat {
  kNear,     // left, centred vertically
  kRight,    // right, centred vertically
  kCentred,  // centred both ways
  kTop,      // left, top, wrapped; whole lines only, cut at a word with "…"
  kPath,     // left, centred vertically, one line, the middle elided
};

// Diameter of the corner arcs: min(2 radius, width, height), at least 1.
double RoundedRectDiameter(double width, double height, double radius);

void AddRoundedRectPath(cairo_t* cr, double x, double y, double width, double height, double radius);

// `argb` as ColorRefToArgb makes it.
void SetSourceArgb(cairo_t* cr, uint32_t argb);
void FillRoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius, uint32_t argb);
void StrokeRoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius,
                       double penWidth, uint32_t argb);

// A filled circle whose bounding square has its top-left corner at (x, y).
void FillCircle(cairo_t* cr, double x, double y, double diameter, uint32_t argb);

// `text` as valid UTF-8: every invalid sequence replaced.
std::string MakeValidUtf8(std::string_view text);

// One text in the pixel rectangle, clipped to it; `pixelSize` is the font's
// size already scaled to the device.
void DrawTextPixels(cairo_t* cr, double x, double y, double width, double height, std::string_view text,
                    const UiFont& font, double pixelSize, uint32_t argb, TextFormat format);

// What a kTop box of `width` x `height` pixels shows of `text`: all of it
// when it fits, else the whole lines that fit, cut after a word and ended
// with "…" (within a word only when one word fills the last line).
std::string FitWrappedText(cairo_t* cr, double width, double height, std::string_view text, const UiFont& font,
                           double pixelSize);
