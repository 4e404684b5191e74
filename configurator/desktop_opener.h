#pragma once
// Opening folders and web pages in the user's desktop programs. The
// configurator and the update popup open through this interface, so tests
// can see what would be opened.
#include <cstring>
#include <string>

#include "platform/spawn.h"

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // True when the opener was started; otherwise `why` says what failed and
  // what to do.
  virtual bool Open(const std::string& target, std::string& why) = 0;
  bool Open(const std::string& target) {
    std::string why;
    return Open(target, why);
  }
};

// xdg-open, started without a shell.
class XdgOpener : public DesktopOpener {
 public:
  using DesktopOpener::Open;
  bool Open(const std::string& target, std::string& why) override {
    platform::SpawnResult r = platform::OpenWithDesktop(target);
    if (r.status == platform::SpawnStatus::NotFound) {
      why = "xdg-open was not found. Install xdg-utils (apt install xdg-utils).";
    } else if (r.status == platform::SpawnStatus::Failed) {
      why = std::string("xdg-open could not be started: ") + std::strerror(r.error) + ".";
    }
    return r.status == platform::SpawnStatus::Started;
  }
};
