/* Guest side of the thread-context tests: state a thread leaves behind in its
   recompiler instance, and what the next thread on that instance sees. */
#include "exclusive_add.h"
#include "guest_abi.h"

uint64_t host_call_back(uint64_t x);
uint64_t host_call_guest(uint64_t fn, uint64_t arg);

/* Leaves every register it may touch dirty: X1-X28, V0-V31, FPCR, FPSR and
   NZCV. Written without a frame, so nothing is restored on return. */
GUEST_EXPORT __attribute__((naked)) void dirty_state(void) {
  __asm__ volatile(
      "mov x1, #1\n mov x2, #2\n mov x3, #3\n mov x4, #4\n mov x5, #5\n mov x6, #6\n mov x7, #7\n"
      "mov x8, #8\n mov x9, #9\n mov x10, #10\n mov x11, #11\n mov x12, #12\n mov x13, #13\n"
      "mov x14, #14\n mov x15, #15\n mov x16, #16\n mov x17, #17\n mov x18, #18\n mov x19, #19\n"
      "mov x20, #20\n mov x21, #21\n mov x22, #22\n mov x23, #23\n mov x24, #24\n mov x25, #25\n"
      "mov x26, #26\n mov x27, #27\n mov x28, #28\n"
      "movi v0.16b, #0xA0\n movi v1.16b, #0xA1\n movi v2.16b, #0xA2\n movi v3.16b, #0xA3\n"
      "movi v4.16b, #0xA4\n movi v5.16b, #0xA5\n movi v6.16b, #0xA6\n movi v7.16b, #0xA7\n"
      "movi v8.16b, #0xA8\n movi v9.16b, #0xA9\n movi v10.16b, #0xAA\n movi v11.16b, #0xAB\n"
      "movi v12.16b, #0xAC\n movi v13.16b, #0xAD\n movi v14.16b, #0xAE\n movi v15.16b, #0xAF\n"
      "movi v16.16b, #0xB0\n movi v17.16b, #0xB1\n movi v18.16b, #0xB2\n movi v19.16b, #0xB3\n"
      "movi v20.16b, #0xB4\n movi v21.16b, #0xB5\n movi v22.16b, #0xB6\n movi v23.16b, #0xB7\n"
      "movi v24.16b, #0xB8\n movi v25.16b, #0xB9\n movi v26.16b, #0xBA\n movi v27.16b, #0xBB\n"
      "movi v28.16b, #0xBC\n movi v29.16b, #0xBD\n movi v30.16b, #0xBE\n movi v31.16b, #0xBF\n"
      "mov x0, #0x00C00000\n msr fpcr, x0\n"
      "mov x0, #0x1F\n msr fpsr, x0\n"
      "mov x0, #0xF0000000\n msr nzcv, x0\n"
      "mov x0, #0\n ret\n");
}

/* out[0..27] = X1-X28, out[28..91] = V0-V31 (low half first), then FPCR,
   FPSR and NZCV: 95 words, all read before anything is changed. */
GUEST_EXPORT __attribute__((naked)) void snapshot_state(uint64_t* out) {
  __asm__ volatile(
      "stp x1, x2, [x0, #0]\n stp x3, x4, [x0, #16]\n stp x5, x6, [x0, #32]\n stp x7, x8, [x0, #48]\n"
      "stp x9, x10, [x0, #64]\n stp x11, x12, [x0, #80]\n stp x13, x14, [x0, #96]\n"
      "stp x15, x16, [x0, #112]\n stp x17, x18, [x0, #128]\n stp x19, x20, [x0, #144]\n"
      "stp x21, x22, [x0, #160]\n stp x23, x24, [x0, #176]\n stp x25, x26, [x0, #192]\n"
      "stp x27, x28, [x0, #208]\n"
      "mrs x1, nzcv\n mrs x2, fpsr\n mrs x3, fpcr\n"
      "add x0, x0, #224\n"
      "stp q0, q1, [x0, #0]\n stp q2, q3, [x0, #32]\n stp q4, q5, [x0, #64]\n stp q6, q7, [x0, #96]\n"
      "stp q8, q9, [x0, #128]\n stp q10, q11, [x0, #160]\n stp q12, q13, [x0, #192]\n"
      "stp q14, q15, [x0, #224]\n stp q16, q17, [x0, #256]\n stp q18, q19, [x0, #288]\n"
      "stp q20, q21, [x0, #320]\n stp q22, q23, [x0, #352]\n stp q24, q25, [x0, #384]\n"
      "stp q26, q27, [x0, #416]\n stp q28, q29, [x0, #448]\n stp q30, q31, [x0, #480]\n"
      "add x0, x0, #512\n stp x3, x2, [x0]\n str x1, [x0, #16]\n"
      "ret\n");
}

GUEST_EXPORT uint64_t read_tp(void) {
  uint64_t v;
  __asm__ volatile("mrs %0, tpidr_el0" : "=r"(v));
  return v;
}

/* Writes `value` into the TLS page past the two slots the host fills and into
   a buffer on the stack; returns the buffer's address. */
GUEST_EXPORT __attribute__((noinline)) uint64_t mark_stack_and_tls(uint64_t value) {
  volatile uint64_t buffer[32];
  for (int i = 0; i < 32; ++i) buffer[i] = value;
  ((volatile uint64_t*)read_tp())[8] = value;
  uint64_t address;
  __asm__ volatile("mov %0, %1" : "=r"(address) : "r"(buffer));
  return address;
}

/* Takes a reservation and leaves it open. */
GUEST_EXPORT __attribute__((naked)) uint64_t load_exclusive(uint64_t* p) {
  __asm__ volatile("ldxr x0, [x0]\n ret\n");
}

/* 0 when the store went through, 1 when no reservation allowed it. */
GUEST_EXPORT __attribute__((naked)) uint64_t store_exclusive(uint64_t* p, uint64_t value) {
  __asm__ volatile("stxr w2, x1, [x0]\n mov x0, x2\n ret\n");
}

GUEST_EXPORT uint64_t add_one(uint64_t x) { return x + 1; }

/* Host calls back into add_one on the second level. */
GUEST_EXPORT uint64_t nested(uint64_t x) { return host_call_back(x) * 2; }

/* Runs fn(arg) on the second level. */
GUEST_EXPORT uint64_t on_second_level(uint64_t fn, uint64_t arg) { return host_call_guest(fn, arg); }

/* Exclusive increments: an LDXR/STXR loop. */
GUEST_EXPORT void atomic_add_loop(uint64_t* counter, uint64_t times) { exclusive_add_loop(counter, times); }
