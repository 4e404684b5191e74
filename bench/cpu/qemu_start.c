/* Entry of the static AArch64 build for qemu-user: no C library exists there,
   so this parses argv from the initial stack and talks to the kernel directly. */
#include <stddef.h>

#include "kernels.h"

/* Follows the AArch64 Linux system call convention: the number goes in x8, the arguments in x0 to
   x2, svc #0 traps, and the result comes back in x0. */
static long Syscall3(long number, long a, long b, long c) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
}

static void WriteText(int fd, const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  Syscall3(64, fd, (long)s, (long)n);
}

static __attribute__((noreturn)) void Exit(int code) {
  /* Looping makes the function unable to return even if the call did. */
  for (;;) Syscall3(94, code, 0, 0);
}

static int SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

/* Reads decimal digits only, stopping at the first other character; an empty or non-numeric string
   gives 0. */
static uint64_t ParseNumber(const char* s) {
  uint64_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (uint64_t)(*s++ - '0');
  return v;
}

static void PrintResult(uint64_t v) {
  char buf[32];
  char* p = buf + sizeof buf;
  *--p = 0;
  *--p = '\n';
  /* The do-while writes at least one digit, so 0 prints as "0". */
  do {
    *--p = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  WriteText(1, "result=");
  WriteText(1, p);
}

__attribute__((used, noreturn)) static void StartMain(uint64_t* sp) {
  long argc = (long)sp[0];
  /* At process entry, sp[0] holds argc and the argv pointers follow it. */
  char** argv = (char**)(sp + 1);
  if (argc != 3) {
    WriteText(2, "usage: KERNEL ROUNDS\n");
    Exit(1);
  }
  uint64_t rounds = ParseNumber(argv[2]);
#define QXV_RUN_KERNEL(name)                \
  if (SameText(argv[1], #name)) {           \
    PrintResult(bench_##name(rounds));      \
    Exit(0);                                \
  }
  QXV_BENCH_KERNELS(QXV_RUN_KERNEL)
#undef QXV_RUN_KERNEL
  WriteText(2, "unknown kernel\n");
  Exit(1);
}

/* Naked, so no prologue touches the stack; sp is aligned to 16 bytes before the call, and x0
   passes the original sp to StartMain. */
__attribute__((naked, noreturn)) void _start(void) {
  __asm__ volatile("mov x0, sp\n"
                   "and sp, x0, #~15\n"
                   "bl StartMain\n");
}
