// The configurator's edit fields and open dropdown list as the view draws
// them: where each field lies, where a click falls in its text, the text with
// its selection and caret, and the list over the window.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "configurator/configurator_view.h"

namespace {

// One field's text box in DIP and the font it is drawn in.
struct FieldPlace {
  double x, y, width, height;
  const UiFont* font;
};

// Where each field's text lies, in DIP, in the order of EditField.
const FieldPlace kFieldPlaces[kEditFieldCount] = {
    {608, 138, 52, 18, &kMonoFont}, {682, 138, 52, 18, &kMonoFont},   {440, 102, 50, 18, &kMonoFont},
    {700, 102, 50, 18, &kMonoFont}, {358, 156, 232, 18, &kLabelFont}, {358, 206, 312, 18, &kLabelFont},
};

// A layout of one line of field text in the font at `pixelSize`.
PangoLayout* FieldLayout(cairo_t* cr, const std::string& text, const UiFont& font, double pixelSize) {
  // The caller owns the returned layout and releases it with g_object_unref.
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.mono ? "DejaVu Sans Mono" : "DejaVu Sans");
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // The size is absolute, in device pixels times PANGO_SCALE, so callers pass a size already
  // scaled with Px.
  pango_font_description_set_absolute_size(desc, pixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

// The x position in pixels of the leading edge at a byte offset; the offset of the text's end
// gives the full text width.
double OffsetX(PangoLayout* layout, size_t offset) {
  PangoRectangle pos;
  pango_layout_index_to_pos(layout, static_cast<int>(offset), &pos);
  return static_cast<double>(pos.x) / PANGO_SCALE;
}

}  // namespace

int ConfiguratorView::FieldAt(int x, int y) const {
  // Hidden fields are skipped and a miss gives -1. Example: field 0's text spans 608 to 660 DIP
  // across, so clicks from 602 up to 666 DIP take it.
  for (int f = 0; f < kEditFieldCount; ++f) {
    if (!model_.EditFieldVisible(static_cast<EditField>(f))) continue;
    const FieldPlace& p = kFieldPlaces[f];
    // The whole field box around the text takes the click: 6 DIP around it.
    if (x >= Px(p.x - 6) && x < Px(p.x + p.width + 6) && y >= Px(p.y - 6) && y < Px(p.y + p.height + 6)) return f;
  }
  return -1;
}

size_t ConfiguratorView::FieldOffsetAt(EditField field, int x) const {
  const TextField& edit = model_.edit_fields[field];
  const FieldPlace& p = kFieldPlaces[field];
  // A 1x1 scratch surface gives a cairo context for measuring outside a paint.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = FieldLayout(cr, edit.text(), *p.font, Px(p.font->size));
  double textWidth = OffsetX(layout, edit.text().size());
  // The origin comes from the caret, text width and field width as in DrawEditField, so a click
  // maps onto the text where it was drawn.
  double origin = edit.TextOrigin(OffsetX(layout, edit.caret()), textWidth, Px(p.width));
  double localX = x - Px(p.x) - origin;
  size_t offset = edit.OffsetAtX(localX, [&](size_t at) { return OffsetX(layout, at); });
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return offset;
}

void ConfiguratorView::DrawEditField(EditField field) {
  const FieldPlace& p = kFieldPlaces[field];
  const TextField& edit = model_.edit_fields[field];
  // The text is recorded before the null check, so drawn_texts lists it even with no paint target.
  drawn_texts.push_back({edit.text(), p.x, p.y, p.width, p.height, palette.field_text});
  cairo_t* cr = paint_target_;
  if (!cr) return;
  PangoLayout* layout = FieldLayout(cr, edit.text(), *p.font, Px(p.font->size));
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &textHeight);
  double textWidth = OffsetX(layout, edit.text().size());
  double caretX = OffsetX(layout, edit.caret());
  double origin = edit.TextOrigin(caretX, textWidth, Px(p.width));
  double left = Px(p.x);
  // The text is centred vertically in the box.
  double top = Px(p.y) + (Px(p.height) - textHeight) / 2;
  cairo_save(cr);
  // The clip is the field's width and 2 pixels taller above and below, so text wider than the
  // field is cut at its edges.
  cairo_rectangle(cr, left, Px(p.y) - 2, Px(p.width), Px(p.height) + 4);
  cairo_clip(cr);
  bool focused = focused_field == field;
  // Selection is drawn only in the focused field, in the accent colour at alpha 110, behind the
  // text.
  if (focused && edit.HasSelection()) {
    double from = OffsetX(layout, edit.SelectionStart());
    double to = OffsetX(layout, edit.SelectionEnd());
    SetSourceArgb(cr, ColorRefToArgb(palette.accent, 110));
    cairo_rectangle(cr, left + origin + from, top, to - from, textHeight);
    cairo_fill(cr);
  }
  SetSourceArgb(cr, ColorRefToArgb(palette.field_text));
  cairo_move_to(cr, left + origin, top);
  pango_cairo_show_layout(cr, layout);
  if (focused) {
    // The caret is snapped to a whole pixel and is at least one pixel wide.
    cairo_rectangle(cr, std::floor(left + origin + caretX), top, std::max(1.0, Px(1)), textHeight);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  g_object_unref(layout);
}

void ConfiguratorView::PaintDropdownList(cairo_t* cr) {
  const DropdownList& list = *open_list;
  const DropdownGeometry& g = list.geometry();
  const PixelRect& r = g.list;
  const bool alt = palette.alternative;
  const int d = static_cast<int>(dpi);
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  SetSourceArgb(cr, ColorRefToArgb(palette.popup_bg));
  cairo_paint(cr);
  for (int i = 0; i < static_cast<int>(list.labels().size()); ++i) {
    double top = list.RowTop(i);
    // Rows wholly above or below the list rectangle are skipped; the clip trims the partly visible
    // ones.
    if (top + g.row_height < r.y || top > r.bottom()) continue;
    bool hovered = i == list.hover();
    if (hovered) {
      FillRoundedRect(cr, r.x + g.pad, top, r.width - 2 * g.pad, g.row_height, 6.0 * d / 96,
                      ColorRefToArgb(palette.popup_hover));
    }
    uint32_t onHover = ColorRefToArgb(Rgb(0xFFFFFF));
    // The current row gets a check mark drawn in 96-DPI units scaled by d/96: at 144 DPI its
    // stroke is 1.7 × 1.5 = 2.55 pixels wide.
    if (i == list.current()) {
      double s = d / 96.0;
      double x0 = r.x + g.pad + MulDiv(10, d, 96);
      double y0 = top + g.row_height / 2.0;
      // On the alternative palette a hovered row draws its mark and text in white.
      SetSourceArgb(cr, hovered && alt ? onHover : ColorRefToArgb(palette.accent));
      cairo_set_line_width(cr, 1.7 * s);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, x0, y0);
      cairo_line_to(cr, x0 + 3 * s, y0 + 3 * s);
      cairo_line_to(cr, x0 + 8.5 * s, y0 - 3.5 * s);
      cairo_stroke(cr);
    }
    ColorRef text = i == list.current() ? palette.popup_text_selected : palette.field_text;
    // Labels are recorded with an empty rectangle; only the text and its colour are kept.
    drawn_texts.push_back({list.labels()[i], 0, 0, 0, 0, text});
    // Text starts 26 DIP in, past the check mark's space, and is 32 DIP narrower than the padded
    // row.
    DrawTextPixels(cr, r.x + g.pad + MulDiv(26, d, 96), top, r.width - MulDiv(32, d, 96) - 2 * g.pad, g.row_height,
                   list.labels()[i], kLabelFont, 13.0 * d / 96, hovered && alt ? onHover : ColorRefToArgb(text),
                   TextFormat::kNear);
  }
  cairo_restore(cr);
  // The outline is drawn after the restore, outside the clip, on half-pixel lines so a 1-pixel
  // stroke covers whole pixels; its alpha is 150 on the alternative palette and 36 otherwise.
  cairo_set_line_width(cr, 1);
  SetSourceArgb(cr, ColorRefToArgb(palette.outline, alt ? 150 : 36));
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
  cairo_stroke(cr);
}
