/*
 * Checks the text helpers byte by byte: ToLower, the white-space test against the C library's
 * isspace, and the two trim rules run side by side on the same inputs.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Text, ToLowerChangesOnlyAsciiCapitals) {
  EXPECT_EQ(ToLower("AbC-1"), "abc-1");
  // '@', '[', '`' and '{' are the bytes just outside 'A'-'Z' and 'a'-'z', so they must stay as
  // they are.
  EXPECT_EQ(ToLower("@[Z`{"), "@[z`{");
  // Bytes of 0x80 and above are not ASCII capitals and pass through unchanged.
  EXPECT_EQ(ToLower("AbC-\xc3\x89Z"), "abc-\xc3\x89z");
}

// The settings file's white space is the C locale's, byte for byte.
TEST(Text, AsciiSpaceIsTheCLocaleSet) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(IsAsciiSpace(static_cast<char>(c)), std::isspace(c) != 0) << c;
  }
}

TEST(Text, TheTwoTrimRules) {
  struct Case {
    std::string in;
    std::string space;     // TrimSpace
    std::string controls;  // TrimSpaceAndControls
  };
  // TrimSpace strips only white space. TrimSpaceAndControls also strips bytes below 0x20. Neither
  // strips 0x7f or 0xa0. The s suffix keeps the leading NUL in the string.
  const Case cases[] = {
      {" \t a b \r\n", "a b", "a b"},
      {"   ", "", ""},
      {"\v\fa\xa0", "a\xa0", "a\xa0"},
      {" \t\r\n x y \x01\x20", "x y \x01", "x y"},
      {"\0a\x1f"s, "\0a\x1f"s, "a"},
      {"\x7f" "a", "\x7f" "a", "\x7f" "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.space) << c.in;
    EXPECT_EQ(TrimSpaceAndControls(c.in), c.controls) << c.in;
  }
}

}  // namespace
