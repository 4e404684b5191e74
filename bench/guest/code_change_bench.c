/* Guest side of the code-change benchmarks: a routine that one thread keeps
   rewriting, loops that other threads run beside it (in the same page) or
   whose own blocks are rewritten, and the flush a JIT engine makes after
   writing code. */
#include "code_flush.h"
#include "guest_abi.h"
#include "own_loops.h"

struct loop_state {
  volatile uint64_t seen;   /* the routine's last answer */
  volatile uint64_t rounds; /* written by the guest, read by the host */
  volatile uint64_t stop;   /* set by the host */
};

/* The page that is rewritten: the routine first, then the loops over it. */
#define PATCH_PAGE __attribute__((section(".text.patch_page"), noinline))

GUEST_EXPORT PATCH_PAGE __attribute__((naked, aligned(4096))) uint64_t patchable(void) {
  __asm__ volatile("mov x0, #1\n ret\n");
}

GUEST_EXPORT PATCH_PAGE __attribute__((naked, aligned(64))) uint64_t busy_routine(uint64_t x) {
  __asm__ volatile("add x0, x0, #3\n ret\n");
}

/* Calls patchable until the host says stop, publishing each answer. */
GUEST_EXPORT PATCH_PAGE __attribute__((aligned(64))) void watch_patchable(struct loop_state* state) {
  while (!state->stop) {
    state->seen = patchable();
    state->rounds = state->rounds + 1;
  }
}

/* Calls busy_routine until the host says stop, counting rounds. */
GUEST_EXPORT PATCH_PAGE __attribute__((aligned(64))) uint64_t busy_loop(struct loop_state* state) {
  uint64_t acc = 0;
  while (!state->stop) {
    acc = busy_routine(acc);
    state->rounds = state->rounds + 1;
  }
  return acc;
}

/* The same loop over code in another page, which nobody rewrites. */
GUEST_EXPORT __attribute__((noinline, aligned(64))) uint64_t steady_routine(uint64_t x) { return x * 5 + 1; }

GUEST_EXPORT uint64_t steady_loop(struct loop_state* state) {
  uint64_t acc = 0;
  while (!state->stop) {
    acc = steady_routine(acc);
    state->rounds = state->rounds + 1;
  }
  return acc;
}

GUEST_EXPORT void empty_function(void) {}

/* Calls each of `count` routines once. */
GUEST_EXPORT uint64_t call_all(uint64_t (**routines)(uint64_t), uint64_t count) {
  uint64_t acc = 0;
  for (uint64_t i = 0; i < count; ++i) acc = routines[i](acc);
  return acc;
}

/* Writes `word` over `count` instructions from `at` and flushes them line by
   line, as a JIT engine does. */
GUEST_EXPORT void write_code(volatile uint32_t* at, uint64_t count, uint32_t word) {
  write_and_flush_code(at, count, word);
}
