#pragma once
// The AArch64 procedure-call standard's argument rule, in one place: reads
// the arguments of one guest call either from its registers and stack slots
// (integers and pointers from X0-X7, floating values from V0-V7, counted
// separately, then 8-byte stack slots) or from a guest va_list (the
// standard's 32-byte record). The guest's own va_list is never advanced: the
// reader works on a copy.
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
  // one V[firstV]; both continue on the stack once their registers run out.
  GuestArgReader(CpuContext& ctx, int firstX, int firstV = 0)
      : vaMode_(false), ctx_(&ctx), nextX_(firstX), nextV_(firstV) {}
  // va_list mode over the guest record at `vaList`.
  explicit GuestArgReader(uint64_t vaList);

  uint64_t NextInt() {
    if (!vaMode_ && nextX_ < 8) return ctx_->GetX(nextX_++);
    return NextIntBeyondRegisters();
  }
  // The next floating argument's low 64 bits: a double, or a float in its low half.
  uint64_t NextVectorBits() {
    if (!vaMode_ && nextV_ < 8) return ctx_->GetV(nextV_++)[0];
    return NextVectorBeyondRegisters();
  }
  double NextDouble();
  // A long double argument (IEEE binary128) as its 16 raw bytes {low, high}.
  void NextQuad(uint64_t out[2]);

 private:
  uint64_t NextIntBeyondRegisters();
  uint64_t NextVectorBeyondRegisters();
  // The next word of a va_list: from the save area `offset` counts into (which
  // advances by `step`), or from the stack once that area is used up.
  uint64_t NextVaWord(int32_t& offset, uint64_t areaEnd, int32_t step);

  bool vaMode_;
  CpuContext* ctx_ = nullptr;
  int nextX_ = 0;
  int nextV_ = 0;
  int64_t nextStack_ = 0;
  GuestVaList va_{};
};

// A host function parameter standing for the guest call's `...`: reads the
// arguments that follow the named ones.
class GuestVarArgs : public GuestArgReader {
 public:
  explicit GuestVarArgs(const GuestArgReader& rest) : GuestArgReader(rest) {}
};

// A host function parameter of the guest's va_list type: reads the record the
// argument points to.
class GuestVaArgs : public GuestArgReader {
 public:
  explicit GuestVaArgs(uint64_t vaList) : GuestArgReader(vaList) {}
};
