/* Guest side of the CPU tests: calls into host rows, nesting, TLS and atomics. */
#include "exclusive_add.h"
#include "guest_abi.h"

/* Host rows the tests register. */
uint64_t host_sum_args(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f, uint64_t g,
                       uint64_t h, uint64_t i, uint64_t j);
double host_sum_doubles(double a, double b, double c, double d, double e, double f, double g, double h);
float host_mixed(int32_t a, float b, int64_t c, double d, double e, double f, double g, double h, double i, double j,
                 float k);
uint32_t host_minus_one(void);
uint64_t host_call_back(uint64_t x);
void host_noop(void);
int32_t host_throws(void);
uint64_t host_bound(uint64_t x);
uint64_t host_variadic(int32_t count, ...);
uint64_t host_va_list(int32_t count, va_list args);

GUEST_EXPORT uint64_t call_sum_args(void) { return host_sum_args(1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }

/* Integers and floats counted apart; the ninth floating argument on the stack. */
GUEST_EXPORT uint64_t call_mixed(void) {
  float r = host_mixed(-3, 1.5f, 10, 1, 2, 3, 4, 5, 6, 7, 0.25f);
  return (uint64_t)(int64_t)(r * 100);
}

GUEST_EXPORT uint64_t call_sum_doubles(void) {
  double r = host_sum_doubles(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5);
  return (uint64_t)(r * 10);
}

/* Reads X0 in full after a 32-bit host result: must be zero-extended. */
GUEST_EXPORT uint64_t call_minus_one_full(void) {
  uint64_t out;
  __asm__ volatile("bl host_minus_one\n mov %0, x0" : "=r"(out) : : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7",
                   "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x30", "memory");
  return out;
}

GUEST_EXPORT uint64_t add_one(uint64_t x) { return x + 1; }

/* Host calls back into add_one; the result travels through both levels. */
GUEST_EXPORT uint64_t nested(uint64_t x) { return host_call_back(x) * 2; }

GUEST_EXPORT uint64_t read_sp(void) {
  uint64_t sp;
  __asm__ volatile("mov %0, sp" : "=r"(sp));
  return sp;
}

GUEST_EXPORT uint64_t read_x29_x30(uint64_t which) {
  uint64_t v;
  if (which == 29)
    __asm__ volatile("mov %0, x29" : "=r"(v));
  else
    __asm__ volatile("mov %0, x30" : "=r"(v));
  return v;
}

GUEST_EXPORT uint64_t echo_arg(uint64_t index, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                               uint64_t a6, uint64_t a7) {
  uint64_t v[8] = {index, a1, a2, a3, a4, a5, a6, a7};
  return v[index & 7];
}

GUEST_EXPORT uint64_t float_bits(uint64_t which) {
  uint64_t lo, hi;
  if (which == 0)
    __asm__ volatile("fmov %0, d0\n mov %1, v0.d[1]" : "=r"(lo), "=r"(hi));
  else
    __asm__ volatile("fmov %0, d1\n mov %1, v1.d[1]" : "=r"(lo), "=r"(hi));
  return hi ? ~(uint64_t)0 : lo;
}

GUEST_EXPORT uint64_t read_tpidr(void) {
  uint64_t v;
  __asm__ volatile("mrs %0, tpidr_el0" : "=r"(v));
  return v;
}

/* Exclusive increments: an LDXR/STXR loop. */
GUEST_EXPORT void atomic_add_loop(uint64_t* counter, uint64_t times) { exclusive_add_loop(counter, times); }

/* 128-bit exclusive pair: both halves advance together. */
GUEST_EXPORT void atomic_pair_loop(uint64_t* pair, uint64_t times) {
  for (uint64_t i = 0; i < times; ++i) {
    uint64_t lo, hi;
    uint32_t fail;
    __asm__ volatile(
        "1: ldaxp %0, %1, [%3]\n"
        "   add %0, %0, #1\n"
        "   add %1, %1, #2\n"
        "   stlxp %w2, %0, %1, [%3]\n"
        "   cbnz %w2, 1b\n"
        : "=&r"(lo), "=&r"(hi), "=&r"(fail)
        : "r"(pair)
        : "memory");
  }
}

GUEST_EXPORT uint64_t call_noop_loop(uint64_t times) {
  for (uint64_t i = 0; i < times; ++i) host_noop();
  return times;
}

GUEST_EXPORT void empty_function(void) {}

GUEST_EXPORT void store_null(void) { *(volatile uint32_t*)0 = 1; }

GUEST_EXPORT void raw_svc0(void) { __asm__ volatile("svc #0"); }
GUEST_EXPORT void raw_svc9000(void) { __asm__ volatile("svc #9000"); }
GUEST_EXPORT void raw_svc_unused(void) { __asm__ volatile("svc #8000"); }
GUEST_EXPORT uint64_t yield_and_wfe(void) {
  __asm__ volatile("yield\n wfe\n sev\n sevl");
  return 7;
}
GUEST_EXPORT void raw_brk(void) { __asm__ volatile("brk #0"); }
GUEST_EXPORT int32_t call_throws(void) { return host_throws() + 1; }

/* Typed parameters of the host-function adapter: a bound object, the guest's
   `...` (nine integers and nine doubles: registers, then the stack) and a
   va_list over the same. */
GUEST_EXPORT uint64_t call_bound(uint64_t x) { return host_bound(x); }

GUEST_EXPORT uint64_t call_variadic(void) {
  return host_variadic(9, 11L, 1.5, 12L, 2.5, 13L, 3.5, 14L, 4.5, 15L, 5.5, 16L, 6.5, 17L, 7.5, 18L, 8.5, 19L, 9.5);
}

__attribute__((noinline)) static uint64_t pass_va_list(int32_t count, ...) {
  va_list args;
  va_start(args, count);
  uint64_t r = host_va_list(count, args);
  va_end(args);
  return r;
}

GUEST_EXPORT uint64_t call_va_list(void) {
  return pass_va_list(9, 11L, 1.5, 12L, 2.5, 13L, 3.5, 14L, 4.5, 15L, 5.5, 16L, 6.5, 17L, 7.5, 18L, 8.5, 19L, 9.5);
}
