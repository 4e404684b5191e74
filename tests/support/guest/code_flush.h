/* Shared by the guest fixtures that rewrite their own code. */
#pragma once
#include <stdint.h>

/* Line sizes in bytes from CTR_EL0: instruction lines at bit 0, data at 16. */
static inline uint64_t cache_line_bytes(int shift) {
  uint64_t ctr;
  __asm__ volatile("mrs %0, ctr_el0" : "=r"(ctr));
  return 4u << ((ctr >> shift) & 0xF);
}

/* Writes `word` over `count` instructions from `at`, then flushes them line
   by line as a JIT engine does after writing a block of code. */
static inline void write_and_flush_code(volatile uint32_t* at, uint64_t count, uint32_t word) {
  for (uint64_t i = 0; i < count; ++i) at[i] = word;
  uint64_t begin = (uint64_t)at, end = begin + 4 * count;
  uint64_t dline = cache_line_bytes(16), iline = cache_line_bytes(0);
  for (uint64_t p = begin & ~(dline - 1); p < end; p += dline) __asm__ volatile("dc cvau, %0" : : "r"(p) : "memory");
  __asm__ volatile("dsb ish" : : : "memory");
  for (uint64_t p = begin & ~(iline - 1); p < end; p += iline) __asm__ volatile("ic ivau, %0" : : "r"(p) : "memory");
  __asm__ volatile("dsb ish\n isb" : : : "memory");
}
