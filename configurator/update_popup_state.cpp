/*
 * Keeps the update popup's phase, hover and press state, status text and result apart from its
 * window. Buttons are laid out per phase in DIP and scaled to pixels for hit testing, and clicks
 * and keys set the result and end the popup. StartDownload runs the apply job on a thread. That
 * thread's reports go through Queue under reports_mutex_ and wake the window, and DrainReports
 * applies them on the window's thread. Finish, also run by the destructor, shuts the queue and
 * joins the thread.
 */
#include "configurator/update_popup_state.h"

#include <algorithm>

#include "platform/fault_signals.h"

namespace {

struct ButtonRow {
  int x, y, width, height, id;
};

// Both edges are scaled and the size is taken as their difference. At 144 DPI, Later's {232, 304,
// 78, 34} becomes left 348, top 456, width 117 and height 51.
PopupButton Scaled(const ButtonRow& row, uint32_t dpi) {
  int d = static_cast<int>(dpi);
  int left = MulDiv(row.x, d, 96);
  int top = MulDiv(row.y, d, 96);
  return {{left, top, MulDiv(row.x + row.width, d, 96) - left, MulDiv(row.y + row.height, d, 96) - top}, row.id};
}

}  // namespace

// These rectangles repeat the positions PaintUpdatePopup draws at. Failed offers the same three
// buttons as Idle.
std::vector<PopupButton> PopupButtonsForPhase(int phase, bool hasReleasePage, uint32_t dpi) {
  std::vector<PopupButton> out;
  if ((phase == kPhaseIdle || phase == kPhaseDone) && hasReleasePage) {
    out.push_back(Scaled({22, 264, 198, 24, kButtonReleasePage}, dpi));
  }
  if (phase == kPhaseDownloading || phase == kPhaseBusy) {
    out.push_back(Scaled({342, 304, 96, 34, kButtonCancel}, dpi));
    return out;
  }
  out.push_back(Scaled({22, 304, 106, 34, kButtonSkip}, dpi));
  out.push_back(Scaled({232, 304, 78, 34, kButtonLater}, dpi));
  out.push_back(Scaled({318, 304, 120, 34, kButtonUpdateNow}, dpi));
  return out;
}

double ProgressBarWidthDip(int phase, int percent) {
  if (phase == kPhaseBusy) return 416;
  if (phase != kPhaseDownloading) return 0;
  // Example: 2 percent shows 16.64 DIP, 50 shows 208 and 120 shows the whole 416.
  return 416 * std::clamp(percent / 100.0, 0.04, 1.0);
}

UpdatePopupState::UpdatePopupState(ReleaseInfo release, uint32_t dpi, UpdatePopupOptions options, Worker worker)
    : release_(std::move(release)), dpi_(dpi), options_(std::move(options)), worker_body_(std::move(worker)) {}

UpdatePopupState::~UpdatePopupState() { Finish(); }

std::vector<PopupButton> UpdatePopupState::Buttons() const {
  return PopupButtonsForPhase(phase_, !release_.release_page_url.empty(), dpi_);
}

int UpdatePopupState::HitTest(int x, int y) const {
  for (const PopupButton& b : Buttons()) {
    if (b.rect.Contains(x, y)) return b.id;
  }
  return 0;
}

void UpdatePopupState::StartDownload() {
  if (phase_ == kPhaseDownloading || phase_ == kPhaseBusy) return;
  if (options_.before_download && !options_.before_download()) {
    phase_ = kPhaseFailed;
    status_ = "Your changes could not be saved, so the update did not start.";
    return;
  }
  // Assigning to a joinable std::thread terminates the program, so a worker left from an earlier
  // run is joined first.
  if (worker_.joinable()) worker_.join();
  cancel_ = false;
  phase_ = kPhaseDownloading;
  status_ = "Connecting to GitHub...";

  ApplyUpdateJob job;
  job.asset_url = release_.asset_url;
  job.asset_name = release_.asset_name;
  job.asset_size = release_.asset_size;
  job.asset_digest = release_.asset_digest;
  job.exe_folder = options_.exe_folder;
  job.net = options_.net;
  job.script = options_.script;
  ApplyUpdateReports reports;
  // Both callbacks run on the worker thread and only queue. script_started_ is set there directly,
  // so Finish sees it even when the end report is dropped.
  reports.text = [this](int percent, const std::string& text) { Queue({false, percent, false, text}); };
  reports.finished = [this](bool ok, const std::string& text) {
    if (ok) script_started_ = true;
    Queue({true, 0, ok, text});
  };
  worker_ =
      std::thread([this, job = std::move(job), reports = std::move(reports)] {
        platform::EnsureAltSignalStack();
        worker_body_(job, cancel_, reports);
      });
}

void UpdatePopupState::Queue(Report report) {
  {
    std::lock_guard<std::mutex> lock(reports_mutex_);
    // After Finish nothing is queued and wake_ is not called. The wake runs outside the lock.
    if (!alive_) return;
    reports_.push_back(std::move(report));
  }
  if (wake_) wake_();
}

bool UpdatePopupState::DrainReports() {
  std::vector<Report> pending;
  {
    std::lock_guard<std::mutex> lock(reports_mutex_);
    // Swapping takes every queued report at once, in order, without holding the lock while they
    // are applied.
    pending.swap(reports_);
  }
  for (const Report& r : pending) {
    if (r.end) {
      Finished(r.ok, r.text);
    } else {
      Progress(r.percent, r.text);
    }
  }
  return !pending.empty();
}

void UpdatePopupState::Close() {
  // Only a download is asked to stop. result_ keeps its value, Later unless something changed it.
  if (phase_ == kPhaseDownloading) cancel_ = true;
  done_ = true;
}

void UpdatePopupState::Key(SDL_Keycode key) {
  if (key != SDLK_ESCAPE) return;
  if (phase_ == kPhaseDownloading || phase_ == kPhaseBusy) return;
  result_ = kResultLater;
  done_ = true;
}

bool UpdatePopupState::MouseMove(int x, int y) {
  int id = HitTest(x, y);
  if (id == hover_id_) return false;
  hover_id_ = id;
  return true;
}

bool UpdatePopupState::MouseLeave() {
  if (hover_id_ == 0) return false;
  hover_id_ = 0;
  return true;
}

bool UpdatePopupState::ButtonDown(int x, int y) {
  pressed_id_ = HitTest(x, y);
  return pressed_id_ != 0;
}

bool UpdatePopupState::ButtonUp(int x, int y, const std::function<void(const std::string& target)>& open) {
  int id = pressed_id_;
  pressed_id_ = 0;
  // A click counts only when press and release hit the same button. A release elsewhere still
  // repaints, so the button no longer shows as pressed.
  if (id == 0 || id != HitTest(x, y)) return id != 0;
  switch (id) {
    case kButtonUpdateNow:
      StartDownload();
      break;
    case kButtonLater:
      result_ = kResultLater;
      done_ = true;
      break;
    case kButtonSkip:
      result_ = kResultSkip;
      done_ = true;
      break;
    case kButtonReleasePage:
      if (!release_.release_page_url.empty()) open(release_.release_page_url);
      break;
    case kButtonCancel:
      cancel_ = true;
      status_ = "Cancelling...";
      break;
    default:
      break;
  }
  return true;
}

void UpdatePopupState::Progress(int percent, const std::string& text) {
  // Above 100 means busy, e.g. 101. An empty text keeps the last status.
  phase_ = percent <= 100 ? kPhaseDownloading : kPhaseBusy;
  percent_ = std::min(percent, 100);
  if (!text.empty()) status_ = text;
}

void UpdatePopupState::Finished(bool ok, const std::string& text) {
  if (ok) {
    phase_ = kPhaseDone;
    result_ = kResultRestart;
    done_ = true;
    return;
  }
  phase_ = kPhaseFailed;
  status_ = text.empty() ? "Update failed." : text;
}

int UpdatePopupState::Finish() {
  {
    std::lock_guard<std::mutex> lock(reports_mutex_);
    // Shut first, so no report or wake can arrive after this returns. A second call, as from the
    // destructor, finds nothing to join.
    alive_ = false;
  }
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  // The script replaces the program's files now; offering Play would race it.
  if (script_started_) result_ = kResultRestart;
  return result_;
}
