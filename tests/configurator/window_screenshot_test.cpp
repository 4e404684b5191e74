/*
 * Tests SaveWindowScreenshot on cairo RGB24 surfaces. Each test fills or paints a surface, saves
 * it under a TempFolder or beside the test binary, and reads the PNG's width and height back with
 * PngSize. The cases cover folders made on the way, a bare name taken relative to the current
 * folder, overwriting an old file, zero-sized or null pictures that leave no file, and a path
 * blocked by a plain file. The last two tests paint whole windows through PaintRig and keep the
 * pictures for a person to look at.
 */
#include "configurator/window_screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "configurator_rig.h"

namespace {

// A width by height RGB24 surface painted all over in one colour; the returned SurfacePtr owns it,
// and the drawing context is destroyed before returning.
SurfacePtr Filled(int width, int height) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  cairo_t* cr = cairo_create(s.get());
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

TEST(WindowScreenshot, CreatesMissingFolders) {
  TempFolder folder;
  const std::filesystem::path file = folder.path / "a" / "b" / "shot.png";
  SurfacePtr s = Filled(30, 20);
  ASSERT_TRUE(SaveWindowScreenshot(s.get(), file));
  EXPECT_EQ(PngSize(file), std::make_pair(30u, 20u));
}

TEST(WindowScreenshot, BareFileNameGoesToTheCurrentFolder) {
  TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path);
  SurfacePtr s = Filled(7, 9);
  const bool ok = SaveWindowScreenshot(s.get(), "bare.png");
  // The current folder is put back before the assertions, so a failed save does not leave later
  // tests running inside the temporary folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(ok);
  EXPECT_EQ(PngSize(folder.path / "bare.png"), std::make_pair(7u, 9u));
}

TEST(WindowScreenshot, ExistingFileIsOverwritten) {
  TempFolder folder;
  // The old file is not a PNG, so a size read back from it proves the picture replaced it.
  const std::filesystem::path file = folder.Put("old.png", "not a picture");
  SurfacePtr s = Filled(5, 6);
  ASSERT_TRUE(SaveWindowScreenshot(s.get(), file));
  EXPECT_EQ(PngSize(file), std::make_pair(5u, 6u));
}

TEST(WindowScreenshot, ZeroSizeOrMissingPictureWritesNothing) {
  TempFolder folder;
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{0, 10}, Case{10, 0}, Case{0, 0}}) {
    // Each case has at least one side of zero; the save must answer false and leave no file
    // behind.
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height));
    const std::filesystem::path file = folder.path / "zero.png";
    EXPECT_FALSE(SaveWindowScreenshot(s.get(), file));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_FALSE(SaveWindowScreenshot(nullptr, folder.path / "none.png"));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "none.png"));
}

TEST(WindowScreenshot, UnwritablePathAnswersFalse) {
  TempFolder folder;
  // A plain file named "file" stands where the picture's folder must go, so that folder cannot be
  // made.
  folder.Put("file", "x");
  SurfacePtr s = Filled(4, 4);
  EXPECT_FALSE(SaveWindowScreenshot(s.get(), folder.path / "file" / "inside.png"));
}

// Every tab in both themes at both sizes, kept beside the test binary for a
// person to look at.
TEST(WindowScreenshot, EveryTabInBothThemesAtBothSizes) {
  const std::filesystem::path out = std::filesystem::path(QXV_GUEST_DIR) / "screens";
  for (uint32_t dpi : {96u, 144u}) {
    for (bool alternative : {false, true}) {
      PcConfig config;
      if (alternative) config.ui_theme = "teto";
      SettingsRig settings(config);
      for (int tab = 0; tab < 5; ++tab) {
        // Each tab is painted by its own PaintRig, made after the tab loop has started.
        PaintRig rig(settings, dpi);
        rig.model.active_tab = tab;
        rig.view.SyncAnimatedValues();
        rig.Paint();
        const std::filesystem::path file = out / ("tab" + std::to_string(tab) + (alternative ? "_light_" : "_dark_") +
                                                  std::to_string(dpi) + ".png");
        ASSERT_TRUE(SaveWindowScreenshot(rig.surface.get(), file));
        // The window is 800 by 560 DIP in the dark theme and 800 by 608 in "teto", scaled by dpi /
        // 96: at 144 DPI that is 1200 by 840 or 1200 by 912.
        const uint32_t height = alternative ? 608 : 560;
        EXPECT_EQ(PngSize(file), std::make_pair(800 * dpi / 96, height * dpi / 96)) << file;
      }
    }
  }
}

// Hover, capture, status line and a found update drawn together, for a look.
TEST(WindowScreenshot, ControlStatesInBothThemes) {
  const std::filesystem::path out = std::filesystem::path(QXV_GUEST_DIR) / "screens";
  for (bool alternative : {false, true}) {
    PcConfig config;
    if (alternative) config.ui_theme = "teto";
    SettingsRig settings(config);
    PaintRig rig(settings, 96);
    rig.model.active_tab = 2;
    rig.view.SyncAnimatedValues();
    // The capture slot, a hover on key cell 6, a found release and an attention status are set
    // together so one picture shows them all.
    rig.model.capture_slot = 3;
    rig.view.hover_kind = Control::kKeyCell;
    rig.view.hover_index = 6;
    rig.model.release.ok = true;
    rig.model.release.update_available = true;
    rig.model.release.latest_version = "1.4.0";
    rig.model.SetStatusMessage("Press key to bind · Del to clear", kStatusAttention);
    rig.Paint();
    const std::filesystem::path file = out / (alternative ? "states_light.png" : "states_dark.png");
    ASSERT_TRUE(SaveWindowScreenshot(rig.surface.get(), file));
    EXPECT_EQ(PngSize(file), std::make_pair(800u, alternative ? 608u : 560u));
  }
}

}  // namespace
