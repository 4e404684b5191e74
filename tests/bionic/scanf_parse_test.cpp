/*
 * Table-driven checks of GuestScanfParse, which turns a guest scanf format into a host format plus
 * the ordered kinds of pointer its conversions consume. The integer size prefixes l, z, j and t
 * become ll, while floating, wide and scan-set forms pass unchanged. Suppressed conversions and %%
 * take no slot, %n takes a kCount slot, and an assigned L float takes a kLongDouble slot. Parsing
 * stops at a positional conversion, or before a seventeenth pointer, and keeps only the format
 * that came before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bionic/scanf.h"

namespace {

using T = ScanTarget;

// One format, its expected host rewrite and the expected target kinds in order.
struct Case {
  const char* format;
  std::string hostFormat;
  std::vector<ScanTarget> targets;
};

TEST(GuestScanfParse, RewritesSizesAndCountsPointers) {
  const Case cases[] = {
      {"%ld", "%lld", {T::kPlain}},
      {"%li %lo %lu %lx %lX", "%lli %llo %llu %llx %llX", {T::kPlain, T::kPlain, T::kPlain, T::kPlain, T::kPlain}},
      {"%zu %jd %td %lld", "%llu %lld %lld %lld", {T::kPlain, T::kPlain, T::kPlain, T::kPlain}},
      {"%hhd%hd", "%hhd%hd", {T::kPlain, T::kPlain}},
      {"%lf %f %le", "%lf %f %le", {T::kPlain, T::kPlain, T::kPlain}},
      {"%ls %lc %l[ab]", "%ls %lc %l[ab]", {T::kPlain, T::kPlain, T::kPlain}},
      {"%d%ln", "%d%ln", {T::kPlain, T::kCount}},
      {"%n", "%n", {T::kCount}},
      {"%Lf %Lg %*Lf %Ld", "%Lf %Lg %*Lf %Ld", {T::kLongDouble, T::kLongDouble, T::kPlain}},
      {"%*d %d", "%*d %d", {T::kPlain}},
      {"%12s%3c", "%12s%3c", {T::kPlain, T::kPlain}},
      {"%[^,],%d", "%[^,],%d", {T::kPlain, T::kPlain}},
      {"%[]x]%d", "%[]x]%d", {T::kPlain, T::kPlain}},
      {"%[^]x]", "%[^]x]", {T::kPlain}},
      {"%[abc", "%[abc", {T::kPlain}},
      {"%d%%%d", "%d%%%d", {T::kPlain, T::kPlain}},
      {"%5%%d", "%5%%d", {T::kPlain}},
      {"key=%d", "key=%d", {T::kPlain}},
      {"x%", "x%", {T::kPlain}},
      {"%l", "%l", {T::kPlain}},
      {"%*", "%*", {}},
      {"%1$d", "", {}},
      {"a%d %2$d %d", "a%d ", {T::kPlain}},
  };
  for (const Case& c : cases) {
    ScanfFormat parsed = GuestScanfParse(c.format);
    EXPECT_EQ(parsed.hostFormat, c.hostFormat) << "format " << c.format;
    // The count is asserted before the slots are read, so a short parse ends this case instead of
    // indexing past its targets.
    ASSERT_EQ(parsed.count, static_cast<int32_t>(c.targets.size())) << "format " << c.format;
    for (size_t k = 0; k < c.targets.size(); ++k) {
      EXPECT_EQ(parsed.targets[k], c.targets[k]) << "format " << c.format << " slot " << k;
    }
  }
}

TEST(GuestScanfParse, NullFormatTakesNothing) {
  ScanfFormat parsed = GuestScanfParse(nullptr);
  EXPECT_EQ(parsed.hostFormat, "");
  EXPECT_EQ(parsed.count, 0);
}

TEST(GuestScanfParse, StopsBeforeTheSeventeenthPointer) {
  std::string format;
  // Each repeat holds one assigned %d and one suppressed %*d, so 17 repeats ask for 17 pointers;
  // the cut comes right before the seventeenth %d, leaving exactly 16 whole repeats in the host
  // format.
  for (int i = 0; i < 17; ++i) format += "%d,%*d,";
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "%d,%*d,";
  ScanfFormat parsed = GuestScanfParse(format.c_str());
  EXPECT_EQ(parsed.count, 16);
  EXPECT_EQ(parsed.hostFormat, expected);
}

}  // namespace
