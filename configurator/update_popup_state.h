#pragma once
// The update popup's state and rules without its window: the phases of an
// accepted update, the buttons each phase offers, the clicks and keys, and
// the apply worker it keeps. The window paints from this state and feeds it
// its events; the worker's reports queue here until the window drains them.
#include <SDL2/SDL_keycode.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "configurator/dropdown_list.h"
#include "updater/release_check.h"
#include "updater/update_worker.h"

enum PopupPhase { kPhaseIdle = 0, kPhaseDownloading = 1, kPhaseBusy = 2, kPhaseFailed = 3, kPhaseDone = 4 };
enum PopupButtonId {
  kButtonUpdateNow = 1,
  kButtonLater = 2,
  kButtonSkip = 3,
  kButtonReleasePage = 4,
  kButtonCancel = 5
};
enum PopupResult { kResultLater = 0, kResultSkip = 1, kResultRestart = 2 };

// The popup's client size, 460 x 356 DIP.
inline constexpr int kPopupWidthDip = 460;
inline constexpr int kPopupHeightDip = 356;

struct PopupButton {
  PixelRect rect;  // client pixels
  int id = 0;
};

// The clickable regions a phase shows, in painting order: the release-page
// link (phases 0 and 4, only with a URL), then the buttons.
std::vector<PopupButton> PopupButtonsForPhase(int phase, bool hasReleasePage, uint32_t dpi);

// Width in DIP of the progress bar over its 416-DIP track: in phase 1 at
// least 4 percent, in phase 2 the whole track, otherwise none.
double ProgressBarWidthDip(int phase, int percent);

struct UpdatePopupOptions {
  bool auto_start = false;
  std::string screenshot_path;  // not empty: paint, save, close; no download
  std::filesystem::path exe_folder;
  UpdateNetOptions net;
  ApplyScriptOptions script;
  // Writes what the restart would lose; false keeps the download from starting.
  std::function<bool()> before_download;
};

class UpdatePopupState {
 public:
  // Runs the apply job on the worker thread; tests put their own here.
  using Worker =
      std::function<void(const ApplyUpdateJob& job, const std::atomic<bool>& cancel, const ApplyUpdateReports&)>;

  UpdatePopupState(ReleaseInfo release, uint32_t dpi, UpdatePopupOptions options, Worker worker = ApplyUpdateWorker);
  ~UpdatePopupState();
  UpdatePopupState(const UpdatePopupState&) = delete;
  UpdatePopupState& operator=(const UpdatePopupState&) = delete;

  // Called from the worker thread after each queued report (the window
  // wakes its loop); never after Finish().
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

  const ReleaseInfo& release() const { return release_; }
  uint32_t dpi() const { return dpi_; }
  int phase() const { return phase_; }
  int percent() const { return percent_; }
  const std::string& status() const { return status_; }
  int result() const { return result_; }
  bool done() const { return done_; }
  bool cancel_requested() const { return cancel_; }
  int hover_id() const { return hover_id_; }
  int pressed_id() const { return pressed_id_; }
  bool StartsAtOnce() const { return options_.auto_start && options_.screenshot_path.empty(); }
  const std::string& screenshot_path() const { return options_.screenshot_path; }
  // The regions of the current phase.
  std::vector<PopupButton> Buttons() const;
  int HitTest(int x, int y) const;

  // Starts the worker unless one is downloading or busy, or what the restart
  // would lose cannot be written first (then it fails with that reason).
  void StartDownload();
  // The close box: asks a download to stop and ends the popup.
  void Close();
  void Key(SDL_Keycode key);
  // Each returns true when the popup must be painted again.
  bool MouseMove(int x, int y);
  bool MouseLeave();
  bool ButtonDown(int x, int y);
  bool ButtonUp(int x, int y, const std::function<void(const std::string& target)>& open);
  // The worker's reports: a percentage (101: busy) with a text, and the end.
  void Progress(int percent, const std::string& text);
  void Finished(bool ok, const std::string& text);
  // Applies the queued reports; true when there were any.
  bool DrainReports();
  // Ends the popup: no more reports, a running download told to stop, the
  // worker joined. Once the apply script has started the answer is the
  // restart, whichever way the popup was closed.
  int Finish();

 private:
  struct Report {
    bool end = false;
    int percent = 0;
    bool ok = false;
    std::string text;
  };
  void Queue(Report report);

  ReleaseInfo release_;
  uint32_t dpi_;
  UpdatePopupOptions options_;
  Worker worker_body_;
  int phase_ = kPhaseIdle;
  int percent_ = 0;
  std::string status_;
  int result_ = kResultLater;
  bool done_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> script_started_{false};
  std::thread worker_;
  int hover_id_ = 0;
  int pressed_id_ = 0;
  std::function<void()> wake_;
  std::mutex reports_mutex_;  // guards reports_ and alive_
  std::vector<Report> reports_;
  bool alive_ = true;  // false once the popup has ended: reports are dropped
};
