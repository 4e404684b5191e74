// A small stand-in for the program's command line while it does not reach
// the configurator yet: opens the configurator with the options given and
// exits 0 when "Play" was chosen, 1 otherwise.
#include <cstdlib>
#include <cstring>
#include <string>

#include "configurator/configurator_state.h"

int main(int argc, char** argv) {
  ConfiguratorOptions options;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--screenshot") == 0 && hasValue) {
      options.screenshot_path = argv[++i];
    } else if (std::strcmp(argv[i], "--settings") == 0 && hasValue) {
      options.settings_path = argv[++i];
    } else if (std::strcmp(argv[i], "--tab") == 0 && hasValue) {
      options.start_tab = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--test-update-popup") == 0 && hasValue) {
      options.test_update_popup = argv[++i];
    } else if (std::strcmp(argv[i], "--no-update-check") == 0) {
      options.no_update_check = true;
    }
  }
  PcConfig config;
  return RunConfigurator(options, config) == ConfiguratorResult::kPlay ? 0 : 1;
}
