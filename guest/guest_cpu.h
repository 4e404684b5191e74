#pragma once
// The one guest CPU of the process: the trampoline area through which guest
// code reaches host functions, the code-stub page for native AArch64 routines,
// the exclusive monitor shared by every recompiler instance, the call profile,
// and calls from host code into guest code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "guest/cpu_context.h"

namespace Dynarmic {
class ExclusiveMonitor;
}

using HostFunction = std::function<void(CpuContext&)>;

struct SvcEntry {
  std::string name;
  HostFunction fn;
  std::atomic<uint64_t> callCount{0};
  std::atomic<uint64_t> totalNs{0};
};

struct GuestThreadContext;

class GuestCpu {
 public:
  static constexpr uint64_t kTrampolineAreaSize = 65536;
  static constexpr uint64_t kCodeStubPageSize = 65536;
  static constexpr uint32_t kRowCount = kTrampolineAreaSize / 8;
  static constexpr uint32_t kReturnToHostImm = 0xFFFF;

  GuestCpu();
  ~GuestCpu();
  GuestCpu(const GuestCpu&) = delete;
  GuestCpu& operator=(const GuestCpu&) = delete;

  // Takes the next trampoline row for `fn`; returns the row's guest address.
  uint64_t RegisterTrampoline(const std::string& name, HostFunction&& fn);
  // Places AArch64 words in the code-stub page (16-byte aligned).
  uint64_t AllocCodeStub(const std::vector<uint32_t>& words);

  void DispatchSvc(uint32_t imm, Dynarmic::A64::Jit* jit, uint64_t threadPointer);

  void SetProfiling(bool on) { profiling_.store(on, std::memory_order_relaxed); }
  void ResetSvcProfile();
  void PrintSvcProfile(int frame, double frameMs, int topN);

  GuestThreadContext* EnsureThreadContext();
  uint64_t CallGuest(uint64_t entry, std::initializer_list<uint64_t> args = {});
  uint64_t CallGuestMixed(uint64_t entry, std::initializer_list<uint64_t> ints,
                          std::initializer_list<float> floats);

  uint64_t TrampolineBase() const { return reinterpret_cast<uint64_t>(trampolines_); }
  uint64_t CodeStubBase() const { return reinterpret_cast<uint64_t>(codeStubs_); }
  uint64_t ReturnToHostStub() const { return returnStub_; }
  Dynarmic::ExclusiveMonitor* Monitor() const { return monitor_.get(); }
  // Unique in the process, unlike the address of a GuestCpu.
  uint64_t Serial() const { return serial_; }
  // A registered row: 1 <= n < NextRow().
  const SvcEntry& Row(uint32_t n) const { return rows_[n]; }
  uint32_t NextRow() const { return nextRow_.load(std::memory_order_acquire); }

 private:
  uint64_t RunGuestCall(uint64_t entry, std::initializer_list<uint64_t> ints, const uint64_t* floatSlots,
                        size_t floatCount);

  const uint64_t serial_;
  uint32_t* trampolines_ = nullptr;
  uint8_t* codeStubs_ = nullptr;
  uint64_t codeStubUsed_ = 0;
  std::atomic<uint32_t> nextRow_{1};
  uint64_t returnStub_ = 0;
  // Room for every row, each built when registered: the unused rest of the
  // table is never touched, so it costs no memory.
  SvcEntry* rows_ = nullptr;
  std::unique_ptr<Dynarmic::ExclusiveMonitor> monitor_;
  std::atomic<bool> profiling_{false};
  std::mutex registrationLock_;
};

// The calling thread's most recent host-function entry, for crash reports.
uint64_t LastSvcLr();
const char* LastSvcName();
