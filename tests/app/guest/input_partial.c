/* A game build with only some controller natives: the bridge skips the rest. */
#include "guest_abi.h"

static uint32_t buttons;

GUEST_EXPORT void Java_com_corvalis_zentoro_ControllerManager_SetButtonValueJNI(void* env, void* cls, int32_t id,
                                                                                int32_t pressed, int32_t button) {
  if (pressed) buttons |= 1u << button;
}

GUEST_EXPORT uint32_t pressed_buttons(void) { return buttons; }
