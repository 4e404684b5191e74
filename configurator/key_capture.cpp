#include "config/settings_file.h"
#include "configurator/configurator_state.h"

std::string KeyDisplayName(SDL_Keycode key) {
  const char* name = SDL_GetKeyName(key);
  return name ? std::string(name) : std::string();
}

bool ConfiguratorState::CaptureKey(SDL_Keycode key) {
  if (capture_slot < 0 || capture_slot > 13) return false;
  const KeyBindingRow& row = KeyBindingRows[capture_slot / 2];
  const bool secondary = capture_slot % 2 == 1;
  if (secondary && (key == SDLK_DELETE || key == SDLK_BACKSPACE)) {
    (config.*row.secondary).clear();
    SetStatusMessage(std::string(row.label) + " secondary cleared", kStatusSuccess);
    capture_slot = -1;
    return true;
  }
  const std::string name = KeyDisplayName(key);
  if (name.empty()) return false;
  // A character key a layout may name by a control character: the settings
  // file cannot keep it, so it is refused here and the slot stays armed.
  if (!SettingValueFits(name)) {
    SetStatusMessage(std::string(row.label) + ": this key cannot be stored, press another", kStatusFailure);
    return true;
  }
  if (secondary) {
    config.*row.secondary = name;
  } else {
    config.*row.primary = name;
    if (row.primary == &PcConfig::key_pause) config.key_back = name;
  }
  SetStatusMessage(std::string(row.label) + (secondary ? " (2nd) -> " : " -> ") + name, kStatusSuccess);
  capture_slot = -1;
  return true;
}
