/*
 * Calls the math fixture's call_* wrappers with floating-point arguments passed as raw bit
 * patterns in Call's 64-bit words. Each answer is compared, also as bits, with the host libm
 * result for the same input. A double fills a whole word, a float only its low 32 bits, and
 * integer or pointer arguments travel in their own words.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "linked_fixture.h"

namespace {

class MathTest : public ::testing::Test {
 protected:
  LinkedFixture g{"math"};
};

// Comparing bit patterns makes equality exact to the last bit and tells apart values that compare
// equal as numbers.
uint64_t DoubleBits(double d) { return std::bit_cast<uint64_t>(d); }
// Zero-extends the float's 32 bits into the call word.
uint64_t F(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(MathTest, DoubleFunctionsTakeAndAnswerVectorRegisters) {
  struct Case {
    const char* function;
    double a;
    double b;
    double expected;
  };
  const Case cases[] = {
      {"call_sin", 0.5, 0, std::sin(0.5)},       {"call_cos", 0.5, 0, std::cos(0.5)},
      {"call_acos", 0.25, 0, std::acos(0.25)},   {"call_log", 10.0, 0, std::log(10.0)},
      {"call_exp2", 10.5, 0, std::exp2(10.5)},   {"call_sqrt", 2.0, 0, std::sqrt(2.0)},
      {"call_pow", 1.5, 2.5, std::pow(1.5, 2.5)}, {"call_fmod", 7.5, 2.0, 1.5},
      {"call_atan2", 1.0, -1.0, std::atan2(1.0, -1.0)},
  };
  for (const Case& c : cases) {
    // One-argument functions receive b as an extra unused word.
    EXPECT_EQ(g.Call(c.function, DoubleBits(c.a), DoubleBits(c.b)), DoubleBits(c.expected)) << c.function;
  }
  // The square root of a negative number is only checked to be some NaN, since its bit pattern is
  // not fixed.
  EXPECT_TRUE(std::isnan(std::bit_cast<double>(g.Call("call_sqrt", DoubleBits(-1.0)))));
}

TEST_F(MathTest, FloatFunctionsTakeAndAnswerSingleRegisters) {
  struct Case {
    const char* function;
    float a;
    float b;
    float expected;
  };
  const Case cases[] = {
      {"call_sinf", 0.5f, 0, std::sin(0.5f)},          {"call_cosf", 0.5f, 0, std::cos(0.5f)},
      {"call_tanf", 0.5f, 0, std::tan(0.5f)},          {"call_asinf", 0.5f, 0, std::asin(0.5f)},
      {"call_acosf", 0.5f, 0, std::acos(0.5f)},        {"call_atanf", 2.0f, 0, std::atan(2.0f)},
      {"call_logf", 3.0f, 0, std::log(3.0f)},          {"call_log10f", 1000.0f, 0, 3.0f},
      {"call_expf", 1.0f, 0, std::exp(1.0f)},          {"call_exp2f", 3.5f, 0, std::exp2(3.5f)},
      {"call_sqrtf", 2.0f, 0, std::sqrt(2.0f)},        {"call_atan2f", 1.0f, 2.0f, std::atan2(1.0f, 2.0f)},
      {"call_powf", 2.0f, 0.5f, std::pow(2.0f, 0.5f)}, {"call_fmodf", 5.5f, 2.0f, 1.5f},
      {"call_nextafterf", 1.0f, 2.0f, std::nextafter(1.0f, 2.0f)},
  };
  for (const Case& c : cases) {
    // Only the low 32 bits hold a float answer, so the rest of the word is masked off.
    EXPECT_EQ(g.Call(c.function, F(c.a), F(c.b)) & 0xFFFFFFFF, F(c.expected)) << c.function;
  }
}

TEST_F(MathTest, FunctionsWithIntegerAndPointerArguments) {
  // The exponent is the low 32 bits of its register.
  EXPECT_EQ(g.Call("call_ldexp", DoubleBits(1.5), 0x100000003ull), DoubleBits(12.0));
  // -2 as a 64-bit word has -2 in its low 32 bits, giving 1.0 times 2^-2.
  EXPECT_EQ(g.Call("call_ldexp", DoubleBits(1.0), static_cast<uint64_t>(-2)), DoubleBits(0.25));
  int exponent = 0;
  // 12 is 0.75 times 2^4: the fraction is returned and the exponent is written through the
  // pointer.
  EXPECT_EQ(g.Call("call_frexp", DoubleBits(12.0), &exponent), DoubleBits(0.75));
  EXPECT_EQ(exponent, 4);
  double whole = 0;
  // modf keeps the sign on both parts, so -3.25 splits into -0.25 and -3.
  EXPECT_EQ(g.Call("call_modf", DoubleBits(-3.25), &whole), DoubleBits(-0.25));
  EXPECT_EQ(whole, -3.0);
  float wholeF = 0;
  EXPECT_EQ(g.Call("call_modff", F(7.75f), &wholeF), F(0.75f));
  EXPECT_EQ(wholeF, 7.0f);

  float s = 9;
  float c = 9;
  // sincosf writes the sine and the cosine through its two pointers; the calls below pass null for
  // one of them, and the other must still be written.
  g.Call("call_sincosf", F(0.5f), &s, &c);
  EXPECT_EQ(s, std::sin(0.5f));
  EXPECT_EQ(c, std::cos(0.5f));
  s = 9;
  g.Call("call_sincosf", F(1.0f), &s, 0);
  EXPECT_EQ(s, std::sin(1.0f));
  c = 9;
  g.Call("call_sincosf", F(1.0f), 0, &c);
  EXPECT_EQ(c, std::cos(1.0f));
}

TEST_F(MathTest, RandomNumbersFollowTheSeed) {
  // Only the low 32 bits, 7, reach the seed, so the guest's sequence must match the host's after
  // srand(7).
  g.Call("call_srand", 0x100000007ull);
  int32_t first[3];
  for (int32_t& r : first) r = g.CallInt("call_rand");
  std::srand(7);
  for (int32_t r : first) EXPECT_EQ(r, std::rand());
  // Seeding again restarts the sequence at the same first value.
  g.Call("call_srand", 7);
  EXPECT_EQ(g.CallInt("call_rand"), first[0]);
}

}  // namespace
