/* Guest side of the SDK stub tests. */
#include "guest_abi.h"

int ArCoreApk_checkAvailability(void* env, void* context, int* availability);
void* ArSession_create(void* env, void* context, void** session);
float Anzu_GetVersionFloat(void);

GUEST_EXPORT long check_availability(int* availability) {
  return ArCoreApk_checkAvailability((void*)1, (void*)2, availability);
}
GUEST_EXPORT void* create_session(void** session) { return ArSession_create((void*)1, (void*)2, session); }

/* The stub leaves V0 as the caller set it. */
GUEST_EXPORT uint64_t version_float_bits(void) {
  uint64_t bits;
  __asm__ volatile(
      "mov x9, #0x4048\n"
      "lsl x9, x9, #16\n"
      "fmov s0, w9\n"
      "mov x0, #55\n"
      "bl Anzu_GetVersionFloat\n"
      "fmov w9, s0\n"
      "mov %0, x9\n"
      : "=r"(bits)
      :
      : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16",
        "x17", "x30", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "memory");
  return bits;
}

/* A library that defines a stub name itself is still bound to the stub. */
GUEST_EXPORT __attribute__((noinline)) int EchoSet(int value) { return value + 99; }
GUEST_EXPORT long call_echo_set(void) { return EchoSet(1); }
