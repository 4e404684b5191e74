/*
 * Widens a double's bit pattern into binary128 fields by hand: the sign stays, the exponent is
 * rebiased, and the 52 fraction bits are shifted to the top of the 112-bit fraction.
 */
#include "bionic/long_double.h"

#include <bit>

namespace {

constexpr uint64_t kQuadExponentShift = 48;
constexpr uint64_t kQuadExponentMax = 0x7FFF;
constexpr uint64_t kQuadQuietBit = uint64_t{1} << 47;
// Rebias amount: 16383 - 1023 = 15360. For 1.0 the double exponent 1023 becomes 16383, so high =
// 0x3FFF << 48.
constexpr int kBiasDifference = 16383 - 1023;

}  // namespace

GuestQuad DoubleToQuad(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  uint64_t sign = bits & (uint64_t{1} << 63);
  uint64_t exponent = (bits >> 52) & 0x7FF;
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (exponent == 0 && fraction == 0) return {0, sign};
  if (exponent == 0x7FF) {
    uint64_t high = sign | (kQuadExponentMax << kQuadExponentShift);
    return {0, fraction == 0 ? high : high | kQuadQuietBit};
  }
  int64_t doubleExponent = static_cast<int64_t>(exponent);
  if (exponent == 0) {
    // A subnormal double is a normal binary128: move its leading bit to the implicit place.
    int lead = 63 - std::countl_zero(fraction);
    fraction = (fraction << (52 - lead)) & ((uint64_t{1} << 52) - 1);
    // The smallest subnormal (fraction 1) gives lead 0, an empty fraction after the mask, and
    // doubleExponent -51, so the quad exponent 15309 stands for 2^-1074.
    doubleExponent = lead - 51;
  }
  uint64_t quadExponent = static_cast<uint64_t>(doubleExponent + kBiasDifference);
  // The top 48 fraction bits fill the high word and the low 4 move to bits 60 to 63 of the low
  // word.
  return {fraction << 60, sign | (quadExponent << kQuadExponentShift) | (fraction >> 4)};
}
