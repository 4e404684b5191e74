/*
 * Maps each keyboard action slot to an SDL keycode. ResolveKeyBindings starts from the defaults
 * and overrides each slot from the configured key name through SDL_GetKeyFromName. Primary slots
 * fall back to their default, secondary slots to no key.
 */
#include "app/key_bindings.h"

#include <SDL2/SDL_keyboard.h>

// Escape serves as both Back and Pause, so one press gives a back-key event and button 13. The
// zero-initialised b leaves Camera2 and RearView2 unbound.
KeyBindings DefaultKeyBindings() {
  KeyBindings b{};
  b.keys[kKeyThrottle] = SDLK_w;
  b.keys[kKeyThrottle2] = SDLK_UP;
  b.keys[kKeyBrake] = SDLK_s;
  b.keys[kKeyBrake2] = SDLK_SPACE;
  b.keys[kKeyLeft] = SDLK_a;
  b.keys[kKeyLeft2] = SDLK_LEFT;
  b.keys[kKeyRight] = SDLK_d;
  b.keys[kKeyRight2] = SDLK_RIGHT;
  b.keys[kKeyCamera] = SDLK_c;
  b.keys[kKeyCamera2] = 0;
  b.keys[kKeyRearView] = SDLK_v;
  b.keys[kKeyRearView2] = 0;
  b.keys[kKeyConfirm] = SDLK_RETURN;
  b.keys[kKeyBack] = SDLK_ESCAPE;
  b.keys[kKeyPause] = SDLK_ESCAPE;
  b.keys[kKeyPause2] = SDLK_p;
  b.keys[kKeySelect] = SDLK_TAB;
  return b;
}

// SDL_GetKeyFromName returns SDLK_UNKNOWN for a name it does not know; that case falls back.
int32_t KeyNameToKeycode(const std::string& name, int32_t fallback) {
  if (name.empty()) return fallback;
  SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
  return key == SDLK_UNKNOWN ? fallback : static_cast<int32_t>(key);
}

int32_t KeyNameToKeycode(const std::string& name) { return KeyNameToKeycode(name, 0); }

KeyBindings ResolveKeyBindings(const PcConfig& c) {
  KeyBindings b = DefaultKeyBindings();
  // kKeySelect is in neither list, so it always stays Tab.
  const std::pair<KeySlot, const std::string*> primary[] = {
      {kKeyThrottle, &c.key_throttle}, {kKeyBrake, &c.key_brake},   {kKeyLeft, &c.key_left},
      {kKeyRight, &c.key_right},       {kKeyCamera, &c.key_camera}, {kKeyRearView, &c.key_rear_view},
      {kKeyConfirm, &c.key_confirm},   {kKeyBack, &c.key_back},     {kKeyPause, &c.key_pause},
  };
  const std::pair<KeySlot, const std::string*> secondary[] = {
      {kKeyThrottle2, &c.key_throttle_2}, {kKeyBrake2, &c.key_brake_2},   {kKeyLeft2, &c.key_left_2},
      {kKeyRight2, &c.key_right_2},       {kKeyCamera2, &c.key_camera_2}, {kKeyRearView2, &c.key_rear_view_2},
      {kKeyPause2, &c.key_pause_2},
  };
  for (const auto& [slot, name] : primary) b.keys[slot] = KeyNameToKeycode(*name, b.keys[slot]);
  // Secondary defaults such as Up for throttle survive only if the config names them; an empty
  // name clears the slot.
  for (const auto& [slot, name] : secondary) b.keys[slot] = KeyNameToKeycode(*name);
  return b;
}
