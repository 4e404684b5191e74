#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "configurator/file_pickers.h"
#include "picker_fakes.h"
#include "temp_folder.h"
#include "x_helpers.h"

namespace {

TEST(GtkPicker, WithoutADisplayTheUserTypesThePath) {
  int code = RunWithoutDisplay([] {
    GtkFileDialogs dialogs;
    std::string path = "typed";
    bool picked = PickOpenFile(dialogs, "Select Zentoro APK", {{"Android APK (*.apk)", "*.apk"}}, path);
    return (dialogs.Available() ? 1 : 0) | (picked ? 2 : 0) | (path != "typed" ? 4 : 0);
  });
  EXPECT_EQ(code, 0);
}

TEST(GtkPicker, XdotoolChoosesAFile) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs the X display of the test run";
  // The chooser keeps its settings in memory instead of asking a session bus.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  TempFolder tmp;
  std::filesystem::path apk = tmp.Put("Game.APK", "not really an apk");
  GtkFileDialogs dialogs;
  ASSERT_TRUE(dialogs.Available());
  std::atomic<bool> returned{false};
  auto driver = std::async(std::launch::async, [&] {
    int rc = DriveWindow("Select Zentoro APK",
                         "key ctrl+l sleep 0.5 type --delay 30 '" + apk.string() + "' && xdotool sleep 0.8 key Return");
    // Whatever happened, never leave the dialog open.
    for (int i = 0; i < 50 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!returned) DriveWindow("Select Zentoro APK", "key Escape sleep 0.5 key Escape");
    return rc;
  });
  std::string path;
  bool picked =
      PickOpenFile(dialogs, "Select Zentoro APK", {{"Android APK (*.apk)", "*.apk"}, {"All Files (*.*)", "*.*"}}, path);
  returned = true;
  EXPECT_EQ(driver.get(), 0);
  EXPECT_TRUE(picked);
  EXPECT_EQ(path, apk.string());
}

}  // namespace
