/* The game's view-change native, recording its arguments. */
#include "guest_abi.h"

/* calls counts every invocation; last keeps only the most recent call's arguments. */
static uint64_t calls;
static uint64_t last[6];

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onViewChangedJNI(uint64_t env, uint64_t activity,
                                                                          int32_t width, int32_t height, int32_t a,
                                                                          int32_t b) {
  ++calls;
  last[0] = env;
  last[1] = activity;
  /* The int32 values are sign-extended through int64, as in the other fixtures. */
  last[2] = (uint64_t)(int64_t)width;
  last[3] = (uint64_t)(int64_t)height;
  last[4] = (uint64_t)(int64_t)a;
  last[5] = (uint64_t)(int64_t)b;
}

GUEST_EXPORT uint64_t view_changed_calls(void) { return calls; }
/* Indexes 0 to 5 are env, activity, width, height, a and b; any other index answers 0. */
GUEST_EXPORT uint64_t view_changed_arg(uint64_t i) { return i < 6 ? last[i] : 0; }
