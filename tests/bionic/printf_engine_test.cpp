#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bionic/guest_args.h"
#include "bionic/printf.h"
#include "va_list_image.h"

namespace {

struct Arg {
  enum Kind { kInt, kDouble, kQuad } kind;
  uint64_t i = 0;
  double d = 0;
  __float128 q = 0;
};
Arg I(uint64_t v) { return {Arg::kInt, v}; }
Arg P(const void* p) { return {Arg::kInt, reinterpret_cast<uint64_t>(p)}; }
Arg D(double v) { return {Arg::kDouble, 0, v}; }
Arg Q(__float128 v) { return {Arg::kQuad, 0, 0, v}; }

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

struct Case {
  const char* format;
  std::vector<Arg> args;
  std::string expected;
};

const uint32_t kWide[] = {'h', 0xE9, 0x2603, 'l', 'o', 0};

TEST(GuestPrintfFormat, ConversionsAndLengthModifiers) {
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
  std::string text = Format("<%2000d>", {I(42)});
  ASSERT_EQ(text.size(), 2002u);
  EXPECT_EQ(text.front(), '<');
  EXPECT_EQ(text.substr(1997), "  42>");
  std::string long_s(5000, 'z');
  EXPECT_EQ(Format("%s", {P(long_s.c_str())}), long_s);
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
  const NCase cases[] = {{"abc%hhn", 1}, {"abc%hn", 2}, {"abc%n", 4}, {"abc%ln", 8}, {"abc%lln", 8}, {"abc%zn", 8}};
  for (const NCase& c : cases) {
    Guarded g;
    std::memset(&g, 0xAA, sizeof g);
    EXPECT_EQ(Format(c.format, {P(g.value)}), "abc") << c.format;
    for (size_t i = 0; i < 8; ++i) {
      uint8_t expected = i == 0 ? 3 : (i < c.width ? 0 : 0xAA);
      EXPECT_EQ(g.value[i], expected) << c.format << " byte " << i;
      EXPECT_EQ(g.before[i], 0xAA);
      EXPECT_EQ(g.after[i], 0xAA);
    }
  }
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
