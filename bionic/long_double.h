#pragma once
// The guest's long double is IEEE binary128; the host has no such type in its
// C library, so values cross as their 16 raw bytes.
#include <cstdint>

#include "guest/cpu_context.h"

struct GuestQuad {
  uint64_t low;   // low 64 fraction bits
  uint64_t high;  // sign, 15-bit exponent, high 48 fraction bits
};

// Exact widening of a double; a NaN keeps only its sign and the quiet bit.
GuestQuad DoubleToQuad(double value);

// A long double result occupies the whole V0 register.
inline void SetQuadResult(CpuContext& ctx, GuestQuad q) { ctx.SetV(0, {q.low, q.high}); }
