#pragma once
// A guest va_list laid out in host memory the way an AArch64 caller leaves
// it: the first arguments in the register save areas, the rest on the stack.
#include <cstdint>
#include <cstring>

#include "guest/guest_args.h"

class VaListImage {
 public:
  // `generalSlots` and `vectorSlots`: how many register arguments of each kind
  // the save areas still hold (8 - named arguments of that kind).
  VaListImage(int generalSlots = 0, int vectorSlots = 0) : generalFree_(generalSlots), vectorFree_(vectorSlots) {
    record_.stack = reinterpret_cast<uint64_t>(stack_);
    record_.generalEnd = reinterpret_cast<uint64_t>(general_ + 8);
    record_.vectorEnd = reinterpret_cast<uint64_t>(vector_ + 16);
    record_.generalOffset = -8 * generalSlots;
    record_.vectorOffset = -16 * vectorSlots;
  }

  VaListImage& Int(uint64_t v) {
    if (generalUsed_ < generalFree_) {
      general_[8 - generalFree_ + generalUsed_++] = v;
    } else {
      stack_[stackUsed_++] = v;
    }
    return *this;
  }
  VaListImage& Ptr(const void* p) { return Int(reinterpret_cast<uint64_t>(p)); }
  VaListImage& Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if (vectorUsed_ < vectorFree_) {
      vector_[2 * (8 - vectorFree_ + vectorUsed_++)] = bits;
    } else {
      stack_[stackUsed_++] = bits;
    }
    return *this;
  }
  VaListImage& Quad(__float128 q) {
    uint64_t raw[2];
    std::memcpy(raw, &q, sizeof raw);
    if (vectorUsed_ < vectorFree_) {
      int slot = 8 - vectorFree_ + vectorUsed_++;
      vector_[2 * slot] = raw[0];
      vector_[2 * slot + 1] = raw[1];
    } else {
      stackUsed_ = (stackUsed_ + 1) & ~1;
      stack_[stackUsed_++] = raw[0];
      stack_[stackUsed_++] = raw[1];
    }
    return *this;
  }

  uint64_t Address() const { return reinterpret_cast<uint64_t>(&record_); }
  const GuestVaList& Record() const { return record_; }

 private:
  alignas(16) uint64_t general_[8] = {};
  alignas(16) uint64_t vector_[16] = {};
  alignas(16) uint64_t stack_[64] = {};
  GuestVaList record_{};
  int generalFree_;
  int vectorFree_;
  int generalUsed_ = 0;
  int vectorUsed_ = 0;
  int stackUsed_ = 0;
};
