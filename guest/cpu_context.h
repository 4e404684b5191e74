#pragma once
// The guest registers as one host function sees them. Built on the dispatcher's
// stack for each host-function call and valid only during that call.
#include <cstdint>
#include <cstring>

#include <dynarmic/interface/A64/a64.h>

#include "guest/guest_memory.h"

class CpuContext {
 public:
  CpuContext(Dynarmic::A64::Jit* jit, uint64_t threadPointer) : jit_(jit), threadPointer_(threadPointer) {}

  uint64_t GetX(int n) const { return jit_->GetRegister(static_cast<size_t>(n)); }
  void* GetPtr(int n) const { return reinterpret_cast<void*>(GetX(n)); }
  float GetS(int n) const {
    uint32_t bits = static_cast<uint32_t>(jit_->GetVector(static_cast<size_t>(n))[0]);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double GetD(int n) const {
    uint64_t bits = jit_->GetVector(static_cast<size_t>(n))[0];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Full 128-bit V register: {low, high}.
  Dynarmic::A64::Vector GetV(int n) const { return jit_->GetVector(static_cast<size_t>(n)); }
  // The u64 at guest SP + 8*i: the ninth integer argument is index 0.
  uint64_t StackArg(uint64_t i) const { return guest::Load<uint64_t>(GetSp() + 8 * i); }
  uint64_t GetSp() const { return jit_->GetSP(); }
  uint64_t GetLr() const { return GetX(30); }
  uint64_t GetPc() const { return jit_->GetPC(); }

  void SetX(int n, uint64_t v) { jit_->SetRegister(static_cast<size_t>(n), v); }
  // 32-bit results are zero-extended: -1 becomes 0x00000000FFFFFFFF.
  void SetW(int n, uint32_t v) { SetX(n, v); }
  void SetS(int n, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    jit_->SetVector(static_cast<size_t>(n), {bits, 0});
  }
  void SetD(int n, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    jit_->SetVector(static_cast<size_t>(n), {bits, 0});
  }
  void SetV(int n, Dynarmic::A64::Vector v) { jit_->SetVector(static_cast<size_t>(n), v); }
  void SetSp(uint64_t v) { jit_->SetSP(v); }
  void SetLr(uint64_t v) { SetX(30, v); }
  void SetPc(uint64_t v) { jit_->SetPC(v); }

  Dynarmic::A64::Jit* Jit() const { return jit_; }
  uint64_t ThreadPointer() const { return threadPointer_; }

 private:
  Dynarmic::A64::Jit* jit_;
  uint64_t threadPointer_;
};
