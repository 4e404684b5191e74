/*
 * Checks palette choice, the colour helpers and a few painted results. Colours are compared as
 * values. The drawing tests paint into a Cairo image surface or through PaintRig and read single
 * pixels back, so their exact coordinates tie them to the current layout.
 */
#include "configurator/theme_palette.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configurator_rig.h"
#include "configurator/ui_text.h"

namespace {

TEST(ThemePalette, SelectsEitherPaletteWithItsOwnColours) {
  const ThemePalette dark = SelectThemePalette(false);
  const ThemePalette light = SelectThemePalette(true);
  EXPECT_FALSE(dark.alternative);
  EXPECT_TRUE(light.alternative);
  EXPECT_EQ(dark.window_bg, Rgb(0x141415));
  EXPECT_EQ(light.window_bg, Rgb(0xFBE8EE));
  EXPECT_EQ(dark.switch_on, Rgb(0x2F81F7));
  EXPECT_EQ(light.segment_thumb, Rgb(0xFF0045));
  EXPECT_EQ(dark.outline_hover_alpha, 40);
  EXPECT_EQ(light.card_outline_alpha, 215);
}

// The match is exact: a different case, a trailing space or an empty name all give the dark
// palette.
TEST(ThemePalette, OnlyTheExactNameSelectsTheLightTheme) {
  struct Case {
    const char* name;
    bool alternative;
  };
  for (const Case& c : {Case{"teto", true}, Case{"Teto", false}, Case{"TETO", false}, Case{"teto ", false},
                        Case{"", false}, Case{"dark", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsAlternativeTheme(c.name), c.alternative);
  }
}

// Rgb stores red in the low byte and blue in the high byte; ColorRefToArgb swaps them back and
// puts alpha on top, 0xFF when none is given.
TEST(ThemePalette, ColorRefKeepsRedInTheLowByte) {
  EXPECT_EQ(Rgb(0x112233), 0x332211u);
  EXPECT_EQ(ColorRefToArgb(Rgb(0x112233), 0x80), 0x80112233u);
  EXPECT_EQ(ColorRefToArgb(Rgb(0xFF0045)), 0xFFFF0045u);
}

TEST(ThemePalette, LerpClampsAtBothEnds) {
  const ColorRef a = Rgb(0x102030);
  const ColorRef b = Rgb(0xF0E0D0);
  struct Case {
    float t;
    ColorRef expected;
  };
  // t is clamped to 0..1 and each channel is mixed on its own: at 0.25 red goes 0x10 + (0xF0 -
  // 0x10) / 4 = 0x48.
  for (const Case& c : {Case{-0.5f, a}, Case{0.0f, a}, Case{1.0f, b}, Case{1.7f, b}, Case{0.5f, Rgb(0x808080)},
                        Case{0.25f, Rgb(0x485058)}}) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(LerpColor(a, b, c.t), c.expected);
  }
}

// The diameter is twice the radius, capped by the shorter side and never below 1: (100, 100, 8)
// gives 16, (44, 24, 40) gives 24, and a radius of 0 gives 1.
TEST(RoundedRect, DiameterIsCappedByTheShorterSide) {
  EXPECT_DOUBLE_EQ(RoundedRectDiameter(44, 24, 12), 24);
  EXPECT_DOUBLE_EQ(RoundedRectDiameter(44, 24, 40), 24);  // a pill
  EXPECT_DOUBLE_EQ(RoundedRectDiameter(10, 30, 40), 10);
  EXPECT_DOUBLE_EQ(RoundedRectDiameter(100, 100, 8), 16);
  EXPECT_DOUBLE_EQ(RoundedRectDiameter(100, 100, 0), 1);
}

TEST(RoundedRect, PillIsRoundAtBothEnds) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 30));
  cairo_t* cr = cairo_create(s.get());
  // A 50 by 20 rectangle with radius 100 is capped to diameter 20, so each end is a half circle of
  // radius 10.
  FillRoundedRect(cr, 5, 5, 50, 20, 100, 0xFFFFFFFF);
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  // Reads one pixel; RGB24 leaves the top byte unused, so it is masked off before comparing.
  auto at = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, cairo_image_surface_get_data(s.get()) + y * cairo_image_surface_get_stride(s.get()) + 4 * x, 4);
    return v & 0xFFFFFF;
  };
  EXPECT_EQ(at(30, 15), 0xFFFFFFu);
  EXPECT_EQ(at(6, 15), 0xFFFFFFu);   // the left end reaches the edge at mid-height
  EXPECT_EQ(at(5, 5), 0u);           // corners stay empty
  EXPECT_EQ(at(54, 24), 0u);
  EXPECT_EQ(at(6, 6), 0u);  // a radius of 10 cuts this far in
  EXPECT_EQ(at(53, 23), 0u);
}

// The switch knob stays inside its track for any animated position.
TEST(ToggleSwitch, KnobStaysInsideTheTrack) {
  SettingsRig settings;
  for (uint32_t dpi : {96u, 144u}) {
    // Positions below 0 and above 1 check the clamping at both DPI values.
    for (float position : {-0.4f, 0.0f, 0.5f, 1.0f, 1.3f}) {
      SCOPED_TRACE(std::to_string(dpi) + " " + std::to_string(position));
      PaintRig rig(settings, dpi);
      rig.model.active_tab = 0;
      rig.view.anim_vsync.value = position;
      rig.Paint();
      const float clamped = std::clamp(position, 0.0f, 1.0f);
      // The knob's centre follows the clamped position, while the track colour below is mixed from
      // the raw position, so LerpColor's own clamping keeps it in range.
      const double knobCentre = 712 + 3 + 20 * clamped + 9;
      EXPECT_EQ(rig.PixelAt(knobCentre, 214), Rrggbb(rig.view.palette.switch_knob));
      const ColorRef track = LerpColor(rig.view.palette.switch_off, rig.view.palette.switch_on, position);
      // The track shows beside the knob, and nothing of the knob outside the track.
      const double beside = clamped > 0.5f ? 712 + 2 : 712 + 42;
      EXPECT_EQ(rig.PixelAt(beside, 214), Rrggbb(track));
      // Points just past each end of the track must show the card background.
      EXPECT_EQ(rig.PixelAt(712 + 47, 214), Rrggbb(rig.view.palette.card_bg));
      EXPECT_EQ(rig.PixelAt(712 - 3, 214), Rrggbb(rig.view.palette.card_bg));
    }
  }
}

TEST(SegmentedControl, RegionsAt144DpiRoundHalfAwayFromZero) {
  SettingsRig settings;
  PaintRig rig(settings, 144);
  rig.model.active_tab = 1;
  rig.Paint();
  // Quality: x 440, y 78, width 316, height 32, four segments of 77.5 DIP.
  const int expectedLeft[4] = {665, 781, 897, 1013};
  int found = 0;
  // Only regions of the quality control count, and exactly four must be found, one per index.
  for (const HitRegion& r : rig.view.hit_regions) {
    if (r.kind != Control::kQuality) continue;
    ASSERT_LT(r.index, 4);
    EXPECT_EQ(r.left, expectedLeft[r.index]) << r.index;
    EXPECT_EQ(r.right, expectedLeft[r.index] + 116) << r.index;
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.bottom, 162);
    ++found;
  }
  EXPECT_EQ(found, 4);
}

TEST(UiText, InvalidUtf8IsReplaced) {
  EXPECT_EQ(MakeValidUtf8("plain"), "plain");
  // The string is built with an explicit length of 3; splitting the literal keeps the escape from
  // taking in the b.
  EXPECT_EQ(MakeValidUtf8(std::string("a\xFF" "b", 3)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(MakeValidUtf8("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
