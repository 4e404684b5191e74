/*
 * Tests the GTK file dialog in two settings: on no display at all, and on a private Xvfb display
 * driven by xdotool. With no display, the picker must report itself unavailable and leave the
 * typed path alone. On the private display, a second thread types a file path into the dialog
 * while a separate program runs the picker and writes its answer to a file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "configurator/file_pickers.h"
#include "temp_folder.h"
#include "x_helpers.h"

namespace {

// RunWithoutDisplay returns the lambda's value as the code. Each bit marks one thing that must not
// happen, so 0 means not available, nothing picked, and the path kept.
TEST(GtkPicker, WithoutADisplayTheUserTypesThePath) {
  int code = RunWithoutDisplay([] {
    GtkFileDialogs dialogs;
    std::string path = "typed";
    bool picked = PickOpenFile(dialogs, "Select Zentoro APK", {{"Android APK (*.apk)", "*.apk"}}, path);
    return (dialogs.Available() ? 1 : 0) | (picked ? 2 : 0) | (path != "typed" ? 4 : 0);
  });
  EXPECT_EQ(code, 0);
}

// The dialog is found by its title, so the title passed here must match the one the picker program
// uses.
TEST(GtkPicker, XdotoolChoosesAFile) {
  PrivateDisplay display;
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
  TempFolder tmp;
  std::filesystem::path apk = tmp.Put("Game.APK", "not really an apk");
  std::filesystem::path answer = tmp.path / "answer.txt";
  std::atomic<bool> returned{false};
  auto driver = std::async(std::launch::async, [&] {
    int rc = DriveWindow(display.name, "Select Zentoro APK",
                         "key ctrl+l sleep 0.5 type --delay 30 '" + apk.string() + "' && xdotool sleep 0.8 key Return");
    // Whatever happened, never leave the dialog open.
    if (!WaitUntil([&] { return returned.load(); }, kHangLimit / 3)) {
      // This runs only if the picker has not returned within a third of the hang limit, so a stuck
      // dialog is closed before the test gives up.
      DriveWindow(display.name, "Select Zentoro APK", "key Escape sleep 0.5 key Escape");
    }
    return rc;
  });
  // The picker runs in its own program on the private display.
  int code = RunProgramOnDisplay(display.name, QXV_PICKER_DRIVER, answer.string());
  // This lets the driver thread stop waiting as soon as the picker program has ended.
  returned = true;
  EXPECT_EQ(driver.get(), 0);
  EXPECT_EQ(code, 0);
  // The file holds exactly the typed path, so the upper-case .APK file passed the *.apk filter.
  EXPECT_EQ(TempFolder::Read(answer), apk.string());
}

}  // namespace
