/*
 * Checks the locale calls of the locale fixture, which answer as the C locale with fixed values
 * whatever they are asked for, and reads localeconv fields in the guest's own layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "linked_fixture.h"

namespace {

class LocaleTest : public ::testing::Test {
 protected:
  LinkedFixture g{"locale"};
};

TEST_F(LocaleTest, AnswersNeverChange) {
  // setlocale with an empty name answers "C", and the later calls must return that same pointer,
  // not merely equal text.
  const char* all = reinterpret_cast<const char*>(g.Call("call_setlocale", 6, ""));
  EXPECT_STREQ(all, "C");
  EXPECT_EQ(reinterpret_cast<const char*>(g.Call("call_setlocale", 0, "de_DE.UTF-8")), all);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Call("call_setlocale", 1, 0)), "C");
  // newlocale hands out the fixed handle 0x1001, and uselocale and freelocale answer 0x1001
  // whatever handle they are given.
  EXPECT_EQ(g.Call("call_newlocale", 63, "en_US", 0), 0x1001u);
  EXPECT_EQ(g.Call("call_uselocale", 0), 0x1001u);
  EXPECT_EQ(g.Call("call_uselocale", 0x1234), 0x1001u);
  EXPECT_EQ(g.Call("call_freelocale", 0x1001), 0x1001u);
  EXPECT_EQ(g.Call("call_mb_cur_max"), 1u);
}

TEST_F(LocaleTest, LocaleconvIsTheCLocaleInTheGuestLayout) {
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Call("decimal_point")), ".");
  // Only the low byte is compared, since these char fields hold 127 and the upper bits of the
  // 32-bit answer are not part of the value.
  EXPECT_EQ(g.CallInt("frac_digits") & 0xFF, 127);
  EXPECT_EQ(g.CallInt("n_sign_posn") & 0xFF, 127);
}

}  // namespace
