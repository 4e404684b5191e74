/* Loops whose own blocks are rewritten while they run, by another thread or
   by the loop itself, shared by the guest fixtures that test and measure it. */
#pragma once
#include <stdint.h>

#include "code_flush.h"
#include "guest_abi.h"

struct watch_state {
  volatile uint64_t seen;   /* what the loop's code answered last */
  volatile uint64_t rounds; /* counted by the guest */
  volatile uint64_t stop;   /* set by the host */
};

/* A loop whose own first instruction is rewritten: publishes x1 each round
   until the host says stop. */
GUEST_EXPORT __attribute__((naked, aligned(64))) void watch_own_body(struct watch_state* state) {
  __asm__ volatile(
      "1: mov x1, #1\n"
      " str x1, [x0]\n"
      " ldr x2, [x0, #8]\n add x2, x2, #1\n str x2, [x0, #8]\n"
      " ldr x3, [x0, #16]\n"
      " cbz x3, 1b\n"
      " ret\n");
}

/* Two blocks, a line each, that branch to each other; the first instruction
   of each is rewritten. Publishes the sum of their x1 and x2 each round. */
GUEST_EXPORT __attribute__((naked, aligned(64))) void watch_pair(struct watch_state* state) {
  __asm__ volatile(
      "1: mov x1, #1\n"
      " b 2f\n"
      " .balign 64\n"
      "2: mov x2, #1\n"
      " add x3, x1, x2\n"
      " str x3, [x0]\n"
      " ldr x4, [x0, #8]\n add x4, x4, #1\n str x4, [x0, #8]\n"
      " ldr x5, [x0, #16]\n"
      " cbz x5, 1b\n"
      " ret\n");
}

/* Writes `mov x<x4>, #<x5, low 16 bits>` at x3 and flushes it as a JIT
   engine does; touches x5 and x6 only. Called by the loops below, which
   rewrite their own code. */
static __attribute__((naked, used, aligned(64))) void own_write_mov(void) {
  __asm__ volatile(
      " and x5, x5, #0xffff\n"
      " movz w6, #0xD280, lsl #16\n"
      " orr w6, w6, w4\n"
      " orr w6, w6, w5, lsl #5\n"
      " str w6, [x3]\n"
      " dc cvau, x3\n"
      " dsb ish\n"
      " ic ivau, x3\n"
      " dsb ish\n"
      " isb\n"
      " ret\n");
}

/* `rounds` times: rewrites the first instruction of its own loop body to set
   x1 to the next value from `value` on, flushes it, then runs it. Returns
   the rounds that ran older code. */
GUEST_EXPORT __attribute__((naked, aligned(64))) uint64_t rewrite_own_body(uint64_t rounds, uint64_t value) {
  __asm__ volatile(
      " mov x9, x0\n mov x10, x1\n mov x11, #0\n mov x12, x30\n"
      " adr x3, 1f\n"
      " b 2f\n"
      " .balign 64\n"
      "1: mov x1, #0\n"
      " and x5, x10, #0xffff\n"
      " cmp x1, x5\n cinc x11, x11, ne\n"
      " add x10, x10, #1\n"
      " subs x9, x9, #1\n b.eq 3f\n"
      "2: mov x4, #1\n mov x5, x10\n bl own_write_mov\n"
      " b 1b\n"
      "3: mov x0, x11\n mov x30, x12\n ret\n");
}

/* One line: a short loop, then answers what its first instruction set. */
GUEST_EXPORT __attribute__((naked, aligned(64))) uint64_t loop_routine(void) {
  __asm__ volatile(
      " mov x0, #1\n"
      " mov x2, #4\n"
      "1: subs x2, x2, #1\n"
      " b.ne 1b\n"
      " ret\n");
}

/* `rounds` times: rewrites loop_routine to answer the next value from
   `value` on, flushes it and calls it. Returns the calls that answered
   otherwise. */
GUEST_EXPORT uint64_t rewrite_then_call(uint64_t rounds, uint64_t value) {
  uint64_t stale = 0;
  for (; rounds > 0; --rounds, ++value) {
    const uint32_t word = 0xD2800000u | (uint32_t)((value & 0xFFFF) << 5);
    write_and_flush_code((volatile uint32_t*)&loop_routine, 1, word);
    if (loop_routine() != (value & 0xFFFF)) ++stale;
  }
  return stale;
}

/* Calls loop_routine until the host says stop, publishing each answer. */
GUEST_EXPORT void watch_loop_routine(struct watch_state* state) {
  while (!state->stop) {
    state->seen = loop_routine();
    state->rounds = state->rounds + 1;
  }
}

/* Two blocks, a line each, that branch to each other and set x1 and x2; the
   loop rewrites the first instruction of one of them in turn to the next
   value from `value` on, `rounds` times, and checks both each round.
   Returns the rounds that ran older code. */
GUEST_EXPORT __attribute__((naked, aligned(64))) uint64_t rewrite_own_pair(uint64_t rounds, uint64_t value) {
  __asm__ volatile(
      " mov x9, x0\n mov x10, x1\n mov x11, #0\n mov x12, x30\n"
      " adr x13, 1f\n adr x14, 2f\n"
      " mov x3, x13\n mov x4, #1\n mov x5, x10\n bl own_write_mov\n and x7, x10, #0xffff\n add x10, x10, #1\n"
      " mov x3, x14\n mov x4, #2\n mov x5, x10\n bl own_write_mov\n and x8, x10, #0xffff\n add x10, x10, #1\n"
      " mov x15, #0\n"
      " b 1f\n"
      " .balign 64\n"
      "1: mov x1, #0\n"
      " b 2f\n"
      " .balign 64\n"
      "2: mov x2, #0\n"
      " cmp x1, x7\n cinc x11, x11, ne\n"
      " cmp x2, x8\n cinc x11, x11, ne\n"
      " subs x9, x9, #1\n b.eq 5f\n"
      " cbnz x15, 3f\n"
      " mov x3, x13\n mov x4, #1\n mov x5, x10\n bl own_write_mov\n and x7, x10, #0xffff\n b 4f\n"
      "3: mov x3, x14\n mov x4, #2\n mov x5, x10\n bl own_write_mov\n and x8, x10, #0xffff\n"
      "4: add x10, x10, #1\n eor x15, x15, #1\n"
      " b 1b\n"
      "5: mov x0, x11\n mov x30, x12\n ret\n");
}
