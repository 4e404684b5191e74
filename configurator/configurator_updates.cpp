// The configurator's side of the release check: the worker it starts, the
// result that comes back through the mailbox, and the update popup.
#include <thread>

#include "configurator/configurator_state.h"
#include "platform/fault_signals.h"

void ConfiguratorState::HandleReleaseResult(std::unique_ptr<ReleaseInfo> info, bool manual) {
  model.TakeReleaseResult(std::move(info), manual);
  if (model.OffersUpdate(manual)) {
    OpenUpdatePopup(!manual && model.config.auto_install_updates && test_update_popup.empty());
  }
  Invalidate();
  // An automated popup test has nothing to show without an update.
  if (!test_update_popup.empty() && !model.UpdateFound()) DestroyWindow();
}

void ConfiguratorState::StartUpdateCheck(bool manual) {
  if (model.checking_update || !window) return;
  model.checking_update = true;
  model.update_badge = "v" + model.current_version + " · Checking...";
  if (manual) model.SetStatusMessage("Checking for updates...", kStatusNeutral);
  Invalidate();
  std::shared_ptr<UiMailbox> box = mailbox;
  auto deliver = [box](ReleaseInfo&& info, bool isManual) {
    auto message = std::make_unique<ReleaseResultMessage>();
    message->kind = kReleaseResultMessage;
    message->code = isManual ? 1 : 0;
    message->info = std::move(info);
    box->Post(std::move(message));
  };
  std::thread([alive = mailbox->AliveFlag(), version = model.current_version, manual, deliver, net = update_net] {
    platform::EnsureAltSignalStack();
    UpdateCheckWorker(alive, version, manual, deliver, net);
  }).detach();
}

void ConfiguratorState::OpenUpdatePopup(bool autoStart) {
  if (!model.UpdateFound()) return;
  const int result = show_update_popup ? show_update_popup(*this, autoStart) : 0;
  if (!test_update_popup.empty()) {
    DestroyWindow();
    return;
  }
  if (result == 1) {
    model.SkipUpdate();
    Invalidate();
  } else if (result == 2) {
    play_chosen = false;
    DestroyWindow();
  }
}
