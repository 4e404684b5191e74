/*
 * Checks the guest's character-class table and its classification and case functions.
 * ExpectedTable builds the expected 257-byte table, with slot 0 set apart and each character c at
 * slot c+1. The first test compares it with the compile-time BuildGuestCtypeTable. The fixture
 * tests load "locale" and read the same table through the guest, then call the narrow and wide
 * wrappers with CallInt.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bionic/guest_ctype.h"
#include "linked_fixture.h"

namespace {

// The C locale's table, range by range.
std::vector<uint8_t> ExpectedTable() {
  // Both bounds are inclusive.
  struct Range {
    int first;
    int last;
    uint8_t flags;
  };
  const Range ranges[] = {
      {0x00, 0x08, 0x20}, {0x09, 0x0D, 0x28}, {0x0E, 0x1F, 0x20}, {0x20, 0x20, 0x88}, {0x21, 0x2F, 0x10},
      {0x30, 0x39, 0x44}, {0x3A, 0x40, 0x10}, {0x41, 0x46, 0x41}, {0x47, 0x5A, 0x01}, {0x5B, 0x60, 0x10},
      {0x61, 0x66, 0x42}, {0x67, 0x7A, 0x02}, {0x7B, 0x7E, 0x10}, {0x7F, 0x7F, 0x20}, {0x80, 0xFF, 0x00},
  };
  // Every slot starts at 0xEE, so a character that no range covers would leave a mismatch. The
  // ranges together span 0x00 to 0xFF, and slot 0 is set to 0 on its own.
  std::vector<uint8_t> table(257, 0xEE);
  table[0] = 0;
  for (const Range& r : ranges) {
    // Shifted by one: 'A' (0x41) lands in slot 0x42.
    for (int c = r.first; c <= r.last; ++c) table[c + 1] = r.flags;
  }
  return table;
}

TEST(GuestCtypeTable, MatchesTheCLocale) {
  // Built as constexpr, so the table is already complete at compile time.
  constexpr GuestCtypeTable table = BuildGuestCtypeTable();
  EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.end()), ExpectedTable());
}

class CtypeTest : public ::testing::Test {
 protected:
  LinkedFixture g{"locale"};
};

TEST_F(CtypeTest, GuestReadsTheTableThroughCtypeSymbol) {
  std::vector<uint8_t> seen;
  // All 257 slots are read through the fixture's ctype_entry, which must yield the same bytes.
  for (uint64_t i = 0; i < 257; ++i) seen.push_back(static_cast<uint8_t>(g.Call("ctype_entry", i)));
  EXPECT_EQ(seen, ExpectedTable());
}

// Several arguments exceed 0xFF. isalpha and tolower of 0x141 answer as for its low byte 0x41, yet
// isblank of 0x120 answers 0. Bytes 0x80 to 0xFF have no class and keep their case. 0xFFFFFFFF is
// -1 as an int: it classifies as 0 and maps to -1.
TEST_F(CtypeTest, NarrowClassesUseTheLowByte) {
  struct Case {
    const char* function;
    uint64_t argument;
    int32_t expected;
  };
  const Case cases[] = {
      {"call_isalnum", 'z', 1},     {"call_isalnum", '_', 0},      {"call_isalnum", '7', 1},
      {"call_isalpha", 0x141, 1},   {"call_isalpha", '1', 0},      {"call_isalpha", 0xC9, 0},
      {"call_isprint", ' ', 1},     {"call_isprint", '~', 1},      {"call_isprint", 0x7F, 0},
      {"call_isprint", '\t', 0},    {"call_isspace", '\v', 1},     {"call_isspace", 0xA0, 0},
      {"call_isupper", 'Q', 1},     {"call_isupper", 'q', 0},      {"call_isxdigit", 'f', 1},
      {"call_isxdigit", 'g', 0},    {"call_isdigit_l", '9', 1},    {"call_isdigit_l", 'a', 0},
      {"call_islower_l", 'a', 1},   {"call_islower_l", 0xE9, 0},   {"call_isupper_l", 'A', 1},
      {"call_isxdigit_l", 'C', 1},  {"call_isblank", '\t', 1},     {"call_isblank", ' ', 1},
      {"call_isblank", 0x120, 0},   {"call_isblank", '\n', 0},     {"call_isalpha", 0xFFFFFFFF, 0},
      {"call_tolower", 'A', 'a'},   {"call_tolower", 'a', 'a'},    {"call_tolower", '[', '['},
      {"call_tolower", 0xC9, 0xC9}, {"call_tolower", 0x141, 'a'},  {"call_toupper", 'z', 'Z'},
      {"call_toupper", '{', '{'},   {"call_tolower_l", 'Z', 'z'},  {"call_toupper_l", 'b', 'B'},
      {"call_tolower", 0xFFFFFFFF, -1}, {"call_toupper", 0xFFFFFFFF, -1}, {"call_tolower_l", 0xFFFFFFFF, -1},
      {"call_toupper_l", 0xFFFFFFFF, -1},
  };
  for (const Case& c : cases) {
    // The trailing 0 fills the locale argument of the _l variants. CallInt sign-extends the
    // result, so a -1 result compares equal.
    EXPECT_EQ(g.CallInt(c.function, c.argument, 0), c.expected) << c.function << " 0x" << std::hex << c.argument;
  }
}

// Unlike the narrow calls, non-ASCII code points such as 0x141, 0xE9 or 0x3000 are not folded to
// their low byte. They classify as 0 and map to themselves.
TEST_F(CtypeTest, WideClassesAnswerOnlyForAscii) {
  struct Case {
    const char* function;
    uint64_t argument;
    int32_t expected;
  };
  const Case cases[] = {
      {"call_iswalpha_l", 'a', 1},     {"call_iswalpha_l", 0x141, 0},   {"call_iswalpha_l", 0xE9, 0},
      {"call_iswblank_l", '\t', 1},    {"call_iswblank_l", ' ', 1},     {"call_iswblank_l", 0x3000, 0},
      {"call_iswcntrl_l", 0x7F, 1},    {"call_iswcntrl_l", 0x85, 0},    {"call_iswdigit_l", '5', 1},
      {"call_iswdigit_l", 0x660, 0},   {"call_iswlower_l", 'q', 1},     {"call_iswlower_l", 'Q', 0},
      {"call_iswprint_l", ' ', 1},     {"call_iswprint_l", 0xA0, 0},    {"call_iswpunct_l", '!', 1},
      {"call_iswpunct_l", 'a', 0},     {"call_iswspace_l", '\r', 1},    {"call_iswspace_l", 0x2028, 0},
      {"call_iswupper_l", 'Z', 1},     {"call_iswupper_l", 0x15A, 0},   {"call_iswxdigit_l", 'E', 1},
      {"call_iswxdigit_l", 0xFF10, 0}, {"call_towupper_l", 'a', 'A'},   {"call_towupper_l", 0xE9, 0xE9},
      {"call_towlower_l", 'A', 'a'},   {"call_towlower_l", 0x141, 0x141}, {"call_towlower_l", 0xFFFFFFFF, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.CallInt(c.function, c.argument, 0), c.expected) << c.function << " 0x" << std::hex << c.argument;
  }
}

}  // namespace
