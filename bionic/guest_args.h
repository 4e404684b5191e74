#pragma once
// Reads the variadic arguments of one guest call, either from the argument
// registers and stack slots of the call, or from a guest va_list (the AArch64
// procedure-call standard's 32-byte record). The guest's own va_list is never
// advanced: the reader works on a copy.
#include <cstdint>

#include "guest/cpu_context.h"

struct GuestVaList {
  uint64_t stack;
  uint64_t generalEnd;
  uint64_t vectorEnd;
  int32_t generalOffset;
  int32_t vectorOffset;
};
static_assert(sizeof(GuestVaList) == 32);

class GuestArgReader {
 public:
  // Register mode: the next integer argument is X[firstX], the next floating
  // one D[firstV]; both continue on the stack once their registers run out.
  GuestArgReader(CpuContext& ctx, int firstX, int firstV = 0);
  // va_list mode over the guest record at `vaList`.
  explicit GuestArgReader(uint64_t vaList);

  uint64_t NextInt();
  double NextDouble();
  // A long double argument (IEEE binary128) as its 16 raw bytes {low, high}.
  void NextQuad(uint64_t out[2]);

 private:
  bool vaMode_;
  CpuContext* ctx_ = nullptr;
  int nextX_ = 0;
  int nextV_ = 0;
  int64_t nextStack_ = 0;
  GuestVaList va_{};
};
