#include "configurator/message_boxes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "temp_folder.h"
#include "x_helpers.h"

namespace {

// Without any display neither GTK nor SDL can show a box: the user still
// reads the text on standard error, and the question counts as No.
TEST(MessageBoxes, WithoutABoxTheTextGoesToStandardError) {
  TempFolder tmp;
  const std::string errors = (tmp.path / "stderr.txt").string();
  int code = RunWithoutDisplay([&errors] {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return 100;
    DesktopMessageBoxes boxes;
    bool yes = boxes.AskYesNo("Delete version folder", "Delete version \"1.0\"?", BoxIcon::kWarning);
    boxes.Tell("Export failed", "Could not write the backup.\nThe disk is full.", BoxIcon::kWarning);
    return yes ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  const std::string text = TempFolder::Read(errors);
  EXPECT_NE(text.find("[QXV] Delete version folder: Delete version \"1.0\"?\n"
                      "[QXV] No message box could be shown; the answer is No.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[QXV] Export failed: Could not write the backup.\nThe disk is full.\n"), std::string::npos)
      << text;
}

// The GTK dialogs on a display of their own: Return keeps the default No,
// the Yes button's mnemonic says Yes, and the notice returns once closed.
TEST(MessageBoxes, GtkDialogsAppearAndAnswer) {
  PrivateDisplay display;
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
  TempFolder tmp;
  std::filesystem::path answer = tmp.path / "answer.txt";
  std::atomic<bool> returned{false};
  auto driver = std::async(std::launch::async, [&] {
    int rc = DriveWindow(display.name, "Delete version folder", "key Return");
    if (rc == 0) rc = DriveWindow(display.name, "Export save file", "key alt+y");
    if (rc == 0) rc = DriveWindow(display.name, "Export failed", "key Escape");
    // Whatever happened, never leave a box open.
    for (int i = 0; i < 50 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const char* title : {"Delete version folder", "Export save file", "Export failed"}) {
      if (!returned) DriveWindow(display.name, title, "key Escape", std::chrono::seconds(2));
    }
    return rc;
  });
  int code = RunProgramOnDisplay(display.name, QXV_BOX_DRIVER, answer.string());
  returned = true;
  EXPECT_EQ(driver.get(), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TempFolder::Read(answer), "no yes told");
}

// A quit already waiting for the window's loop (a SIGTERM SDL took while a
// command ran) keeps every box and file dialog from opening: a question is
// No, the notice goes to standard error, each dialog picks nothing.
TEST(MessageBoxes, NoBoxOrFileDialogOpensOnceAQuitIsWaiting) {
  PrivateDisplay display;
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
  TempFolder tmp;
  const std::filesystem::path answer = tmp.path / "answer.txt";
  const std::filesystem::path errors = tmp.path / "stderr.txt";
  std::atomic<bool> returned{false};
  // Whatever opens is named and closed at once, so the test fails without waiting for a hang.
  auto watcher = std::async(std::launch::async, [&] {
    std::string opened;
    const std::string search = "DISPLAY=" + display.name +
                               " xdotool search --onlyvisible --name '^After quit' getwindowname %@ 2>/dev/null";
    while (!returned) {
      std::string names;
      if (FILE* pipe = popen(search.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) names.append(buffer, n);
        pclose(pipe);
      }
      if (!names.empty()) {
        opened += names;
        [[maybe_unused]] const int closed =
            std::system(("DISPLAY=" + display.name + " xdotool key Escape >/dev/null 2>&1").c_str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return opened;
  });
  const int code =
      RunProgramOnDisplay(display.name, QXV_BOX_DRIVER, answer.string(), {"quit-waiting", errors.string()});
  returned = true;
  EXPECT_EQ(watcher.get(), "") << "opened although a quit was waiting";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TempFolder::Read(answer), "no told none none none");
  const std::string text = TempFolder::Read(errors);
  EXPECT_NE(text.find("[QXV] After quit: Delete version folder: Delete version \"1.0\"?\n"
                      "[QXV] The program is ending; the answer is No.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[QXV] After quit: Export failed: Could not write the backup.\n"), std::string::npos) << text;
}

}  // namespace
