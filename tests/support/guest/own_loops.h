/* Loops whose own blocks are rewritten while they run, shared by the guest
   fixtures that test and measure it. */
#pragma once
#include <stdint.h>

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
