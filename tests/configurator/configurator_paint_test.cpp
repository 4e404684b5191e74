// Headless painting into Cairo: hit regions against the layout tables,
// colours inside solid shapes and the texts handed to the text drawing.
#include <gtest/gtest.h>

#include "configurator_rig.h"

namespace {

struct DpiTheme {
  uint32_t dpi;
  bool alternative;
};
constexpr DpiTheme kAll[] = {{96, false}, {96, true}, {144, false}, {144, true}};

PcConfig ThemeConfig(bool alternative) {
  PcConfig c;
  if (alternative) c.ui_theme = "teto";
  return c;
}

std::string Trace(const DpiTheme& c) { return std::to_string(c.dpi) + (c.alternative ? " light" : " dark"); }

// The region of (kind, index) must be the DIP rectangle in pixels.
void ExpectRegion(const ConfiguratorView& s, Control kind, int index, double x, double y, double w, double h) {
  SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " index " + std::to_string(index));
  const HitRegion r = s.FindHitRegion(kind, index);
  EXPECT_EQ(r.kind, kind);
  EXPECT_EQ(r.left, DipToPixels(x, s.dpi));
  EXPECT_EQ(r.top, DipToPixels(y, s.dpi));
  EXPECT_EQ(r.right, DipToPixels(x + w, s.dpi));
  EXPECT_EQ(r.bottom, DipToPixels(y + h, s.dpi));
}

// Each theme and DPI pair builds its own settings and rig. The same DIP numbers are checked at 96
// and 144 DPI, so a layout value is correct only if it scales with the DPI.
TEST(ConfiguratorPaint, SideBarTabsAndLaunchButtons) {
  for (const DpiTheme& c : kAll) {
    SCOPED_TRACE(Trace(c));
    SettingsRig settings(ThemeConfig(c.alternative));
    PaintRig rig(settings, c.dpi);
    rig.Paint();
    const ConfiguratorView& s = rig.view;
    EXPECT_EQ(s.palette.alternative, c.alternative);
    // The client height depends only on the theme: 608 DIP for the alternative palette and 560 DIP
    // for the dark one, both converted at the rig's DPI.
    EXPECT_EQ(rig.height, DipToPixels(c.alternative ? 608 : 560, c.dpi));
    // There are five tab rows, 35 DIP apart and 32 DIP tall, starting at y 74. Tab 2, for example,
    // spans 144 to 176 DIP, which leaves a 3 DIP strip between two rows.
    for (int i = 0; i < 5; ++i) ExpectRegion(s, Control::kTab, i, 12, 74 + 35 * i, 192, 32);
    // The alternative layout puts Reset, Save and Play in one row at y 558 along the bottom right
    // and adds a side picture. The dark layout stacks Play above Save and Reset inside the
    // sidebar.
    if (c.alternative) {
      ExpectRegion(s, Control::kPlay, 0, 658, 558, 114, 34);
      ExpectRegion(s, Control::kSave, 0, 566, 558, 84, 34);
      ExpectRegion(s, Control::kReset, 0, 474, 558, 84, 34);
      ExpectRegion(s, Control::kSidePicture, 0, 42, 290, 132, 310);
      ExpectRegion(s, Control::kThemeButton, 0, 773, 580, 25, 25);
    } else {
      ExpectRegion(s, Control::kPlay, 0, 16, 470, 184, 38);
      ExpectRegion(s, Control::kSave, 0, 16, 516, 88, 28);
      ExpectRegion(s, Control::kReset, 0, 112, 516, 88, 28);
      // In the dark theme the side picture has no hit region at all, so the lookup reports kNone
      // instead of a rectangle.
      EXPECT_EQ(s.FindHitRegion(Control::kSidePicture, 0).kind, Control::kNone);
      ExpectRegion(s, Control::kThemeButton, 0, 773, 532, 25, 25);
    }
    EXPECT_EQ(s.FindHitRegion(Control::kSidebarUpdate, 0).kind, Control::kNone)
        << "no update button without an update";
    // The 3 DIP gap between two tab rows reaches no tab.
    const HitRegion* gap = s.HitTestControl(DipToPixels(100, c.dpi), DipToPixels(107.5, c.dpi));
    // The probe at y 107.5 DIP lies between tab 0's bottom at 106 and tab 1's top at 109. Another
    // control may own that point, so only a tab result counts as a failure.
    EXPECT_TRUE(gap == nullptr || gap->kind != Control::kTab);
    // y = 74 + 35 * 2 + 16 = 160 DIP is the middle of tab 2, so the hit must come back as a tab
    // with index 2.
    const HitRegion* inTab = s.HitTestControl(DipToPixels(100, c.dpi), DipToPixels(74 + 35 * 2 + 16, c.dpi));
    ASSERT_NE(inTab, nullptr);
    EXPECT_EQ(inTab->kind, Control::kTab);
    EXPECT_EQ(inTab->index, 2);
    // Solid areas.
    EXPECT_EQ(rig.PixelAt(230, 300), Rrggbb(s.palette.window_bg));
    // x 8 DIP is inside the sidebar but left of the tabs, which start at 12, so no tab background
    // or selection bar covers it.
    EXPECT_EQ(rig.PixelAt(8, 240), Rrggbb(s.palette.sidebar));
    // Texts are checked in drawn_texts, the list the view records as it draws, rather than in
    // pixels. This keeps the checks independent of font rendering.
    EXPECT_TRUE(rig.DrewText("Display"));
    // Without data_status set, the readiness line is the not-ready one, as StatusDotShowsReadiness
    // expects for files that are not present.
    EXPECT_TRUE(rig.DrewText("Game files needed"));
    EXPECT_TRUE(rig.DrewText("v" + rig.model.current_version));
  }
}

TEST(ConfiguratorPaint, SelectionBarFollowsTheAnimatedPosition) {
  for (const DpiTheme& c : kAll) {
    SCOPED_TRACE(Trace(c));
    SettingsRig settings(ThemeConfig(c.alternative));
    PaintRig rig(settings, c.dpi);
    // active_tab is 3 while anim_tab stands at 2.5. The selection bar must therefore be drawn from
    // the animated value, not from the chosen tab.
    rig.model.active_tab = 3;
    rig.view.anim_tab.value = 2.5f;
    rig.Paint();
    // y = 74 + 87.5 = 161.5 DIP, halfway between the tops of tab 2 and tab 3. Adding 16 probes the
    // middle of the bar wherever it currently stands.
    const double y = 74 + 35 * 2.5;
    EXPECT_EQ(rig.PixelAt(190, y + 16), Rrggbb(rig.view.palette.tab_selected_bg));
    // x 13 is one DIP inside the tab rows' left edge at 12, where the accent stripe of the
    // selection bar is painted.
    EXPECT_EQ(rig.PixelAt(13, y + 16), Rrggbb(rig.view.palette.tab_accent));
    // Tab 0's row, at 90 DIP, must show the plain sidebar, because the bar has moved away from it.
    EXPECT_EQ(rig.PixelAt(190, 74 + 16), Rrggbb(rig.view.palette.sidebar));
  }
}

TEST(ConfiguratorPaint, StatusDotShowsReadiness) {
  for (const DpiTheme& c : kAll) {
    for (bool ready : {false, true}) {
      SCOPED_TRACE(Trace(c) + (ready ? " ready" : " not ready"));
      SettingsRig settings(ThemeConfig(c.alternative));
      PaintRig rig(settings, c.dpi);
      // Readiness needs both the libraries and the depot. Setting the two together covers only the
      // fully ready and the fully missing cases.
      rig.model.data_status.libraries_present = ready;
      rig.model.data_status.depot_present = ready;
      rig.Paint();
      // The alternative palette uses its own fixed colours for the dot instead of the kStatus
      // constants.
      const ColorRef expected = c.alternative ? (ready ? Rgb(0xFF0045) : Rgb(0xD924D5))
                                              : (ready ? kStatusSuccess : kStatusAttention);
      // The dot moves with the layout: its centre is at 250, 576 DIP in the alternative theme and
      // at 23.5, 450.5 in the dark sidebar, just above Play.
      const double centreX = c.alternative ? 250 : 23.5;
      const double centreY = c.alternative ? 576 : 450.5;
      EXPECT_EQ(rig.PixelAt(centreX, centreY), Rrggbb(expected));
      EXPECT_TRUE(rig.DrewText(ready ? "Ready to launch" : "Game files needed"));
    }
  }
}

TEST(ConfiguratorPaint, DisplayTabCustomSizeAndSwitches) {
  struct Case {
    int width, height;
    bool custom;
  };
  for (const DpiTheme& c : kAll) {
    // 1280 x 800 is not a listed size, so it lands on the custom entry. 1920 x 1080 is a listed
    // size. 0 x 0 selects the auto-fit entry.
    for (const Case& k : {Case{1280, 800, true}, Case{1920, 1080, false}, Case{0, 0, false}}) {
      SCOPED_TRACE(Trace(c) + " " + std::to_string(k.width));
      PcConfig config = ThemeConfig(c.alternative);
      config.width = k.width;
      config.height = k.height;
      config.vsync = true;
      config.unlock_menu_fps = false;
      SettingsRig settings(config);
      PaintRig rig(settings, c.dpi);
      rig.Paint();
      const ConfiguratorView& s = rig.view;
      // With a custom size, the resolution dropdown shrinks to 132 DIP at x 460 to make room for
      // the width and height fields and their px unit. Otherwise the dropdown spans 216 DIP from x
      // 540.
      if (k.custom) {
        EXPECT_EQ(rig.model.resolution_index, 6);
        ExpectRegion(s, Control::kResolution, 0, 460, 130, 132, 32);
        EXPECT_TRUE(rig.DrewText("1280"));
        EXPECT_TRUE(rig.DrewText("800"));
        EXPECT_TRUE(rig.DrewText("px"));
        EXPECT_TRUE(rig.DrewText("Custom"));
      } else {
        ExpectRegion(s, Control::kResolution, 0, 540, 130, 216, 32);
        EXPECT_FALSE(rig.DrewText("px"));
        EXPECT_TRUE(rig.DrewText(k.width ? "1920 x 1080" : "Auto-fit monitor"));
      }
      // The three window-mode segments divide a 290 DIP track starting at x 460 into thirds, each
      // inset by 3 DIP. Segment 1, for example, starts at 460 + 96.67 + 3 DIP. The two parts are
      // converted separately, so the expected left edge is the sum of two rounded values.
      for (int i = 0; i < 3; ++i) {
        const HitRegion r = s.FindHitRegion(Control::kWindowMode, i);
        EXPECT_EQ(r.left, DipToPixels(460, s.dpi) + DipToPixels(290.0 * i / 3 + 3, s.dpi));
      }
      ExpectRegion(s, Control::kVsync, 0, 708, 198, 52, 32);
      ExpectRegion(s, Control::kMenuFrameRate, 0, 708, 302, 52, 32);
      ExpectRegion(s, Control::kFrameRateCap, 0, 580, 250, 176, 32);
      // V-Sync on: track on the left of the knob in the on colour; menu rate off.
      EXPECT_EQ(rig.PixelAt(714, 214), Rrggbb(s.palette.switch_on));
      // The V-Sync switch spans 708 to 760 DIP. With V-Sync on, the knob sits at the right end, so
      // 747 falls on the knob and 714 falls on the on-coloured track.
      EXPECT_EQ(rig.PixelAt(712 + 35, 214), Rrggbb(s.palette.switch_knob));
      // The menu frame rate switch is off, which mirrors the layout: the knob is at the left end
      // (724) and the track at 752 shows the off colour.
      EXPECT_EQ(rig.PixelAt(712 + 40, 318), Rrggbb(s.palette.switch_off));
      EXPECT_EQ(rig.PixelAt(712 + 12, 318), Rrggbb(s.palette.switch_knob));
      // 250, 150 DIP lies inside the Display card but away from its rows, so only the card
      // background shows there.
      EXPECT_EQ(rig.PixelAt(250, 150), Rrggbb(s.palette.card_bg));
      EXPECT_TRUE(rig.DrewText("F10"));
      EXPECT_TRUE(rig.DrewText("Toggle fullscreen"));
    }
  }
}

TEST(ConfiguratorPaint, GraphicsTabRows) {
  for (const DpiTheme& c : kAll) {
    SCOPED_TRACE(Trace(c));
    PcConfig config = ThemeConfig(c.alternative);
    // Both values are expected to be drawn with the suffix "(settings file)": "1.4 (settings
    // file)" and "5 (settings file)".
    config.render_scale = 1.4f;
    config.anisotropy = 5;
    SettingsRig settings(config);
    PaintRig rig(settings, c.dpi);
    rig.model.active_tab = 1;
    rig.Paint();
    const ConfiguratorView& s = rig.view;
    ExpectRegion(s, Control::kRenderScale, 0, 616, 130, 140, 32);
    ExpectRegion(s, Control::kAnisotropy, 0, 616, 182, 140, 32);
    ExpectRegion(s, Control::kVerboseLogs, 0, 708, 250, 52, 32);
    ExpectRegion(s, Control::kOnlineMode, 0, 708, 306, 52, 32);
    ExpectRegion(s, Control::kDiscordPresence, 0, 708, 366, 52, 32);
    EXPECT_TRUE(rig.DrewText("1.4 (settings file)"));
    EXPECT_TRUE(rig.DrewText("5 (settings file)"));
    EXPECT_TRUE(rig.DrewText("Ultra"));
    // Hit regions hold only the controls of the tab last painted. The Graphics tab therefore has
    // no V-Sync region.
    EXPECT_EQ(s.FindHitRegion(Control::kVsync, 0).kind, Control::kNone) << "V-Sync lives on another tab";
  }
}

TEST(ConfiguratorPaint, ControlsTabKeyCells) {
  for (const DpiTheme& c : kAll) {
    SCOPED_TRACE(Trace(c));
    PcConfig config = ThemeConfig(c.alternative);
    // An empty secondary key is drawn as a dash in the hint colour instead of as empty text.
    config.key_brake_2 = "";
    config.steer_ramp_rate = 3.25f;
    SettingsRig settings(config);
    PaintRig rig(settings, c.dpi);
    rig.model.active_tab = 2;
    // capture_slot 5 marks the cell that is waiting for a key press. That cell shows the capture
    // prompt in place of its key.
    rig.model.capture_slot = 5;
    rig.Paint();
    const ConfiguratorView& s = rig.view;
    for (int r = 0; r < 7; ++r) {
      // Key cells come in pairs per row: index 2r at x 408 and index 2r+1 at x 588, with rows 33
      // DIP apart starting at y 176. Seven rows give indices 0 to 13.
      ExpectRegion(s, Control::kKeyCell, 2 * r, 408, 176 + 33 * r, 166, 25);
      ExpectRegion(s, Control::kKeyCell, 2 * r + 1, 588, 176 + 33 * r, 166, 25);
    }
    ExpectRegion(s, Control::kResetKeys, 0, 680, 54, 92, 26);
    EXPECT_TRUE(rig.DrewText("W"));
    EXPECT_TRUE(rig.DrewText("Up"));
    EXPECT_TRUE(rig.DrewText("Escape"));
    EXPECT_TRUE(rig.DrewText("Press key / Del"));  // slot 5: the secondary of "Steer left"
    // The captured cell's own key text is replaced by the prompt, so "Left" is not drawn anywhere.
    EXPECT_FALSE(rig.DrewText("Left"));
    const DrawnText* dash = rig.FindText("—");
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->colour, s.palette.hint);
    // DrawnText positions are in DIP. 209 is row 1's y (176 + 33), the row whose empty secondary
    // key is the dash.
    EXPECT_DOUBLE_EQ(dash->y, 176 + 33);  // the brake's empty secondary
    EXPECT_TRUE(rig.DrewText("3.25"));
    EXPECT_TRUE(rig.DrewText("7.0"));
    EXPECT_TRUE(rig.DrewText("Pause"));
    EXPECT_TRUE(rig.DrewText("Menu / Options"));
  }
}

TEST(ConfiguratorPaint, FilesTabCountsVersionAndUpdateCard) {
  struct Case {
    uint64_t saves;
    const char* text;
  };
  for (const DpiTheme& c : kAll) {
    // The count uses the singular only for exactly one file: 0 and 2 both give "files".
    for (const Case& k : {Case{0, "0 files"}, Case{1, "1 file"}, Case{2, "2 files"}}) {
      SCOPED_TRACE(Trace(c) + " " + k.text);
      SettingsRig settings(ThemeConfig(c.alternative));
      PaintRig rig(settings, c.dpi);
      rig.model.active_tab = 3;
      rig.model.data_status.save_count = k.saves;
      rig.Paint();
      const ConfiguratorView& s = rig.view;
      EXPECT_TRUE(rig.DrewText(k.text));
      EXPECT_TRUE(rig.DrewText("Default"));
      EXPECT_TRUE(rig.DrewText("Check now"));
      EXPECT_TRUE(rig.DrewText("v" + rig.model.current_version));
      EXPECT_TRUE(rig.DrewText(rig.model.data_status.status_text));
      ExpectRegion(s, Control::kVersion, 0, 352, 101, 244, 30);
      ExpectRegion(s, Control::kDeleteVersion, 0, 682, 101, 74, 30);
      ExpectRegion(s, Control::kImportSave, 0, 260, 406, 160, 34);
      ExpectRegion(s, Control::kAutoUpdate, 0, 586, 483, 52, 32);
      ExpectRegion(s, Control::kUpdateCard, 0, 656, 483, 100, 32);
      // The shown save folder is userdata/doc under the rig's folder, drawn at y 338 DIP. No
      // version folder is active here, and "Default" is the version shown.
      const DrawnText* folder = rig.FindText((settings.folder.path / "userdata" / "doc").string());
      ASSERT_NE(folder, nullptr);
      EXPECT_DOUBLE_EQ(folder->y, 338);
    }
  }
}

TEST(ConfiguratorPaint, UpdateFoundShowsSideButtonAndAccentCard) {
  for (const DpiTheme& c : kAll) {
    SCOPED_TRACE(Trace(c));
    SettingsRig settings(ThemeConfig(c.alternative));
    PaintRig rig(settings, c.dpi);
    rig.model.active_tab = 3;
    rig.model.release.ok = true;
    rig.model.release.update_available = true;
    // The sidebar update button appears only when the check succeeded and found an update. Its top
    // depends on the theme: 254 DIP in the alternative layout and 388 DIP in the dark one.
    rig.model.release.latest_version = "1.4.0";
    rig.Paint();
    if (c.alternative) {
      ExpectRegion(rig.view, Control::kSidebarUpdate, 0, 16, 254, 184, 26);
    } else {
      ExpectRegion(rig.view, Control::kSidebarUpdate, 0, 16, 388, 184, 28);
    }
    EXPECT_TRUE(rig.DrewText("Update v1.4.0"));
    // "Update" alone is the label of the Files tab's update card. The sidebar button's label
    // includes the version.
    EXPECT_TRUE(rig.DrewText("Update"));
  }
}

TEST(ConfiguratorPaint, AboutTabCreditsAndStatusLine) {
  for (const DpiTheme& c : kAll) {
    SCOPED_TRACE(Trace(c));
    SettingsRig settings(ThemeConfig(c.alternative));
    PaintRig rig(settings, c.dpi);
    rig.model.active_tab = 4;
    rig.model.SetStatusMessage("Unsaved changes", kStatusNeutral);
    rig.Paint();
    const ConfiguratorView& s = rig.view;
    ExpectRegion(s, Control::kProjectPage, 0, 260, 148, 244, 34);
    ExpectRegion(s, Control::kDonation, 0, 512, 148, 244, 34);
    EXPECT_TRUE(rig.DrewText("Dynarmic"));
    EXPECT_TRUE(rig.DrewText("SDL2"));
    EXPECT_TRUE(rig.DrewText("Zentoro PC Ruzo  v" + rig.model.current_version));
    const DrawnText* status = rig.FindText("Unsaved changes");
    ASSERT_NE(status, nullptr);
    // The alternative palette draws the status line in its own fixed colour, the same one as the
    // ready dot, whatever colour the message was set with.
    EXPECT_EQ(status->colour, c.alternative ? Rgb(0xFF0045) : kStatusNeutral);
    EXPECT_DOUBLE_EQ(status->x, 484);
  }
}

TEST(ConfiguratorPaint, HoveredTabAndPressedButton) {
  // Default settings select the dark theme, whose layout supplies the coordinates below.
  SettingsRig settings;
  PaintRig rig(settings, 96);
  rig.view.hover_kind = Control::kTab;
  rig.view.hover_index = 2;
  rig.Paint();
  // 160 DIP is the middle of tab 2 (74 + 70 + 16). x 190 stays clear of the label and shows the
  // hover background.
  EXPECT_EQ(rig.PixelAt(190, 74 + 70 + 16), Rrggbb(rig.view.palette.tab_hover_bg));
  const DrawnText* label = rig.FindText("Controls");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->colour, rig.view.palette.text);
  rig.view.hover_kind = Control::kSave;
  rig.view.hover_index = 0;
  rig.view.pressed_kind = Control::kSave;
  rig.view.pressed_index = 0;
  // The press scale is at 1.0, its resting size, so the pressed fill is checked at full size
  // without any animation in between.
  rig.view.anim_press.value = 1.0f;
  rig.Paint();
  // 28, 524 DIP lies inside Save in the dark layout (16 to 104, 516 to 544). With Save both
  // hovered and pressed, the pressed colour must win.
  EXPECT_EQ(rig.PixelAt(28, 524), Rrggbb(rig.view.palette.field_pressed));
}

TEST(ConfiguratorPaint, ZeroSizeDrawsNothing) {
  SettingsRig settings;
  PaintRig rig(settings, 96);
  rig.Paint();
  // A full paint first fills hit_regions, so the zero-width paint below has something it could
  // wrongly clear.
  ASSERT_FALSE(rig.view.hit_regions.empty());
  SurfacePtr empty(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  cairo_t* cr = cairo_create(empty.get());
  // A width of zero draws nothing and leaves hit_regions alone. Hit tests keep using the last real
  // paint's rectangles.
  rig.view.PaintConfigurator(cr, 0, 560);
  cairo_destroy(cr);
  EXPECT_FALSE(rig.view.hit_regions.empty()) << "the last paint's regions stay";
}

}  // namespace
