#pragma once
// The configurator's two colour themes and the colour helpers every control
// uses. Colours are kept as COLORREF values (0x00BBGGRR) and turned into
// drawing colours only when something is drawn.
#include <cstdint>
#include <string_view>

using ColorRef = uint32_t;

// 0xRRGGBB as written in the design tables, stored as a COLORREF.
constexpr ColorRef Rgb(uint32_t rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

constexpr uint8_t RedOf(ColorRef c) { return c & 0xFF; }
constexpr uint8_t GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr uint8_t BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

struct ThemePalette {
  bool alternative = false;
  ColorRef caption, sidebar, window_bg, card_bg, field_bg, field_hover, field_pressed;
  ColorRef segment_track, segment_thumb, segment_text_on;
  ColorRef tab_selected_bg, tab_selected_fg, tab_hover_bg, tab_accent, accent;
  ColorRef primary_bg, primary_hover, primary_pressed, primary_text;
  ColorRef switch_off, switch_off_hover, switch_on, switch_on_hover, switch_knob;
  ColorRef popup_bg, popup_hover, popup_text_selected;
  ColorRef text, text_secondary, text_muted, label, hint, field_text;
  ColorRef outline, card_outline, divider;
  uint8_t outline_alpha, card_outline_alpha, divider_alpha, outline_hover_alpha;
};

// Fixed colours the light theme draws outside its palette.
inline constexpr ColorRef kLightPink = Rgb(0xEDA7BA);
inline constexpr ColorRef kLightRed = Rgb(0xFF0045);
inline constexpr ColorRef kLightMagenta = Rgb(0xD924D5);
inline constexpr ColorRef kLightNavy = Rgb(0x06053B);
inline constexpr ColorRef kLightSlate = Rgb(0x3F4750);
inline constexpr ColorRef kWhite = Rgb(0xFFFFFF);

// The status-line colours.
inline constexpr ColorRef kStatusNeutral = Rgb(0xA1A1A6);
inline constexpr ColorRef kStatusSuccess = Rgb(0x4CC38A);
inline constexpr ColorRef kStatusAttention = Rgb(0xE5A43B);
inline constexpr ColorRef kStatusFailure = Rgb(0xE5484D);

// The default dark palette, or the light one when `alternative` is true.
ThemePalette SelectThemePalette(bool alternative);

// Whether the `ui_theme` setting selects the light theme: exactly "teto".
bool IsAlternativeTheme(std::string_view uiTheme);

// Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
uint32_t ColorRefToArgb(ColorRef colour, uint8_t alpha = 255);

// `t` clamped to [0, 1]; each channel round(a + (b - a) t).
ColorRef LerpColor(ColorRef a, ColorRef b, float t);
