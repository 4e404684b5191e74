#pragma once
// Per-host-thread guest state: stack, TLS page, nesting depth and one
// recompiler instance per depth; and the recompiler callbacks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <dynarmic/interface/A64/a64.h>
#include <dynarmic/interface/A64/config.h>

#include "guest/code_changes.h"
#include "guest/fastmem.h"

class GuestCpu;
struct GuestThreadContext;

// Host user space ends here: the kernel maps nothing above unless asked to.
constexpr uint64_t kUserAddressLimit = uint64_t{1} << 47;

// Reservation slots of the exclusive monitor every GuestCpu is built with.
constexpr size_t kMonitorProcessors = 256;
// Every context that translates holds a slot, so their watches never run out.
static_assert(kMonitorProcessors <= guest::kMaxTranslatingContexts);

// CTR_EL0 as the guest reads it: 64-byte instruction and data cache lines.
constexpr uint32_t kCacheTypeRegister = 0x8444C004;
constexpr uint64_t kInstructionLineBytes = uint64_t{4} << (kCacheTypeRegister & 0xF);

// The monitor's slots handed to recompiler instances: one per live instance,
// so two instances never share a reservation however many came and went.
class MonitorSlots {
 public:
  explicit MonitorSlots(size_t count) : taken_(count, false) {}
  // The lowest free slot; false when every slot is taken.
  bool Take(size_t* slot);
  void Give(size_t slot);

 private:
  std::mutex lock_;  // guards taken_
  std::vector<bool> taken_;
};

class GuestCallbacks final : public Dynarmic::A64::UserCallbacks {
 public:
  GuestCallbacks(GuestCpu* cpu, GuestThreadContext* ctx);

  std::optional<std::uint32_t> MemoryReadCode(Dynarmic::A64::VAddr vaddr) override;
  std::uint8_t MemoryRead8(Dynarmic::A64::VAddr vaddr) override;
  std::uint16_t MemoryRead16(Dynarmic::A64::VAddr vaddr) override;
  std::uint32_t MemoryRead32(Dynarmic::A64::VAddr vaddr) override;
  std::uint64_t MemoryRead64(Dynarmic::A64::VAddr vaddr) override;
  Dynarmic::A64::Vector MemoryRead128(Dynarmic::A64::VAddr vaddr) override;
  void MemoryWrite8(Dynarmic::A64::VAddr vaddr, std::uint8_t value) override;
  void MemoryWrite16(Dynarmic::A64::VAddr vaddr, std::uint16_t value) override;
  void MemoryWrite32(Dynarmic::A64::VAddr vaddr, std::uint32_t value) override;
  void MemoryWrite64(Dynarmic::A64::VAddr vaddr, std::uint64_t value) override;
  void MemoryWrite128(Dynarmic::A64::VAddr vaddr, Dynarmic::A64::Vector value) override;
  bool MemoryWriteExclusive8(Dynarmic::A64::VAddr vaddr, std::uint8_t value, std::uint8_t expected) override;
  bool MemoryWriteExclusive16(Dynarmic::A64::VAddr vaddr, std::uint16_t value, std::uint16_t expected) override;
  bool MemoryWriteExclusive32(Dynarmic::A64::VAddr vaddr, std::uint32_t value, std::uint32_t expected) override;
  bool MemoryWriteExclusive64(Dynarmic::A64::VAddr vaddr, std::uint64_t value, std::uint64_t expected) override;
  bool MemoryWriteExclusive128(Dynarmic::A64::VAddr vaddr, Dynarmic::A64::Vector value,
                               Dynarmic::A64::Vector expected) override;
  void InterpreterFallback(Dynarmic::A64::VAddr pc, size_t count) override;
  void CallSVC(std::uint32_t imm) override;
  void ExceptionRaised(Dynarmic::A64::VAddr pc, Dynarmic::A64::Exception exception) override;
  // Guest code rewritten in place: every context that translated the line,
  // this thread's own included, drops it before it runs guest code again.
  void InstructionCacheOperationRaised(Dynarmic::A64::InstructionCacheOperation op,
                                       Dynarmic::A64::VAddr vaddr) override;
  void AddTicks(std::uint64_t) override {}
  std::uint64_t GetTicksRemaining() override { return 1'000'000'000; }
  std::uint64_t GetCNTPCT() override;

  // Accesses at or below 0xFFFF, or at 2^47 and above, print the
  // "[CPU FAULT]" line and abort.
  void CheckAddress(uint64_t vaddr, const char* accessName);

  void SetJit(Dynarmic::A64::Jit* jit) { jit_ = jit; }

 private:
  GuestCpu* cpu_;
  Dynarmic::A64::Jit* jit_ = nullptr;
  GuestThreadContext* ctx_;  // kept with its instances when its thread ends
  void** pageTable_;
};

struct JitHolder {
  std::unique_ptr<GuestCallbacks> callbacks;
  std::unique_ptr<Dynarmic::A64::Jit> jit;
  bool fastmem = false;  // recompiled accesses reach host memory directly
  guest::CodeRange code{};  // where its code lives, when fastmem
  guest::CodeWatch* watch = nullptr;  // stops the instance when its code changes
  size_t processorId = kNoSlot;  // its reservation slot in the shared exclusive monitor
  static constexpr size_t kNoSlot = ~size_t{0};
  ~JitHolder();
};

// Its recompiler instances outlive the thread: when the thread ends, the
// context goes back to its GuestCpu's pool without stack and TLS page, and a
// later new thread takes it with fresh ones (guest/context_pool.h).
struct GuestThreadContext {
  static constexpr uint64_t kStackSize = 0x400000;
  static constexpr uint64_t kTlsSize = 4096;

  GuestCpu* owner = nullptr;
  // Which GuestCpu it belongs to: a gone one's address may come round again.
  uint64_t ownerSerial = 0;
  uint64_t stackBlock = 0;
  uint64_t stackTop = 0;
  uint64_t* tlsPage = nullptr;
  // Read by the instances through its address, so the record itself is kept.
  uint64_t threadPointer = 0;
  uint64_t depth = 0;
  std::vector<std::unique_ptr<JitHolder>> levels;
  guest::CodeWatch codeWatch;      // what the levels translated, and what changed there since
  uint64_t threadsBefore = 0;      // ended threads this context served
  uint64_t codeChangeStops = 0;    // runs stopped early to drop changed code
  uint64_t wholeCacheDrops = 0;    // catch-ups that dropped every level's whole cache

  ~GuestThreadContext();
};

// Gives `ctx` a fresh zeroed guest stack and TLS page (own address in slot 1,
// a new stack guard in slot 5) and points its thread pointer at the page.
void AttachStackAndTls(GuestThreadContext* ctx);
// Releases them again; the thread pointer reads 0 until the next attach.
void ReleaseStackAndTls(GuestThreadContext* ctx);
// Every level back to a new instance's registers and flags, no reservation
// left in its exclusive-monitor slot, stopped again when its code changes;
// code caches stay. Not while running.
void ResetLevelsForNewThread(GuestThreadContext* ctx);
// A context kept idle is not stopped when its code changes, so nothing
// touches its instances; the changes are recorded, and it drops them before
// the next thread that takes it runs guest code.
void StopWatchingLevels(GuestThreadContext* ctx);

// Builds the recompiler instance for nesting depth `depth` of `ctx`. With
// fastmem wanted, its entry code is rewritten as `entry` describes; when that
// code is not as expected, the instance is built again without fastmem.
std::unique_ptr<JitHolder> MakeJitLevel(GuestCpu* cpu, GuestThreadContext* ctx, uint64_t depth,
                                        const guest::FastmemEntryPattern& entry);

// The calling thread's context, or null when it has none yet.
GuestThreadContext* CurrentGuestThreadContext();

// Frees the calling thread's context when it was made for `cpu`.
void FreeGuestThreadContextOf(GuestCpu* cpu);
