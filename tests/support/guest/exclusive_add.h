/* Shared by the guest fixtures that count with exclusive accesses. */
#pragma once
#include <stdint.h>

/* Adds `times` to *counter one LDXR/STXR pair at a time. */
static inline void exclusive_add_loop(uint64_t* counter, uint64_t times) {
  for (uint64_t i = 0; i < times; ++i) {
    uint64_t tmp;
    uint32_t fail;
    __asm__ volatile(
        "1: ldxr %0, [%2]\n"
        "   add %0, %0, #1\n"
        "   stxr %w1, %0, [%2]\n"
        "   cbnz %w1, 1b\n"
        : "=&r"(tmp), "=&r"(fail)
        : "r"(counter)
        : "memory");
  }
}
