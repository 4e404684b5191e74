// The update popup's window under SDL's dummy video driver: its screenshot
// mode, its size, and what its painting shows per phase.
#include "configurator/update_popup_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "configurator_rig.h"
#include "fake_program.h"
#include "picker_fakes.h"
#include "config/game_versions.h"
#include "unwritable_folder.h"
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

TEST(UpdatePopupWindow, ScreenshotModeSavesAndClosesWithoutDownloading) {
  StartVideo("dummy");
  SettingsRig settings;
  TempFolder out;
  for (uint32_t dpi : {96u, 144u}) {
    ConfiguratorState owner(settings.Options(dpi));
    owner.view.dpi = dpi;
    owner.model.release = Offer();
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
  owner.model.release = Offer();
  owner.test_update_popup = (out.path / "blocker" / "popup.png").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowUpdatePopup(owner, true), kResultLater);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[QXV] Screenshot not written: " + owner.test_update_popup + " (cannot create the folder " +
                (out.path / "blocker").string() + ": Not a directory)\n");
  EXPECT_TRUE(owner.screenshot_failed);
}

// The release-page link of an offer on xdg-utils without a browser: xdg-open
// starts, then exits 3; the popup's owner tells it as it tells a missing opener.
TEST(UpdatePopupWindow, AReleasePageThatCannotBeOpenedIsTold) {
  StartVideo("dummy");
  SettingsRig settings;
  ConfiguratorState owner(settings.Options(96));
  FakeBoxes boxes;
  owner.model.boxes = &boxes;
  ReleaseInfo offer = Offer();
  offer.release_page_url = "https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/tag/v1.4.0";
  UpdatePopupState state(offer, 96, {});
  FakeProgram opener("xdg-open", 3);
  constexpr uint32_t kPopupId = 77;
  const uint32_t wakeType = SDL_RegisterEvents(1);
  bool repaint = false;
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event click{};
    click.type = type;
    click.button.windowID = kPopupId;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 100;  // on "View release notes on GitHub"
    click.button.y = 276;
    HandleUpdatePopupEvent(state, click, kPopupId, wakeType, owner, repaint);
  }
  ASSERT_EQ(opener.WaitForRuns(1).size(), 1u);
  EXPECT_TRUE(boxes.shown.empty()) << "the popup does not wait for the opener";
  SDL_Event event;
  ASSERT_TRUE(NextMailboxEvent(owner, event)) << "the opener's failure never reached the popup";
  HandleUpdatePopupEvent(state, event, kPopupId, wakeType, owner, repaint);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].title, "Could not open");
  EXPECT_EQ(boxes.shown[0].text, "Could not open " + offer.release_page_url + ":\n" + XdgOpenFailure(3 << 8));
  EXPECT_EQ(owner.model.status_message, "Could not open " + offer.release_page_url);
  EXPECT_EQ(owner.model.status_color, kStatusFailure);
  EXPECT_FALSE(state.done()) << "the popup stays open";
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

// The popup's notes as the user reads them: whole lines, and when the notes
// are longer than the panel, cut after a word with an ellipsis.
TEST(UpdatePopupWindow, LongNotesEndWithAnEllipsisAtAWord) {
  constexpr double kWidth = 388;  // the notes' box at 96 DPI
  constexpr double kHeight = 150;
  const UiFont font{12, false, false};
  std::string longNotes = "What's new";
  for (int k = 1; k <= 60; ++k) longNotes += "\n\xE2\x80\xA2 Change number " + std::to_string(k) + " makes things faster";
  const std::string oneWord(2000, 'x');
  SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 460, 356));
  cairo_t* cr = cairo_create(scratch.get());
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* label;
    std::string notes;
    bool cut;
    bool atWord;
  };
  const Case cases[] = {
      {"short notes", "Faster loading.\nFewer crashes.", false, false},
      {"long notes", longNotes, true, true},
      {"one long word", oneWord, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shown = FitWrappedText(cr, kWidth, kHeight, c.notes, font, font.size);
    if (!c.cut) {
      EXPECT_EQ(shown, c.notes);
      continue;
    }
    ASSERT_GT(shown.size(), ellipsis.size());
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
    const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
    EXPECT_EQ(c.notes.compare(0, kept.size(), kept), 0) << kept;
    EXPECT_LT(kept.size(), c.notes.size());
    if (c.atWord) {
      EXPECT_NE(kept.back(), ' ');
      EXPECT_TRUE(c.notes[kept.size()] == ' ' || c.notes[kept.size()] == '\n') << kept;
    }
    // Whole lines only: the fitted text fits the box as it is.
    EXPECT_EQ(FitWrappedText(cr, kWidth, kHeight, shown, font, font.size), shown);
  }
  cairo_destroy(cr);

  // The popup paints exactly the fitted notes.
  auto paint = [](const std::string& notes) {
    ReleaseInfo release = Offer();
    release.notes = notes;
    UpdatePopupState state(release, 96, {},
                           [](const ApplyUpdateJob&, const std::atomic<bool>&, const ApplyUpdateReports&) {});
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 460, 356));
    cairo_t* c = cairo_create(surface.get());
    PaintUpdatePopup(c, 460, 356, state, "1.3.1");
    cairo_destroy(c);
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<size_t>(cairo_image_surface_get_stride(surface.get())) * 356);
  };
  cr = cairo_create(scratch.get());
  const std::string fitted = FitWrappedText(cr, kWidth, kHeight, longNotes, font, font.size);
  cairo_destroy(cr);
  EXPECT_TRUE(paint(longNotes) == paint(fitted));
  EXPECT_FALSE(paint(longNotes) == paint(longNotes.substr(0, fitted.size() - ellipsis.size())));
}


// A click of the popup's window `popup` at (x, y), queued for its loop.
void QueuePopupClick(uint32_t popup, int x, int y) {
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event click{};
    click.type = type;
    click.button.windowID = popup;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = x;
    click.button.y = y;
    SDL_PushEvent(&click);
  }
}

// Opens the update popup from the sidebar and presses its "Update now"; an
// Escape behind the click ends a popup whose update did not start.
void PressUpdateNow(ConfiguratorState& s) {
  // SDL numbers windows in the order they are made: the popup is the next.
  const uint32_t popup = SDL_GetWindowID(s.window) + 1;
  QueuePopupClick(popup, 378, 321);  // "Update now"
  SDL_Event escape{};
  escape.type = SDL_KEYDOWN;
  escape.key.windowID = popup;
  escape.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&escape);  // a download ignores it
  s.HandleConfiguratorCommand(Control::kSidebarUpdate, 0);
}

// "Update now" ends in a restart into the new program: what was changed and
// not saved yet is written first, as "Play" writes it. When that cannot be
// written, a box says why and nothing is downloaded, so nothing restarts.
TEST(UpdatePopupWindow, UpdateNowWritesTheChangesNotYetSavedFirst) {
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "settings written" : "settings cannot be written");
    StartVideo("dummy");
    SettingsRig settings;
    ConfiguratorState s(settings.Options());
    FakeBoxes boxes;
    s.window_boxes.shown = &boxes;
    ASSERT_TRUE(s.CreateWindow());
    int downloads = 0;
    s.update_worker = [&downloads](const ApplyUpdateJob&, const std::atomic<bool>&, const ApplyUpdateReports& reports) {
      ++downloads;
      reports.finished(true, "");  // downloaded, staged, and the apply script waits for the program to end
    };
    s.HandleConfiguratorCommand(Control::kWindowMode, 2);
    ASSERT_EQ(s.model.status_message, "Unsaved changes");
    s.model.edit_fields[kSteerRampField].SetText("6.5");  // typed, not taken in yet
    const std::string before = TempFolder::Read(settings.path);
    if (!writable) {
      settings.folder.Put("blocked", "a file");  // where the settings file's folder must go
      s.model.settings_path = settings.folder.path / "blocked" / "qxv_pc.ini";
    }
    s.model.release = Offer();
    PressUpdateNow(s);
    if (writable) {
      EXPECT_EQ(downloads, 1);
      EXPECT_TRUE(s.quit) << "the window closes for the restart";
      EXPECT_FALSE(s.play_chosen);
      EXPECT_TRUE(boxes.shown.empty());
      const PcConfig file = LoadPcConfig(settings.path);
      EXPECT_EQ(file.window_mode, 2);
      EXPECT_FLOAT_EQ(file.steer_ramp_rate, 6.5f);
    } else {
      EXPECT_EQ(downloads, 0);
      EXPECT_FALSE(s.quit) << "no restart";
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].title, "Update not started");
      EXPECT_EQ(boxes.shown[0].icon, BoxIcon::kError);
      EXPECT_NE(boxes.shown[0].text.find("Your settings could not be written to " + s.model.settings_path.string() +
                                         ":\nCannot create the folder"),
                std::string::npos)
          << boxes.shown[0].text;
      EXPECT_EQ(s.model.status_message, "Update not started");
      EXPECT_EQ(TempFolder::Read(settings.path), before);
    }
  }
}


// SIGTERM while the popup is open ends the popup and then the window, as it
// ends the window without the popup: the popup leaves SDL's quit for it.
TEST(UpdatePopupWindow, ATerminationWhileThePopupIsOpenEndsTheWindowToo) {
  StartVideo("dummy");
  struct sigaction handler {};
  sigaction(SIGTERM, nullptr, &handler);
  ASSERT_NE(handler.sa_handler, SIG_DFL) << "SDL turns SIGTERM into a quit";
  SettingsRig settings;
  ConfiguratorState s(settings.Options());
  ASSERT_TRUE(s.CreateWindow());
  s.model.release = Offer();
  raise(SIGTERM);
  s.HandleConfiguratorCommand(Control::kSidebarUpdate, 0);
  SDL_PumpEvents();
  ASSERT_TRUE(SDL_HasEvent(SDL_QUIT)) << "the popup kept the quit to itself";
  s.RunMessageLoop();
  EXPECT_EQ(s.window, nullptr);
  EXPECT_FALSE(s.play_chosen);
}

// Update now writes only what the files do not hold yet: with nothing
// unsaved, a settings file or a version folder that cannot be written keeps
// no update from starting. What is unsaved and cannot be written still stops
// it, and the box names what could not be written.
TEST(UpdatePopupWindow, UpdateNowWritesOnlyWhatIsNotSavedYet) {
  struct Row {
    const char* label;
    bool version;  // the version's folder cannot be written, else the settings file's
    bool unsaved;
    const char* lost;  // the start of what the box names; empty: the update starts
    bool apk_found;    // the version's APK is the one the program finds, kept empty in its profile
  };
  const Row rows[] = {
      {"settings file's folder not writable, nothing unsaved", false, false, "", false},
      {"version folder not writable, nothing unsaved", true, false, "", false},
      {"version folder not writable, nothing unsaved, its APK found", true, false, "", true},
      {"settings file's folder not writable, a change unsaved", false, true, "Your settings could not be written to ",
       false},
      {"version folder not writable, its online mode changed", true, true,
       "The APK, game data folder and online mode of version \"v1\" could not be written to its profile:\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    StartVideo("dummy");
    PcConfig config;
    SettingsRig settings(config);
    const fs::path base = settings.folder.path;
    settings.base = base;
    fs::path blocked = base / "conf";
    if (row.version) {
      if (row.apk_found) settings.folder.Put("zentoro.apk", "");
      config = LoadPcConfig(settings.path, base);
      ASSERT_EQ(IsFoundFolder(config, &PcConfig::apk_path), row.apk_found);
      config.active_version = "v1";
      config.userdata_dir = (base / "versions" / "v1" / "userdata").string();
      config.work_bins_dir = (base / "versions" / "v1" / "work_bins" / "lib" / "arm64-v8a").string();
      ASSERT_TRUE(WriteVersionProfile(base, "v1", config));
      ASSERT_TRUE(SavePcConfig(settings.path, config));
      blocked = base / "versions" / "v1";
    } else {
      fs::create_directories(blocked);
      fs::rename(settings.path, blocked / "qxv_pc.ini");
      settings.path = blocked / "qxv_pc.ini";
    }
    ConfiguratorState s(settings.Options());
    FakeBoxes boxes;
    s.window_boxes.shown = &boxes;
    ASSERT_TRUE(s.CreateWindow());
    ASSERT_FALSE(s.model.HasUnsavedSettings());
    ASSERT_TRUE(s.model.VersionProfileHoldsSettings());
    int downloads = 0;
    s.update_worker = [&downloads](const ApplyUpdateJob&, const std::atomic<bool>&, const ApplyUpdateReports& reports) {
      ++downloads;
      reports.finished(true, "");
    };
    if (row.unsaved) s.HandleConfiguratorCommand(row.version ? Control::kOnlineMode : Control::kWindowMode, 2);
    const std::string settingsBefore = TempFolder::Read(settings.path);
    UnwritableFolder unwritable(blocked);
    if (!unwritable.holds()) GTEST_SKIP() << "a folder cannot be made unwritable here";
    s.model.release = Offer();
    PressUpdateNow(s);
    if (*row.lost == '\0') {
      EXPECT_EQ(downloads, 1);
      EXPECT_TRUE(s.quit) << "the window closes for the restart";
      EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown[0].text);
      EXPECT_EQ(TempFolder::Read(settings.path), settingsBefore);
    } else {
      EXPECT_EQ(downloads, 0);
      EXPECT_FALSE(s.quit) << "no restart";
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].title, "Update not started");
      EXPECT_TRUE(boxes.shown[0].text.starts_with(row.lost)) << boxes.shown[0].text;
      EXPECT_EQ(s.model.status_message, "Update not started");
    }
  }
}

}  // namespace
