#pragma once
// Opening folders and web pages in the user's desktop programs. The
// configurator and the update popup open through this interface, so tests
// can see what would be opened.
#include <string>

#include "platform/spawn.h"

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // True when the opener was started.
  virtual bool Open(const std::string& target) = 0;
};

// xdg-open, started without a shell.
class XdgOpener : public DesktopOpener {
 public:
  bool Open(const std::string& target) override {
    return platform::OpenWithDesktop(target).status == platform::SpawnStatus::Started;
  }
};
