/*
 * Reads successive guest call arguments. Register mode takes X and V registers until eight of each
 * are used, then shared 8-byte stack slots counted by nextStack_. va_list mode walks the copied
 * record's save areas, then its stack pointer.
 */
#include "guest/guest_args.h"

#include <cstring>

#include "guest/guest_memory.h"

GuestArgReader::GuestArgReader(uint64_t vaList) : vaMode_(true) {
  va_ = guest::Load<GuestVaList>(vaList);
}

uint64_t GuestArgReader::NextVaWord(int32_t& offset, uint64_t areaEnd, int32_t step) {
  int32_t old = offset;
  // A negative offset still lies inside the save area. With step 8, offset -16 reads areaEnd-16
  // and becomes -8, then reads areaEnd-8 and becomes 0; after that, words come from the stack.
  if (old < 0) {
    offset = old + step;
    if (offset <= 0) return guest::Load<uint64_t>(areaEnd + static_cast<int64_t>(old));
  }
  uint64_t v = guest::Load<uint64_t>(va_.stack);
  va_.stack += 8;
  return v;
}

uint64_t GuestArgReader::NextIntBeyondRegisters() {
  if (vaMode_) return NextVaWord(va_.generalOffset, va_.generalEnd, 8);
  return ctx_->StackArg(static_cast<uint64_t>(nextStack_++));
}

uint64_t GuestArgReader::NextVectorBeyondRegisters() {
  if (vaMode_) return NextVaWord(va_.vectorOffset, va_.vectorEnd, 16);
  return ctx_->StackArg(static_cast<uint64_t>(nextStack_++));
}

double GuestArgReader::NextDouble() {
  uint64_t bits = NextVectorBits();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void GuestArgReader::NextQuad(uint64_t out[2]) {
  if (vaMode_) {
    int32_t old = va_.vectorOffset;
    if (old < 0) {
      va_.vectorOffset = old + 16;
      if (va_.vectorOffset <= 0) {
        out[0] = guest::Load<uint64_t>(va_.vectorEnd + static_cast<int64_t>(old));
        out[1] = guest::Load<uint64_t>(va_.vectorEnd + static_cast<int64_t>(old) + 8);
        return;
      }
    }
    // 16-byte arguments on the stack are 16-byte aligned.
    va_.stack = (va_.stack + 15) & ~uint64_t{15};
    out[0] = guest::Load<uint64_t>(va_.stack);
    out[1] = guest::Load<uint64_t>(va_.stack + 8);
    va_.stack += 16;
    return;
  }
  if (nextV_ < 8) {
    auto v = ctx_->GetV(nextV_++);
    out[0] = v[0];
    out[1] = v[1];
    return;
  }
  // Rounds the slot index up to even so the 16-byte value starts 16-byte aligned: index 3 becomes
  // 4, and slot 3 is skipped.
  nextStack_ = (nextStack_ + 1) & ~int64_t{1};
  out[0] = ctx_->StackArg(static_cast<uint64_t>(nextStack_++));
  out[1] = ctx_->StackArg(static_cast<uint64_t>(nextStack_++));
}
