// Wide characters (32-bit units) and the single-byte multibyte model of the
// guest's C locale (see guest_wide.h for how units and bytes map).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bionic/families.h"
#include "bionic/guest_wide.h"
#include "bionic/long_double.h"

namespace {

using Unit = uint32_t;

constexpr int32_t kInvalid = -1;

uint64_t Wcslen(const Unit* s) {
  uint64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

Unit* Wmemcpy(Unit* dst, const Unit* src, uint64_t count) {
  std::memcpy(dst, src, count * sizeof(Unit));
  return dst;
}
Unit* Wmemmove(Unit* dst, const Unit* src, uint64_t count) {
  std::memmove(dst, src, count * sizeof(Unit));
  return dst;
}
Unit* Wmemset(Unit* dst, Unit value, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) dst[i] = value;
  return dst;
}
Unit* Wmemchr(const Unit* s, Unit value, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (s[i] == value) return const_cast<Unit*>(s + i);
  }
  return nullptr;
}
int32_t Wmemcmp(const Unit* a, const Unit* b, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}
int32_t WcscollL(const Unit* a, const Unit* b, uint64_t) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}
uint64_t WcsxfrmL(Unit* dst, const Unit* src, uint64_t size, uint64_t) {
  uint64_t length = Wcslen(src);
  if (dst && size != 0) {
    uint64_t copied = size - 1 < length ? size - 1 : length;
    std::memcpy(dst, src, copied * sizeof(Unit));
    dst[copied] = 0;
  }
  return length;
}

uint64_t MbCurMax() { return 1; }
int32_t Btowc(int32_t c) { return static_cast<uint32_t>(c) < 128 ? c : kInvalid; }
int32_t Wctob(uint32_t c) { return c < 128 ? static_cast<int32_t>(c) : kInvalid; }

int32_t Mbtowc(Unit* pwc, const char* s, uint64_t n) {
  if (!s) return 0;
  if (n == 0) return -1;
  Unit u = WidenGuestByte(*s);
  if (pwc) *pwc = u;
  return u == 0 ? 0 : 1;
}
uint64_t Mbrtowc(Unit* pwc, const char* s, uint64_t n, void*) {
  if (!s || n == 0) return 0;
  Unit u = WidenGuestByte(*s);
  if (pwc) *pwc = u;
  return u == 0 ? 0 : 1;
}
uint64_t Mbrlen(const char* s, uint64_t n, void*) { return s && n != 0 && *s != '\0' ? 1 : 0; }
uint64_t Wcrtomb(char* s, Unit wc, void*) {
  if (s) *s = NarrowGuestWideUnit(wc);
  return 1;
}

// Converts bytes at *source, at most `byteLimit` of them, stopping at a NUL.
// Only a NUL found inside the limit ends the text: the byte after the limit
// may lie outside the caller's buffer.
uint64_t WidenText(Unit* dst, const char** source, uint64_t byteLimit, uint64_t length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*source);
  uint64_t i = 0;
  while (i < byteLimit && s[i] != 0) {
    if (dst) {
      if (i == length) {
        *source = reinterpret_cast<const char*>(s + i);
        return i;
      }
      dst[i] = WidenGuestByte(static_cast<char>(s[i]));
    }
    ++i;
  }
  if (!dst) return i;
  if (i < byteLimit && i < length) {
    dst[i] = 0;
    *source = nullptr;
  } else {
    *source = reinterpret_cast<const char*>(s + i);
  }
  return i;
}

uint64_t Mbsrtowcs(Unit* dst, const char** source, uint64_t length, void*) {
  return WidenText(dst, source, UINT64_MAX, length);
}
uint64_t Mbsnrtowcs(Unit* dst, const char** source, uint64_t byteLimit, uint64_t length, void*) {
  return WidenText(dst, source, byteLimit, length);
}

uint64_t Wcsnrtombs(char* dst, const Unit** source, uint64_t unitLimit, uint64_t length, void*) {
  const Unit* s = *source;
  uint64_t i = 0;
  while (i < unitLimit && s[i] != 0) {
    if (dst) {
      if (i == length) {
        *source = s + i;
        return i;
      }
      dst[i] = NarrowGuestWideUnit(s[i]);
    }
    ++i;
  }
  if (!dst) return i;
  if (i < unitLimit && i < length) {
    dst[i] = '\0';
    *source = nullptr;
  } else {
    *source = s + i;
  }
  return i;
}

// Only a number's own characters are narrowed: leading white space, then the
// run of ASCII characters a number can hold. A long text is not copied at
// every call, and a unit outside ASCII ends the number instead of being cut
// to low bits that could read as a digit.
bool IsSpaceUnit(Unit u) { return u == ' ' || (u >= '\t' && u <= '\r'); }
bool IsNumberUnit(Unit u) {
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '+' || u == '-' ||
         u == '.' || u == '(' || u == ')' || u == '_';
}

std::string NarrowNumberText(const Unit* s) {
  std::string text;
  const Unit* p = s;
  for (; IsSpaceUnit(*p); ++p) text.push_back(static_cast<char>(*p));
  for (; IsNumberUnit(*p); ++p) text.push_back(static_cast<char>(*p));
  return text;
}

// Runs a narrow conversion on the narrowed text and maps its end back to units.
template <typename Convert>
auto ConvertWide(const Unit* s, Unit** end, Convert convert) {
  std::string text = NarrowNumberText(s);
  char* narrowEnd = nullptr;
  auto value = convert(text.c_str(), &narrowEnd);
  if (end) *end = const_cast<Unit*>(s) + (narrowEnd - text.c_str());
  return value;
}

int64_t Wcstoll(const Unit* s, Unit** end, int32_t base) {
  return ConvertWide(s, end, [base](const char* t, char** e) { return std::strtoll(t, e, base); });
}
uint64_t Wcstoull(const Unit* s, Unit** end, int32_t base) {
  return ConvertWide(s, end, [base](const char* t, char** e) { return std::strtoull(t, e, base); });
}
double Wcstod(const Unit* s, Unit** end) {
  return ConvertWide(s, end, [](const char* t, char** e) { return std::strtod(t, e); });
}
float Wcstof(const Unit* s, Unit** end) {
  return ConvertWide(s, end, [](const char* t, char** e) { return std::strtof(t, e); });
}
void Wcstold(const Unit* s, Unit** end, CpuContext& ctx) { SetQuadResult(ctx, DoubleToQuad(Wcstod(s, end))); }

}  // namespace

void AddWcharFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("__ctype_get_mb_cur_max", MbCurMax);
  t.Add("wcslen", Wcslen);
  t.Add("wmemcpy", Wmemcpy);
  t.Add("wmemmove", Wmemmove);
  t.Add("wmemset", Wmemset);
  t.Add("wmemchr", Wmemchr);
  t.Add("wmemcmp", Wmemcmp);
  t.Add("btowc", Btowc);
  t.Add("wctob", Wctob);
  t.Add("mbrlen", Mbrlen);
  t.Add("mbtowc", Mbtowc);
  t.Add("mbrtowc", Mbrtowc);
  t.Add("wcrtomb", Wcrtomb);
  t.Add("mbsrtowcs", Mbsrtowcs);
  t.Add("mbsnrtowcs", Mbsnrtowcs);
  t.Add("wcsnrtombs", Wcsnrtombs);
  t.Add("wcscoll_l", WcscollL);
  t.Add("wcsxfrm_l", WcsxfrmL);
  t.Add("wcstol", Wcstoll);
  t.Add("wcstoll", Wcstoll);
  t.Add("wcstoul", Wcstoull);
  t.Add("wcstoull", Wcstoull);
  t.Add("wcstod", Wcstod);
  t.Add("wcstof", Wcstof);
  t.Add("wcstold", Wcstold);
}
