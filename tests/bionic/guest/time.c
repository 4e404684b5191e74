/* Guest side of the time tests, with the Android struct tm. */
#include "guest_abi.h"

/* Defines the guest's struct tm and exports wrappers that pass a host-supplied time value by
   address to the conversion functions and return the library's result pointer. The host then reads
   that record field by field through tm_field, and reads the timezone global through
   read_timezone. A difftime result comes back as its double's bit pattern. */
typedef long time_t;
struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
  /* The nine ints take 36 bytes, and the long is aligned to 8, so it sits at offset 40 after 4
     padding bytes. tm_zone then sits at 48, which gives the 56 checked below. */
  long tm_gmtoff;
  const char* tm_zone;
};
_Static_assert(sizeof(struct tm) == 56, "tm");

struct tm* localtime(const time_t*);
struct tm* localtime_r(const time_t*, struct tm*);
struct tm* gmtime(const time_t*);
struct tm* gmtime_r(const time_t*, struct tm*);
time_t mktime(struct tm*);
double difftime(time_t, time_t);
size_t strftime(char*, size_t, const char*, const struct tm*);
size_t strftime_l(char*, size_t, const char*, const struct tm*, void*);

/* t is a by-value parameter; its address is taken so the library reads the value from this frame. */
GUEST_EXPORT struct tm* call_localtime(time_t t) { return localtime(&t); }
GUEST_EXPORT struct tm* call_gmtime(time_t t) { return gmtime(&t); }
GUEST_EXPORT struct tm* call_localtime_r(time_t t, struct tm* out) { return localtime_r(&t, out); }
GUEST_EXPORT struct tm* call_gmtime_r(time_t t, struct tm* out) { return gmtime_r(&t, out); }
GUEST_EXPORT time_t call_mktime(struct tm* t) { return mktime(t); }
GUEST_EXPORT uint64_t call_difftime(time_t a, time_t b) {
  union { double d; uint64_t u; } v = {difftime(a, b)};
  return v.u;
}
GUEST_EXPORT size_t call_strftime(char* out, size_t size, const char* format, const struct tm* t) {
  return strftime(out, size, format, t);
}
GUEST_EXPORT size_t call_strftime_l(char* out, size_t size, const char* format, const struct tm* t) {
  /* A fixed non-null value is passed as the locale argument. */
  return strftime_l(out, size, format, t, (void*)0x1001);
}

/* The record as guest code sees it, field by field. */
GUEST_EXPORT int64_t tm_field(const struct tm* t, int which) {
  /* which selects fields 0 to 9 in declaration order. Any other value, negatives included, returns
     the tm_zone pointer as an integer. */
  switch (which) {
    case 0: return t->tm_sec;
    case 1: return t->tm_min;
    case 2: return t->tm_hour;
    case 3: return t->tm_mday;
    case 4: return t->tm_mon;
    case 5: return t->tm_year;
    case 6: return t->tm_wday;
    case 7: return t->tm_yday;
    case 8: return t->tm_isdst;
    case 9: return t->tm_gmtoff;
    default: return (int64_t)t->tm_zone;
  }
}

extern long timezone;
GUEST_EXPORT long read_timezone(void) { return timezone; }
