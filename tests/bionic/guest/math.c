/* Guest side of the math tests: floating values cross the test boundary as
   bits, and cross into the C library as real double and float arguments. */
#include "guest_abi.h"

/* The unions reinterpret between a floating value and its bit pattern, with no numeric conversion. */
typedef union { double d; uint64_t u; } dbits;
typedef union { float f; uint32_t u; } fbits;

static double D(uint64_t u) { dbits v; v.u = u; return v.d; }
/* F keeps only the low 32 bits of its argument, and FB zero-extends the float's bits into the
   64-bit return. */
static float F(uint64_t u) { fbits v; v.u = (uint32_t)u; return v.f; }
static uint64_t DB(double d) { dbits v; v.d = d; return v.u; }
static uint64_t FB(float f) { fbits v; v.f = f; return v.u; }

/* Each macro declares the library function and defines call_<name>, which turns integer bits into
   real double or float arguments, calls the function, and returns the result's bits. For example,
   a = 0x3FF0000000000000 reaches the function as 1.0. */
#define D1(name) \
  double name(double); \
  GUEST_EXPORT uint64_t call_##name(uint64_t a) { return DB(name(D(a))); }
#define D2(name) \
  double name(double, double); \
  GUEST_EXPORT uint64_t call_##name(uint64_t a, uint64_t b) { return DB(name(D(a), D(b))); }
#define F1(name) \
  float name(float); \
  GUEST_EXPORT uint64_t call_##name(uint64_t a) { return FB(name(F(a))); }
#define F2(name) \
  float name(float, float); \
  GUEST_EXPORT uint64_t call_##name(uint64_t a, uint64_t b) { return FB(name(F(a), F(b))); }

D1(sin) D1(cos) D1(acos) D1(log) D1(exp2) D1(sqrt)
D2(pow) D2(fmod) D2(atan2)
F1(sinf) F1(cosf) F1(tanf) F1(asinf) F1(acosf) F1(atanf) F1(logf) F1(log10f) F1(expf) F1(exp2f) F1(sqrtf)
F2(atan2f) F2(powf) F2(fmodf) F2(nextafterf)

double ldexp(double, int);
double frexp(double, int*);
double modf(double, double*);
float modff(float, float*);
void sincosf(float, float*, float*);
/* frexp's exponent, modf's whole part and sincosf's two results come back through the caller's
   pointers. */
GUEST_EXPORT uint64_t call_ldexp(uint64_t a, int e) { return DB(ldexp(D(a), e)); }
GUEST_EXPORT uint64_t call_frexp(uint64_t a, int* e) { return DB(frexp(D(a), e)); }
GUEST_EXPORT uint64_t call_modf(uint64_t a, double* whole) { return DB(modf(D(a), whole)); }
GUEST_EXPORT uint64_t call_modff(uint64_t a, float* whole) { return FB(modff(F(a), whole)); }
GUEST_EXPORT void call_sincosf(uint64_t a, float* s, float* c) { sincosf(F(a), s, c); }

int rand(void);
void srand(unsigned);
/* rand and srand share the library's single generator state, so one seed passed to call_srand
   repeats the same call_rand sequence. */
GUEST_EXPORT int call_rand(void) { return rand(); }
GUEST_EXPORT void call_srand(unsigned seed) { srand(seed); }
