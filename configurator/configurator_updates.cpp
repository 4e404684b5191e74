// The configurator's side of the release check: the worker it starts, the
// result that comes back through the mailbox, and the update popup.
#include <thread>

#include "configurator/configurator_state.h"
#include "platform/fault_signals.h"

namespace {

// Why the popup test has no popup to take a picture of.
std::string NoPopupReason(const ConfiguratorModel& model) {
  // The cases are tested in order: a failed check wins over everything else, and the blocker text
  // is used only when the check succeeded and a newer release exists.
  if (!model.release.ok) return "the update check failed: " + model.release.error;
  if (!model.release.update_available) {
    return "there is no update to show: v" + model.current_version + " is up to date";
  }
  return "update v" + model.release.latest_version + " cannot be applied: " + model.update_blocker;
}

}  // namespace

// The model takes the result before OffersUpdate is asked, so the decision sees this result. An
// install starts on its own only for an automatic check, with auto_install_updates on and no popup
// test running.
void ConfiguratorState::HandleReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual) {
  model.TakeReleaseResult(std::move(info), manual);
  if (model.OffersUpdate(manual)) {
    OpenUpdatePopup(!manual && model.config.auto_install_updates && test_update_popup.empty());
  } else if (!test_update_popup.empty()) {
    // A popup test with nothing to show logs the reason and marks the screenshot failed. It then
    // closes the window, which ends RunMessageLoop, so RunConfigurator returns kFailed.
    ScreenshotNotWritten(test_update_popup, NoPopupReason(model));
    DestroyWindow();
  }
  Invalidate();
}

void ConfiguratorState::StartUpdateCheck(bool manual) {
  // Only one check runs at a time. A missing window means DestroyWindow already ran and the loop
  // is ending.
  if (model.checking_update || !window) return;
  model.checking_update = true;
  model.update_badge = "v" + model.current_version + " · Checking...";
  if (manual) model.SetStatusMessage("Checking for updates...", kStatusNeutral);
  Invalidate();
  // The copied shared_ptr keeps the mailbox object alive for as long as the detached worker holds
  // `deliver`, even after this state is gone.
  std::shared_ptr<UiMailbox> box = mailbox;
  auto deliver = [box](ReleaseInfo&& info, bool isManual) {
    auto message = std::make_unique<ReleaseResultMessage>();
    message->kind = kReleaseResultMessage;
    // The manual flag travels as a number. HandleEvent turns any nonzero code back into true.
    message->code = isManual ? 1 : 0;
    message->info = std::move(info);
    box->Post(std::move(message));
  };
  // The thread captures only copies (version, flag, net, alive flag, deliver) and no pointer to
  // this state. It is detached and never joined.
  std::thread([alive = mailbox->AliveFlag(), version = model.current_version, manual, deliver, net = update_net] {
    platform::EnsureAltSignalStack();
    UpdateCheckWorker(alive, version, manual, deliver, net);
  }).detach();
}

// Nothing happens unless the model holds a found update.
void ConfiguratorState::OpenUpdatePopup(bool autoStart) {
  if (!model.UpdateFound()) return;
  // With no popup function set, the result is 0, which is neither a skip nor a close.
  const int result = show_update_popup ? show_update_popup(*this, autoStart) : 0;
  // In a popup test the window closes after the popup whatever its result.
  if (!test_update_popup.empty()) {
    DestroyWindow();
    return;
  }
  if (result == 1) {
    model.SkipUpdate();
    Invalidate();
  } else if (result == 2) {
    // Clearing play_chosen makes RunConfigurator return kClosed rather than kPlay.
    play_chosen = false;
    DestroyWindow();
  }
}
