// The configurator's edit fields in the window: reading them back into the
// settings, focus by click and Tab, typing, and their drawing; and the
// dropdown list drawn over the window while it is open.
#include <pango/pangocairo.h>

#include <algorithm>

#include "config/settings_file.h"
#include "configurator/configurator_state.h"
#include "configurator/field_rules.h"

namespace {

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
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.mono ? "DejaVu Sans Mono" : "DejaVu Sans");
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, pixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

double OffsetX(PangoLayout* layout, size_t offset) {
  PangoRectangle pos;
  pango_layout_index_to_pos(layout, static_cast<int>(offset), &pos);
  return static_cast<double>(pos.x) / PANGO_SCALE;
}

}  // namespace

bool ConfiguratorState::ApplyEditedFields() {
  if (resolution_index == kCustomResolutionRow) {
    ApplyCustomSize(edit_fields[kCustomWidthField].text(), edit_fields[kCustomHeightField].text(), config.width,
                    config.height);
  } else {
    config.width = ResolutionOptions[resolution_index].width;
    config.height = ResolutionOptions[resolution_index].height;
  }
  config.fps_cap = FrameRateCapOptions[fps_cap_index].value;
  config.render_scale = RenderScaleOptions[render_scale_index].value;
  config.anisotropy = AnisotropyOptions[anisotropy_index].value;
  ApplySteeringRate(edit_fields[kSteerRampField].text(), kSteerRampMin, kSteerRampMax, config.steer_ramp_rate);
  ApplySteeringRate(edit_fields[kSteerReturnField].text(), kSteerReturnMin, kSteerReturnMax, config.steer_return_rate);
  // A path the settings file cannot hold is refused here, where it was typed,
  // rather than lost when the file is written.
  bool taken = true;
  const std::pair<EditField, std::string PcConfig::*> paths[] = {{kApkPathField, &PcConfig::apk_path},
                                                                 {kDataFolderField, &PcConfig::readonly_files_dir}};
  for (const auto& [field, member] : paths) {
    const std::string& text = edit_fields[field].text();
    if (SettingValueFits(text)) {
      config.*member = text;
    } else {
      taken = false;
      SetStatusMessage(std::string(field == kApkPathField ? "APK path" : "Data folder") + kControlCharacterRefusal,
                       kStatusFailure);
    }
  }
  config.key_back = config.key_pause;
  RestoreDerivedFlags(config);
  ResolveGamePaths(config, base_folder);
  return taken;
}

void ConfiguratorState::FocusField(int field) {
  if (field >= 0 && !EditFieldVisible(static_cast<EditField>(field))) field = -1;
  if (field == focused_field) return;
  focused_field = field;
  if (window) {
    if (field >= 0) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
  }
  Invalidate();
}

int ConfiguratorState::FieldAt(int x, int y) const {
  for (int f = 0; f < kEditFieldCount; ++f) {
    if (!EditFieldVisible(static_cast<EditField>(f))) continue;
    const FieldPlace& p = kFieldPlaces[f];
    // The whole field box around the text takes the click: 6 DIP around it.
    if (x >= Px(p.x - 6) && x < Px(p.x + p.width + 6) && y >= Px(p.y - 6) && y < Px(p.y + p.height + 6)) return f;
  }
  return -1;
}

bool ConfiguratorState::FieldButtonDown(int x, int y, bool shift) {
  int field = FieldAt(x, y);
  if (field < 0) return false;
  FocusField(field);
  TextField& edit = edit_fields[field];
  const FieldPlace& p = kFieldPlaces[field];
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = FieldLayout(cr, edit.text(), *p.font, Px(p.font->size));
  double textWidth = OffsetX(layout, edit.text().size());
  double origin = edit.TextOrigin(OffsetX(layout, edit.caret()), textWidth, Px(p.width));
  double localX = x - Px(p.x) - origin;
  edit.PlaceCaret(edit.OffsetAtX(localX, [&](size_t offset) { return OffsetX(layout, offset); }), shift);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  Invalidate();
  return true;
}

bool ConfiguratorState::FieldKey(SDL_Keycode key, uint16_t modifiers) {
  if (key == SDLK_TAB) {
    // Tab walks the visible fields; without one visible it does nothing.
    int step = (modifiers & KMOD_SHIFT) ? kEditFieldCount - 1 : 1;
    int start = focused_field >= 0 ? focused_field : (step == 1 ? kEditFieldCount - 1 : 0);
    for (int i = 1; i <= kEditFieldCount; ++i) {
      int f = (start + step * i) % kEditFieldCount;
      if (EditFieldVisible(static_cast<EditField>(f))) {
        FocusField(f);
        edit_fields[f].SelectAll();
        return true;
      }
    }
    return false;
  }
  if (focused_field < 0) return false;
  if (!edit_fields[focused_field].HandleKey(key, modifiers, *clipboard)) return false;
  Invalidate();
  return true;
}

bool ConfiguratorState::FieldText(const char* text) {
  if (focused_field < 0 || !edit_fields[focused_field].InsertText(text)) return false;
  Invalidate();
  return true;
}

void ConfiguratorState::DrawEditField(EditField field) {
  const FieldPlace& p = kFieldPlaces[field];
  TextField& edit = edit_fields[field];
  drawn_texts.push_back({edit.text(), p.x, p.y, p.width, p.height, palette.field_text});
  cairo_t* cr = paint_target;
  if (!cr) return;
  PangoLayout* layout = FieldLayout(cr, edit.text(), *p.font, Px(p.font->size));
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &textHeight);
  double textWidth = OffsetX(layout, edit.text().size());
  double caretX = OffsetX(layout, edit.caret());
  double origin = edit.TextOrigin(caretX, textWidth, Px(p.width));
  double left = Px(p.x);
  double top = Px(p.y) + (Px(p.height) - textHeight) / 2;
  cairo_save(cr);
  cairo_rectangle(cr, left, Px(p.y) - 2, Px(p.width), Px(p.height) + 4);
  cairo_clip(cr);
  bool focused = focused_field == field;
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
    cairo_rectangle(cr, std::floor(left + origin + caretX), top, std::max(1.0, Px(1)), textHeight);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  g_object_unref(layout);
}

void ConfiguratorState::RunDropdownLoop() {
  if (!window) return;
  DropdownList& list = *open_list;
  uint32_t windowId = SDL_GetWindowID(window);
  Invalidate();
  while (!list.done() && !quit) {
    if (needs_paint) PaintWindow();
    RunDueTimers(SDL_GetTicks64());
    int wait = MillisecondsToNextTimer(SDL_GetTicks64());
    SDL_Event event;
    if (!(wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, std::max(wait, 1)))) continue;
    bool repaint = false;
    switch (event.type) {
      case SDL_QUIT:
        list.FocusLost();
        SDL_PushEvent(&event);  // the main loop still has to see it
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID != windowId) break;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST || event.window.event == SDL_WINDOWEVENT_CLOSE) {
          repaint = list.FocusLost();
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) repaint = true;
        break;
      case SDL_MOUSEMOTION:
        repaint = list.MouseMove(event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) repaint = list.ButtonDown(event.button.x, event.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) repaint = list.ButtonUp(event.button.x, event.button.y);
        break;
      case SDL_MOUSEWHEEL: {
        repaint = list.Wheel(event.wheel.y);
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        list.MouseMove(mx, my);
        break;
      }
      case SDL_KEYDOWN:
        repaint = list.Key(event.key.keysym.sym);
        break;
      default:
        if (event.type == mailbox->EventType()) HandleEvent(event);
        break;
    }
    if (repaint) Invalidate();
  }
}

void ConfiguratorState::PaintDropdownList(cairo_t* cr) {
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
    if (top + g.row_height < r.y || top > r.bottom()) continue;
    bool hovered = i == list.hover();
    if (hovered) {
      FillRoundedRect(cr, r.x + g.pad, top, r.width - 2 * g.pad, g.row_height, 6.0 * d / 96,
                      ColorRefToArgb(palette.popup_hover));
    }
    uint32_t onHover = ColorRefToArgb(Rgb(0xFFFFFF));
    if (i == list.current()) {
      double s = d / 96.0;
      double x0 = r.x + g.pad + MulDiv(10, d, 96);
      double y0 = top + g.row_height / 2.0;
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
    drawn_texts.push_back({list.labels()[i], 0, 0, 0, 0, text});
    DrawTextPixels(cr, r.x + g.pad + MulDiv(26, d, 96), top, r.width - MulDiv(32, d, 96) - 2 * g.pad, g.row_height,
                   list.labels()[i], kLabelFont, 13.0 * d / 96, hovered && alt ? onHover : ColorRefToArgb(text),
                   TextFormat::kNear);
  }
  cairo_restore(cr);
  cairo_set_line_width(cr, 1);
  SetSourceArgb(cr, ColorRefToArgb(palette.outline, alt ? 150 : 36));
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
  cairo_stroke(cr);
}
