/* Guest side of the clock and sleep tests. */
#include "guest_abi.h"

/* Declared here, without system headers, so that linking binds them to the host's registered
   functions. */
int64_t time(int64_t* out);
int clock_gettime(int clock, struct timespec* ts);
int gettimeofday(struct timeval* tv, void* tz);
int nanosleep(const struct timespec* req, struct timespec* rem);
int usleep(uint32_t us);
unsigned sleep(unsigned seconds);

/* Each wrapper is exported so the host test can call it by name and receives the libc result
   unchanged. */
GUEST_EXPORT int64_t call_time(int64_t* out) { return time(out); }
GUEST_EXPORT int call_clock_gettime(int clock, struct timespec* ts) { return clock_gettime(clock, ts); }
GUEST_EXPORT int call_gettimeofday(struct timeval* tv, void* tz) { return gettimeofday(tv, tz); }
GUEST_EXPORT int call_nanosleep(const struct timespec* req, struct timespec* rem) { return nanosleep(req, rem); }
GUEST_EXPORT unsigned call_sleep(unsigned seconds) { return sleep(seconds); }

/* usleep_from(us): calls usleep with the return address usleep_return. */
__asm__(
    ".text\n"
    ".globl usleep_from\n"
    ".type usleep_from, %function\n"
    ".globl usleep_return\n"
    "usleep_from:\n"
    "  stp x29, x30, [sp, #-16]!\n"
    "  bl usleep\n"
    "usleep_return:\n"
    "  ldp x29, x30, [sp], #16\n"
    "  ret\n"
    ".size usleep_from, .-usleep_from\n");
