/*
 * Calls the guest wide-character and multibyte functions through a LinkedFixture and checks raw
 * results. Guest wide characters are 32-bit units, and pointer results are compared as GuestWord
 * values. Across these tests the multibyte side acts as single-byte Latin-1: bytes widen to the
 * same value, and narrowing gives '?' for any unit above 0xFF. The 0xAAAAAAAA filler marks units a
 * call must not write, so each check shows both the values written and where writing stopped.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "linked_fixture.h"

namespace {

using Units = std::vector<uint32_t>;

class WcharTest : public ::testing::Test {
 protected:
  // Each test builds its own fixture, passing "locale".
  LinkedFixture g{"locale"};
};

TEST_F(WcharTest, WideMemoryAndStrings) {
  Units text = {'w', 'i', 'd', 'e', 0};
  EXPECT_EQ(g.Call("call_wcslen", text.data()), 4u);

  Units dst(6, 0xAAAAAAAA);
  EXPECT_EQ(g.Call("call_wmemcpy", dst.data(), text.data(), 3), GuestWord(dst.data()));
  EXPECT_EQ(dst, (Units{'w', 'i', 'd', 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA}));
  // The overlapping move shifts 'w','i','d' one unit right, giving w w i d.
  EXPECT_EQ(g.Call("call_wmemmove", dst.data() + 1, dst.data(), 3), GuestWord(dst.data() + 1));
  EXPECT_EQ(dst, (Units{'w', 'w', 'i', 'd', 0xAAAAAAAA, 0xAAAAAAAA}));
  // 0x1F600 is a unit above 0xFFFF, so wmemset must store full 32-bit values.
  EXPECT_EQ(g.Call("call_wmemset", dst.data() + 2, 0x1F600, 3), GuestWord(dst.data() + 2));
  EXPECT_EQ(dst, (Units{'w', 'w', 0x1F600, 0x1F600, 0x1F600, 0xAAAAAAAA}));
  EXPECT_EQ(g.Call("call_wmemchr", dst.data(), 0x1F600, 6), GuestWord(dst.data() + 2));
  EXPECT_EQ(g.Call("call_wmemchr", dst.data(), 0x1F600, 2), 0u);

  Units high = {0xFFFFFFFF};
  Units one = {1};
  // Units compare unsigned, so 0xFFFFFFFF is greater than 1. Results are normalized to -1, 0 or 1.
  EXPECT_EQ(g.CallInt("call_wmemcmp", high.data(), one.data(), 1), 1);
  EXPECT_EQ(g.CallInt("call_wmemcmp", one.data(), high.data(), 1), -1);
  EXPECT_EQ(g.CallInt("call_wmemcmp", one.data(), high.data(), 0), 0);
  Units ab = {'a', 'b', 0};
  Units abHigh = {'a', 0x80000000, 0};
  Units a = {'a', 0};
  // wcscoll_l also compares unsigned: 'b' is less than 0x80000000, so the result is -1. A longer
  // string beats its prefix.
  EXPECT_EQ(g.CallInt("call_wcscoll_l", ab.data(), abHigh.data(), 0), -1);
  EXPECT_EQ(g.CallInt("call_wcscoll_l", ab.data(), a.data(), 0), 1);
  EXPECT_EQ(g.CallInt("call_wcscoll_l", ab.data(), ab.data(), 0), 0);

  Units out(4, 0xAAAAAAAA);
  // wcsxfrm_l returns the full length of 4 even though size 3 fits only two units and a NUL. With
  // size 0 it writes nothing and returns 2.
  EXPECT_EQ(g.Call("call_wcsxfrm_l", out.data(), text.data(), 3, 0), 4u);
  EXPECT_EQ(out, (Units{'w', 'i', 0, 0xAAAAAAAA}));
  EXPECT_EQ(g.Call("call_wcsxfrm_l", out.data(), ab.data(), 0, 0), 2u);
  EXPECT_EQ(out, (Units{'w', 'i', 0, 0xAAAAAAAA}));
}

TEST_F(WcharTest, SingleCharacters) {
  // btowc gives -1 for byte 200 and for 0xFFFFFFFF. wctob gives -1 for 0xE9, although mbtowc below
  // widens that byte.
  EXPECT_EQ(g.CallInt("call_btowc", 200), -1);
  EXPECT_EQ(g.CallInt("call_btowc", 0xFFFFFFFF), -1);
  EXPECT_EQ(g.CallInt("call_btowc", 'A'), 'A');
  EXPECT_EQ(g.CallInt("call_wctob", 65), 65);
  EXPECT_EQ(g.CallInt("call_wctob", 0xE9), -1);

  uint32_t unit = 0xAAAAAAAA;
  // A count of 0 fails with -1. A null source returns 0 without writing the unit.
  EXPECT_EQ(g.CallInt("call_mbtowc", &unit, "A", 0), -1);
  EXPECT_EQ(g.CallInt("call_mbtowc", &unit, 0, 4), 0);
  EXPECT_EQ(unit, 0xAAAAAAAAu);
  EXPECT_EQ(g.CallInt("call_mbtowc", &unit, "A", 4), 1);
  EXPECT_EQ(unit, 'A');
  EXPECT_EQ(g.CallInt("call_mbtowc", &unit, "", 4), 0);
  EXPECT_EQ(unit, 0u);
  EXPECT_EQ(g.CallInt("call_mbtowc", &unit, "\xE9", 4), 1);
  EXPECT_EQ(unit, 0xE9u);
  // A null destination still counts the one byte consumed.
  EXPECT_EQ(g.CallInt("call_mbtowc", 0, "x", 4), 1);

  // mbrtowc returns 0 for an empty string, for a count of 0 and for a null source.
  EXPECT_EQ(g.Call("call_mbrtowc", &unit, "z", 1, 0), 1u);
  EXPECT_EQ(unit, 'z');
  EXPECT_EQ(g.Call("call_mbrtowc", &unit, "", 1, 0), 0u);
  EXPECT_EQ(g.Call("call_mbrtowc", &unit, "q", 0, 0), 0u);
  EXPECT_EQ(g.Call("call_mbrtowc", &unit, 0, 1, 0), 0u);
  EXPECT_EQ(unit, 0u);
  EXPECT_EQ(g.Call("call_mbrlen", "a", 1, 0), 1u);
  EXPECT_EQ(g.Call("call_mbrlen", "", 1, 0), 0u);
  EXPECT_EQ(g.Call("call_mbrlen", "a", 0, 0), 0u);
  EXPECT_EQ(g.Call("call_mbrlen", 0, 1, 0), 0u);
}

// Units up to 0xFF pass through as one byte, while 0x141, 0x1F600 and 0x100 become '?'. One byte
// is reported in every case.
TEST_F(WcharTest, NarrowingNeverTurnsOneCharacterIntoAnother) {
  struct Case {
    uint32_t unit;
    char expected;
  };
  const Case cases[] = {{'A', 'A'}, {0xE9, '\xE9'}, {0x141, '?'}, {0x1F600, '?'}, {0x100, '?'}};
  for (const Case& c : cases) {
    char byte = 'x';
    EXPECT_EQ(g.Call("call_wcrtomb", &byte, c.unit, 0), 1u);
    EXPECT_EQ(byte, c.expected) << std::hex << c.unit;
  }
  // A null destination still reports one byte.
  EXPECT_EQ(g.Call("call_wcrtomb", 0, 0x41, 0), 1u);
}

TEST_F(WcharTest, Mbsrtowcs) {
  const char* text = "abc";
  const char* source = text;
  Units two(3, 0xAAAAAAAA);
  // A limit of 2 converts two units without a terminator and leaves source at text+2.
  EXPECT_EQ(g.Call("call_mbsrtowcs", two.data(), &source, 2, 0), 2u);
  EXPECT_EQ(two, (Units{'a', 'b', 0xAAAAAAAA}));
  EXPECT_EQ(source, text + 2);

  source = text;
  Units ten(10, 0xAAAAAAAA);
  // With room to spare, the NUL is written, 3 is returned and source becomes null.
  EXPECT_EQ(g.Call("call_mbsrtowcs", ten.data(), &source, 10, 0), 3u);
  EXPECT_EQ(Units(ten.begin(), ten.begin() + 5), (Units{'a', 'b', 'c', 0, 0xAAAAAAAA}));
  EXPECT_EQ(source, nullptr);

  source = text;
  Units three(4, 0xAAAAAAAA);
  // A limit of exactly 3 leaves no room for the NUL, so source stops at text+3 instead of null.
  EXPECT_EQ(g.Call("call_mbsrtowcs", three.data(), &source, 3, 0), 3u);
  EXPECT_EQ(three, (Units{'a', 'b', 'c', 0xAAAAAAAA}));
  EXPECT_EQ(source, text + 3);

  source = text;
  // A null destination counts the whole string, ignoring the limit of 1, and leaves source alone.
  EXPECT_EQ(g.Call("call_mbsrtowcs", 0, &source, 1, 0), 3u);
  EXPECT_EQ(source, text);

  const char* latin = "\xE9t\xE9";
  source = latin;
  EXPECT_EQ(g.Call("call_mbsrtowcs", ten.data(), &source, 10, 0), 3u);
  EXPECT_EQ(Units(ten.begin(), ten.begin() + 4), (Units{0xE9, 't', 0xE9, 0}));
}

// With a byte limit of 3 the NUL is never read, so no terminator is written and source ends at
// buffer+3. A limit of 4 takes in the NUL and ends as null.
TEST_F(WcharTest, MbsnrtowcsReadsNoByteBeyondItsLimit) {
  // "abc" is followed by a NUL, but only three bytes are the caller's.
  const char buffer[] = "abc";
  const char* source = buffer;
  Units dst(5, 0xAAAAAAAA);
  EXPECT_EQ(g.Call("call_mbsnrtowcs", dst.data(), &source, 3, 5, 0), 3u);
  EXPECT_EQ(dst, (Units{'a', 'b', 'c', 0xAAAAAAAA, 0xAAAAAAAA}));
  EXPECT_EQ(source, buffer + 3);

  source = buffer;
  EXPECT_EQ(g.Call("call_mbsnrtowcs", dst.data(), &source, 4, 5, 0), 3u);
  EXPECT_EQ(dst, (Units{'a', 'b', 'c', 0, 0xAAAAAAAA}));
  EXPECT_EQ(source, nullptr);

  source = buffer;
  // A unit limit of 2 stops the call before the byte limit of 10.
  EXPECT_EQ(g.Call("call_mbsnrtowcs", dst.data(), &source, 10, 2, 0), 2u);
  EXPECT_EQ(source, buffer + 2);

  source = buffer;
  // A null destination counts within the 2-byte limit and leaves source unchanged.
  EXPECT_EQ(g.Call("call_mbsnrtowcs", 0, &source, 2, 0, 0), 2u);
  EXPECT_EQ(source, buffer);
}

TEST_F(WcharTest, Wcsnrtombs) {
  Units text = {'h', 'i', 0x141, 0xE9, 0};
  const uint32_t* source = text.data();
  char dst[8];
  std::memset(dst, 'x', sizeof dst);
  // 0x141 narrows to '?' and 0xE9 to its own byte. The count of 4 excludes the NUL, and dst[5]
  // keeping 'x' shows exactly five bytes were written.
  EXPECT_EQ(g.Call("call_wcsnrtombs", dst, &source, 10, 8, 0), 4u);
  EXPECT_EQ(std::string(dst, 6), std::string("hi?\xE9\0x", 6));
  EXPECT_EQ(source, nullptr);

  source = text.data();
  std::memset(dst, 'x', sizeof dst);
  // A unit limit of 2 stops before the NUL, so the third byte stays 'x'.
  EXPECT_EQ(g.Call("call_wcsnrtombs", dst, &source, 2, 8, 0), 2u);
  EXPECT_EQ(std::string(dst, 3), "hix");
  EXPECT_EQ(source, text.data() + 2);

  source = text.data();
  std::memset(dst, 'x', sizeof dst);
  // A byte limit of 3 stops after "hi?", with source left at the fourth unit.
  EXPECT_EQ(g.Call("call_wcsnrtombs", dst, &source, 10, 3, 0), 3u);
  EXPECT_EQ(std::string(dst, 4), "hi?x");
  EXPECT_EQ(source, text.data() + 3);

  source = text.data();
  EXPECT_EQ(g.Call("call_wcsnrtombs", 0, &source, 10, 0, 0), 4u);
  EXPECT_EQ(source, text.data());
}

// Each case checks the value and how many units the end pointer skips. A leading 0x1F600 means no
// digits, so 0 is returned and the end pointer equals the start. "-1" read as unsigned wraps to
// UINT64_MAX, and 9000000000 needs more than 32 bits.
TEST_F(WcharTest, NumberConversionsSetTheEndPointer) {
  struct Case {
    const char* function;
    Units text;
    int base;
    uint64_t expected;
    size_t endUnits;
  };
  const Case cases[] = {
      {"call_wcstol", {'1', '2', '3', 'x', 0}, 10, 123, 3},
      {"call_wcstol", {' ', '-', '7', 0}, 10, static_cast<uint64_t>(-7), 3},
      {"call_wcstol", {'0', 'x', '1', 'F', 0}, 0, 0x1F, 4},
      // U+00B1 must not be read as the '1' of its low seven bits.
      {"call_wcstol", {'1', 0xB1, 0}, 10, 1, 1},
      {"call_wcstol", {0x1F600, '5', 0}, 10, 0, 0},
      {"call_wcstoll", {'9', '0', '0', '0', '0', '0', '0', '0', '0', '0', 0}, 10, 9000000000ull, 10},
      {"call_wcstoul", {'f', 'f', 0}, 16, 255, 2},
      {"call_wcstoull", {'-', '1', 0}, 10, UINT64_MAX, 2},
  };
  for (const Case& c : cases) {
    uint32_t* end = nullptr;
    EXPECT_EQ(g.Call(c.function, c.text.data(), &end, static_cast<uint64_t>(c.base)), c.expected)
        << c.function << " " << c.text[0];
    EXPECT_EQ(end, c.text.data() + c.endUnits) << c.function << " " << c.text[0];
  }

  Units real = {'2', '.', '5', 'e', '1', '!', 0};
  uint32_t* end = nullptr;
  // "2.5e1" is 25. The parse stops at '!', five units in.
  EXPECT_EQ(g.Call("call_wcstod", real.data(), &end), std::bit_cast<uint64_t>(25.0));
  EXPECT_EQ(end, real.data() + 5);
  // The float result is compared in the low 32 bits of the returned word.
  EXPECT_EQ(g.Call("call_wcstof", real.data(), &end), std::bit_cast<uint32_t>(25.0f));
  alignas(16) uint64_t quad[2] = {~0ull, ~0ull};
  Units oneHalf = {'1', '.', '5', 0};
  // The 128-bit result is written through quad. 1.5 in binary128 has exponent 0x3FFF and top
  // fraction bit set, giving a high word of 0x3FFF800000000000 and a low word of 0.
  g.Call("call_wcstold", oneHalf.data(), &end, quad);
  EXPECT_EQ(quad[1], 0x3FFF800000000000ull);
  EXPECT_EQ(quad[0], 0u);
  EXPECT_EQ(end, oneHalf.data() + 3);
  EXPECT_EQ(g.Call("call_wcstol", oneHalf.data(), 0, 10), 1u) << "a null end pointer is not written";
}

}  // namespace
