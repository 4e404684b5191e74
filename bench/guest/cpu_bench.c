/* Guest side of the guest-CPU benchmarks. */
#include "guest_abi.h"

/* A trivial host row the benchmark registers. */
uint64_t bench_host_add(uint64_t a, uint64_t b);

GUEST_EXPORT uint64_t call_host_loop(uint64_t count) {
  uint64_t acc = 0;
  for (uint64_t i = 0; i < count; ++i) acc = bench_host_add(acc, i);
  return acc;
}

GUEST_EXPORT void empty_function(void) {}
