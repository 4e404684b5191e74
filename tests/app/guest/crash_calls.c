/* Guest side of the crash-report tests: host calls that fault, and a fault
   inside recompiled code. */
#include "guest_abi.h"

void host_write_null(void);
void host_mark(void);

/* Returns the address right after the call of host_write_null: the guest
   return address a crash line names. With dry_run set the call is skipped. */
GUEST_EXPORT uint64_t crash_through_host(uint64_t dry_run) {
  uint64_t site;
  __asm__ volatile(
      "adr %0, 1f\n"
      "cbnz %1, 1f\n"
      "bl host_write_null\n"
      "1:\n"
      : "=&r"(site)
      : "r"(dry_run)
      : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16",
        "x17", "x30", "memory");
  return site;
}

GUEST_EXPORT void mark(void) { host_mark(); }

/* Beyond the 48-bit guest address space: faults in recompiled code. */
GUEST_EXPORT uint64_t write_far(void) {
  *(volatile uint64_t*)(1ULL << 50) = 1;
  return 0;
}
