/*
 * Checks the fixed option tables and the functions that map a stored setting to a row. Exact
 * matches pick their own row. Sizes without a row go to the custom row, and render scales go to
 * the nearest row.
 */
#include "configurator/option_tables.h"

#include <gtest/gtest.h>

namespace {

// These indexes pin the table contents that the rest of the configurator relies on, including the
// custom row and the Pause row.
TEST(OptionTables, RowsAsLabelled) {
  ASSERT_EQ(ResolutionOptions().size(), 7u);
  EXPECT_STREQ(ResolutionOptions()[0].label, "Auto-fit monitor");
  EXPECT_STREQ(ResolutionOptions()[kCustomResolutionRow].label, "Custom");
  EXPECT_EQ(ResolutionOptions()[4].width, 1920);
  EXPECT_EQ(ResolutionOptions()[4].height, 1080);
  ASSERT_EQ(FrameRateCapOptions().size(), 8u);
  EXPECT_EQ(FrameRateCapOptions()[7].value, 240);
  ASSERT_EQ(RenderScaleOptions().size(), 5u);
  EXPECT_FLOAT_EQ(RenderScaleOptions()[2].value, 1.25f);
  ASSERT_EQ(AnisotropyOptions().size(), 4u);
  EXPECT_STREQ(AnisotropyOptions()[0].label, "Off");
  ASSERT_EQ(KeyBindingRows().size(), 7u);
  EXPECT_STREQ(KeyBindingRows()[6].label, "Pause");
  PcConfig c;
  // The secondary member pointers in the binding rows must point at fields with the expected
  // defaults: Pause's second key is "P", and row 1's is "Space".
  EXPECT_EQ(c.*KeyBindingRows()[6].secondary, "P");
  EXPECT_EQ(c.*KeyBindingRows()[1].secondary, "Space");
}

TEST(OptionTables, IndexesFromSettings) {
  struct Case {
    int width, height, resolution;
  } sizes[] = {{0, 0, 0}, {1280, 720, 1}, {1280, 800, 6}, {2560, 1440, 5}, {-1, -1, 6}};
  for (const Case &c : sizes) EXPECT_EQ(ResolutionIndexFor(c.width, c.height), c.resolution) << c.width;

  EXPECT_EQ(FrameRateCapIndexFor(0), 0);
  EXPECT_EQ(FrameRateCapIndexFor(144), 5);
  // An uncapped value that isn't listed, such as 75, falls back to row 0.
  EXPECT_EQ(FrameRateCapIndexFor(75), 0);

  EXPECT_EQ(RenderScaleIndexFor(1.0f), 1);
  // 1.375 lies halfway between row 2's 1.25 and row 3's scale, so row 3 is 1.5. The tie goes to
  // the smaller scale.
  EXPECT_EQ(RenderScaleIndexFor(1.375f), 2);  // a tie keeps the smaller scale
  EXPECT_EQ(RenderScaleIndexFor(1.4f), 3);
  // Values outside the table clamp to its first or last row.
  EXPECT_EQ(RenderScaleIndexFor(0.1f), 0);
  EXPECT_EQ(RenderScaleIndexFor(9.0f), 4);

  EXPECT_EQ(AnisotropyIndexFor(0), 0);
  EXPECT_EQ(AnisotropyIndexFor(2), 1);
  EXPECT_EQ(AnisotropyIndexFor(8), 2);
  // 32 is beyond the listed levels and goes to the last row.
  EXPECT_EQ(AnisotropyIndexFor(32), 3);
}

}  // namespace
