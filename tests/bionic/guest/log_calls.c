/* Guest side of the Android log tests. */
#include "guest_abi.h"

int __android_log_print(int priority, const char* tag, const char* format, ...);
int __android_log_vprint(int priority, const char* tag, const char* format, va_list args);

GUEST_EXPORT int log_print(int priority, const char* tag, const char* format, int value) {
  return __android_log_print(priority, tag, format, value);
}

/* Seven named arguments leave one general register in the save area (general
   offset -8): the first variadic integer comes from there, the next from the stack. */
__attribute__((noinline)) int wrap_vlog(int priority, const char* tag, const char* format, long a, long b, long c,
                                        long d, ...) {
  va_list args;
  va_start(args, d);
  int n = __android_log_vprint(priority, tag, format, args);
  va_end(args);
  return n;
}

GUEST_EXPORT int via_vlog(void) { return wrap_vlog(3, "vtag", "%d,%d", 0, 0, 0, 0, 11, 22); }

/* X0 after a call that must leave every register alone. */
GUEST_EXPORT uint64_t x0_after(uint64_t which, uint64_t marker) {
  uint64_t out;
  if (which == 0)
    __asm__ volatile("mov x0, %1\n bl openlog\n mov %0, x0"
                     : "=r"(out)
                     : "r"(marker)
                     : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14",
                       "x15", "x16", "x17", "x30", "memory");
  else if (which == 1)
    __asm__ volatile("mov x0, %1\n bl syslog\n mov %0, x0"
                     : "=r"(out)
                     : "r"(marker)
                     : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14",
                       "x15", "x16", "x17", "x30", "memory");
  else
    __asm__ volatile("mov x0, %1\n bl closelog\n mov %0, x0"
                     : "=r"(out)
                     : "r"(marker)
                     : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14",
                       "x15", "x16", "x17", "x30", "memory");
  return out;
}
