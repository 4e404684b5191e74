// The guest's math library names and random numbers, over the host's. Domain
// and range errors set only the host's errno.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "bionic/families.h"

namespace {

// Results land in locals first, so a null sine or cosine pointer just skips that store.
void Sincosf(float x, float* sine, float* cosine) {
  float s = 0.0f;
  float c = 0.0f;
  ::sincosf(x, &s, &c);
  if (sine) *sine = s;
  if (cosine) *cosine = c;
}

}  // namespace

void AddMathFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("sin", [](double x) { return std::sin(x); });
  t.Add("cos", [](double x) { return std::cos(x); });
  t.Add("acos", [](double x) { return std::acos(x); });
  t.Add("atan2", [](double y, double x) { return std::atan2(y, x); });
  t.Add("pow", [](double x, double y) { return std::pow(x, y); });
  t.Add("log", [](double x) { return std::log(x); });
  t.Add("exp2", [](double x) { return std::exp2(x); });
  t.Add("fmod", [](double x, double y) { return std::fmod(x, y); });
  // The guest's exponent arrives as a 32-bit int, which std::ldexp takes as its int parameter.
  t.Add("ldexp", [](double x, int32_t exponent) { return std::ldexp(x, exponent); });
  // The exponent pointer goes straight to the host, so the guest's int and the host's int must
  // both be 32 bits.
  t.Add("frexp", [](double x, int* exponent) { return std::frexp(x, exponent); });
  t.Add("modf", [](double x, double* whole) { return std::modf(x, whole); });
  // With a float argument the std overloads return float, so these entries stay single precision
  // instead of widening to double.
  t.Add("sinf", [](float x) { return std::sin(x); });
  t.Add("cosf", [](float x) { return std::cos(x); });
  t.Add("tanf", [](float x) { return std::tan(x); });
  t.Add("asinf", [](float x) { return std::asin(x); });
  t.Add("acosf", [](float x) { return std::acos(x); });
  t.Add("atanf", [](float x) { return std::atan(x); });
  t.Add("atan2f", [](float y, float x) { return std::atan2(y, x); });
  t.Add("powf", [](float x, float y) { return std::pow(x, y); });
  t.Add("logf", [](float x) { return std::log(x); });
  t.Add("log10f", [](float x) { return std::log10(x); });
  t.Add("expf", [](float x) { return std::exp(x); });
  t.Add("exp2f", [](float x) { return std::exp2(x); });
  t.Add("fmodf", [](float x, float y) { return std::fmod(x, y); });
  t.Add("modff", [](float x, float* whole) { return std::modf(x, whole); });
  // Called with two floats, nextafter steps to the next representable float, not the next double.
  t.Add("nextafterf", [](float x, float y) { return std::nextafter(x, y); });
  t.Add("sincosf", Sincosf);
  // rand and srand use the host's single shared generator, so a seed set by the guest also affects
  // any host use of rand.
  t.Add("rand", []() -> int32_t { return std::rand(); });
  t.Add("srand", [](uint32_t seed) { std::srand(seed); });
  t.Add("sqrt", [](double x) { return std::sqrt(x); });
  // The float overload keeps sqrtf in single precision.
  t.Add("sqrtf", [](float x) { return std::sqrt(x); });
}
