/* Guest side of the string and number-conversion tests: each call_NAME
   calls the C library's NAME through its import. */
#include "guest_abi.h"

/* Exports guest wrappers over the C library's string search, copy, tokenising, error-text and
   integer-parsing routines, each declared through a WRAP macro with its return and parameter
   types. The floating-point parsers, difftime-style results and free get hand-written wrappers
   below. Each float or double result is stored in a union and returned through its integer member,
   so the caller reads the exact bit pattern from an integer return value. Long double results are
   written through an out pointer instead. Strings that strdup returns can be released through
   call_free. */
WRAP3(void*, memchr, const void*, int, size_t)
WRAP3(void*, memrchr, const void*, int, size_t)
WRAP2(size_t, strnlen, const char*, size_t)
WRAP2(int, strcasecmp, const char*, const char*)
WRAP3(int, strncasecmp, const char*, const char*, size_t)
WRAP2(char*, strcpy, char*, const char*)
WRAP3(char*, __strcpy_chk, char*, const char*, size_t)
WRAP3(char*, strncpy, char*, const char*, size_t)
WRAP4(char*, __strncpy_chk, char*, const char*, size_t, size_t)
WRAP5(char*, __strncpy_chk2, char*, const char*, size_t, size_t, size_t)
WRAP2(char*, strcat, char*, const char*)
WRAP3(char*, __strcat_chk, char*, const char*, size_t)
WRAP2(char*, strchr, const char*, int)
WRAP3(char*, __strchr_chk, const char*, int, size_t)
WRAP2(char*, strrchr, const char*, int)
WRAP3(char*, __strrchr_chk, const char*, int, size_t)
WRAP2(char*, strstr, const char*, const char*)
WRAP2(char*, strpbrk, const char*, const char*)
WRAP2(size_t, strspn, const char*, const char*)
WRAP2(size_t, strcspn, const char*, const char*)
WRAP1(char*, strdup, const char*)
WRAP2(char*, strtok, char*, const char*)
WRAP3(char*, strtok_r, char*, const char*, char**)
WRAP1(char*, strerror, int)
WRAP3(int, strerror_r, int, char*, size_t)
WRAP3(int, strcoll_l, const char*, const char*, void*)
WRAP4(size_t, strxfrm_l, char*, const char*, size_t, void*)

WRAP1(int, atoi, const char*)
WRAP1(long, atol, const char*)
WRAP3(long, strtol, const char*, char**, int)
WRAP3(long long, strtoll, const char*, char**, int)
WRAP4(long long, strtoll_l, const char*, char**, int, void*)
WRAP3(unsigned long, strtoul, const char*, char**, int)
WRAP3(unsigned long long, strtoull, const char*, char**, int)
WRAP4(unsigned long long, strtoull_l, const char*, char**, int, void*)

/* Floating results travel back as their bits. */
double atof(const char*);
double strtod(const char*, char**);
float strtof(const char*, char**);
long double strtold(const char*, char**);
long double strtold_l(const char*, char**, void*);

GUEST_EXPORT uint64_t call_atof(const char* s) {
  /* Brace-initialising the union sets its first member, d; reading u gives the same 64 bits, so
     1.0 comes back as 0x3FF0000000000000. */
  union { double d; uint64_t u; } v = {atof(s)};
  return v.u;
}
GUEST_EXPORT uint64_t call_strtod(const char* s, char** end) {
  union { double d; uint64_t u; } v = {strtod(s, end)};
  return v.u;
}
GUEST_EXPORT uint64_t call_strtof(const char* s, char** end) {
  /* Only 32 bits are meaningful here: the float's pattern is zero-extended into the uint64_t
     return, so 1.0f gives 0x3F800000. */
  union { float f; uint32_t u; } v = {strtof(s, end)};
  return v.u;
}
/* On AArch64 long double is 128 bits wide, too wide for the 64-bit returns used above, so the
   value is stored through out. */
GUEST_EXPORT void call_strtold(const char* s, char** end, long double* out) { *out = strtold(s, end); }
/* The locale argument is always passed as null. */
GUEST_EXPORT void call_strtold_l(const char* s, char** end, long double* out) { *out = strtold_l(s, end, 0); }

void free(void*);
/* Releases guest heap memory, such as the copy that call_strdup returns. */
GUEST_EXPORT void call_free(void* p) { free(p); }
