/* Shared by the host benchmark and the guest fixture. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Running sum over `count` words, writing each prefix back: one read and one
   write per word. */
uint64_t memory_walk(uint64_t* words, uint64_t count);

#ifdef __cplusplus
}
#endif
