/* Guest side of the printf tests: real AArch64 variadic calls and va_list wrappers. */
#include "guest_abi.h"

int printf(const char* format, ...);
int sprintf(char* buffer, const char* format, ...);
int snprintf(char* buffer, size_t size, const char* format, ...);
int fprintf(void* stream, const char* format, ...);
int swprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);
int vprintf(const char* format, va_list args);
int vfprintf(void* stream, const char* format, va_list args);
int vsprintf(char* buffer, const char* format, va_list args);
int vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int vasprintf(char** result, const char* format, va_list args);
int __vsnprintf_chk(char* buffer, size_t size, int flag, size_t object_size, const char* format, va_list args);
int __vsprintf_chk(char* buffer, int flag, size_t object_size, const char* format, va_list args);
int puts(const char* text);
void perror(const char* text);
/* stderr is the library's FILE pointer, declared here as an untyped pointer and read at call time. */
extern void* stderr;

/* Eleven integers and eleven doubles alternate, so both register classes overflow onto the stack
   interleaved. The %ld of 0x100000001 shows whether a full 64-bit slot is read: it prints
   4294967297, where a 32-bit read would print 1. */
#define MIXED_FORMAT "%d %.1f %d %.1f %d %.1f %d %.1f %d %.1f %d %.1f %d %.1f %d %.1f %d %.1f %d %.1f|%ld %.2f"
#define MIXED_ARGS 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, 10, 10.5, 0x100000001L, 0.25

/* The mixed_ exports make direct variadic calls with the same arguments. Only the named arguments
   differ: with snprintf's three, integers 1 to 5 take X3-X7, while printf's single named argument
   lets seven integers stay in registers. */
GUEST_EXPORT int mixed_snprintf(char* buffer, size_t size) { return snprintf(buffer, size, MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int mixed_printf(void) { return printf(MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int mixed_sprintf(char* buffer) { return sprintf(buffer, MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int mixed_fprintf(void* stream) { return fprintf(stream, MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int fprintf_stderr(int value) { return fprintf(stderr, "err %d\n", value); }

/* The host drives its conversion table through here: up to four integer arguments. */
GUEST_EXPORT int format_ints(char* buffer, size_t size, const char* format, int64_t a, int64_t b, int64_t c,
                             int64_t d) {
  /* Arguments the format does not consume are ignored, so one signature serves formats with zero
     to four conversions. */
  return snprintf(buffer, size, format, a, b, c, d);
}

GUEST_EXPORT int format_long_doubles(char* buffer, size_t size) {
  long double third = 1.0L / 3.0L;
  /* tiny differs from 1.0 only at 2^-70, which a double cannot hold, so %.25Lf shows the 847 near
     the 22nd decimal only if the full 128-bit value arrives. */
  long double tiny = 1.0L + 0x1p-70L;
  /* The 7 between long doubles shows whether an int is read correctly after a 16-byte value. */
  return snprintf(buffer, size, "%Lf|%.25Lf|%d|%.30Lf|%Lg", 1.5L, tiny, 7, third, -0.25L);
}

/* Eight doubles fill V0-V7 and six integers X3-X7 and one stack slot, so the
   long double skips a slot to reach a 16-byte aligned stack pair. */
GUEST_EXPORT int format_long_double_on_stack(char* buffer, size_t size) {
  /* The trailing 10 follows the long double on the stack, so it shows whether the reader advanced
     past the whole aligned pair. */
  return snprintf(buffer, size, "%g %g %g %g %g %g %g %g %d %d %d %d %d %d %.25Lf %d", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0,
                  7.0, 8.0, 1, 2, 3, 4, 5, 6, 1.0L + 0x1p-70L, 10);
}

/* va_list wrappers: three named arguments, so five general and eight vector
   registers reach the save areas and the rest of the arguments the stack. */
__attribute__((noinline)) int wrap_vsnprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* vsnprintf consumes arguments from args, and va_end must follow before args goes out of scope. */
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) int wrap_vsnprintf_chk(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* The object size passed equals the limit, so this exercises the checked entry without a size
     mismatch. */
  int n = __vsnprintf_chk(buffer, size, 0, size, format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) int wrap_vsprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) int wrap_vsprintf_chk(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* The object size is fixed at 4096 whatever the caller's buffer is, so the caller's buffer must
     really hold the output. */
  int n = __vsprintf_chk(buffer, 0, 4096, format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) int wrap_vasprintf(char** result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* On success vasprintf allocates *result, and the caller owns it and must free it. */
  int n = vasprintf(result, format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) int wrap_vprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) int wrap_vfprintf(void* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(stream, format, args);
  va_end(args);
  return n;
}

/* A va_list used twice: the host must read a copy and leave the guest's own unmoved. */
__attribute__((noinline)) int wrap_twice(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  /* The second call reuses args after the first has read from it. n must be nonnegative and below
     size for the offset and the remaining room to stay in range: six single digits give n = 12,
     leaving 52 of a 64-byte buffer. */
  int m = vsnprintf(buffer + n, size - (size_t)n, format, args);
  va_end(args);
  return n + m;
}

GUEST_EXPORT int via_vsnprintf(char* buffer, size_t size) {
  return wrap_vsnprintf(buffer, size, MIXED_FORMAT, MIXED_ARGS);
}
GUEST_EXPORT int via_vsnprintf_chk(char* buffer, size_t size) {
  return wrap_vsnprintf_chk(buffer, size, MIXED_FORMAT, MIXED_ARGS);
}
GUEST_EXPORT int via_vsprintf(char* buffer) { return wrap_vsprintf(buffer, MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int via_vsprintf_chk(char* buffer) { return wrap_vsprintf_chk(buffer, MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int via_vasprintf(char** result) { return wrap_vasprintf(result, MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int via_vprintf(void) { return wrap_vprintf(MIXED_FORMAT, MIXED_ARGS); }
GUEST_EXPORT int via_vfprintf(void* stream) { return wrap_vfprintf(stream, MIXED_FORMAT, MIXED_ARGS); }
/* With three named arguments, integers 1 to 5 take X3-X7 and the sixth goes to the stack, so both
   places are read twice; a repeated read yields "1,2,3,4,5,6;" twice, a total of 24. */
GUEST_EXPORT int via_twice(char* buffer, size_t size) {
  return wrap_twice(buffer, size, "%d,%d,%d,%d,%d,%d;", 1, 2, 3, 4, 5, 6);
}
GUEST_EXPORT int via_vsnprintf_long_double(char* buffer, size_t size) {
  /* The long doubles take vector registers, whose save-area slots are 16 bytes wide, so their full
     128 bits come from the register save area rather than the stack. */
  return wrap_vsnprintf(buffer, size, "%d %Lg %.1f %.25Lf", 1, 0.5L, 2.5, 1.0L + 0x1p-70L);
}
/* Past both save areas: eight doubles and five integers fill them, a sixth
   integer takes one stack slot, and each long double an aligned stack pair. */
GUEST_EXPORT int via_vsnprintf_long_double_stack(char* buffer, size_t size) {
  /* Stack layout from the first slot: 6 at 0, padding, 0.5L at 16, 7 at 32, padding, -3.0L at 48. */
  return wrap_vsnprintf(buffer, size, "%g %g %g %g %g %g %g %g %d %d %d %d %d %d %Lg %d %Lg", 1.0, 2.0, 3.0, 4.0, 5.0,
                        6.0, 7.0, 8.0, 1, 2, 3, 4, 5, 6, 0.5L, 7, -3.0L);
}

GUEST_EXPORT int call_swprintf(wchar_t* buffer, size_t size) {
  /* The %s argument holds non-ASCII bytes, so converting them to wide characters depends on the
     locale's multibyte encoding; an encoding failure makes swprintf return a negative value. */
  return swprintf(buffer, size, L"%d-%s-\u00e9\u2603", 42, "ab\xc3\xa9");
}

GUEST_EXPORT int call_puts(const char* text) { return puts(text); }
/* perror writes text, a colon and the message for the current errno to stderr. */
GUEST_EXPORT void call_perror(const char* text) { perror(text); }

/* Checked members told a destination size smaller than the write. */
__attribute__((noinline)) static int chk_vsnprintf(char* buffer, size_t size, size_t object_size,
                                                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* object_size is passed separately from size so the caller can claim a destination smaller than
     the limit. */
  int n = __vsnprintf_chk(buffer, size, 0, object_size, format, args);
  va_end(args);
  return n;
}

__attribute__((noinline)) static int chk_vsprintf(char* buffer, size_t object_size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* Only object_size bounds this write; __vsprintf_chk takes no length limit of its own. */
  int n = __vsprintf_chk(buffer, 0, object_size, format, args);
  va_end(args);
  return n;
}

GUEST_EXPORT int vsnprintf_chk_sized(char* buffer, size_t size, size_t object_size) {
  /* "12-34" is five characters plus the terminator, so any object_size below 6 is smaller than the
     write. */
  return chk_vsnprintf(buffer, size, object_size, "%d-%d", 12, 34);
}

GUEST_EXPORT int vsprintf_chk_sized(char* buffer, size_t object_size) {
  return chk_vsprintf(buffer, object_size, "%d-%d", 12, 34);
}
