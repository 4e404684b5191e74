/* A small stand-in for the recognised build: instruction words the boot
   patches, slots where the game keeps its objects, and the game functions
   the play-time adjustments call, each recording its arguments. */
#include "guest_abi.h"

/* Each site answers what its patched instruction decides: the compare and
   the conditional branch pick 9 when taken, 7 when not; the moves answer w1. */
__asm__(
    ".text\n"
    ".globl kb_compare_site\n"
    ".type kb_compare_site, %function\n"
    "kb_compare_site:\n"
    "  cbz w0, 1f\n"
    "  mov w0, #7\n"
    "  ret\n"
    "1:\n"
    "  mov w0, #9\n"
    "  ret\n"
    ".globl kb_quality_a\n"
    ".type kb_quality_a, %function\n"
    "kb_quality_a:\n"
    "  mov w1, w2\n"
    "  mov w0, w1\n"
    "  ret\n"
    ".globl kb_quality_b\n"
    ".type kb_quality_b, %function\n"
    "kb_quality_b:\n"
    "  mov w1, w2\n"
    "  mov w0, w1\n"
    "  ret\n"
    ".globl kb_gui_site\n"
    ".type kb_gui_site, %function\n"
    "kb_gui_site:\n"
    "  cmp w0, #0\n"
    "  b.eq 2f\n"
    "  mov w0, #7\n"
    "  ret\n"
    "2:\n"
    "  mov w0, #9\n"
    "  ret\n");

GUEST_EXPORT uint64_t kb_slots[4]; /* screen, layout, settings, view */
GUEST_EXPORT uint8_t kb_ready_byte;

struct CallRecord {
  uint32_t which; /* 1 screen size, 2 layout A, 3 layout B, 4 layout refresh, 5 view resize */
  uint64_t args[5];
};
static struct CallRecord records[64];
static uint32_t record_count;

static void Record(uint32_t which, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
  if (record_count >= 64) return;
  struct CallRecord* r = &records[record_count++];
  r->which = which;
  r->args[0] = a;
  r->args[1] = b;
  r->args[2] = c;
  r->args[3] = d;
  r->args[4] = e;
}

GUEST_EXPORT void kb_set_screen_size(uint64_t screen, uint64_t w, uint64_t h) { Record(1, screen, w, h, 0, 0); }
GUEST_EXPORT void kb_layout_a(uint64_t layout, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  Record(2, layout, x, y, w, h);
}
GUEST_EXPORT void kb_layout_b(uint64_t layout, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  Record(3, layout, x, y, w, h);
}
GUEST_EXPORT void kb_layout_refresh(uint64_t layout) { Record(4, layout, 0, 0, 0, 0); }
GUEST_EXPORT void kb_view_resize(uint64_t view, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  Record(5, view, x, y, w, h);
}

GUEST_EXPORT uint32_t kb_record_count(void) { return record_count; }
GUEST_EXPORT const struct CallRecord* kb_record(uint32_t i) { return &records[i]; }
