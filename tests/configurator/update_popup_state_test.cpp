/*
 * Tests UpdatePopupState: which buttons each phase shows and where, how clicks, keys and closing
 * act, and how the download worker's reports move it along. ScriptedWorker takes the place of the
 * worker: the popup runs it with a job, a cancel flag and report callbacks, and the test feeds it
 * steps from the main thread. Reports reach the popup only when DrainReports is called, so
 * DrainUntil polls it until the wanted state appears. Phases run idle, downloading, busy, then
 * failed or done, and Finish gives the result after waiting for the worker.
 */
#include "configurator/update_popup_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "waiting.h"

namespace {

// Builds a release with an update to 1.4.0; an empty page URL leaves the popup without its
// release-page link.
ReleaseInfo Release(const std::string& pageUrl) {
  ReleaseInfo r;
  r.ok = true;
  r.update_available = true;
  r.latest_version = "1.4.0";
  r.release_page_url = pageUrl;
  r.asset_url = "https://github.com/a/b/releases/download/v1.4.0/z.zip";
  return r;
}

// A worker the test steps through: it reports what the test hands it and
// ends when told to, or when the popup asks it to cancel.
class ScriptedWorker {
 public:
  // The returned worker keeps this, so each test declares the ScriptedWorker before the popup and
  // it outlives any run.
  UpdatePopupState::Worker Body() {
    return [this](const ApplyUpdateJob& job, const std::atomic<bool>& cancel, const ApplyUpdateReports& reports) {
      std::unique_lock<std::mutex> lock(mutex_);
      started_job_ = job;
      ++runs_;
      for (;;) {
        // Waits at most 5 ms a round, so the atomic cancel flag, which nothing notifies, is still
        // seen promptly.
        cv_.wait_for(lock, std::chrono::milliseconds(5));
        while (!steps_.empty()) {
          Step s = steps_.front();
          steps_.erase(steps_.begin());
          // The lock is released while reporting, so the test thread can push steps meanwhile.
          lock.unlock();
          if (s.end) {
            reports.finished(s.ok, s.text);
          } else {
            reports.text(s.percent, s.text);
          }
          lock.lock();
          if (s.end) return;
        }
        // Cancel is checked only after queued steps are delivered; the worker then reports the
        // cancel as a failed finish.
        if (cancel) {
          saw_cancel_ = true;
          lock.unlock();
          reports.finished(false, "Update cancelled.");
          return;
        }
      }
    };
  }
  // A text report; in the tests below a percent above 100 is what moves the popup into its busy
  // phase.
  void Text(int percent, const std::string& text) { Push({false, percent, false, text}); }
  void End(bool ok, const std::string& text) { Push({true, 0, ok, text}); }
  bool saw_cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    return saw_cancel_;
  }
  int runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
  }
  ApplyUpdateJob job() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_job_;
  }

 private:
  struct Step {
    bool end;
    int percent;
    bool ok;
    std::string text;
  };
  void Push(Step s) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(std::move(s));
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Step> steps_;
  bool saw_cancel_ = false;
  int runs_ = 0;
  ApplyUpdateJob started_job_;
};

// Drains reports until `ready` holds.
template <typename Pred>
bool DrainUntil(UpdatePopupState& popup, Pred ready) {
  return WaitUntil([&] {
    popup.DrainReports();
    return ready();
  });
}

// Centre of a DIP rectangle in pixels at 96 DPI.
struct Point {
  int x, y;
};
// Pixel points at 96 DPI inside each control; Cancel shares the button row, as it takes the
// buttons' place while downloading.
constexpr Point kUpdateNow{378, 321};
constexpr Point kLater{271, 321};
constexpr Point kSkip{75, 321};
constexpr Point kCancel{390, 321};
constexpr Point kLink{100, 276};

TEST(UpdatePopupGeometry, ButtonsPerPhase) {
  struct Case {
    int phase;
    bool url;
    std::vector<int> ids;
  } cases[] = {
      {kPhaseIdle, true, {4, 3, 2, 1}}, {kPhaseIdle, false, {3, 2, 1}},  {kPhaseDownloading, true, {5}},
      {kPhaseBusy, true, {5}},          {kPhaseFailed, true, {3, 2, 1}}, {kPhaseDone, true, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> ids;
    // Ids come back in layout order: id 4 appears only with a URL, and downloading or busy shows
    // just id 5.
    for (const PopupButton& b : PopupButtonsForPhase(c.phase, c.url, 96)) ids.push_back(b.id);
    EXPECT_EQ(ids, c.ids) << c.phase << c.url;
  }
  std::vector<PopupButton> at144 = PopupButtonsForPhase(kPhaseIdle, true, 144);
  EXPECT_EQ(at144[0].rect.x, 33);
  EXPECT_EQ(at144[0].rect.y, 396);
  EXPECT_EQ(at144[0].rect.right(), 330);
  EXPECT_EQ(at144[0].rect.bottom(), 432);
  EXPECT_EQ(at144[3].rect.x, 477);
  EXPECT_EQ(at144[3].rect.right(), 657);
  // At 144 DPI everything scales by 1.5, so 690 and 534 pixels are 460 by 356 DIP.
  EXPECT_EQ(MulDiv(kPopupWidthDip, 144, 96), 690);
  EXPECT_EQ(MulDiv(kPopupHeightDip, 144, 96), 534);
}

TEST(UpdatePopupGeometry, ProgressBarMinimum) {
  // Downloading bars are 416 DIP at 100% with a floor of 4% (16.64 DIP), so 0% and 3% look alike;
  // busy shows a full bar and idle shows none.
  EXPECT_DOUBLE_EQ(ProgressBarWidthDip(kPhaseDownloading, 0), 416 * 0.04);
  EXPECT_DOUBLE_EQ(ProgressBarWidthDip(kPhaseDownloading, 3), 416 * 0.04);
  EXPECT_DOUBLE_EQ(ProgressBarWidthDip(kPhaseDownloading, 50), 208);
  EXPECT_DOUBLE_EQ(ProgressBarWidthDip(kPhaseDownloading, 100), 416);
  EXPECT_DOUBLE_EQ(ProgressBarWidthDip(kPhaseBusy, 0), 416);
  EXPECT_DOUBLE_EQ(ProgressBarWidthDip(kPhaseIdle, 50), 0);
}

TEST(UpdatePopup, ClicksNeedPressAndReleaseOnTheSameButton) {
  std::vector<std::string> opened;
  auto opener = [&opened](const std::string& target) { opened.push_back(target); };
  struct Case {
    const char* name;
    Point down, up;
    bool done;
    int result;
  } cases[] = {
      {"later", kLater, kLater, true, kResultLater},
      {"skip", kSkip, kSkip, true, kResultSkip},
      {"press later, release skip", kLater, kSkip, false, kResultLater},
      {"press nowhere", {5, 5}, kSkip, false, kResultLater},
  };
  for (const Case& c : cases) {
    UpdatePopupState popup(Release(""), 96, {});
    popup.ButtonDown(c.down.x, c.down.y);
    popup.ButtonUp(c.up.x, c.up.y, opener);
    EXPECT_EQ(popup.done(), c.done) << c.name;
    EXPECT_EQ(popup.result(), c.result) << c.name;
    EXPECT_EQ(popup.phase(), kPhaseIdle) << c.name;
    EXPECT_EQ(popup.pressed_id(), 0) << c.name;
  }
}

TEST(UpdatePopup, LinkOnlyWithAUrl) {
  std::vector<std::string> opened;
  auto opener = [&opened](const std::string& target) { opened.push_back(target); };
  UpdatePopupState without(Release(""), 96, {});
  // Without a URL the link area hit-tests as nothing, so pressing it opens nothing.
  EXPECT_EQ(without.HitTest(kLink.x, kLink.y), 0);
  without.ButtonDown(kLink.x, kLink.y);
  without.ButtonUp(kLink.x, kLink.y, opener);
  EXPECT_TRUE(opened.empty());

  UpdatePopupState with(Release("https://github.com/a/b/releases/tag/v1.4.0"), 96, {});
  // MouseMove and MouseLeave return true here, where the hover changes.
  EXPECT_TRUE(with.MouseMove(kLink.x, kLink.y));
  EXPECT_EQ(with.hover_id(), kButtonReleasePage);
  with.ButtonDown(kLink.x, kLink.y);
  with.ButtonUp(kLink.x, kLink.y, opener);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://github.com/a/b/releases/tag/v1.4.0");
  // Opening the page goes through the opener and leaves the popup open.
  EXPECT_FALSE(with.done());
  EXPECT_TRUE(with.MouseLeave());
  EXPECT_EQ(with.hover_id(), 0);
}

TEST(UpdatePopup, EscapeEndsOnlyOutsideTheDownload) {
  ScriptedWorker worker;
  UpdatePopupOptions options;
  options.exe_folder = "/opt/qxv";
  UpdatePopupState popup(Release(""), 96, options, worker.Body());
  // Return does nothing while idle.
  popup.Key(SDLK_RETURN);
  EXPECT_FALSE(popup.done());
  popup.StartDownload();
  EXPECT_EQ(popup.phase(), kPhaseDownloading);
  EXPECT_EQ(popup.status(), "Connecting to GitHub...");
  popup.Key(SDLK_ESCAPE);
  EXPECT_FALSE(popup.done());
  worker.Text(37, "Downloading z.zip (37%)");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.percent() == 37; }));
  EXPECT_EQ(popup.status(), "Downloading z.zip (37%)");
  // A percent above 100 switches to the busy phase and is shown as 100.
  worker.Text(101, "Extracting update files...");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.phase() == kPhaseBusy; }));
  EXPECT_EQ(popup.percent(), 100);
  popup.Key(SDLK_ESCAPE);
  EXPECT_FALSE(popup.done());
  // An empty failure text is shown as the generic failure status.
  worker.End(false, "");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.phase() == kPhaseFailed; }));
  EXPECT_EQ(popup.status(), "Update failed.");
  // The job carries the options' exe folder and the release's asset URL.
  EXPECT_EQ(worker.job().exe_folder, "/opt/qxv");
  EXPECT_EQ(worker.job().asset_url, Release("").asset_url);
  popup.Key(SDLK_ESCAPE);
  EXPECT_TRUE(popup.done());
  EXPECT_EQ(popup.Finish(), kResultLater);
}

TEST(UpdatePopup, CloseBoxDuringTheDownloadCancelsAndWaits) {
  ScriptedWorker worker;
  UpdatePopupState popup(Release(""), 96, {}, worker.Body());
  popup.StartDownload();
  worker.Text(10, "Downloading");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.percent() == 10; }));
  // Closing mid-download asks the worker to cancel and marks the popup done at once; Finish then
  // waits for the worker to end.
  popup.Close();
  EXPECT_TRUE(popup.done());
  EXPECT_TRUE(popup.cancel_requested());
  EXPECT_EQ(popup.Finish(), kResultLater);
  EXPECT_TRUE(worker.saw_cancel());    // joined: the worker has ended
  // The cancel report the worker sent on its way out is never delivered.
  EXPECT_FALSE(popup.DrainReports());  // its last report was dropped
}

TEST(UpdatePopup, CancelButtonThenRetry) {
  std::vector<std::string> opened;
  auto opener = [&opened](const std::string& target) { opened.push_back(target); };
  ScriptedWorker worker;
  UpdatePopupState popup(Release(""), 96, {}, worker.Body());
  popup.ButtonDown(kUpdateNow.x, kUpdateNow.y);
  popup.ButtonUp(kUpdateNow.x, kUpdateNow.y, opener);
  EXPECT_EQ(popup.phase(), kPhaseDownloading);
  EXPECT_EQ(popup.HitTest(kSkip.x, kSkip.y), 0);  // only Cancel while downloading
  popup.ButtonDown(kCancel.x, kCancel.y);
  popup.ButtonUp(kCancel.x, kCancel.y, opener);
  // The status changes at once; the failed phase comes only with the worker's cancel report.
  EXPECT_EQ(popup.status(), "Cancelling...");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.phase() == kPhaseFailed; }));
  EXPECT_EQ(popup.status(), "Update cancelled.");
  EXPECT_FALSE(popup.done());
  popup.ButtonDown(kUpdateNow.x, kUpdateNow.y);  // now "Retry"
  popup.ButtonUp(kUpdateNow.x, kUpdateNow.y, opener);
  EXPECT_EQ(popup.phase(), kPhaseDownloading);
  // Retry clears the cancel flag and runs the worker a second time, as runs() confirms at the end.
  EXPECT_FALSE(popup.cancel_requested());
  worker.End(true, "Applying update...");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.done(); }));
  EXPECT_EQ(popup.phase(), kPhaseDone);
  // A successful finish sets done and answers restart.
  EXPECT_EQ(popup.Finish(), kResultRestart);
  EXPECT_EQ(worker.runs(), 2);
}

TEST(UpdatePopup, ClosingOnceTheScriptRunsAnswersRestart) {
  ScriptedWorker worker;
  UpdatePopupState popup(Release(""), 96, {}, worker.Body());
  popup.StartDownload();
  worker.Text(101, "Restarting to apply update...");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.phase() == kPhaseBusy; }));
  popup.Close();
  EXPECT_FALSE(popup.cancel_requested());  // extraction and script run to their end
  EXPECT_TRUE(popup.done());
  worker.End(true, "Applying update...");
  // Finish waits for the worker, and its successful end makes the answer restart even though the
  // popup was closed first.
  EXPECT_EQ(popup.Finish(), kResultRestart);
}

TEST(UpdatePopup, ClosingInPhaseTwoBeforeAFailureAnswersLater) {
  ScriptedWorker worker;
  UpdatePopupState popup(Release(""), 96, {}, worker.Body());
  popup.StartDownload();
  worker.Text(101, "Extracting update files...");
  ASSERT_TRUE(DrainUntil(popup, [&] { return popup.phase() == kPhaseBusy; }));
  popup.Close();
  worker.End(false, "The update archive is damaged.");
  // The same close followed by a failed end answers later.
  EXPECT_EQ(popup.Finish(), kResultLater);
}

TEST(UpdatePopup, ScreenshotModeNeverStartsTheDownload) {
  UpdatePopupOptions options;
  options.auto_start = true;
  // auto_start starts at once only when there is no screenshot path.
  EXPECT_TRUE(UpdatePopupState(Release(""), 96, options).StartsAtOnce());
  options.screenshot_path = "/tmp/popup.png";
  EXPECT_FALSE(UpdatePopupState(Release(""), 96, options).StartsAtOnce());
  options.auto_start = false;
  options.screenshot_path.clear();
  EXPECT_FALSE(UpdatePopupState(Release(""), 96, options).StartsAtOnce());
}

}  // namespace
