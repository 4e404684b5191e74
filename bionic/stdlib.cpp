// Text-to-number conversions. Range errors set only the host's errno; the
// guest's long is 64 bits and its long double binary128.
#include <cstdint>
#include <cstdlib>

#include "bionic/families.h"
#include "bionic/long_double.h"

namespace {

// atoi keeps a 32-bit int result, while the guest's atol is 64 bits and so parses with strtoll in
// base 10.
int32_t Atoi(const char* s) { return std::atoi(s); }
int64_t Atol(const char* s) { return std::strtoll(s, nullptr, 10); }
double Atof(const char* s) { return std::atof(s); }

int64_t Strtoll(const char* s, char** end, int32_t base) { return std::strtoll(s, end, base); }
// The trailing locale argument is ignored, so parsing follows the host's current C locale.
int64_t StrtollL(const char* s, char** end, int32_t base, uint64_t) { return std::strtoll(s, end, base); }
uint64_t Strtoull(const char* s, char** end, int32_t base) { return std::strtoull(s, end, base); }
uint64_t StrtoullL(const char* s, char** end, int32_t base, uint64_t) { return std::strtoull(s, end, base); }
double Strtod(const char* s, char** end) { return std::strtod(s, end); }
float Strtof(const char* s, char** end) { return std::strtof(s, end); }

// The text is parsed at double precision. The result is widened to binary128 and written into the
// CPU context instead of being returned.
void Strtold(const char* s, char** end, CpuContext& ctx) { SetQuadResult(ctx, DoubleToQuad(std::strtod(s, end))); }
void StrtoldL(const char* s, char** end, uint64_t, CpuContext& ctx) { Strtold(s, end, ctx); }

}  // namespace

void AddStdlibFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("atoi", Atoi);
  t.Add("atol", Atol);
  t.Add("atof", Atof);
  // The guest's long and long long are both 64 bits, so strtol and strtoll share one
  // implementation.
  t.Add("strtol", Strtoll);
  t.Add("strtoll", Strtoll);
  t.Add("strtoll_l", StrtollL);
  t.Add("strtoul", Strtoull);
  t.Add("strtoull", Strtoull);
  t.Add("strtoull_l", StrtoullL);
  t.Add("strtod", Strtod);
  t.Add("strtof", Strtof);
  t.Add("strtold", Strtold);
  t.Add("strtold_l", StrtoldL);
}
