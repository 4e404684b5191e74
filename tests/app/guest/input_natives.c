/* The game's controller and key natives, recording every call so the test
   can read back what the input bridge sent. */
#include "guest_abi.h"

/* One recorded native call. The host test copies this array byte for byte into a struct with the
   same field order, so the two layouts must change together. */
struct Call {
  uint32_t kind;
  float value;
  uint64_t args[6];
};

/* Numbering starts at 1 and must match the host test's Kind enum, which compares against these
   values. */
enum { kConnected = 1, kDisconnected, kJoystick, kButton, kKeyPressed, kKeyReleased };

/* Fixed capacity: once 1024 calls are stored, Record drops further calls and count stays at 1024. */
static struct Call calls[1024];
static uint32_t count;

/* Widens every argument to 64 bits so all natives share one record shape; unused slots are passed
   as 0. */
static void Record(uint32_t kind, float value, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                   uint64_t a5) {
  if (count >= sizeof calls / sizeof calls[0]) return;
  struct Call* c = &calls[count++];
  c->kind = kind;
  c->value = value;
  c->args[0] = a0;
  c->args[1] = a1;
  c->args[2] = a2;
  c->args[3] = a3;
  c->args[4] = a4;
  c->args[5] = a5;
}

GUEST_EXPORT void Java_com_corvalis_zentoro_ControllerManager_ControllerConnectedJNI(void* env, void* cls, void* name,
                                                                                     void* descriptor, int32_t id,
                                                                                     int32_t extra) {
  /* int32 ids go through int64 so negative values sign-extend; for example -1 becomes all ones,
     and the test's cast back to int restores -1. */
  Record(kConnected, 0, (uint64_t)env, (uint64_t)cls, (uint64_t)name, (uint64_t)descriptor, (uint64_t)(int64_t)id,
         (uint64_t)(int64_t)extra);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_ControllerManager_ControllerDisconnectedJNI(void* env, void* cls,
                                                                                        int32_t id) {
  Record(kDisconnected, 0, (uint64_t)env, (uint64_t)cls, (uint64_t)(int64_t)id, 0, 0, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_ControllerManager_SetJoystickValueJNI(void* env, void* cls, int32_t id,
                                                                                  int32_t axis, float value) {
  /* The axis value is a float, so it is stored in value rather than in args; args[3] carries the
     axis number. */
  Record(kJoystick, value, (uint64_t)env, (uint64_t)cls, (uint64_t)(int64_t)id, (uint64_t)(int64_t)axis, 0, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_ControllerManager_SetButtonValueJNI(void* env, void* cls, int32_t id,
                                                                                int32_t pressed, int32_t button) {
  /* pressed goes in args[3] and button in args[4]; the test's Buttons helper reads them in that
     order. */
  Record(kButton, 0, (uint64_t)env, (uint64_t)cls, (uint64_t)(int64_t)id, (uint64_t)(int64_t)pressed,
         (uint64_t)(int64_t)button, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onKeyPressed(void* env, void* activity, int32_t code) {
  Record(kKeyPressed, 0, (uint64_t)env, (uint64_t)activity, (uint64_t)(int64_t)code, 0, 0, 0);
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onKeyReleased(void* env, void* activity, int32_t code) {
  Record(kKeyReleased, 0, (uint64_t)env, (uint64_t)activity, (uint64_t)(int64_t)code, 0, 0, 0);
}

/* Returns the guest address of the array; the host reads recorded_count() entries starting there. */
GUEST_EXPORT uint64_t recorded_calls(void) { return (uint64_t)calls; }
GUEST_EXPORT uint32_t recorded_count(void) { return count; }
/* Only the count is reset; old entries stay in memory until new calls overwrite them. */
GUEST_EXPORT void clear_calls(void) { count = 0; }
