/* Shared by the guest fixtures: the Android AArch64 types they need. The
   fixtures are freestanding, so every C library function they call is
   declared by the fixture itself and bound to the host at relocation. */
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "bionic/android_abi.h"

#define GUEST_EXPORT __attribute__((visibility("default")))

/* The C library records several fixtures share, declared once. */
struct timespec {
  int64_t tv_sec;
  int64_t tv_nsec;
};
_Static_assert(sizeof(struct timespec) == 16, "timespec");
struct timeval {
  int64_t tv_sec;
  int64_t tv_usec;
};
_Static_assert(sizeof(struct timeval) == 16, "timeval");

/* WRAPn(ret, name, types...) declares the C library's NAME and exports
   call_NAME, which calls it through the guest's own import. */
#define WRAP1(ret, name, t1) \
  ret name(t1);              \
  GUEST_EXPORT ret call_##name(t1 a) { return name(a); }
#define WRAP2(ret, name, t1, t2) \
  ret name(t1, t2);              \
  GUEST_EXPORT ret call_##name(t1 a, t2 b) { return name(a, b); }
#define WRAP3(ret, name, t1, t2, t3) \
  ret name(t1, t2, t3);              \
  GUEST_EXPORT ret call_##name(t1 a, t2 b, t3 c) { return name(a, b, c); }
#define WRAP4(ret, name, t1, t2, t3, t4) \
  ret name(t1, t2, t3, t4);              \
  GUEST_EXPORT ret call_##name(t1 a, t2 b, t3 c, t4 d) { return name(a, b, c, d); }
#define WRAP5(ret, name, t1, t2, t3, t4, t5) \
  ret name(t1, t2, t3, t4, t5);              \
  GUEST_EXPORT ret call_##name(t1 a, t2 b, t3 c, t4 d, t5 e) { return name(a, b, c, d, e); }
