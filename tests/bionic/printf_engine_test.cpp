/*
 * Drives the host-side printf engine directly. Arguments are packed into a VaListImage that mimics
 * the guest's va_list, a GuestArgReader walks it, and GuestPrintfFormat renders the format. Format
 * returns the whole text. FormatKept also passes a keep bound and gets back a GuestPrintfText
 * holding the kept prefix and the full length. The tests cover conversions at guest widths, very
 * wide fields checked against the host's snprintf and quadmath_snprintf, %n store widths, the
 * split between register save areas and the stack, and a guest va_list that reading leaves
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <quadmath.h>
#include <sys/resource.h>

#include "guest/guest_args.h"
#include "bionic/printf.h"
#include "va_list_image.h"

namespace {

// One variadic argument tagged with its class: kInt goes to a general slot, kDouble to a vector
// slot, and kQuad is a 128-bit long double. Only the member that matches kind is pushed.
struct Arg {
  enum Kind { kInt, kDouble, kQuad } kind;
  uint64_t i = 0;
  double d = 0;
  __float128 q = 0;
};
Arg I(uint64_t v) { return {Arg::kInt, v}; }
// Like I, but takes the integer from a pointer's address.
Arg P(const void* p) { return {Arg::kInt, reinterpret_cast<uint64_t>(p)}; }
Arg D(double v) { return {Arg::kDouble, 0, v}; }
Arg Q(__float128 v) { return {Arg::kQuad, 0, 0, v}; }

// generalSlots and vectorSlots are the register save slots left before arguments spill to the
// stack. The default of 0 puts every argument on the stack, which the quad alignment test relies
// on.
std::string Format(const char* format, const std::vector<Arg>& args, int generalSlots = 0, int vectorSlots = 0) {
  VaListImage image(generalSlots, vectorSlots);
  for (const Arg& a : args) {
    if (a.kind == Arg::kInt) image.Int(a.i);
    if (a.kind == Arg::kDouble) image.Double(a.d);
    if (a.kind == Arg::kQuad) image.Quad(a.q);
  }
  GuestArgReader reader(image.Address());
  return GuestPrintfFormat(format, reader);
}

// Uses VaListImage's default layout and keeps at most keep characters. The returned length still
// counts the whole conversion, which the bound tests compare against the host's length.
GuestPrintfText FormatKept(const char* format, const std::vector<Arg>& args, size_t keep) {
  VaListImage image;
  for (const Arg& a : args) {
    if (a.kind == Arg::kInt) image.Int(a.i);
    if (a.kind == Arg::kDouble) image.Double(a.d);
    if (a.kind == Arg::kQuad) image.Quad(a.q);
  }
  GuestArgReader reader(image.Address());
  return GuestPrintfFormat(format, reader, keep);
}

struct Case {
  const char* format;
  std::vector<Arg> args;
  std::string expected;
};

// A 32-bit wide string ending in 0. The %ls cases expect units up to 0xFF to come out as that byte
// and the larger unit as '?'.
const uint32_t kWide[] = {'h', 0xE9, 0x2603, 'l', 'o', 0};

TEST(GuestPrintfFormat, ConversionsAndLengthModifiers) {
  // Expected results in this table: an unfinished or unknown conversion is copied through, or
  // dropped at the end of the format. h and hh cut and sign-extend, so 0x1FF as %hhd is -1. Plain
  // %d, %u and %x use the low 32 bits, while l, ll, j, z and t use all 64. L on an integer reads
  // like plain %d, and %c takes the low byte. A negative * width left-aligns, so -5 with 42 gives
  // "42   ". A null %s prints "(null)", cut by its precision.
  const Case cases[] = {
      {"abc", {}, "abc"},
      {"abc%", {}, "abc"},
      {"x%-5", {}, "x"},
      {"%5%|%y|%C", {}, "%5%|%y|%C"},
      {"100%%", {}, "100%"},
      {"%'d", {I(1234567)}, "1234567"},
      {"%hhd", {I(0x1FF)}, "-1"},
      {"%hhu", {I(0x1FF)}, "255"},
      {"%hu", {I(0x12345)}, "9029"},
      {"%hd", {I(0xFFFF)}, "-1"},
      {"%d", {I((uint64_t{1} << 32) + 1)}, "1"},
      {"%ld", {I((uint64_t{1} << 32) + 1)}, "4294967297"},
      {"%lld|%jd|%zd|%td", {I(UINT64_MAX), I(UINT64_MAX), I(UINT64_MAX), I(UINT64_MAX)}, "-1|-1|-1|-1"},
      {"%d", {I(0xFFFFFFFF)}, "-1"},
      {"%u", {I(0xFFFFFFFFFFFFFFFF)}, "4294967295"},
      {"%lu", {I(0xFFFFFFFFFFFFFFFF)}, "18446744073709551615"},
      {"%x|%lX|%o|%#x", {I(0xFFFFFFFF0000ABCD), I(0xFFFFFFFF0000ABCD), I(8), I(255)}, "abcd|FFFFFFFF0000ABCD|10|0xff"},
      {"%Ld", {I(0x100000002)}, "2"},
      {"%+d|% d|%05d|%-4d|", {I(7), I(7), I(-7), I(7)}, "+7| 7|-0007|7   |"},
      {"%c%c", {I('o'), I(0x100 + 'k')}, "ok"},
      {"%s", {P(nullptr)}, "(null)"},
      {"%.3s", {P(nullptr)}, "(nu"},
      {"%5.2s|", {P("hello")}, "   he|"},
      {"%*d|", {I(static_cast<uint32_t>(-5)), I(42)}, "42   |"},
      {"%*d|", {I(5), I(42)}, "   42|"},
      {"%.*f", {I(2), D(3.14159)}, "3.14"},
      {"%*.*f|", {I(8), I(3), D(-2.5)}, "  -2.500|"},
      {"%*y", {I(9), I(42)}, "%*y"},
      {"%f %e %g %G", {D(1.5), D(12345.678), D(0.0001), D(1e20)}, "1.500000 1.234568e+04 0.0001 1E+20"},
      {"%a", {D(1.0)}, "0x1p+0"},
      {"%lc%lc%lc", {I('A'), I(0xE9), I(0x141)}, "A\xE9?"},
      {"%ls|%.2ls|%ls", {P(kWide), P(kWide), P(nullptr)}, "h\xE9?lo|h\xE9|(null)"},
      {"%Lf", {Q(1.5Q)}, "1.500000"},
      {"%.25Lf", {Q(1 + 0x1p-70Q)}, "1.0000000000000000000008470"},
      {"%10.2Le|", {Q(-12345.678Q)}, " -1.23e+04|"},
      {"%*.*Lf|", {I(7), I(1), Q(2.25Q)}, "    2.2|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.format, c.args), c.expected) << "format " << c.format;
  }
}

TEST(GuestPrintfFormat, NullFormatGivesEmptyText) { EXPECT_EQ(Format(nullptr, {I(1)}), ""); }

TEST(GuestPrintfFormat, ConversionLongerThanScratchIsWhole) {
  // 2002 is the 2000-character field plus the two brackets.
  std::string text = Format("<%2000d>", {I(42)});
  ASSERT_EQ(text.size(), 2002u);
  EXPECT_EQ(text.front(), '<');
  EXPECT_EQ(text.substr(1997), "  42>");
  // A 5000-character %s argument is also copied in full.
  std::string long_s(5000, 'z');
  EXPECT_EQ(Format("%s", {P(long_s.c_str())}), long_s);
}

// Widths and precisions past what the engine renders whole: padding and zero
// digits are counted in, and the text still matches the host's rendering.
TEST(GuestPrintfFormat, WidthAndPrecisionPastTheRenderedBoundMatchTheHost) {
  struct Wide {
    const char* format;
    Arg arg;
  };
  const Wide cases[] = {
      {"<%5000d>", I(42)},          {"<%-5000d>", I(42)},        {"<%05000d>", I(uint64_t(-42))},
      {"<%+05000d>", I(7)},         {"<% 5000d>", I(7)},         {"<%#05000x>", I(0xBEEF)},
      {"<%#5000o>", I(8)},          {"<%5000.30000d>", I(-5)},   {"<%.30000u>", I(12)},
      {"<%#.30000x>", I(255)},      {"<%5000s>", P("text")},     {"<%-5000c>", I('q')},
      {"<%5000p>", P(&kWide)},      {"<%.30000p>", P(&kWide)},      {"<%.30000f>", D(0.1)},      {"<%.30000e>", D(-1e300)},
      {"<%.30000g>", D(2.5)},       {"<%#.30000g>", D(2.5)},     {"<%.30000a>", D(0.75)},
      {"<%05000.2f>", D(-3.25)},    {"<%-5000.1e>", D(9.5)},     {"<%050000.30000f>", D(1.5)},
      {"<%-40000.30000e>", D(1.5)}, {"<%.30000f>", D(1.0 / 0.0)}, {"<%05000f>", D(-1.0 / 0.0)},
      {"<%.30000Lf>", Q(1.0Q / 3)}, {"<%05000Lg>", Q(-0.5Q)},    {"<%.30000Le>", Q(1e4000Q)},
  };
  for (const Wide& c : cases) {
    std::string format = c.format;
    int needed;
    std::vector<char> host;
    // Formats containing L go to quadmath_snprintf, which takes Q where the engine takes L.
    if (format.find('L') != std::string::npos) {
      // The quad formatter takes one bare conversion: the brackets go around it.
      std::string q = format.substr(1, format.size() - 2);
      q.replace(q.find('L'), 1, "Q");
      needed = quadmath_snprintf(nullptr, 0, q.c_str(), c.arg.q);
      // The buffer is needed + 3 long: '<', the conversion, then room for '>' and the terminator.
      // Writing starts at index 1.
      host.assign(static_cast<size_t>(needed) + 3, '<');
      quadmath_snprintf(host.data() + 1, host.size() - 1, q.c_str(), c.arg.q);
      // needed now counts both brackets, so index needed - 1 is where quadmath wrote its
      // terminator, and '>' replaces it.
      needed += 2;
      host[static_cast<size_t>(needed) - 1] = '>';
    } else if (c.arg.kind == Arg::kDouble) {
      needed = std::snprintf(nullptr, 0, c.format, c.arg.d);
      host.resize(static_cast<size_t>(needed) + 1);
      std::snprintf(host.data(), host.size(), c.format, c.arg.d);
    } else {
      std::string wide = format;
      // The engine reads integers at their guest width; the host takes them as long long.
      bool text = format.find_first_of("spc") != std::string::npos;
      if (!text) wide.insert(wide.find_last_of("duxo"), "ll");
      long long value = static_cast<long long>(c.arg.i);
      // A d conversion first cuts the value to int32_t, matching the engine's 32-bit read of plain
      // %d; uint64_t(-42) stays -42.
      if (format.find('d') != std::string::npos) value = static_cast<int32_t>(c.arg.i);
      needed = text ? std::snprintf(nullptr, 0, c.format, reinterpret_cast<void*>(c.arg.i))
                    : std::snprintf(nullptr, 0, wide.c_str(), value);
      host.resize(static_cast<size_t>(needed) + 1);
      if (format.find('c') != std::string::npos) {
        std::snprintf(host.data(), host.size(), c.format, static_cast<int>(c.arg.i));
      } else if (text) {
        std::snprintf(host.data(), host.size(), c.format, reinterpret_cast<void*>(c.arg.i));
      } else {
        std::snprintf(host.data(), host.size(), wide.c_str(), value);
      }
    }
    ASSERT_GT(needed, 0) << c.format;
    std::string expected(host.data(), static_cast<size_t>(needed));
    std::string text = Format(c.format, {c.arg});
    EXPECT_EQ(text.size(), expected.size()) << c.format;
    EXPECT_TRUE(text == expected) << c.format;
    // With keep at 100, the reported length must still equal the full host length, while the text
    // is just its first 100 characters.
    GuestPrintfText kept = FormatKept(c.format, {c.arg}, 100);
    EXPECT_EQ(kept.length, expected.size()) << c.format;
    EXPECT_EQ(kept.text, expected.substr(0, 100)) << c.format;
  }
}

// Under AddressSanitizer the shadow memory already exceeds any useful limit.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QXV_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QXV_ADDRESS_SANITIZER
#endif

// Caps the address space at 1 GiB, so a conversion that buffered its whole width would run out of
// memory. The cap is skipped under AddressSanitizer.
void LimitAddressSpace() {
#ifndef QXV_ADDRESS_SANITIZER
  rlimit limit{uint64_t{1} << 30, uint64_t{1} << 30};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

// Each case keeps 15 characters. A width of a billion plus '|' gives a length of 1000000001.
// %.1000000000Lf of 1.5 gives 1000000002 characters: "1." followed by a billion digits.
bool HugeConversionsKeepTheirBound() {
  LimitAddressSpace();
  GuestPrintfText width = FormatKept("%1000000000d|", {I(1)}, 15);
  GuestPrintfText left = FormatKept("%-1000000000d|", {I(1)}, 15);
  GuestPrintfText digits = FormatKept("%.1000000000Lf", {Q(1.5Q)}, 15);
  return width.length == 1000000001u && width.text == std::string(15, ' ') && left.length == 1000000001u &&
         left.text == "1" + std::string(14, ' ') && digits.length == 1000000002u && digits.text == "1.5000000000000";
}

// A billion-wide conversion into a small destination costs only the
// destination: run in a child whose address space is far smaller.
TEST(GuestPrintfFormatDeathTest, HugeConversionsStayWithinTheKeptBound) {
  // The cap is applied inside the death-test child, so the exit code carries the result and the
  // parent's limits stay as they were.
  EXPECT_EXIT(std::exit(HugeConversionsKeepTheirBound() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(GuestPrintfFormat, PercentNStoresCountAtItsWidth) {
  struct Guarded {
    uint8_t before[8];
    uint8_t value[8];
    uint8_t after[8];
  };
  struct NCase {
    const char* format;
    size_t width;
  };
  // width is how many bytes each modifier stores: hh 1, h 2, none 4, and l, ll and z 8.
  const NCase cases[] = {{"abc%hhn", 1}, {"abc%hn", 2}, {"abc%n", 4}, {"abc%ln", 8}, {"abc%lln", 8}, {"abc%zn", 8}};
  for (const NCase& c : cases) {
    Guarded g;
    std::memset(&g, 0xAA, sizeof g);
    EXPECT_EQ(Format(c.format, {P(g.value)}), "abc") << c.format;
    for (size_t i = 0; i < 8; ++i) {
      // Count 3 lands in the lowest-addressed byte and the rest of the stored width becomes 0.
      // Bytes beyond the width, and the guard arrays on either side, keep the 0xAA fill.
      uint8_t expected = i == 0 ? 3 : (i < c.width ? 0 : 0xAA);
      EXPECT_EQ(g.value[i], expected) << c.format << " byte " << i;
      EXPECT_EQ(g.before[i], 0xAA);
      EXPECT_EQ(g.after[i], 0xAA);
    }
  }
  // A null %n pointer is skipped and formatting continues.
  EXPECT_EQ(Format("abc%n!", {P(nullptr)}), "abc!");
}

TEST(GuestPrintfFormat, ArgumentsCrossFromSaveAreasToStack) {
  // Two general and one vector register left in the save areas: the rest come
  // from the stack in call order, integers and doubles sharing its slots.
  std::string text = Format("%d %d %f %d %f %f %d", {I(1), I(2), D(0.5), I(3), D(1.5), D(2.5), I(4)}, 2, 1);
  EXPECT_EQ(text, "1 2 0.500000 3 1.500000 2.500000 4");
}

TEST(GuestPrintfFormat, QuadOnTheStackIsSixteenByteAligned) {
  // One integer slot on the stack first, so the long double skips a slot.
  EXPECT_EQ(Format("%d %Lg %d", {I(7), Q(0.25Q), I(8)}), "7 0.25 8");
  EXPECT_EQ(Format("%f %Lg %f", {D(1), Q(3), D(2)}, 0, 2), "1.000000 3 2.000000");
}

TEST(GuestArgReader, VaListReadsSaveAreaThenStack) {
  VaListImage image(1, 1);
  image.Int(11).Int(22).Double(1.25).Double(2.5);
  // The first four words are copied before reading so the check below can prove the reader keeps
  // its own cursors.
  uint64_t before[4];
  std::memcpy(before, reinterpret_cast<const void*>(image.Address()), sizeof before);
  GuestArgReader reader(image.Address());
  EXPECT_EQ(reader.NextInt(), 11u);
  EXPECT_EQ(reader.NextInt(), 22u);
  EXPECT_EQ(reader.NextDouble(), 1.25);
  EXPECT_EQ(reader.NextDouble(), 2.5);
  EXPECT_EQ(std::memcmp(before, reinterpret_cast<const void*>(image.Address()), sizeof before), 0)
      << "the guest's own va_list must not advance";
}

}  // namespace
