/* Guest side of the character-class, wide-character and locale tests. */
#include "guest_abi.h"

/* wchar is int here, so every wide string crosses as an array of 32-bit units, and wint_t is the
   same width unsigned. */
typedef unsigned int wint_t;
typedef int wchar;

extern const char* _ctype_;
/* The table is read one byte at a time, and the cast to unsigned char keeps entries above 127
   positive. The index is not range-checked, so the caller must keep it inside the table. */
GUEST_EXPORT int ctype_entry(int index) { return (unsigned char)_ctype_[index]; }

/* The _l variants take their locale as an untyped pointer, as do the state arguments of the
   restartable conversions further down. */
WRAP1(int, isalnum, int)
WRAP1(int, isalpha, int)
WRAP1(int, isblank, int)
WRAP1(int, isprint, int)
WRAP1(int, isspace, int)
WRAP1(int, isupper, int)
WRAP1(int, isxdigit, int)
WRAP2(int, isdigit_l, int, void*)
WRAP2(int, islower_l, int, void*)
WRAP2(int, isupper_l, int, void*)
WRAP2(int, isxdigit_l, int, void*)
WRAP1(int, tolower, int)
WRAP1(int, toupper, int)
WRAP2(int, tolower_l, int, void*)
WRAP2(int, toupper_l, int, void*)
WRAP2(int, iswalpha_l, wint_t, void*)
WRAP2(int, iswblank_l, wint_t, void*)
WRAP2(int, iswcntrl_l, wint_t, void*)
WRAP2(int, iswdigit_l, wint_t, void*)
WRAP2(int, iswlower_l, wint_t, void*)
WRAP2(int, iswprint_l, wint_t, void*)
WRAP2(int, iswpunct_l, wint_t, void*)
WRAP2(int, iswspace_l, wint_t, void*)
WRAP2(int, iswupper_l, wint_t, void*)
WRAP2(int, iswxdigit_l, wint_t, void*)
WRAP2(wint_t, towlower_l, wint_t, void*)
WRAP2(wint_t, towupper_l, wint_t, void*)

WRAP1(size_t, wcslen, const wchar*)
WRAP3(wchar*, wmemcpy, wchar*, const wchar*, size_t)
WRAP3(wchar*, wmemmove, wchar*, const wchar*, size_t)
WRAP3(wchar*, wmemset, wchar*, wchar, size_t)
WRAP3(wchar*, wmemchr, const wchar*, wchar, size_t)
WRAP3(int, wmemcmp, const wchar*, const wchar*, size_t)
WRAP3(int, wcscoll_l, const wchar*, const wchar*, void*)
WRAP4(size_t, wcsxfrm_l, wchar*, const wchar*, size_t, void*)

size_t __ctype_get_mb_cur_max(void);
/* Answers the largest number of bytes one multibyte character can take in the current locale, the
   value behind MB_CUR_MAX. */
GUEST_EXPORT size_t call_mb_cur_max(void) { return __ctype_get_mb_cur_max(); }
/* btowc and wctob convert a single character. In the restartable functions that follow, a null
   state pointer selects the library's own hidden state, so calls made that way share it. */
WRAP1(wint_t, btowc, int)
WRAP1(int, wctob, wint_t)
WRAP3(int, mbtowc, wchar*, const char*, size_t)
WRAP4(size_t, mbrtowc, wchar*, const char*, size_t, void*)
WRAP3(size_t, mbrlen, const char*, size_t, void*)
WRAP3(size_t, wcrtomb, char*, wchar, void*)
WRAP4(size_t, mbsrtowcs, wchar*, const char**, size_t, void*)
WRAP5(size_t, mbsnrtowcs, wchar*, const char**, size_t, size_t, void*)
WRAP5(size_t, wcsnrtombs, char*, const wchar**, size_t, size_t, void*)

WRAP3(long, wcstol, const wchar*, wchar**, int)
WRAP3(long long, wcstoll, const wchar*, wchar**, int)
WRAP3(unsigned long, wcstoul, const wchar*, wchar**, int)
WRAP3(unsigned long long, wcstoull, const wchar*, wchar**, int)
double wcstod(const wchar*, wchar**);
float wcstof(const wchar*, wchar**);
long double wcstold(const wchar*, wchar**);
/* The double is returned as its raw bit pattern through a union, so the value crosses as an
   integer without conversion. wcstod itself writes the end pointer. */
GUEST_EXPORT uint64_t call_wcstod(const wchar* s, wchar** end) {
  union { double d; uint64_t u; } v = {wcstod(s, end)};
  return v.u;
}
/* The float's 32 bits sit in the low half of the return, and the upper half is zero. */
GUEST_EXPORT uint64_t call_wcstof(const wchar* s, wchar** end) {
  union { float f; uint32_t u; } v = {wcstof(s, end)};
  return v.u;
}
/* long double is 16 bytes on this target, so it is written through out instead of being returned.
   The caller provides that storage. */
GUEST_EXPORT void call_wcstold(const wchar* s, wchar** end, long double* out) { *out = wcstold(s, end); }

WRAP2(char*, setlocale, int, const char*)
WRAP3(void*, newlocale, int, const char*, void*)
WRAP1(void*, uselocale, void*)
void freelocale(void*);
/* freelocale answers nothing: X0 keeps what the caller passed. */
GUEST_EXPORT uint64_t call_freelocale(void* locale) {
  uint64_t out;
  /* The call is made in assembly so that X0 can be read after freelocale returns. The clobbers
     name X0-X17 and X30, so the compiler keeps none of its own values there across the bl. */
  __asm__ volatile("mov x0, %1\n bl freelocale\n mov %0, x0"
                   : "=r"(out)
                   : "r"(locale)
                   : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14",
                     "x15", "x16", "x17", "x30", "memory");
  /* The answer is whatever freelocale left in X0; if freelocale leaves X0 alone, it equals locale. */
  return out;
}

/* Mirrors the leading members of struct lconv in their standard order, so only fields up to
   n_sign_posn may be read through it. */
struct lconv_head {
  char* decimal_point;
  char* thousands_sep;
  char* grouping;
  char* int_curr_symbol;
  char* currency_symbol;
  char* mon_decimal_point;
  char* mon_thousands_sep;
  char* mon_grouping;
  char* positive_sign;
  char* negative_sign;
  char int_frac_digits;
  char frac_digits;
  char p_cs_precedes;
  char p_sep_by_space;
  char n_cs_precedes;
  char n_sep_by_space;
  char p_sign_posn;
  char n_sign_posn;
};
struct lconv_head* localeconv(void);
/* Each export reads one field from the structure localeconv returns. That structure belongs to the
   library and may be overwritten by a later localeconv or setlocale call. */
GUEST_EXPORT const char* decimal_point(void) { return localeconv()->decimal_point; }
/* The char field widens to int; CHAR_MAX in it means the value is not available in the current
   locale. */
GUEST_EXPORT int frac_digits(void) { return localeconv()->frac_digits; }
GUEST_EXPORT int n_sign_posn(void) { return localeconv()->n_sign_posn; }
