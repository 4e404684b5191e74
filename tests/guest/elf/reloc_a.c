/* First library of the relocation tests: every relocation type, host
   precedence, unresolved and weak imports. */
#include "guest_abi.h"

int shared_value = 5;
static int local_value = 7;
GUEST_EXPORT int* abs_ptr = &shared_value;   /* R_AARCH64_ABS64 against a symbol */
GUEST_EXPORT int* rel_ptr = &local_value;    /* R_AARCH64_RELATIVE */

/* Defined in reloc_a_defs.c, so calls go through the PLT. */
int overridden(void);
GUEST_EXPORT int call_overridden(void) { return overridden(); } /* R_AARCH64_JUMP_SLOT */
GUEST_EXPORT int read_shared(void) { return shared_value; }    /* R_AARCH64_GLOB_DAT */

int host_answer(void);
GUEST_EXPORT int call_host_answer(void) { return host_answer(); }

uint64_t missing_fn(uint64_t);
GUEST_EXPORT uint64_t call_missing(uint64_t x) { return missing_fn(x) + 1000; }
GUEST_EXPORT uint64_t missing_addr(void) { return (uint64_t)&missing_fn; }

extern void missing_weak(void) __attribute__((weak));
GUEST_EXPORT uint64_t weak_addr(void) { return (uint64_t)&missing_weak; }
