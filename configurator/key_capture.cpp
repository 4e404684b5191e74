// Key capture on the "Controls" tab: the SDL key's name goes to the armed
// slot (the binding rules are the model's).
#include "configurator/configurator_state.h"

std::string KeyDisplayName(SDL_Keycode key) {
  const char* name = SDL_GetKeyName(key);
  return name ? std::string(name) : std::string();
}

bool ConfiguratorState::CaptureKey(SDL_Keycode key) {
  if (!model.CaptureKey(KeyDisplayName(key), key == SDLK_DELETE || key == SDLK_BACKSPACE)) return false;
  Invalidate();
  return true;
}
