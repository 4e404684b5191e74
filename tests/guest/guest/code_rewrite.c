/* Guest side of the code-rewrite tests: instructions written over code that
   already ran, flushed as the architecture asks (store, clean the data cache
   lines, barrier, invalidate the instruction cache lines, barrier,
   synchronisation barrier) and nothing else: no mprotect, no new mapping, as
   JIT engines and hooking libraries do. */
#include "code_flush.h"
#include "guest_abi.h"
#include "own_loops.h"

uint64_t host_call_guest(uint64_t fn, uint64_t arg);

/* Answers 1 until its first instruction is rewritten. */
GUEST_EXPORT __attribute__((naked, noinline, aligned(64))) uint64_t patchable(void) {
  __asm__ volatile("mov x0, #1\n ret\n");
}

GUEST_EXPORT uint64_t add_one(uint64_t x) { return x + 1; }

/* Writes `word` over `count` instructions from `at`, then flushes them line
   by line as a JIT engine does after writing a block of code. */
GUEST_EXPORT void write_code(volatile uint32_t* at, uint64_t count, uint32_t word) {
  write_and_flush_code(at, count, word);
}

/* Rewrites the first instruction of patchable with `word`. */
GUEST_EXPORT void rewrite_patchable(uint64_t word) { write_code((volatile uint32_t*)&patchable, 1, (uint32_t)word); }

/* The same with the whole instruction cache invalidated instead of a line. */
GUEST_EXPORT void rewrite_patchable_invalidating_all(uint64_t word) {
  volatile uint32_t* at = (volatile uint32_t*)&patchable;
  *at = (uint32_t)word;
  __asm__ volatile("dc cvau, %0\n dsb ish\n ic iallu\n dsb ish\n isb" : : "r"(at) : "memory");
}

struct loop_state {
  volatile uint64_t rounds; /* written by the guest, read by the host */
  volatile uint64_t stop;   /* set by the host only when the test gives up */
};

/* Calls patchable until it answers something other than 1 (or the host
   says stop), counting rounds; returns the last answer. No host call inside
   the loop: only the recompiler can make it see new code. */
GUEST_EXPORT uint64_t call_until_changed(struct loop_state* state) {
  uint64_t answer;
  while ((answer = patchable()) == 1 && !state->stop) state->rounds = state->rounds + 1;
  return answer;
}

/* Runs fn(arg) on the second level. */
GUEST_EXPORT uint64_t on_second_level(uint64_t fn, uint64_t arg) { return host_call_guest(fn, arg); }

/* Calls fn until it answers something other than 1 (or the host says stop),
   with only blr, br and ret for control flow and an isb each round; returns
   the last answer. */
GUEST_EXPORT __attribute__((naked)) uint64_t call_until_changed_isb(struct loop_state* state, uint64_t (*fn)(void)) {
  __asm__ volatile(
      "mov x9, x0\n mov x10, x1\n mov x11, x30\n"
      "adr x12, 1f\n adr x13, 2f\n"
      "1: blr x10\n"
      " isb\n"
      " ldr x14, [x9]\n add x14, x14, #1\n str x14, [x9]\n"
      " ldr x15, [x9, #8]\n"
      " cmp x0, #1\n"
      " ccmp x15, #0, #0, eq\n"
      " csel x16, x12, x13, eq\n"
      " br x16\n"
      "2: mov x30, x11\n"
      " ret\n");
}
