/* Guest side of the memory-access tests: loads and stores of every width
   whose loops span several recompiled blocks, and accesses that must fault. */
#include "guest_abi.h"

/* Byte i becomes (seed + 13 * i) & 0xFF: words for the bulk, then halves and
   bytes for the tail, so each width reaches the range. */
GUEST_EXPORT void store_pattern(uint8_t* p, uint64_t n, uint64_t seed) {
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word = 0;
    for (uint64_t k = 0; k < 8; ++k) word |= (uint64_t)((seed + 13 * (i + k)) & 0xFF) << (8 * k);
    *(volatile uint64_t*)(p + i) = word;
  }
  if (i + 4 <= n) {
    uint32_t half = 0;
    for (uint64_t k = 0; k < 4; ++k) half |= (uint32_t)((seed + 13 * (i + k)) & 0xFF) << (8 * k);
    *(volatile uint32_t*)(p + i) = half;
    i += 4;
  }
  if (i + 2 <= n) {
    *(volatile uint16_t*)(p + i) = (uint16_t)(((seed + 13 * i) & 0xFF) | (((seed + 13 * (i + 1)) & 0xFF) << 8));
    i += 2;
  }
  for (; i < n; ++i) *(volatile uint8_t*)(p + i) = (uint8_t)(seed + 13 * i);
}

/* Sum of p[i] * (i + 1), read through 64-bit words, then single bytes. */
GUEST_EXPORT uint64_t weighted_sum(const uint8_t* p, uint64_t n) {
  uint64_t sum = 0;
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word = *(const volatile uint64_t*)(p + i);
    for (uint64_t k = 0; k < 8; ++k) sum += ((word >> (8 * k)) & 0xFF) * (i + k + 1);
  }
  for (; i < n; ++i) sum += (uint64_t)(*(const volatile uint8_t*)(p + i)) * (i + 1);
  return sum;
}

/* 128-bit pair loads and stores: copies n bytes (a multiple of 16). */
GUEST_EXPORT void copy_pairs(uint8_t* dst, const uint8_t* src, uint64_t n) {
  for (uint64_t i = 0; i < n; i += 16) {
    uint64_t a, b;
    __asm__ volatile("ldp %0, %1, [%2]" : "=r"(a), "=r"(b) : "r"(src + i) : "memory");
    __asm__ volatile("stp %0, %1, [%2]" : : "r"(a), "r"(b), "r"(dst + i) : "memory");
  }
}

GUEST_EXPORT uint64_t load_at(uint64_t address) { return *(const volatile uint64_t*)address; }
GUEST_EXPORT void store_at(uint64_t address, uint64_t value) { *(volatile uint64_t*)address = value; }
