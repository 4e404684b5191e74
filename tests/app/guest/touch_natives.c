/* The game's three touch natives, recording every call in order. */
#include "guest_abi.h"

/* One touch call; the field order fixes the layout a caller reads through touch_at. */
struct Touch {
  uint32_t kind; /* 1 begin, 2 move, 3 end */
  uint64_t env, activity;
  int32_t pointer, flag;
  float x, y;
};

static struct Touch touches[64];
static uint32_t count;

/* Keeps at most 64 touches; later calls are dropped without changing count. */
static void Record(uint32_t kind, uint64_t env, uint64_t activity, int32_t pointer, int32_t flag, float x, float y) {
  if (count >= 64) return;
  struct Touch* t = &touches[count++];
  t->kind = kind;
  t->env = env;
  t->activity = activity;
  t->pointer = pointer;
  t->flag = flag;
  t->x = x;
  t->y = y;
}

GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onTouchBeginJNI(uint64_t env, uint64_t activity,
                                                                         int32_t pointer, float x, float y) {
  /* Begin and move natives take no flag, so -1 is stored to tell them apart from the end call's
     real flag. */
  Record(1, env, activity, pointer, -1, x, y);
}
GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onTouchMoveJNI(uint64_t env, uint64_t activity,
                                                                        int32_t pointer, float x, float y) {
  Record(2, env, activity, pointer, -1, x, y);
}
GUEST_EXPORT void Java_com_corvalis_zentoro_MainActivity_onTouchEndJNI(uint64_t env, uint64_t activity,
                                                                       int32_t pointer, int32_t flag, float x,
                                                                       float y) {
  Record(3, env, activity, pointer, flag, x, y);
}

GUEST_EXPORT uint32_t touch_count(void) { return count; }
/* Entries are meaningful only for i below touch_count(). */
GUEST_EXPORT const struct Touch* touch_at(uint32_t i) { return &touches[i]; }
