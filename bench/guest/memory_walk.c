/* One memory-bound loop, compiled both for the host and as guest code, so the
   benchmark compares the recompiled loop with the native one. */
#include <stddef.h>
#include <stdint.h>

#include "memory_walk.h"

uint64_t memory_walk(uint64_t* words, uint64_t count) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    sum += words[i];
    words[i] = sum ^ i;
  }
  return sum;
}
