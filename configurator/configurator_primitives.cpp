// The configurator's drawing primitives, one for each kind of control; the
// clickable ones register their hit regions and read the hover and press state.
#include <algorithm>
#include <cmath>

#include "configurator/configurator_view.h"
#include "configurator/ui_window.h"

namespace {

// The control's rectangle scaled by `scale` about its centre while pressed.
struct PressScale {
  // Saves cr and scales about (cx, cy) until the object leaves scope, when the destructor restores
  // cr. Everything drawn in between, text included, is scaled. A scale within 0.001 of 1 adds no
  // transform.
  PressScale(cairo_t* cr, double cx, double cy, double scale) : cr(cr) {
    cairo_save(cr);
    if (std::fabs(scale - 1.0) > 0.001) {
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, scale, scale);
      cairo_translate(cr, -cx, -cy);
    }
  }
  ~PressScale() { cairo_restore(cr); }
  cairo_t* cr;
};

// Sets its own width and colour, so callers need not prepare cr's stroke state first.
void Line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, uint32_t argb) {
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_set_line_width(cr, width);
  SetSourceArgb(cr, argb);
  cairo_stroke(cr);
}

}  // namespace

// Every text is recorded in drawn_texts in DIPs, even with no paint target. Only when a target
// exists is it drawn, with the rectangle and font size turned into pixels by Px.
void ConfiguratorView::DrawTextInRect(double x, double y, double width, double height, const std::string& text,
                                      const UiFont& font, ColorRef colour, TextFormat format, uint8_t alpha) {
  drawn_texts.push_back({text, x, y, width, height, colour});
  if (!paint_target_) return;
  DrawTextPixels(paint_target_, Px(x), Px(y), Px(width), Px(height), text, font, Px(font.size),
                 ColorRefToArgb(colour, alpha), format);
}

void ConfiguratorView::DrawButton(const UiFont& font, double x, double y, double width, double height,
                                  const std::string& text, Control kind, int index, bool primary, bool accent) {
  // The hit region takes the unscaled rectangle, so a pressed button that shrinks still answers at
  // its full size.
  AddHitRegion(x, y, width, height, kind, index);
  cairo_t* cr = paint_target_;
  const bool hovered = IsHovered(kind, index);
  const bool pressed = IsPressed(kind, index);
  const bool alt = palette.alternative;
  // Only a pressed button follows anim_press.value. PressScale lives to the end of the function,
  // so the fill, outline and label all scale about the button's centre.
  PressScale scale(cr, Px(x + width / 2), Px(y + height / 2), pressed ? anim_press.value : 1.0);
  ColorRef fill;
  // Primary and plain buttons pick pressed, then hover, then rest; an accent button keeps one fill
  // whatever its state.
  if (primary) {
    fill = pressed ? palette.primary_pressed : hovered ? palette.primary_hover : palette.primary_bg;
  } else if (accent) {
    fill = alt ? kLightMagenta : Rgb(0x362812);
  } else {
    fill = pressed ? palette.field_pressed : hovered ? palette.field_hover : palette.field_bg;
  }
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), ColorRefToArgb(fill));
  // Primary buttons have no outline and no highlight line.
  if (!primary) {
    uint32_t outline;
    if (accent) {
      outline = ColorRefToArgb(alt ? kLightPink : Rgb(0xE5A43B), 200);
    } else if (alt && hovered) {
      outline = ColorRefToArgb(kLightMagenta, 220);
    } else {
      outline = ColorRefToArgb(palette.outline, hovered ? palette.outline_hover_alpha : palette.outline_alpha);
    }
    StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), 1.0, outline);
    // A 1-pixel highlight 1.5 pixels under the top edge, inset 8 DIPs on each side to clear the
    // rounded corners; drawn in the default theme only.
    if (!alt) Line(cr, Px(x + 8), Px(y) + 1.5, Px(x + width - 8), Px(y) + 1.5, 1.0, ColorRefToArgb(kWhite, 24));
  }
  const ColorRef textColour = primary ? palette.primary_text : accent ? (alt ? kWhite : Rgb(0xF8D786))
                                                                      : palette.field_text;
  DrawTextInRect(x, y, width, height, text, font, textColour, TextFormat::kCentred);
}

void ConfiguratorView::DrawDropdownField(const UiFont& font, double x, double y, double width, double height,
                                         const std::string& text, Control kind) {
  // Dropdown fields always use index 0.
  AddHitRegion(x, y, width, height, kind, 0);
  cairo_t* cr = paint_target_;
  const bool hovered = IsHovered(kind, 0);
  const bool pressed = IsPressed(kind, 0);
  const ColorRef fill = pressed ? palette.field_pressed : hovered ? palette.field_hover : palette.field_bg;
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), ColorRefToArgb(fill));
  const uint32_t outline =
      palette.alternative && hovered
          ? ColorRefToArgb(kLightMagenta, 220)
          : ColorRefToArgb(palette.outline, hovered ? palette.outline_hover_alpha : palette.outline_alpha);
  StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), 1.0, outline);
  // The text is inset 12 DIPs and stops 20 short of the right edge, leaving room for the chevron.
  // At x 540 and width 216, the text runs 552..736 and the chevron centres at 740.
  DrawTextInRect(x + 12, y, width - 32, height, text, font, palette.field_text);
  const double r = x + width - 16;
  const double c = y + height / 2;
  cairo_new_path(cr);
  // A downward V, 7 DIPs wide and 3.5 tall, from (r - 3.5, c - 1.5) through (r, c + 2).
  cairo_move_to(cr, Px(r - 3.5), Px(c - 1.5));
  cairo_line_to(cr, Px(r), Px(c + 2));
  cairo_line_to(cr, Px(r + 3.5), Px(c - 1.5));
  cairo_set_line_width(cr, Px(1.5));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetSourceArgb(cr, ColorRefToArgb(palette.alternative ? kLightRed : palette.text_muted));
  cairo_stroke(cr);
}

// Divider values are absolute y positions in DIPs, not offsets from y. Each line is inset 16 DIPs
// from both sides. Cards add no hit region.
void ConfiguratorView::DrawCard(double x, double y, double width, double height, const std::vector<double>& dividers) {
  cairo_t* cr = paint_target_;
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(12), ColorRefToArgb(palette.card_bg));
  StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(12), 1.0,
                    ColorRefToArgb(palette.card_outline, palette.card_outline_alpha));
  const uint32_t lineColour =
      palette.alternative ? ColorRefToArgb(kLightPink, 135) : ColorRefToArgb(palette.outline, 15);
  for (double dy : dividers) Line(cr, Px(x + 16), Px(dy), Px(x + width - 16), Px(dy), 1.0, lineColour);
}

// Draws only a field's background, with no hit region and no text; edit fields are drawn over it
// separately.
void ConfiguratorView::DrawFieldBox(double x, double y, double width, double height) {
  cairo_t* cr = paint_target_;
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), ColorRefToArgb(palette.field_bg));
  StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), 1.0,
                    ColorRefToArgb(palette.outline, palette.alternative ? 195 : 24));
}

void ConfiguratorView::DrawKeyCell(const UiFont& font, double x, double y, double width, double height,
                                   const std::string& text, Control kind, int index, bool capturing, bool empty) {
  // The region uses y from before the press offset below.
  AddHitRegion(x, y, width, height, kind, index);
  cairo_t* cr = paint_target_;
  const bool hovered = IsHovered(kind, index);
  const bool pressed = IsPressed(kind, index);
  const bool alt = palette.alternative;
  // When unpressed, a darker copy 1.5 DIPs lower shows under the cell as its edge. When pressed,
  // the cell moves down 1 and that copy is left out, so the key looks pushed in.
  if (pressed) {
    y += 1;
  } else {
    FillRoundedRect(cr, Px(x), Px(y + 1.5), Px(width), Px(height), Px(6),
                    ColorRefToArgb(alt ? kLightPink : Rgb(0x0B0B0D)));
  }
  // Capturing wins over hover for both the fill and the outline.
  const ColorRef fill = capturing ? (alt ? kLightMagenta : Rgb(0x342611)) : hovered ? palette.field_hover
                                                                                    : palette.field_bg;
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(6), ColorRefToArgb(fill));
  uint32_t outline;
  if (capturing) {
    outline = ColorRefToArgb(alt ? kLightPink : Rgb(0xE5A43B), 210);
  } else if (alt && hovered) {
    outline = ColorRefToArgb(kLightMagenta, 220);
  } else {
    outline = ColorRefToArgb(palette.outline, hovered ? palette.outline_hover_alpha : palette.outline_alpha);
  }
  StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(6), 1.0, outline);
  if (!alt) Line(cr, Px(x + 6), Px(y) + 1.5, Px(x + width - 6), Px(y) + 1.5, 1.0, ColorRefToArgb(kWhite, 28));
  // An empty cell that is not capturing uses the hint colour.
  const ColorRef textColour = capturing ? (alt ? kWhite : Rgb(0xF8D786)) : empty ? palette.hint : palette.field_text;
  DrawTextInRect(x, y, width, height, text, font, textColour, TextFormat::kCentred);
}

// Always 22 DIPs high and not clickable.
void ConfiguratorView::DrawKeyHint(const UiFont& font, double x, double y, double width, const std::string& text) {
  cairo_t* cr = paint_target_;
  const bool alt = palette.alternative;
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(22), Px(5), ColorRefToArgb(alt ? Rgb(0xFFF8FA) : palette.field_bg));
  StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(22), Px(5), 1.0,
                    alt ? ColorRefToArgb(kLightRed, 190) : ColorRefToArgb(palette.outline, 28));
  DrawTextInRect(x, y, width, 22, text, font, alt ? kLightRed : palette.text_secondary, TextFormat::kCentred);
}

void ConfiguratorView::DrawSegmentedControl(const UiFont& font, double x, double y, double width, double height,
                                            const std::vector<std::string>& labels, int selected, float position,
                                            Control kind) {
  cairo_t* cr = paint_target_;
  const bool alt = palette.alternative;
  FillRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), ColorRefToArgb(palette.segment_track));
  StrokeRoundedRect(cr, Px(x), Px(y), Px(width), Px(height), Px(8), 1.0,
                    ColorRefToArgb(palette.outline, alt ? 195 : 20));
  // With no labels, only the track is drawn: no thumb, text or regions.
  const int n = static_cast<int>(labels.size());
  if (n == 0) return;
  // Each segment is (width - 6) / n wide inside a 3-DIP inner margin; with width 296 and three
  // labels, a segment is about 96.7.
  const double s = (width - 6) / n;
  // position is a float, so the thumb can sit between segments while animating; at 1.0 it starts
  // one segment in.
  const double thumbX = x + 3 + s * position;
  FillRoundedRect(cr, Px(thumbX), Px(y + 3), Px(s), Px(height - 6), Px(5.5), ColorRefToArgb(palette.segment_thumb));
  if (!alt) {
    StrokeRoundedRect(cr, Px(thumbX), Px(y + 3), Px(s), Px(height - 6), Px(5.5), 1.0, ColorRefToArgb(kWhite, 30));
    Line(cr, Px(thumbX + 5), Px(y + 3) + 1.5, Px(thumbX + s - 5), Px(y + 3) + 1.5, 1.0, ColorRefToArgb(kWhite, 30));
  }
  for (int i = 0; i < n; ++i) {
    HitRegion region;
    // Built by hand rather than by AddHitRegion. left adds two separately converted values, right
    // adds the converted segment width, and the region is inset 2 DIPs at top and bottom.
    region.left = DipToPixels(x, dpi) + DipToPixels((width - 6) * i / n + 3, dpi);
    region.right = region.left + DipToPixels((width - 6) / n, dpi);
    region.top = DipToPixels(y + 2, dpi);
    region.bottom = DipToPixels(y + height - 2, dpi);
    region.kind = kind;
    region.index = i;
    hit_regions.push_back(region);
    // The label colour follows `selected`, not the thumb's position, and the selected label
    // ignores hover.
    const ColorRef colour = i == selected          ? palette.segment_text_on
                            : IsHovered(kind, i) ? palette.field_text
                            : alt                 ? kLightSlate
                                                  : palette.text_muted;
    DrawTextInRect(x + 3 + i * s, y, s, height, labels[i], font, colour, TextFormat::kCentred);
  }
}

void ConfiguratorView::DrawToggleSwitch(double x, double y, float position, Control kind) {
  // The region reaches 4 DIPs past the 44 by 24 track on every side.
  AddHitRegion(x - 4, y - 4, 52, 32, kind, 0);
  cairo_t* cr = paint_target_;
  const bool hovered = IsHovered(kind, 0);
  const ColorRef off = hovered ? palette.switch_off_hover : palette.switch_off;
  const ColorRef on = hovered ? palette.switch_on_hover : palette.switch_on;
  // The track colour blends between the off and on colours by the unclamped position.
  FillRoundedRect(cr, Px(x), Px(y), Px(44), Px(24), Px(12), ColorRefToArgb(LerpColor(off, on, position)));
  if (palette.alternative) {
    StrokeRoundedRect(cr, Px(x), Px(y), Px(44), Px(24), Px(12), 1.0,
                      ColorRefToArgb(position > 0.5f ? kLightRed : kLightNavy, 140));
  }
  // The knob travels from x + 3 at 0 to x + 23 at 1. At 18 DIPs wide it then ends at x + 41, 3
  // short of the track's end.
  const double knobX = x + 3 + 20 * std::clamp(static_cast<double>(position), 0.0, 1.0);
  FillCircle(cr, Px(knobX), Px(y + 3), Px(18), ColorRefToArgb(palette.switch_knob));
}

void ConfiguratorView::DrawTintedImage(cairo_surface_t* image, double x, double y, double width, double height,
                                       double opacity) {
  // Does nothing without an image or a paint target, or when the surface lacks a positive size.
  if (!image || !paint_target_) return;
  cairo_t* cr = paint_target_;
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, Px(x), Px(y));
  // The image is stretched to fill the rectangle; its aspect ratio is not kept.
  cairo_scale(cr, Px(width) / w, Px(height) / h);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  // Opacity is clamped to 0..1 before painting.
  cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
  cairo_restore(cr);
}

void ConfiguratorView::DrawLabelValue(double x, double y, const std::string& label, const std::string& value,
                                      const UiFont& labelFont, ColorRef labelColour, const UiFont& valueFont,
                                      ColorRef valueColour) {
  // A fixed 76-DIP label column and a 174-DIP value column, 250 in all and 32 high; the gamepad
  // rows at x 260 and 520 therefore stay 10 DIPs apart.
  DrawTextInRect(x, y, 76, 32, label, labelFont, labelColour);
  DrawTextInRect(x + 76, y, 174, 32, value, valueFont, valueColour);
}
