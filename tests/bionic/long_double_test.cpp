/*
 * Checks DoubleToQuad, which widens a double to the guest's 128-bit float held as high and low
 * 64-bit words. It is compared against the host's own conversion of a double to __float128 and
 * against hand-built bit patterns. Finite values, subnormals, zeros and infinities must widen
 * exactly, while NaNs keep only their sign and gain the quiet bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bionic/long_double.h"

namespace {

// Copies the host quad's bytes straight into a GuestQuad, so the comparison relies on the two
// sharing one memory layout.
GuestQuad HostQuad(double value) {
  __float128 q = value;
  GuestQuad out;
  std::memcpy(&out, &q, sizeof out);
  return out;
}

TEST(DoubleToQuad, WideningIsExact) {
  const double values[] = {
      1.5,
      -1.5,
      0.1,
      1.0,
      -2.0,
      3.141592653589793,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min() * 3,
      4.9e-320,
      std::nextafter(std::numeric_limits<double>::min(), 0.0),
      1e300,
      -1e-300,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      0.0,
      -0.0,
  };
  // Subnormal doubles such as 4.9e-320 become normal quads, since the quad's wider exponent
  // reaches far below the double's smallest normal value.
  for (double v : values) {
    GuestQuad mine = DoubleToQuad(v);
    GuestQuad reference = HostQuad(v);
    EXPECT_EQ(mine.high, reference.high) << v;
    EXPECT_EQ(mine.low, reference.low) << v;
  }
}

TEST(DoubleToQuad, KnownPatterns) {
  // 1.5 has the biased exponent 0x3FFF and only the top fraction bit set, which is
  // 0x0000800000000000 within the high word.
  EXPECT_EQ(DoubleToQuad(1.5).high, 0x3FFF800000000000ull);
  EXPECT_EQ(DoubleToQuad(1.5).low, 0u);
  EXPECT_EQ(DoubleToQuad(-0.0).high, 0x8000000000000000ull);
  EXPECT_EQ(DoubleToQuad(-0.0).low, 0u);
  EXPECT_EQ(DoubleToQuad(std::numeric_limits<double>::infinity()).high, 0x7FFF000000000000ull);
  // The last four fraction bits of a double land in the top of the low word.
  EXPECT_EQ(DoubleToQuad(1.0 + std::ldexp(1.0, -52)).low, 0x1000000000000000ull);
  // The high word holds only the first 48 fraction bits, so here it carries just the exponent;
  // fraction bit 52 sits 3 places below the low word's top bit, at bit 60.
  EXPECT_EQ(DoubleToQuad(1.0 + std::ldexp(1.0, -52)).high, 0x3FFF000000000000ull);
}

TEST(DoubleToQuad, NanKeepsSignAndQuietBitOnly) {
  const uint64_t nanBits[] = {0x7FF8000000000000ull, 0x7FF0000000000001ull, 0xFFFFFFFFFFFFFFFFull,
                              0x7FF4000000001234ull};
  for (uint64_t bits : nanBits) {
    double nan;
    std::memcpy(&nan, &bits, sizeof nan);
    GuestQuad q = DoubleToQuad(nan);
    // The payload is dropped: 0x7FF4000000001234 and 0x7FF0000000000001 both become
    // 0x7FFF800000000000, and the all-ones pattern keeps its sign as 0xFFFF800000000000.
    EXPECT_EQ(q.high, (bits & 0x8000000000000000ull) | 0x7FFF800000000000ull) << std::hex << bits;
    EXPECT_EQ(q.low, 0u) << std::hex << bits;
  }
}

}  // namespace
