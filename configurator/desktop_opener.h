#pragma once
// Opening folders and web pages in the user's desktop programs. The
// configurator and the update popup open through this interface, so tests
// can see what would be opened.
#include <functional>
#include <string>

class DesktopOpener {
 public:
  // What failed and what to do, for an opener that started and then failed;
  // called on another thread.
  using LateFailure = std::function<void(const std::string& why)>;

  virtual ~DesktopOpener() = default;
  // True when the opener was started; otherwise `why` says what failed and
  // what to do. One that starts and then fails reaches `failedLater`.
  virtual bool Open(const std::string& target, std::string& why, LateFailure failedLater) = 0;
};

// xdg-open, started without a shell; its exit status is collected by a
// waiter thread.
class XdgOpener : public DesktopOpener {
 public:
  bool Open(const std::string& target, std::string& why, LateFailure failedLater) override;
};

// What an ended xdg-open's wait status says went wrong, with what to do;
// empty when it succeeded.
std::string XdgOpenFailure(int waitStatus);
