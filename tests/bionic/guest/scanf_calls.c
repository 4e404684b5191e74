/* Guest side of the scanf tests: pointers passed by real AArch64 calls. */
#include "guest_abi.h"

int sscanf(const char* input, const char* format, ...);
int vsscanf(const char* input, const char* format, va_list args);
int fscanf(void* stream, const char* format, ...);

GUEST_EXPORT int scan_one(const char* input, const char* format, void* a) { return sscanf(input, format, a); }

GUEST_EXPORT int scan_two(const char* input, const char* format, void* a, void* b) {
  return sscanf(input, format, a, b);
}

#define NINE "%d %d %d %d %d %d %d %d %d"
#define NINE_TARGETS &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7], &out[8]

/* Six pointers in X2-X7, three on the stack. */
GUEST_EXPORT int scan_nine(const char* input, int* out) { return sscanf(input, NINE, NINE_TARGETS); }

__attribute__((noinline)) int wrap_vsscanf(const char* input, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsscanf(input, format, args);
  va_end(args);
  return n;
}

/* Six pointers in the general save area, three on the stack. */
GUEST_EXPORT int via_vsscanf_nine(const char* input, int* out) { return wrap_vsscanf(input, NINE, NINE_TARGETS); }

GUEST_EXPORT int scan_seventeen(const char* input, int* out) {
  return sscanf(input, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &out[0], &out[1], &out[2], &out[3],
                &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10], &out[11], &out[12], &out[13], &out[14],
                &out[15], &out[16]);
}

GUEST_EXPORT int scan_file(void* stream, int* a, long* b) { return fscanf(stream, "%d %ld", a, b); }
