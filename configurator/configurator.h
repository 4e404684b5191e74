#pragma once
// What the configurator offers its caller: the options it opens with and its
// run until the window closes.
#include <cstdint>
#include <string>

#include "config/pc_config.h"
#include "updater/https_get.h"

struct ConfiguratorOptions {
  std::string settings_path;  // empty: FindConfigIniPath()
  int start_tab = 0;
  std::string screenshot_path;    // not empty: draw once, save, close
  std::string test_update_popup;  // not empty: manual check at once; the popup's screenshot path
  std::string simulated_version;  // not empty: shown and checked instead of the program's version
  bool no_update_check = false;
  uint32_t dpi_override = 0;    // tests: 0 reads the screen's DPI
  std::string base_folder;      // tests: empty is FindBaseFolder()
  UpdateNetOptions update_net;  // tests: where the release check connects
};

enum class ConfiguratorResult {
  kClosed,  // closed without "Play"
  kPlay,    // "Play": the caller's settings hold the edited copy
  kFailed,  // no window (the reason printed), or a requested screenshot not written
};

// Shows the configurator until it closes; only with kPlay does `out` receive
// the edited settings.
ConfiguratorResult RunConfigurator(const ConfiguratorOptions& options, PcConfig& out);
