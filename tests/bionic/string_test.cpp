/*
 * Drives the guest string and number routines through helper functions in the linked "strings"
 * module, passing raw 64-bit argument words and checking raw results, end pointers, guard bytes
 * and guest errno. Many cases put values above 32 bits into argument words to show which routines
 * use only the low half of a count or base. Floating results are compared as bit patterns, and
 * long double results as two 64-bit halves. Fortified copies are checked by death tests on their
 * abort message, and strtok state is checked by running a second thread.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "bionic/guest_errno.h"
#include "bionic/long_double.h"
#include "linked_fixture.h"

namespace {

// Each test builds a fresh LinkedFixture for the strings module and calls its helpers through g.
class StringTest : public ::testing::Test {
 protected:
  LinkedFixture g{"strings"};
};

TEST_F(StringTest, IntegerConversions) {
  struct Case {
    const char* function;
    const char* text;
    int base;
    uint64_t expected;
    size_t endOffset;
  };
  // Overflow clamps to the signed or unsigned limit while the end pointer still passes every
  // digit. Base 0 reads "010" as octal 8, base 36 reads "zz" as 35·36+35 = 1295, a text with no
  // digits leaves the end pointer at the start, and strtoul negates "-1" into UINT64_MAX.
  const Case cases[] = {
      {"call_strtol", "0x7fffffffffffffff", 16, 0x7FFFFFFFFFFFFFFFull, 18},
      {"call_strtol", "99999999999999999999", 10, 0x7FFFFFFFFFFFFFFFull, 20},
      {"call_strtol", "-99999999999999999999", 10, 0x8000000000000000ull, 21},
      {"call_strtol", "  -42abc", 10, static_cast<uint64_t>(-42), 5},
      {"call_strtol", "010", 0, 8, 3},
      {"call_strtol", "zz", 36, 35 * 36 + 35, 2},
      {"call_strtol", "xyz", 10, 0, 0},
      {"call_strtoll", "9000000000", 10, 9000000000ull, 10},
      {"call_strtoul", "-1", 10, UINT64_MAX, 2},
      {"call_strtoul", "18446744073709551616", 10, UINT64_MAX, 20},
      {"call_strtoull", "ff!", 16, 255, 2},
      // Only the low 32 bits of the base register count.
      {"call_strtol", "777", static_cast<int>(0x100000008ull & 0xFFFFFFFF), 0777, 3},
  };
  for (const Case& c : cases) {
    // Seeding errno with 1234 makes any write by the conversion visible.
    SetGuestErrno(1234);
    char* end = nullptr;
    uint64_t result = g.Call(c.function, c.text, &end, static_cast<uint64_t>(c.base));
    EXPECT_EQ(result, c.expected) << c.function << " " << c.text;
    EXPECT_EQ(end, c.text + c.endOffset) << c.function << " " << c.text;
    EXPECT_EQ(GuestErrno(), 1234) << "range errors leave the guest errno alone: " << c.text;
  }
}

TEST_F(StringTest, IntegerConversionsIgnoreLocaleAndTakeFullBaseRegister) {
  char* end = nullptr;
  const char* text = "123";
  // The base word 0x100000010 acts as base 16, so "123" gives 0x123 = 291, and the locale word
  // 0xDEAD has no effect; base 8 with a null locale then gives 0123 = 83.
  EXPECT_EQ(g.Call("call_strtoll_l", text, &end, 0x100000010ull, 0xDEAD), 0x123u);
  EXPECT_EQ(g.Call("call_strtoull_l", text, &end, 8, 0), 0123u);
  EXPECT_EQ(end, text + 3);
}

TEST_F(StringTest, AtoiIsThirtyTwoBitsAndAtolSixtyFour) {
  const char* big = "9000000000";
  EXPECT_EQ(g.Call("call_atol", big), 9000000000ull);
  const char* negative = "-42";
  // atoi returns a 32-bit int, so -42 fills only the low half (0xFFFFFFD6) and leaves the high
  // half zero, while atol's -42 is sign-extended across all 64 bits.
  EXPECT_EQ(g.Call("call_atoi", negative), 0x00000000FFFFFFD6ull);
  EXPECT_EQ(g.Call("call_atol", negative), static_cast<uint64_t>(-42));
}

TEST_F(StringTest, FloatingConversions) {
  char* end = nullptr;
  const char* text = "1.5e3xyz";
  // strtod stops at the 'x' five characters in, strtof's result is a 32-bit float pattern, and
  // atof skips the leading space.
  EXPECT_EQ(g.Call("call_strtod", text, &end), std::bit_cast<uint64_t>(1500.0));
  EXPECT_EQ(end, text + 5);
  const char* tenth = "0.1";
  EXPECT_EQ(g.Call("call_strtof", tenth, &end), std::bit_cast<uint32_t>(0.1f));
  EXPECT_EQ(end, tenth + 3);
  const char* quarter = " -2.25";
  EXPECT_EQ(g.Call("call_atof", quarter), std::bit_cast<uint64_t>(-2.25));
}

TEST_F(StringTest, LongDoubleResultsFillTheWholeVectorRegister) {
  struct Case {
    const char* text;
    uint64_t high;
    uint64_t low;
  };
  // The high word of each 128-bit result is out[1] and the low word is out[0]; the all-ones
  // starting value shows whether both halves were written. Values without literal constants get
  // their expected halves from DoubleToQuad.
  const Case cases[] = {
      {"1.5", 0x3FFF800000000000ull, 0},
      {"-0", 0x8000000000000000ull, 0},
      {"inf", 0x7FFF000000000000ull, 0},
      {"-1e-310", DoubleToQuad(-1e-310).high, DoubleToQuad(-1e-310).low},
      {"0.1", DoubleToQuad(0.1).high, DoubleToQuad(0.1).low},
      {"nan", 0x7FFF800000000000ull, 0},
  };
  // The plain and the _l variant must fill the output identically.
  for (const char* function : {"call_strtold", "call_strtold_l"}) {
    for (const Case& c : cases) {
      alignas(16) uint64_t out[2] = {~0ull, ~0ull};
      char* end = nullptr;
      g.Call(function, c.text, &end, out);
      EXPECT_EQ(out[1], c.high) << function << " " << c.text;
      EXPECT_EQ(out[0], c.low) << function << " " << c.text;
      EXPECT_EQ(end, c.text + std::strlen(c.text));
    }
  }
  EXPECT_NE(DoubleToQuad(0.1).low, 0u) << "0.1 has fraction bits beyond the high word";
}

TEST_F(StringTest, SearchFunctions) {
  const char* s = "abcabc";
  struct Case {
    const char* function;
    uint64_t second;
    uint64_t third;
    const char* expected;
  };
  // strchr for 0 finds the terminator at s+6; the _chk forms take the buffer size 7; memchr with
  // length 2 stops before the 'c' at index 2; memrchr with length 0 finds nothing; and 0x161 is
  // searched by its low byte 0x61, the 'a' whose last match is s+3.
  const Case cases[] = {
      {"call_strchr", 'b', 0, s + 1},
      {"call_strchr", 'z', 0, nullptr},
      {"call_strchr", 0, 0, s + 6},
      {"call_strrchr", 'b', 0, s + 4},
      {"call_strrchr", 'z', 0, nullptr},
      {"call___strchr_chk", 'c', 7, s + 2},
      {"call___strrchr_chk", 'a', 7, s + 3},
      {"call_strstr", GuestWord("ca"), 0, s + 2},
      {"call_strstr", GuestWord("cb"), 0, nullptr},
      {"call_strpbrk", GuestWord("xc"), 0, s + 2},
      {"call_memchr", 'c', 6, s + 2},
      {"call_memchr", 'c', 2, nullptr},
      {"call_memrchr", 'b', 6, s + 4},
      {"call_memrchr", 'a', 0, nullptr},
      {"call_memrchr", 0x161, 6, s + 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.Call(c.function, s, c.second, c.third), GuestWord(c.expected))
        << c.function << " " << c.second << " " << c.third;
  }
  EXPECT_EQ(g.Call("call_strspn", s, "ba"), 2u);
  EXPECT_EQ(g.Call("call_strcspn", s, "c"), 2u);
  EXPECT_EQ(g.Call("call_strnlen", s, 4), 4u);
  // 0x100000000 has all-zero low 32 bits, yet the result is the full length 6, so strnlen uses the
  // limit at its full width.
  EXPECT_EQ(g.Call("call_strnlen", s, 0x100000000ull), 6u);
}

TEST_F(StringTest, Comparisons) {
  EXPECT_EQ(g.CallInt("call_strcasecmp", "HeLLo", "hello"), 0);
  EXPECT_LT(g.CallInt("call_strcasecmp", "abc", "ABD"), 0);
  EXPECT_GT(g.CallInt("call_strncasecmp", "abcz", "ABCa", 4), 0);
  EXPECT_EQ(g.CallInt("call_strncasecmp", "abcz", "ABCa", 3), 0);
  // A null string argument compares as if it were empty: equal to "", less than "a", and greater
  // when the order is swapped.
  EXPECT_EQ(g.CallInt("call_strncasecmp", 0, "", 5), 0);
  EXPECT_LT(g.CallInt("call_strncasecmp", 0, "a", 5), 0);
  EXPECT_GT(g.CallInt("call_strncasecmp", "a", 0, 5), 0);
  // The C locale collates by bytes: upper case sorts before lower case.
  EXPECT_LT(g.CallInt("call_strcoll_l", "Zebra", "apple", 0), 0);
  EXPECT_EQ(g.CallInt("call_strcoll_l", "same", "same", 0), 0);
}

TEST_F(StringTest, CopiesStayInsideTheirCount) {
  struct Case {
    const char* function;
    std::initializer_list<uint64_t> extra;
    const char* expected;
  };
  // Each destination is 16 bytes of 'x'; the guard bytes show what was written.
  const Case cases[] = {
      {"call_strcpy", {}, "abcdef\0xxxxxxxxx"},
      {"call___strcpy_chk", {7}, "abcdef\0xxxxxxxxx"},
      {"call_strncpy", {3}, "abcxxxxxxxxxxxxx"},
      {"call_strncpy", {0x100000003ull}, "abcxxxxxxxxxxxxx"},
      {"call_strncpy", {9}, "abcdef\0\0\0xxxxxxx"},
      {"call___strncpy_chk", {9, 16}, "abcdef\0\0\0xxxxxxx"},
      {"call___strncpy_chk", {0x100000003ull, 8}, "abcxxxxxxxxxxxxx"},
      {"call___strncpy_chk2", {4, 16, 7}, "abcdxxxxxxxxxxxx"},
  };
  // Counts above 32 bits act on their low half, so 0x100000003 copies three bytes just like 3.
  // strncpy with 9 pads the six characters with three NULs, and __strncpy_chk2 with count 4 stops
  // after "abcd" without a terminator.
  const char* source = "abcdef";
  for (const Case& c : cases) {
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    uint64_t result = 0;
    if (c.extra.size() == 0) result = g.Call(c.function, dst, source);
    if (c.extra.size() == 1) result = g.Call(c.function, dst, source, c.extra.begin()[0]);
    if (c.extra.size() == 2) result = g.Call(c.function, dst, source, c.extra.begin()[0], c.extra.begin()[1]);
    if (c.extra.size() == 3) {
      result = g.Call(c.function, dst, source, c.extra.begin()[0], c.extra.begin()[1], c.extra.begin()[2]);
    }
    // Every copy returns its destination.
    EXPECT_EQ(result, GuestWord(dst)) << c.function;
    EXPECT_EQ(std::string(dst, 16), std::string(c.expected, 16)) << c.function << " " << c.extra.begin()[0];
  }
  for (const char* function : {"call_strcat", "call___strcat_chk"}) {
    // dst[2] is the terminator of "ab" and bytes from index 3 on are guards, so appending "cd"
    // must write exactly "cd" plus one NUL.
    char dst[16] = "ab";
    std::memset(dst + 3, 'x', sizeof dst - 3);
    EXPECT_EQ(g.Call(function, dst, "cd", 5), GuestWord(dst));
    EXPECT_EQ(std::string(dst, 16), std::string("abcd\0xxxxxxxxxxx", 16)) << function;
  }
}

using StringDeathTest = StringTest;

TEST_F(StringDeathTest, CheckedCopiesStopBeforeWritingPastTheirDestination) {
  // The threadsafe style re-runs the test binary for each death statement instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char dst[8] = "abc";
  // Each expected size counts the terminator or the full count: "abcdefgh" needs 9 bytes, strncpy
  // asks for 9 or 12 whatever the short source is, and strcat needs 3 existing plus 5 new plus 1
  // bytes, each against the 8-byte destination.
  EXPECT_DEATH(g.Call("call___strcpy_chk", dst, "abcdefgh", 8),
               "^FORTIFY: strcpy: prevented 9-byte write into 8-byte buffer\n");
  EXPECT_DEATH(g.Call("call___strncpy_chk", dst, "ab", 9, 8),
               "^FORTIFY: strncpy: prevented 9-byte write into 8-byte buffer\n");
  EXPECT_DEATH(g.Call("call___strncpy_chk2", dst, "ab", 12, 8, 3),
               "^FORTIFY: strncpy: prevented 12-byte write into 8-byte buffer\n");
  EXPECT_DEATH(g.Call("call___strcat_chk", dst, "defgh", 8),
               "^FORTIFY: strcat: prevented 9-byte write into 8-byte buffer\n");
}

TEST_F(StringTest, StrdupCopyIsReleasedByTheGuestFree) {
  const char* text = "copy me";
  // The copy is a new allocation that is handed back through the guest's free.
  char* copy = reinterpret_cast<char*>(g.Call("call_strdup", text));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  g.Call("call_free", copy);
}

TEST_F(StringTest, StrtokKeepsItsPositionPerThread) {
  char mine[] = "a,b,c";
  EXPECT_EQ(g.Call("call_strtok", mine, ","), GuestWord(mine));
  std::string otherTokens;
  // The second thread tokenises its own string to the end; afterwards the main thread's strtok
  // resumes at "b" and "c", so the saved position is kept per thread.
  std::thread other([&] {
    char theirs[] = "x y";
    for (uint64_t p = g.Call("call_strtok", theirs, " "); p != 0; p = g.Call("call_strtok", 0, " ")) {
      otherTokens += reinterpret_cast<const char*>(p);
    }
  });
  other.join();
  EXPECT_EQ(otherTokens, "xy");
  EXPECT_EQ(g.Call("call_strtok", 0, ","), GuestWord(mine + 2));
  EXPECT_EQ(g.Call("call_strtok", 0, ","), GuestWord(mine + 4));
  EXPECT_EQ(g.Call("call_strtok", 0, ","), 0u);

  char text[] = "k=v;w";
  char* save = nullptr;
  // strtok_r keeps its position in save, splitting "k=v;w" at both delimiters into tokens at
  // offsets 0, 2 and 4.
  EXPECT_EQ(g.Call("call_strtok_r", text, "=;", &save), GuestWord(text));
  EXPECT_EQ(g.Call("call_strtok_r", 0, "=;", &save), GuestWord(text + 2));
  EXPECT_EQ(g.Call("call_strtok_r", 0, "=;", &save), GuestWord(text + 4));
}

TEST_F(StringTest, ContinuingWithoutAStartFindsNoToken) {
  // A thread that never started tokenising gets null from strtok(NULL), and strtok_r with a null
  // save pointer returns null and leaves save null.
  std::thread fresh([&] { EXPECT_EQ(g.Call("call_strtok", 0, ","), 0u); });
  fresh.join();
  char* save = nullptr;
  EXPECT_EQ(g.Call("call_strtok_r", 0, ",", &save), 0u);
  EXPECT_EQ(save, nullptr);
}

TEST_F(StringTest, ErrorTexts) {
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Call("call_strerror", 2)), std::strerror(2));

  std::string text = std::strerror(2);
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  // With size 8 the text is cut to 7 characters plus a NUL and the call still returns 0; the bytes
  // after the NUL stay untouched.
  EXPECT_EQ(g.CallInt("call_strerror_r", 2, buffer, 8), 0);
  EXPECT_EQ(std::string(buffer, 12), text.substr(0, 7) + std::string("\0xxxx", 5));

  std::memset(buffer, 'x', sizeof buffer);
  // Size 1 writes only the NUL, and a null buffer is accepted with a 0 result.
  EXPECT_EQ(g.CallInt("call_strerror_r", 2, buffer, 1), 0);
  EXPECT_EQ(std::string(buffer, 3), std::string("\0xx", 3));
  EXPECT_EQ(g.CallInt("call_strerror_r", 2, 0, 8), 0);
}

TEST_F(StringTest, StrxfrmCopiesWhatFitsAndReturnsTheSourceLength) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // The result is always the source length, 5 here. Size 0 writes nothing, size 4 copies "hel"
  // plus a NUL, "hi" in 8 bytes is followed by five NULs with the last byte untouched, and a null
  // destination with size 4 is accepted.
  EXPECT_EQ(g.Call("call_strxfrm_l", buffer, "hello", 0, 0), 5u);
  EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
  EXPECT_EQ(g.Call("call_strxfrm_l", buffer, "hello", 4, 0), 5u);
  EXPECT_EQ(std::string(buffer, 8), std::string("hel\0xxxx", 8));
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(g.Call("call_strxfrm_l", buffer, "hi", 8, 0), 2u);
  EXPECT_EQ(std::string(buffer, 8), std::string("hi\0\0\0\0\0x", 8));
  EXPECT_EQ(g.Call("call_strxfrm_l", 0, "hello", 4, 0), 5u);
}

}  // namespace
