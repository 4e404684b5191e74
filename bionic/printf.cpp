#include "bionic/printf.h"

#include <quadmath.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "bionic/families.h"
#include "bionic/fortify.h"
#include "bionic/guest_errno.h"
#include "bionic/guest_file.h"
#include "bionic/guest_wide.h"
#include "guest/guest_memory.h"

namespace {

enum class Length { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL };

// Past these a conversion is rendered at the bound and the rest of its
// padding or zero digits is counted, never built: a guest asking for a width
// of a billion into a 16-byte buffer costs no more than one of 16 bytes.
constexpr int kMaxRenderedWidth = 4096;
// More fraction digits than any binary128 value has: past it every further
// digit is a zero.
constexpr int kMaxRenderedPrecision = 20000;

struct Conversion {
  std::string flags;
  int width = 0;
  // Negative when absent.
  int precision = -1;
  Length length = Length::kNone;
  // The host length modifier and conversion letter, e.g. "lld" or "Qf".
  std::string hostSpec;
};

// The text kept so far (up to a bound) and the whole length it stands for.
class BoundedText {
 public:
  explicit BoundedText(size_t keep) : keep_(keep) {}

  void Append(const char* data, size_t n) {
    Store([&](size_t room) { text_.append(data, std::min(n, room)); });
    length_ += n;
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  void Fill(char c, size_t n) {
    Store([&](size_t room) { text_.append(std::min(n, room), c); });
    length_ += n;
  }
  size_t Length() const { return length_; }
  std::string Take() { return std::move(text_); }

 private:
  template <typename F>
  void Store(F append) {
    size_t room = keep_ - std::min(keep_, text_.size());
    if (room == 0) return;
    try {
      append(room);
    } catch (const std::exception&) {
      // Text the host cannot hold is dropped, like a failed conversion.
      keep_ = text_.size();
    }
  }

  std::string text_;
  size_t keep_;
  size_t length_ = 0;
};

bool IsWide64(Length l) {
  return l == Length::kL || l == Length::kLL || l == Length::kJ || l == Length::kZ || l == Length::kT;
}

std::string HostFormat(const Conversion& conv, int width, int precision) {
  std::string f = "%" + conv.flags;
  if (width > 0) f += std::to_string(width);
  if (precision >= 0) f += "." + std::to_string(precision);
  return f + conv.hostSpec;
}

template <typename T>
int Render(char* buffer, size_t size, const std::string& format, T value) {
  return std::snprintf(buffer, size, format.c_str(), value);
}

int Render(char* buffer, size_t size, const std::string& format, __float128 value) {
  return quadmath_snprintf(buffer, size, format.c_str(), value);
}

// The host's rendering of one conversion; empty when it fails or the host
// cannot hold it.
template <typename T>
std::string RenderText(const Conversion& conv, int width, int precision, T value) {
  std::string format = HostFormat(conv, width, precision);
  char scratch[1024];
  int result = Render(scratch, sizeof scratch, format, value);
  if (result <= 0) return {};
  if (static_cast<size_t>(result) < sizeof scratch) return std::string(scratch, static_cast<size_t>(result));
  size_t size = static_cast<size_t>(result) + 1;
  std::unique_ptr<char[]> whole(new (std::nothrow) char[size]);
  if (!whole) return {};
  Render(whole.get(), size, format, value);
  try {
    return std::string(whole.get(), static_cast<size_t>(result));
  } catch (const std::exception&) {
    return {};
  }
}

// A run of one character standing in for text that is not rendered.
struct Run {
  size_t at = 0;
  char c = ' ';
  size_t count = 0;
};

// Where one more unit of width or precision lands: `longer` is `text` with
// one character inserted, and `count` more of it go at the same place.
Run FindRun(const std::string& text, const std::string& longer, size_t count) {
  if (longer.size() != text.size() + 1) return {};
  size_t at = 0;
  while (at < text.size() && text[at] == longer[at]) ++at;
  return {at, longer[at], count};
}

// `text` with both runs put in; `first` lies no later than `second`.
void EmitRuns(BoundedText& out, const std::string& text, const Run& first, const Run& second) {
  out.Append(text.data(), first.at);
  out.Fill(first.c, first.count);
  out.Append(text.data() + first.at, second.at - first.at);
  out.Fill(second.c, second.count);
  out.Append(text.data() + second.at, text.size() - second.at);
}

template <typename T>
void FormatOneConversion(BoundedText& out, const Conversion& conv, T value) {
  // Conversions whose precision adds zero digits (a pointer prints as hexadecimal).
  bool numeric = std::strchr("diouxXpaAeEfFgG", conv.hostSpec.back()) != nullptr;
  bool widePrecision = numeric && conv.precision > kMaxRenderedPrecision;
  if (conv.width <= kMaxRenderedWidth && !widePrecision) {
    out.Append(RenderText(conv, conv.width, conv.precision, value));
    return;
  }
  int precision = widePrecision ? kMaxRenderedPrecision : conv.precision;
  std::string text = RenderText(conv, 0, precision, value);
  Run digits;
  if (widePrecision) {
    digits = FindRun(text, RenderText(conv, 0, precision + 1, value),
                     static_cast<size_t>(conv.precision - precision));
  }
  Run padding;
  size_t whole = text.size() + digits.count;
  if (static_cast<size_t>(conv.width) > whole) {
    std::string wider = RenderText(conv, static_cast<int>(text.size() + 1), precision, value);
    padding = FindRun(text, wider, static_cast<size_t>(conv.width) - whole);
  }
  // At one place, padding goes before the zero digits unless it trails the text.
  if (padding.at < digits.at || (padding.at == digits.at && padding.at != text.size())) {
    EmitRuns(out, text, padding, digits);
  } else {
    EmitRuns(out, text, digits, padding);
  }
}

int32_t Low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int64_t NarrowSigned(uint64_t v, Length l) {
  if (IsWide64(l)) return static_cast<int64_t>(v);
  if (l == Length::kHH) return static_cast<int8_t>(v);
  if (l == Length::kH) return static_cast<int16_t>(v);
  return Low32(v);
}

uint64_t NarrowUnsigned(uint64_t v, Length l) {
  if (IsWide64(l)) return v;
  if (l == Length::kHH) return static_cast<uint8_t>(v);
  if (l == Length::kH) return static_cast<uint16_t>(v);
  return static_cast<uint32_t>(v);
}

void StoreCount(uint64_t address, size_t count, Length l) {
  if (l == Length::kHH) {
    guest::Store<uint8_t>(address, static_cast<uint8_t>(count));
  } else if (l == Length::kH) {
    guest::Store<uint16_t>(address, static_cast<uint16_t>(count));
  } else if (IsWide64(l)) {
    guest::Store<uint64_t>(address, static_cast<uint64_t>(count));
  } else {
    guest::Store<uint32_t>(address, static_cast<uint32_t>(count));
  }
}

const char* ParseDigits(const char* p, int* value) {
  int64_t n = 0;
  while (*p >= '0' && *p <= '9') n = std::min<int64_t>(n * 10 + (*p++ - '0'), INT32_MAX);
  *value = static_cast<int>(n);
  return p;
}

const char* ParseLength(const char* p, Length* length) {
  switch (*p) {
    case 'h':
      if (p[1] == 'h') {
        *length = Length::kHH;
        return p + 2;
      }
      *length = Length::kH;
      return p + 1;
    case 'l':
      if (p[1] == 'l') {
        *length = Length::kLL;
        return p + 2;
      }
      *length = Length::kL;
      return p + 1;
    case 'j':
      *length = Length::kJ;
      return p + 1;
    case 'z':
      *length = Length::kZ;
      return p + 1;
    case 't':
      *length = Length::kT;
      return p + 1;
    case 'L':
      *length = Length::kBigL;
      return p + 1;
    default:
      *length = Length::kNone;
      return p;
  }
}

}  // namespace

GuestPrintfText GuestPrintfFormat(const char* format, GuestArgReader& reader, size_t keep) {
  BoundedText out(keep);
  if (format == nullptr) return {};
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      out.Append(run, static_cast<size_t>(p - run));
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out.Append("%", 1);
      ++p;
      continue;
    }
    Conversion c;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
      // Grouping would bring in the host locale's separator; the guest's C locale has none.
      if (*p != '\'') c.flags.push_back(*p);
      ++p;
    }
    if (*p == '*') {
      int width = Low32(reader.NextInt());
      // A negative width from an argument is a '-' flag with its magnitude.
      if (width < 0) c.flags.push_back('-');
      c.width = width == INT32_MIN ? INT32_MAX : std::abs(width);
      ++p;
    } else {
      p = ParseDigits(p, &c.width);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        c.precision = Low32(reader.NextInt());
        ++p;
      } else {
        p = ParseDigits(p, &c.precision);
      }
    }
    p = ParseLength(p, &c.length);
    if (*p == '\0') break;
    char conversion = *p++;
    switch (conversion) {
      case 'd':
      case 'i':
        c.hostSpec = "lld";
        FormatOneConversion(out, c, static_cast<long long>(NarrowSigned(reader.NextInt(), c.length)));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        c.hostSpec = std::string("ll") + conversion;
        FormatOneConversion(out, c, static_cast<unsigned long long>(NarrowUnsigned(reader.NextInt(), c.length)));
        break;
      case 'c':
        c.hostSpec = "c";
        if (c.length == Length::kL) {
          FormatOneConversion(out, c, static_cast<int>(NarrowGuestWideUnit(static_cast<uint32_t>(reader.NextInt()))));
        } else {
          FormatOneConversion(out, c, Low32(reader.NextInt()));
        }
        break;
      case 's': {
        c.hostSpec = "s";
        uint64_t text = reader.NextInt();
        if (text == 0) {
          FormatOneConversion(out, c, "(null)");
        } else if (c.length == Length::kL) {
          size_t limit = c.precision >= 0 ? static_cast<size_t>(c.precision) : SIZE_MAX;
          std::string narrow = NarrowGuestWideString(reinterpret_cast<const uint32_t*>(text), limit);
          FormatOneConversion(out, c, narrow.c_str());
        } else {
          FormatOneConversion(out, c, reinterpret_cast<const char*>(text));
        }
        break;
      }
      case 'p':
        c.hostSpec = "p";
        FormatOneConversion(out, c, reinterpret_cast<void*>(reader.NextInt()));
        break;
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        if (c.length == Length::kBigL) {
          // The guest's long double is IEEE binary128, wider than any host type but __float128.
          uint64_t raw[2];
          reader.NextQuad(raw);
          __float128 value;
          std::memcpy(&value, raw, sizeof value);
          c.hostSpec = std::string("Q") + conversion;
          FormatOneConversion(out, c, value);
        } else {
          c.hostSpec = std::string(1, conversion);
          FormatOneConversion(out, c, reader.NextDouble());
        }
        break;
      case 'n': {
        uint64_t target = reader.NextInt();
        if (target != 0) StoreCount(target, out.Length(), c.length);
        break;
      }
      default:
        out.Append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  size_t length = out.Length();
  return {out.Take(), length};
}

std::string GuestPrintfFormat(const char* format, GuestArgReader& reader) {
  return GuestPrintfFormat(format, reader, SIZE_MAX).text;
}

namespace {

int32_t Length(size_t length) { return static_cast<int32_t>(static_cast<uint32_t>(length)); }

void WriteToStream(FILE* stream, const std::string& text) {
  if (stream != nullptr && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

void WriteWhole(char* buffer, const std::string& text) {
  if (buffer != nullptr) std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void WriteBounded(char* buffer, uint64_t size, const std::string& text) {
  if (buffer == nullptr || size == 0) return;
  size_t n = std::min<uint64_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Each member comes twice: with the guest's `...` (Args = GuestVarArgs) and
// with its va_list (Args = GuestVaArgs).
template <typename Args>
int32_t Printf(const char* format, Args args) {
  std::string text = GuestPrintfFormat(format, args);
  WriteToStream(stdout, text);
  return Length(text.size());
}

// A null or unknown stream is an error for the guest, never a host crash.
template <typename Args>
int32_t Fprintf(const void* stream, const char* format, Args args) {
  FILE* host = GuestFileToHost(stream);
  if (host == nullptr) {
    SetGuestErrno(EINVAL);
    return -1;
  }
  std::string text = GuestPrintfFormat(format, args);
  WriteToStream(host, text);
  return Length(text.size());
}

template <typename Args>
int32_t Sprintf(char* buffer, const char* format, Args args) {
  std::string text = GuestPrintfFormat(format, args);
  WriteWhole(buffer, text);
  return Length(text.size());
}

template <typename Args>
int32_t Snprintf(char* buffer, uint64_t size, const char* format, Args args) {
  GuestPrintfText text = GuestPrintfFormat(format, args, size);
  WriteBounded(buffer, size, text.text);
  return Length(text.length);
}

// __vsnprintf_chk(buffer, maxlen, flag, size, format, va_list): a bound past
// the destination is refused before anything is formatted.
int32_t VsnprintfChk(char* buffer, uint64_t maxlen, int32_t, uint64_t size, const char* format, GuestVaArgs args) {
  CheckFortifiedWrite("vsnprintf", maxlen, size);
  return Snprintf(buffer, maxlen, format, args);
}

// __vsprintf_chk(buffer, flag, size, format, va_list): the whole text and its
// NUL must fit the destination.
int32_t VsprintfChk(char* buffer, int32_t, uint64_t size, const char* format, GuestVaArgs args) {
  std::string text = GuestPrintfFormat(format, args);
  CheckFortifiedWrite("vsprintf", text.size() + 1, size);
  WriteWhole(buffer, text);
  return Length(text.size());
}

int32_t Vasprintf(void* result, const char* format, GuestVaArgs args) {
  std::string text = GuestPrintfFormat(format, args);
  auto* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (block != nullptr) std::memcpy(block, text.c_str(), text.size() + 1);
  uint64_t address = reinterpret_cast<uint64_t>(block);
  std::memcpy(result, &address, sizeof address);
  return block == nullptr ? -1 : Length(text.size());
}

int32_t Swprintf(uint32_t* buffer, uint64_t size, const uint32_t* wideFormat, GuestVarArgs args) {
  std::string format = NarrowGuestWideString(wideFormat);
  GuestPrintfText text = GuestPrintfFormat(format.c_str(), args, size);
  if (buffer != nullptr && size != 0) {
    size_t n = std::min<uint64_t>(text.text.size(), size - 1);
    for (size_t i = 0; i < n; ++i) buffer[i] = WidenGuestByte(text.text[i]);
    buffer[n] = 0;
  }
  // Text cut short is a failure for swprintf, unlike snprintf: callers test for a negative result.
  if (buffer == nullptr || text.length >= size) return -1;
  return Length(text.length);
}

int32_t Puts(const char* text) { return std::puts(text); }

void Perror(const char* text) {
  // The message must describe the guest's errno, not whatever the host last left.
  errno = GuestErrno();
  std::perror(text);
}

}  // namespace

void AddPrintfFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("swprintf", Swprintf);
  t.Add("snprintf", Snprintf<GuestVarArgs>);
  t.Add("sprintf", Sprintf<GuestVarArgs>);
  t.Add("vsnprintf", Snprintf<GuestVaArgs>);
  t.Add("__vsnprintf_chk", VsnprintfChk);
  t.Add("__vsprintf_chk", VsprintfChk);
  t.Add("vasprintf", Vasprintf);
  t.Add("printf", Printf<GuestVarArgs>);
  t.Add("vprintf", Printf<GuestVaArgs>);
  t.Add("fprintf", Fprintf<GuestVarArgs>);
  t.Add("vfprintf", Fprintf<GuestVaArgs>);
  t.Add("puts", Puts);
  t.Add("perror", Perror);
  t.Add("vsprintf", Sprintf<GuestVaArgs>);
}
