#pragma once
// The keyboard actions of the input bridge as SDL keycodes, resolved from the
// key names in the settings.
#include <cstdint>
#include <string>

#include "config/pc_config.h"

enum KeySlot {
  kKeyThrottle,
  kKeyThrottle2,
  kKeyBrake,
  kKeyBrake2,
  kKeyLeft,
  kKeyLeft2,
  kKeyRight,
  kKeyRight2,
  kKeyCamera,
  kKeyCamera2,
  kKeyRearView,
  kKeyRearView2,
  kKeyConfirm,
  kKeyBack,
  kKeyPause,
  kKeyPause2,
  kKeySelect,  // Tab, not configurable
  kKeySlotCount
};

struct KeyBindings {
  // Keycode 0: no key.
  int32_t keys[kKeySlotCount];
};

// The keys the default settings give.
KeyBindings DefaultKeyBindings();

// SDL's keycode for `name`, or `fallback` when the name is empty or unknown.
int32_t KeyNameToKeycode(const std::string& name, int32_t fallback);
// Secondary form: an empty or unknown name is no key (0).
int32_t KeyNameToKeycode(const std::string& name);

// Primary keys keep their defaults when their names are empty or unknown;
// secondary keys become 0.
KeyBindings ResolveKeyBindings(const PcConfig& config);
