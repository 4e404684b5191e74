/*
 * Tests for how typed text in the settings fields turns into stored values and back.
 * ApplyCustomSize and ApplySteeringRate parse the text, clamp it into range, and leave the old
 * value alone when the text can't be used. The Format functions turn stored values back into field
 * text. Each table row says what the stored value should be after one edit.
 */
#include "configurator/field_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One custom-size edit: the two texts as typed, then the width and height expected afterwards.
struct SizeCase {
  const char *width_text;
  const char *height_text;
  int width;
  int height;
};

// In this table the two sides are only stored together, so one unusable text leaves both at the
// 1111/2222 starting values. 0 means automatic. Small positive sides rise to a floor, so 1 (from
// "1e3") becomes 640 and 300 becomes 360. Values beyond int leave both sides unchanged, while
// values that fit but are too large clamp to 32767.
TEST(FieldRules, CustomSizeTable) {
  const SizeCase cases[] = {
      {"800", "300", 800, 360},
      {"0", "0", 0, 0},
      {"abc", "720", 1111, 2222},
      {"1280", "xyz", 1111, 2222},
      {"1e3", "500", 640, 500},
      {"  1920", "1080px", 1920, 1080},
      {"-5", "400", 0, 400},
      {"+700", "+361", 700, 361},
      {"99999999999", "720", 1111, 2222},
      {"", "", 1111, 2222},
      {"-", "1", 1111, 2222},
      {"2147483647", "-2147483648", 32767, 0},  // X holds no larger window side
      {"100000", "100000", 32767, 32767},
      {"32767", "32768", 32767, 32767},
      {"2147483648", "720", 1111, 2222},
  };
  for (const SizeCase &c : cases) {
    // These starting values are impossible sizes, so a row expecting 1111/2222 shows that nothing
    // was written.
    int width = 1111;
    int height = 2222;
    ApplyCustomSize(c.width_text, c.height_text, width, height);
    EXPECT_EQ(width, c.width) << c.width_text << " x " << c.height_text;
    EXPECT_EQ(height, c.height) << c.width_text << " x " << c.height_text;
  }
}

// An automatic (zero or negative) side still shows a usable default in the field, 1280 by 720,
// rather than "0".
TEST(FieldRules, CustomSizeTextShowsDefaultsForAutomatic) {
  EXPECT_EQ(FormatCustomWidth(0), "1280");
  EXPECT_EQ(FormatCustomWidth(-3), "1280");
  EXPECT_EQ(FormatCustomWidth(1600), "1600");
  EXPECT_EQ(FormatCustomHeight(0), "720");
  EXPECT_EQ(FormatCustomHeight(900), "900");
}

// One steering-rate edit: the text, the range it is clamped into, and the expected rate.
struct RateCase {
  const char *text;
  float low;
  float high;
  float expected;
};

TEST(FieldRules, SteeringRateTable) {
  // This is the stored rate before each edit; rows expecting it show that the text was rejected.
  const float kOld = 3.25f;
  // The rows show that ramp and return have different ranges: "25" clamps to 20 for ramp but stays
  // 25 for return. Below the range clamps to 0.5, and so do negatives. Non-finite text is
  // rejected. A comma works as the decimal point, and parsing stops at the next separator, so
  // "5,5,5" gives 5.5 and "6.5,5" gives 6.5.
  const RateCase cases[] = {
      {"25", kSteerRampMin, kSteerRampMax, 20.0f},
      {"25", kSteerReturnMin, kSteerReturnMax, 25.0f},
      {"0.1", kSteerRampMin, kSteerRampMax, 0.5f},
      {"", kSteerRampMin, kSteerRampMax, kOld},
      {"   7.5 per second", kSteerRampMin, kSteerRampMax, 7.5f},
      {"fast", kSteerRampMin, kSteerRampMax, kOld},
      {"nan", kSteerRampMin, kSteerRampMax, kOld},
      {"NaN(1)", kSteerRampMin, kSteerRampMax, kOld},
      {"inf", kSteerRampMin, kSteerRampMax, kOld},
      {"-infinity", kSteerReturnMin, kSteerReturnMax, kOld},
      {"1e999", kSteerRampMin, kSteerRampMax, kOld},
      {"-3", kSteerRampMin, kSteerRampMax, 0.5f},
      {"0x10", kSteerReturnMin, kSteerReturnMax, 16.0f},
      {"5,5", kSteerRampMin, kSteerRampMax, 5.5f},
      {" 12,75 per second", kSteerReturnMin, kSteerReturnMax, 12.75f},
      {"-0,25", kSteerRampMin, kSteerRampMax, 0.5f},
      {"5,5,5", kSteerRampMin, kSteerRampMax, 5.5f},
      {"6.5,5", kSteerRampMin, kSteerRampMax, 6.5f},
      {"7,", kSteerRampMin, kSteerRampMax, 7.0f},
      {",", kSteerRampMin, kSteerRampMax, kOld},
  };
  for (const RateCase &c : cases) {
    float rate = kOld;
    ApplySteeringRate(c.text, c.low, c.high, rate);
    EXPECT_FLOAT_EQ(rate, c.expected) << "'" << c.text << "'";
    // This holds even for rejected text, so no NaN or infinity can ever be stored.
    EXPECT_TRUE(std::isfinite(rate));
  }
}

// A whole number keeps one decimal, as in "7.0". Other values get as many digits as they need.
TEST(FieldRules, SteeringRateText) {
  EXPECT_EQ(FormatSteeringRate(4.5f), "4.5");
  EXPECT_EQ(FormatSteeringRate(7.0f), "7.0");
  // One decimal would change these: every digit they need.
  EXPECT_EQ(FormatSteeringRate(12.34f), "12.34");
  EXPECT_EQ(FormatSteeringRate(4.25f), "4.25");
}

}  // namespace
