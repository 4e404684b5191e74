/* Guest side of the process, errno, setjmp and emulated-TLS tests. */
#include "guest_abi.h"

int* __errno(void);
int getentropy(void* buffer, size_t length);
long syscall(long number, ...);
long sysconf(int name);
unsigned long getauxval(unsigned long type);
char* getenv(const char* name);
int getpid(void);
unsigned getuid(void);
unsigned geteuid(void);
unsigned getgid(void);
unsigned getegid(void);
int fork(void);
int execl(const char* path, const char* arg, ...);
int waitpid(int pid, int* status, int options);
int kill(int pid, int sig);
int raise(int sig);
int signal(int sig, void* handler);
int getpwuid_r(unsigned uid, void* pwd, char* buf, size_t size, void** result);
int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
void abort(void);
void exit(int status);
void __stack_chk_fail(void);
void __assert2(const char* file, int line, const char* function, const char* message);
void android_set_abort_message(const char* message);

GUEST_EXPORT int set_errno(int value) {
  *__errno() = value;
  /* The value is read back through a second __errno call, so the answer shows it landed in the
     same per-thread slot. */
  return *__errno();
}
GUEST_EXPORT int get_errno(void) { return *__errno(); }
/* Returns the slot itself, so a caller can read or write errno directly. */
GUEST_EXPORT int* errno_address(void) { return __errno(); }

GUEST_EXPORT int call_getentropy(void* buffer, size_t length) { return getentropy(buffer, length); }
/* A trailing zero fills a third syscall argument; only two caller values pass through. */
GUEST_EXPORT long call_syscall(long number, long a1, long a2) { return syscall(number, a1, a2, 0); }
GUEST_EXPORT long call_sysconf(int name) { return sysconf(name); }
GUEST_EXPORT unsigned long call_getauxval(unsigned long type) { return getauxval(type); }
GUEST_EXPORT char* call_getenv(const char* name) { return getenv(name); }

/* Identity answers packed one per byte: getuid, geteuid/1000 ... */
GUEST_EXPORT long identity(int which) {
  /* One identity per call, chosen by selector 0 to 4: pid, uid, euid, gid, egid. The unsigned ids
     widen to long without sign extension. */
  switch (which) {
    case 0: return getpid();
    case 1: return getuid();
    case 2: return geteuid();
    case 3: return getgid();
    case 4: return getegid();
  }
  /* Any other selector answers -100. */
  return -100;
}

/* Each refused or ignored call: its answer in the low 32 bits, errno above. */
static long with_errno(int answer) { return ((long)*__errno() << 32) | (unsigned)answer; }
/* errno is cleared before each call, so the upper half shows only what that one call set. For
   example, -1 with errno 1 packs to 0x1FFFFFFFF. */
GUEST_EXPORT long refused(int which) {
  int status = 0;
  char pwd[64];
  /* result starts at 1, which is neither null nor pwd, so any write to it by getpwuid_r adds 1000
     to the answer. */
  void* result = (void*)1;
  *__errno() = 0;
  switch (which) {
    case 0: return with_errno(fork());
    case 1: return with_errno(execl("/bin/sh", "sh", (char*)0));
    case 2: return with_errno(waitpid(-1, &status, 0));
    case 3: return with_errno(kill(1, 9));
    case 4: return with_errno(raise(11));
    /* signal is declared here to return int, so only the low 32 bits of its answer reach
       with_errno. */
    case 5: return with_errno(signal(11, (void*)0));
    case 6: return with_errno(__cxa_atexit((void (*)(void*))0, 0, 0));
    /* pwd serves as both the record and the string buffer, and 64 bytes bound both. */
    case 7: return with_errno(getpwuid_r(0, pwd, pwd, sizeof pwd, &result) + (result == (void*)1 ? 0 : 1000));
  }
  /* Selectors outside 0 to 7 answer -1, with nothing packed above it. */
  return -1;
}

GUEST_EXPORT void call_abort(void) { abort(); }
GUEST_EXPORT void call_exit(int status) { exit(status); }
GUEST_EXPORT void call_stack_chk_fail(void) { __stack_chk_fail(); }
/* Fixed file, line, function and message strings make the assertion report predictable to match. */
GUEST_EXPORT void call_assert2(void) { __assert2("game.cpp", 42, "Update", "speed >= 0"); }
GUEST_EXPORT void call_set_abort_message(const char* message) { android_set_abort_message(message); }

/* setjmp and longjmp over the callee-saved registers. jump_and_report(env,
   out, value) fills X19-X29 and D8-D15 with markers, calls setjmp, clobbers
   them and SP, calls longjmp(env, value), and on setjmp's second answer
   writes X19-X29 (out[0..10]), SP (out[11]), D8-D15 (out[12..19]) and the
   answer (out[20]); out[21] is SP as setjmp saw it. Returns the answer. */
__asm__(
    ".text\n"
    ".globl jump_and_report\n"
    ".type jump_and_report, %function\n"
    "jump_and_report:\n"
    "  sub sp, sp, #192\n"
    "  stp x19, x20, [sp, #0]\n"
    "  stp x21, x22, [sp, #16]\n"
    "  stp x23, x24, [sp, #32]\n"
    "  stp x25, x26, [sp, #48]\n"
    "  stp x27, x28, [sp, #64]\n"
    "  stp x29, x30, [sp, #80]\n"
    "  stp d8, d9, [sp, #96]\n"
    "  stp d10, d11, [sp, #112]\n"
    "  stp d12, d13, [sp, #128]\n"
    "  stp d14, d15, [sp, #144]\n"
    "  str x1, [sp, #160]\n"
    "  str x0, [sp, #168]\n"
    "  str x2, [sp, #176]\n"
    "  mov x3, sp\n"
    "  str x3, [x1, #168]\n"
    "  mov x19, #19019\n  mov x20, #20020\n  mov x21, #21021\n  mov x22, #22022\n"
    "  mov x23, #23023\n  mov x24, #24024\n  mov x25, #25025\n  mov x26, #26026\n"
    "  mov x27, #27027\n  mov x28, #28028\n  mov x29, #29029\n"
    "  mov x9, #8008\n  fmov d8, x9\n  mov x9, #9009\n  fmov d9, x9\n"
    "  mov x9, #10010\n  fmov d10, x9\n  mov x9, #11011\n  fmov d11, x9\n"
    "  mov x9, #12012\n  fmov d12, x9\n  mov x9, #13013\n  fmov d13, x9\n"
    "  mov x9, #14014\n  fmov d14, x9\n  mov x9, #15015\n  fmov d15, x9\n"
    "  bl setjmp\n"
    "  cbnz w0, 1f\n"
    "  mov x19, #0\n  mov x20, #0\n  mov x21, #0\n  mov x22, #0\n  mov x23, #0\n  mov x24, #0\n"
    "  mov x25, #0\n  mov x26, #0\n  mov x27, #0\n  mov x28, #0\n"
    "  fmov d8, xzr\n  fmov d9, xzr\n  fmov d10, xzr\n  fmov d11, xzr\n"
    "  fmov d12, xzr\n  fmov d13, xzr\n  fmov d14, xzr\n  fmov d15, xzr\n"
    "  ldr x0, [sp, #168]\n"
    "  ldr x1, [sp, #176]\n"
    "  mov x29, #0\n"
    "  sub sp, sp, #256\n"
    "  bl longjmp\n"
    "  brk #1\n"
    "1:\n"
    "  ldr x1, [sp, #160]\n"
    "  stp x19, x20, [x1, #0]\n"
    "  stp x21, x22, [x1, #16]\n"
    "  stp x23, x24, [x1, #32]\n"
    "  stp x25, x26, [x1, #48]\n"
    "  stp x27, x28, [x1, #64]\n"
    "  mov x3, sp\n"
    "  stp x29, x3, [x1, #80]\n"
    "  stp d8, d9, [x1, #96]\n"
    "  stp d10, d11, [x1, #112]\n"
    "  stp d12, d13, [x1, #128]\n"
    "  stp d14, d15, [x1, #144]\n"
    "  str x0, [x1, #160]\n"
    "  ldp x19, x20, [sp, #0]\n"
    "  ldp x21, x22, [sp, #16]\n"
    "  ldp x23, x24, [sp, #32]\n"
    "  ldp x25, x26, [sp, #48]\n"
    "  ldp x27, x28, [sp, #64]\n"
    "  ldp x29, x30, [sp, #80]\n"
    "  ldp d8, d9, [sp, #96]\n"
    "  ldp d10, d11, [sp, #112]\n"
    "  ldp d12, d13, [sp, #128]\n"
    "  ldp d14, d15, [sp, #144]\n"
    "  add sp, sp, #192\n"
    "  ret\n"
    ".size jump_and_report, .-jump_and_report\n");

/* Emulated thread-local variables: clang for this target reaches them through
   __emutls_get_address. */
static __thread long tls_counter = 42;
/* tls_zeroed has no initializer, so each thread's copy starts as 24 zero bytes, while tls_counter
   starts at 42 in every thread. */
static __thread char tls_zeroed[24];
/* The address belongs to the calling thread's copy, so callers on different threads get different
   addresses. */
GUEST_EXPORT long* tls_counter_address(void) { return &tls_counter; }
GUEST_EXPORT char* tls_zeroed_address(void) { return tls_zeroed; }
/* Pre-increment returns the new value, so the first call on a fresh thread answers 43. */
GUEST_EXPORT long tls_bump(void) { return ++tls_counter; }
