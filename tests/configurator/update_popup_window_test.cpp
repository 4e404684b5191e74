// The update popup's window under SDL's dummy video driver: its screenshot
// mode, its size, and what its painting shows per phase.
#include "configurator/update_popup_window.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configurator_rig.h"
#include "updater/update_staging.h"

namespace fs = std::filesystem;

namespace {

ReleaseInfo Offer() {
  ReleaseInfo r;
  r.ok = true;
  r.update_available = true;
  r.latest_version = "1.4.0";
  r.display_name = "Zentoro PC Ruzo 1.4.0";
  r.asset_size = 3 << 20;
  r.asset_url = "https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/download/v1.4.0/z.zip";
  return r;
}

// Width and height from a PNG file's header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& file) {
  std::string bytes = TempFolder::Read(file);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | static_cast<uint8_t>(bytes[at + 3]);
  };
  return {be32(16), be32(20)};
}

TEST(UpdatePopupWindow, ScreenshotModeSavesAndClosesWithoutDownloading) {
  StartVideo("dummy");
  SettingsRig settings;
  TempFolder out;
  for (uint32_t dpi : {96u, 144u}) {
    ConfiguratorState owner(settings.Options(dpi));
    owner.dpi = dpi;
    owner.release = Offer();
    owner.test_update_popup = (out.path / ("popup" + std::to_string(dpi) + ".png")).string();
    uint64_t started = SDL_GetTicks64();
    int result = ShowUpdatePopup(owner, true);
    EXPECT_EQ(result, kResultLater);
    EXPECT_GE(SDL_GetTicks64() - started, 180u);
    auto size = PngSize(owner.test_update_popup);
    EXPECT_EQ(size.first, dpi == 144 ? 690u : 460u);
    EXPECT_EQ(size.second, dpi == 144 ? 534u : 356u);
    EXPECT_FALSE(fs::exists(GetExecutableDir() / kUpdateArchiveName));
  }
}

TEST(UpdatePopupWindow, ScreenshotThatCannotBeWrittenSaysSoAndFailsTheRun) {
  StartVideo("dummy");
  SettingsRig settings;
  TempFolder out;
  out.Put("blocker", "x");  // a file where the picture's folder must go
  ConfiguratorState owner(settings.Options(96));
  owner.release = Offer();
  owner.test_update_popup = (out.path / "blocker" / "popup.png").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowUpdatePopup(owner, true), kResultLater);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QXV] Screenshot not written: " + owner.test_update_popup + "\n");
  EXPECT_TRUE(owner.screenshot_failed);
}

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* row =
      cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v & 0xFFFFFF;
}

TEST(UpdatePopupWindow, ProgressBarNeverBelowFourPercent) {
  UpdatePopupState state(Offer(), 96, {},
                         [](const ApplyUpdateJob&, const std::atomic<bool>&, const ApplyUpdateReports&) {});
  state.Progress(0, "Downloading z.zip");
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 460, 356));
  cairo_t* cr = cairo_create(surface.get());
  PaintUpdatePopup(cr, 460, 356, state, "1.3.1");
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  EXPECT_EQ(Pixel(surface.get(), 30, 287), 0x2F81F7u);  // inside the 4 percent: 16.6 DIP from the left
  EXPECT_EQ(Pixel(surface.get(), 60, 287), 0x232326u);  // the track
  state.Progress(101, "Extracting update files...");
  cr = cairo_create(surface.get());
  PaintUpdatePopup(cr, 460, 356, state, "1.3.1");
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  EXPECT_EQ(Pixel(surface.get(), 200, 287), 0x4CC38Au);
}

}  // namespace
