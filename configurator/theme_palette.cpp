/*
 * Holds the two theme palettes as constexpr tables and the colour arithmetic the controls share. A
 * palette is picked by a flag, which IsAlternativeTheme derives from the ui_theme string, and is
 * returned by value. Colours stay in COLORREF byte order, red lowest, until ColorRefToArgb repacks
 * them for drawing; LerpColor blends two of them channel by channel.
 */
#include "configurator/theme_palette.h"

#include <algorithm>
#include <cmath>

namespace {

// Outline, card outline and divider share one colour here and differ only in their alpha.
constexpr ThemePalette kDefaultPalette = {
    .alternative = false,
    .caption = Rgb(0x0F0F10),
    .sidebar = Rgb(0x0F0F10),
    .window_bg = Rgb(0x141415),
    .card_bg = Rgb(0x1A1A1C),
    .field_bg = Rgb(0x232326),
    .field_hover = Rgb(0x2D2D31),
    .field_pressed = Rgb(0x1E1E21),
    .segment_track = Rgb(0x111113),
    .segment_thumb = Rgb(0x343439),
    .segment_text_on = Rgb(0xEDEDED),
    .tab_selected_bg = Rgb(0x1E1E22),
    .tab_selected_fg = Rgb(0xEDEDED),
    .tab_hover_bg = Rgb(0x17171A),
    .tab_accent = Rgb(0x2F81F7),
    .accent = Rgb(0x2F81F7),
    .primary_bg = Rgb(0xEDEDEF),
    .primary_hover = Rgb(0xFCFCFD),
    .primary_pressed = Rgb(0xD6D6DA),
    .primary_text = Rgb(0x111113),
    .switch_off = Rgb(0x34343A),
    .switch_off_hover = Rgb(0x404047),
    .switch_on = Rgb(0x2F81F7),
    .switch_on_hover = Rgb(0x4493F8),
    .switch_knob = Rgb(0xF5F5F7),
    .popup_bg = Rgb(0x1E1E22),
    .popup_hover = Rgb(0x303036),
    .popup_text_selected = Rgb(0xEDEDED),
    .text = Rgb(0xEDEDED),
    .text_secondary = Rgb(0xA1A1A6),
    .text_muted = Rgb(0x7A7A81),
    .label = Rgb(0xEDEDED),
    .hint = Rgb(0x7A7A81),
    .field_text = Rgb(0xEDEDED),
    .outline = Rgb(0xFFFFFF),
    .card_outline = Rgb(0xFFFFFF),
    .divider = Rgb(0xFFFFFF),
    .outline_alpha = 22,
    .card_outline_alpha = 20,
    .divider_alpha = 18,
    .outline_hover_alpha = 40,
};

// Its outlines are drawn nearly opaque, unlike the faint ones of the default palette.
constexpr ThemePalette kAlternativePalette = {
    .alternative = true,
    .caption = Rgb(0xEDA7BA),
    .sidebar = Rgb(0xEDA7BA),
    .window_bg = Rgb(0xFBE8EE),
    .card_bg = Rgb(0xFFF8FA),
    .field_bg = Rgb(0xF6D9E2),
    .field_hover = Rgb(0xF0C2D1),
    .field_pressed = Rgb(0xEDA7BA),
    .segment_track = Rgb(0xF6D9E2),
    .segment_thumb = Rgb(0xFF0045),
    .segment_text_on = Rgb(0xFFFFFF),
    .tab_selected_bg = Rgb(0xFF0045),
    .tab_selected_fg = Rgb(0xFFFFFF),
    .tab_hover_bg = Rgb(0xFFF8FA),
    .tab_accent = Rgb(0xFFFFFF),
    .accent = Rgb(0xFF0045),
    .primary_bg = Rgb(0xFF0045),
    .primary_hover = Rgb(0xD924D5),
    .primary_pressed = Rgb(0x06053B),
    .primary_text = Rgb(0xFFFFFF),
    .switch_off = Rgb(0x3F4750),
    .switch_off_hover = Rgb(0x06053B),
    .switch_on = Rgb(0xFF0045),
    .switch_on_hover = Rgb(0xD924D5),
    .switch_knob = Rgb(0xFFFFFF),
    .popup_bg = Rgb(0xFFF8FA),
    .popup_hover = Rgb(0xFF0045),
    .popup_text_selected = Rgb(0x06053B),
    .text = Rgb(0x06053B),
    .text_secondary = Rgb(0x3F4750),
    .text_muted = Rgb(0x3F4750),
    .label = Rgb(0x06053B),
    .hint = Rgb(0x3F4750),
    .field_text = Rgb(0x06053B),
    .outline = Rgb(0xEDA7BA),
    .card_outline = Rgb(0xEDA7BA),
    .divider = Rgb(0xFF0045),
    .outline_alpha = 200,
    .card_outline_alpha = 215,
    .divider_alpha = 115,
    .outline_hover_alpha = 255,
};

uint8_t LerpChannel(uint8_t a, uint8_t b, float t) {
  // Computed in float and rounded half away from zero: 0 to 255 at t = 0.5 is 127.5, giving 128.
  // With t in [0, 1] the result stays between a and b, so the cast never wraps.
  return static_cast<uint8_t>(std::lround(a + (static_cast<float>(b) - a) * t));
}

}  // namespace

// Returns a copy, so a caller may change its palette without touching the tables.
ThemePalette SelectThemePalette(bool alternative) { return alternative ? kAlternativePalette : kDefaultPalette; }

// Exact and case-sensitive: "Teto" or "teto " keep the default theme.
bool IsAlternativeTheme(std::string_view uiTheme) { return uiTheme == "teto"; }

uint32_t ColorRefToArgb(ColorRef colour, uint8_t alpha) {
  // Rgb(0x123456) is stored as 0x563412 and comes back here as 0xFF123456 with the default alpha.
  return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(RedOf(colour)) << 16) |
         (static_cast<uint32_t>(GreenOf(colour)) << 8) | BlueOf(colour);
}

ColorRef LerpColor(ColorRef a, ColorRef b, float t) {
  // NaN falls to the start colour as well.
  t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
  // Red goes back to the low byte and blue to bits 16-23, so the result is again a COLORREF.
  return LerpChannel(RedOf(a), RedOf(b), t) | (LerpChannel(GreenOf(a), GreenOf(b), t) << 8) |
         (LerpChannel(BlueOf(a), BlueOf(b), t) << 16);
}
