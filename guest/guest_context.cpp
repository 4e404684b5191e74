/*
 * Builds and runs the recompiler that executes guest calls on host threads. Each host thread gets
 * a GuestThreadContext from EnsureThreadContext, reused from its GuestCpu's idle pool when
 * possible. RunGuestCall adds one recompiler level per nesting depth through MakeJitLevel; each
 * level has its own callbacks and its own slot in a process-wide table of exclusive-monitor slots.
 * The callbacks check guest addresses, note touched pages and translated code, and route SVCs to
 * the GuestCpu. The context's codeWatch collects code-change notices, and CatchUpWithCodeChanges
 * applies them before and between runs.
 */
#include "guest/guest_context.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <dynarmic/interface/exclusive_monitor.h>

#include "guest/context_pool.h"
#include "guest/fastmem.h"
#include "guest/guest_cpu.h"
#include "guest/guest_memory.h"
#include "guest/page_table.h"
#include "platform/counter.h"
#include "platform/fatal.h"
#include "platform/fault_signals.h"
#include "platform/page_blocks.h"
#include "platform/random.h"
#include "platform/verbose.h"

namespace {

using Dynarmic::A64::VAddr;
using Dynarmic::A64::Vector;

// OR-ed into the random stack guard; its own low byte is 0 like the guard's.
constexpr uint32_t kStackGuardPattern = 0x51585600;

// A thread's context outlives it in its GuestCpu's pool when it can.
struct ContextSlot {
  std::unique_ptr<GuestThreadContext> ctx;
  // Runs at host thread exit through the thread_local below and hands the context to the pool, so
  // its levels and code caches survive.
  ~ContextSlot() {
    if (ctx) guest::RetireContext(std::move(ctx));
  }
};
thread_local ContextSlot threadContext;
// Slots are unique across every GuestCpu, which keeps them unique per monitor.
// Never destroyed: threads still ending during exit give their slots back.
MonitorSlots& ProcessMonitorSlots() {
  // Function-local static, built on first use under the language's thread-safe static
  // initialisation.
  static MonitorSlots* slots = new MonitorSlots(kMonitorProcessors);
  return *slots;
}

template <typename T>
bool CompareExchangeAt(VAddr vaddr, T value, T expected) {
  // Strong compare-exchange that stores value and returns true only when memory still holds
  // expected; on a mismatch nothing is written.
  return __atomic_compare_exchange_n(reinterpret_cast<T*>(vaddr), &expected, value, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

// An idle context of `cpu` when there is one, else a new one, with a fresh
// stack and TLS page either way.
std::unique_ptr<GuestThreadContext> ContextForNewThread(GuestCpu* cpu) {
  // Crash lines need a stack of their own when guest code overflows this one.
  platform::EnsureAltSignalStack();
  // A pooled context keeps its levels and code caches, so only registers, reservations and
  // watching are reset. A new context has no levels yet; RunGuestCall adds them on its first call.
  std::unique_ptr<GuestThreadContext> ctx = guest::TakeIdleContext(cpu->Serial());
  if (ctx) {
    ResetLevelsForNewThread(ctx.get());
  } else {
    ctx = std::make_unique<GuestThreadContext>();
    ctx->owner = cpu;
    ctx->ownerSerial = cpu->Serial();
    ctx->codeWatch.SetRunning(true);
  }
  // Needed on both paths, because idle contexts sit in the pool without a stack or TLS page.
  AttachStackAndTls(ctx.get());
  return ctx;
}

Dynarmic::A64::UserConfig MakeConfig(GuestCpu* cpu, GuestThreadContext* ctx, GuestCallbacks* callbacks,
                                     uint64_t depth, size_t processorId) {
  Dynarmic::A64::UserConfig config;
  config.callbacks = callbacks;
  // The instance id is its monitor slot, so its reservations in the GuestCpu's shared monitor
  // belong to it alone.
  config.processor_id = processorId;
  config.global_monitor = cpu->Monitor();
  config.optimizations = Dynarmic::all_safe_optimizations;
  config.unsafe_optimizations = false;
  config.hook_data_cache_operations = false;
  config.hook_isb = false;
  config.hook_hint_instructions = false;
  config.cntfrq_el0 = static_cast<uint32_t>(platform::PerformanceFrequency());
  config.ctr_el0 = kCacheTypeRegister;
  config.dczid_el0 = 4;
  // Both registers read through the field's address, so a new value from AttachStackAndTls is seen
  // without rebuilding the instance.
  config.tpidrro_el0 = &ctx->threadPointer;
  config.tpidr_el0 = &ctx->threadPointer;
  // Identity page table: entry k points at address k << 12 once touched. With
  // fastmem it serves the accesses that faulted once and were recompiled.
  config.page_table = guest::PageTable();
  config.page_table_address_space_bits = 64;
  config.page_table_pointer_mask_bits = 0;
  config.silently_mirror_page_table = false;
  config.absolute_offset_page_table = false;
  config.detect_misaligned_access_via_page_table = 0;
  config.only_detect_misalignment_via_page_table_on_page_boundary = false;
  // Null here; MakeJitLevel sets the marker base only for the build it will rewrite for fastmem.
  config.fastmem_pointer = nullptr;
  // A faulting access goes to the memory callbacks, then uses the page table.
  config.recompile_on_fastmem_failure = true;
  config.fastmem_address_space_bits = 64;
  config.silently_mirror_fastmem = false;
  config.fastmem_exclusive_access = false;
  config.recompile_on_exclusive_fastmem_failure = true;
  config.define_unpredictable_behaviour = false;
  config.wall_clock_cntpct = true;
  config.check_halt_on_memory_access = false;
  config.enable_cycle_counting = false;
  // Depth 0 gets 0x8000000 bytes (128 MiB) of code cache; each nested level gets 0x1000000 (16
  // MiB).
  config.code_cache_size = depth == 0 ? 0x8000000 : 0x1000000;
  config.very_verbose_debugging_output = false;
  return config;
}

// Drops the levels' translations of guest code changed since the context last
// looked; the check costs one atomic load when nothing changed.
void CatchUpWithCodeChanges(GuestThreadContext* ctx) {
  if (!ctx->codeWatch.HasChanges()) return;
  std::vector<guest::GuestRange> changed;
  // When TakeChanges returns true, every level's whole cache is cleared instead. Otherwise each
  // changed range is dropped from every level, since any level may hold translations of it.
  if (ctx->codeWatch.TakeChanges(&changed)) {
    for (auto& level : ctx->levels) level->jit->ClearCache();
    ++ctx->wholeCacheDrops;
    return;
  }
  for (const guest::GuestRange& range : changed) {
    for (auto& level : ctx->levels) level->jit->InvalidateCacheRange(range.begin, range.end - range.begin);
  }
}

}  // namespace

std::unique_ptr<JitHolder> MakeJitLevel(GuestCpu* cpu, GuestThreadContext* ctx, uint64_t depth,
                                        const guest::FastmemEntryPattern& entry) {
  auto holder = std::make_unique<JitHolder>();
  holder->callbacks = std::make_unique<GuestCallbacks>(cpu, ctx);
  // Idle contexts hold slots too; they go first.
  if (!ProcessMonitorSlots().Take(&holder->processorId) &&
      (guest::DropIdleContexts(), !ProcessMonitorSlots().Take(&holder->processorId))) {
    // Reached only when Take fails both before and after DropIdleContexts, which frees pooled
    // contexts' slots through ~JitHolder.
    platform::FatalLine("[CPU FATAL] too many recompiler instances at once for the exclusive monitor\n");
  }
  // Built only now, because processor_id must be the slot just taken.
  Dynarmic::A64::UserConfig config = MakeConfig(cpu, ctx, holder->callbacks.get(), depth, holder->processorId);
  if (guest::FastmemWanted()) {
    // The ranges listed before construction let RewriteFastmemBase find the new instance's code.
    // The lock, which ~JitHolder also takes, keeps other instances from being built or destroyed
    // in between.
    std::lock_guard<std::mutex> guard(guest::JitBuildLock());
    std::vector<guest::CodeRange> before = guest::CodeRanges();
    config.fastmem_pointer = reinterpret_cast<void*>(guest::kFastmemMarkerBase);
    holder->jit = std::make_unique<Dynarmic::A64::Jit>(config);
    holder->fastmem = guest::RewriteFastmemBase(before, config.page_table, entry, &holder->code);
    if (holder->fastmem) {
      guest::NoteFastmemCode(holder->code);
    } else {
      // Discarding this build makes the check below rebuild the instance with a null fastmem
      // pointer, so it uses the page table.
      holder->jit.reset();
      if (IsVerboseLogging()) {
        std::fprintf(stderr, "[CPU] recompiler entry code not as expected: this instance uses the page table\n");
      }
    }
  }
  if (!holder->jit) {
    config.fastmem_pointer = nullptr;
    holder->jit = std::make_unique<Dynarmic::A64::Jit>(config);
  }
  // Attached only once built; the callbacks use it for fatal register dumps and to halt on the
  // return SVC.
  holder->callbacks->SetJit(holder->jit.get());
  holder->watch = &ctx->codeWatch;
  // Registered so code changes can stop this instance; ~JitHolder unregisters it first.
  holder->watch->AddInstance(holder->jit.get());
  return holder;
}

JitHolder::~JitHolder() {
  // Unregistered before destruction, so the watch never tries to stop an instance that is gone.
  if (watch) watch->ForgetInstance(jit.get());
  {
    // Its code range must not vanish while a new instance's range is searched.
    std::lock_guard<std::mutex> guard(guest::JitBuildLock());
    if (fastmem) guest::ForgetFastmemCode(code);
    jit.reset();
  }
  // Freed after the instance, which was configured with a pointer to them.
  callbacks.reset();
  // The slot goes back only once the instance is gone; kNoSlot marks a holder that never got one.
  if (processorId != kNoSlot) ProcessMonitorSlots().Give(processorId);
}

bool MonitorSlots::Take(size_t* slot) {
  std::lock_guard<std::mutex> guard(lock_);
  // Scans from 0, so the lowest free index wins; with all kMonitorProcessors taken it returns
  // false and leaves *slot untouched.
  for (size_t i = 0; i < taken_.size(); ++i) {
    if (taken_[i]) continue;
    taken_[i] = true;
    *slot = i;
    return true;
  }
  return false;
}

void MonitorSlots::Give(size_t slot) {
  std::lock_guard<std::mutex> guard(lock_);
  // Out-of-range values, kNoSlot included, are ignored; giving back a free slot leaves it free.
  if (slot < taken_.size()) taken_[slot] = false;
}

GuestThreadContext::~GuestThreadContext() {
  // The watch's place first: the levels give their monitor slots back.
  codeWatch.Close();
  // Each ~JitHolder runs here and returns its monitor slot; the stack and TLS page are freed
  // after, if still attached.
  levels.clear();
  ReleaseStackAndTls(this);
}

void AttachStackAndTls(GuestThreadContext* ctx) {
  ctx->stackBlock = reinterpret_cast<uint64_t>(platform::AllocPageBlockOrDie(
      GuestThreadContext::kStackSize, "[CPU FATAL] guest stack allocation failed\n"));
  // 0x3FFF00 into the 0x400000-byte block, already 16-aligned, puts the top 256 bytes below the
  // block's end.
  ctx->stackTop = (ctx->stackBlock + 0x3FFF00) & ~uint64_t{15};
  ctx->tlsPage = static_cast<uint64_t*>(
      platform::AllocPageBlockOrDie(GuestThreadContext::kTlsSize, "[CPU FATAL] guest TLS page allocation failed\n"));
  ctx->threadPointer = reinterpret_cast<uint64_t>(ctx->tlsPage);
  uint64_t guard = 0;
  if (!platform::RandomBytes(&guard, sizeof guard)) {
    platform::FatalLine("[CPU FATAL] random source failed for the stack guard\n");
  }
  // The random low byte is cleared before the pattern is OR-ed in; the pattern's set bits become
  // 1, and the other upper bits stay random.
  guard = (guard & ~uint64_t{0xFF}) | kStackGuardPattern;
  ctx->tlsPage[1] = ctx->threadPointer;
  ctx->tlsPage[5] = guard;
}

void ReleaseStackAndTls(GuestThreadContext* ctx) {
  // Each block is freed only when set, and its fields are zeroed afterwards, so a second release
  // frees nothing.
  if (ctx->stackBlock) platform::FreePageBlock(reinterpret_cast<void*>(ctx->stackBlock));
  if (ctx->tlsPage) platform::FreePageBlock(ctx->tlsPage);
  ctx->stackBlock = 0;
  ctx->stackTop = 0;
  ctx->tlsPage = nullptr;
  ctx->threadPointer = 0;
}

void ResetLevelsForNewThread(GuestThreadContext* ctx) {
  for (auto& level : ctx->levels) {
    // Reset keeps translated code; ClearProcessor drops any reservation the previous thread left
    // in that slot.
    level->jit->Reset();
    ctx->owner->Monitor()->ClearProcessor(level->processorId);
  }
  // Watching resumes, undoing StopWatchingLevels from when the context went idle.
  ctx->codeWatch.SetRunning(true);
}

void StopWatchingLevels(GuestThreadContext* ctx) { ctx->codeWatch.SetRunning(false); }

GuestThreadContext* CurrentGuestThreadContext() { return threadContext.ctx.get(); }

void FreeGuestThreadContextOf(GuestCpu* cpu) {
  // Only a context made for cpu is destroyed, directly rather than pooled; a context of another
  // GuestCpu stays.
  if (threadContext.ctx && threadContext.ctx->ownerSerial == cpu->Serial()) threadContext.ctx.reset();
}

GuestCallbacks::GuestCallbacks(GuestCpu* cpu, GuestThreadContext* ctx)
    : cpu_(cpu), ctx_(ctx), pageTable_(guest::PageTable()) {}

void GuestCallbacks::CheckAddress(uint64_t vaddr, const char* accessName) {
  // Accepts 0x10000 through kUserAddressLimit-1. A null pointer plus a field offset of 0x20 lands
  // at 0x20 and is fatal.
  if (vaddr > 0xFFFF && vaddr < kUserAddressLimit) return;
  platform::FatalF(
      "[CPU FAULT] %s invalid addr=0x%016llx PC=0x%016llx LR=0x%016llx SP=0x%016llx\n"
      "  X0=0x%llx X1=0x%llx X2=0x%llx X3=0x%llx\n",
      accessName, static_cast<unsigned long long>(vaddr), static_cast<unsigned long long>(jit_->GetPC()),
      static_cast<unsigned long long>(jit_->GetRegister(30)), static_cast<unsigned long long>(jit_->GetSP()),
      static_cast<unsigned long long>(jit_->GetRegister(0)), static_cast<unsigned long long>(jit_->GetRegister(1)),
      static_cast<unsigned long long>(jit_->GetRegister(2)), static_cast<unsigned long long>(jit_->GetRegister(3)));
}

std::optional<std::uint32_t> GuestCallbacks::MemoryReadCode(VAddr vaddr) {
  if (vaddr > 0xFFFF && vaddr < kUserAddressLimit) {
    // Recorded before the load, so a later change to this code reaches this context's levels.
    ctx_->codeWatch.NoteTranslated(vaddr);
    return guest::Load<uint32_t>(vaddr);
  }
  CheckAddress(vaddr, "ReadCode");
  return std::nullopt;
}

// Each generated read checks the address, loads, and only then records the page through
// NotePageAccess; writes below follow the same order.
#define QXV_READ(Bits, Type)                                   \
  Type GuestCallbacks::MemoryRead##Bits(VAddr vaddr) {         \
    CheckAddress(vaddr, "Read" #Bits);                         \
    Type v = guest::Load<Type>(vaddr);                         \
    guest::NotePageAccess(pageTable_, vaddr);                  \
    return v;                                                  \
  }
#define QXV_WRITE(Bits, Type)                                          \
  void GuestCallbacks::MemoryWrite##Bits(VAddr vaddr, Type value) {    \
    CheckAddress(vaddr, "Write" #Bits);                                \
    guest::Store<Type>(vaddr, value);                                  \
    guest::NotePageAccess(pageTable_, vaddr);                          \
  }
// Exclusive writes go straight to a host compare-exchange against expected and record no page.
#define QXV_WRITE_EXCL(Bits, Type)                                                         \
  bool GuestCallbacks::MemoryWriteExclusive##Bits(VAddr vaddr, Type value, Type expected) { \
    CheckAddress(vaddr, "WriteExcl" #Bits);                                                \
    return CompareExchangeAt<Type>(vaddr, value, expected);                                \
  }

// Expands to 8- to 128-bit reads and writes and 8- to 64-bit exclusive writes; the 128-bit
// exclusive write follows separately.
QXV_READ(8, uint8_t)
QXV_READ(16, uint16_t)
QXV_READ(32, uint32_t)
QXV_READ(64, uint64_t)
QXV_READ(128, Vector)
QXV_WRITE(8, uint8_t)
QXV_WRITE(16, uint16_t)
QXV_WRITE(32, uint32_t)
QXV_WRITE(64, uint64_t)
QXV_WRITE(128, Vector)
QXV_WRITE_EXCL(8, uint8_t)
QXV_WRITE_EXCL(16, uint16_t)
QXV_WRITE_EXCL(32, uint32_t)
QXV_WRITE_EXCL(64, uint64_t)

#undef QXV_READ
#undef QXV_WRITE
#undef QXV_WRITE_EXCL

bool GuestCallbacks::MemoryWriteExclusive128(VAddr vaddr, Vector value, Vector expected) {
  CheckAddress(vaddr, "WriteExcl128");
  // Element 0 is the low half: expected {1, 2} becomes 2·2^64 + 1.
  unsigned __int128 want = (static_cast<unsigned __int128>(expected[1]) << 64) | expected[0];
  unsigned __int128 put = (static_cast<unsigned __int128>(value[1]) << 64) | value[0];
  return __sync_bool_compare_and_swap(reinterpret_cast<unsigned __int128*>(vaddr), want, put);
}

// Code the recompiler cannot translate is always fatal; no interpreter is used.
void GuestCallbacks::InterpreterFallback(VAddr pc, size_t count) {
  platform::FatalF("[CPU FATAL] InterpreterFallback at PC=0x%016llx count=%zu\n",
                   static_cast<unsigned long long>(pc), count);
}

// Passes the context's thread pointer so host functions see this thread's TLS value.
void GuestCallbacks::CallSVC(std::uint32_t imm) { cpu_->DispatchSvc(imm, jit_, ctx_->threadPointer); }

void GuestCallbacks::ExceptionRaised(VAddr pc, Dynarmic::A64::Exception exception) {
  int code = static_cast<int>(exception);
  // Codes 4 through 7 return and guest execution continues; any other code prints pc and LR and is
  // fatal.
  if (code >= 4 && code <= 7) return;
  platform::FatalF("[CPU EXCEPTION] pc=0x%016llx ex=%d LR=0x%016llx\n", static_cast<unsigned long long>(pc), code,
                   static_cast<unsigned long long>(jit_->GetRegister(30)));
}

void GuestCallbacks::InstructionCacheOperationRaised(Dynarmic::A64::InstructionCacheOperation op, VAddr vaddr) {
  // Noted in this thread's own context too, which stops its running
  // instance after this instruction: it catches up, dropping the change, and
  // runs on. Its translations again count towards its next whole drop as
  // those after another thread's change do.
  if (op != Dynarmic::A64::InstructionCacheOperation::InvalidateByVAToPoU) {
    // Any other cache operation is reported as a change to everything: start 0, length ~0.
    guest::NoteCodeChanged(0, ~uint64_t{0});
    return;
  }
  // Only the line: the recompiler emits every dropped block again, and each
  // emission walks all the links ever made to its targets.
  const uint64_t line = vaddr & ~(kInstructionLineBytes - 1);
  guest::NoteCodeChanged(line, kInstructionLineBytes);
}

// Consulted because wall_clock_cntpct is set; the guest's counter reads the host performance
// counter.
std::uint64_t GuestCallbacks::GetCNTPCT() { return platform::PerformanceCounter(); }

GuestThreadContext* GuestCpu::EnsureThreadContext() {
  std::unique_ptr<GuestThreadContext>& ctx = threadContext.ctx;
  // A context owned by another GuestCpu, matched by serial rather than address, is retired to that
  // CPU's pool before a fresh one is made.
  if (!ctx || ctx->ownerSerial != serial_) {
    if (ctx) guest::RetireContext(std::move(ctx));
    ctx = ContextForNewThread(this);
  }
  return ctx.get();
}

uint64_t GuestCpu::CallGuest(uint64_t entry, std::initializer_list<uint64_t> args) {
  // No floating arguments: V registers keep whatever they held.
  return RunGuestCall(entry, args, nullptr, 0);
}

uint64_t GuestCpu::CallGuestMixed(uint64_t entry, std::initializer_list<uint64_t> ints,
                                  std::initializer_list<float> floats) {
  // Each float's bit pattern fills the low 32 bits of a zeroed slot, so 1.0f becomes 0x3F800000;
  // floats beyond eight are dropped.
  uint64_t slots[8] = {};
  size_t count = 0;
  for (float f : floats) {
    if (count == 8) break;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    slots[count++] = bits;
  }
  return RunGuestCall(entry, ints, slots, count);
}

uint64_t GuestCpu::RunGuestCall(uint64_t entry, std::initializer_list<uint64_t> ints, const uint64_t* floatSlots,
                                size_t floatCount) {
  GuestThreadContext* ctx = EnsureThreadContext();
  uint64_t d = ctx->depth;
  // Depth grows by one per nested call, so at most one level is missing and a single push
  // suffices.
  if (ctx->levels.size() <= d) ctx->levels.push_back(MakeJitLevel(this, ctx, d, guest::FastmemEntryPattern{}));
  Dynarmic::A64::Jit* jit = ctx->levels[d]->jit.get();
  // Nested calls start 32 bytes below the outer level's live SP, aligned to 16: SP 0x7FF238 gives
  // 0x7FF218, rounded down to 0x7FF210.
  uint64_t sp = d == 0 ? ctx->stackTop : ((ctx->levels[d - 1]->jit->GetSP() - 0x20) & ~uint64_t{15});
  // Clears the halt the previous return left, which would otherwise stop this run at once.
  jit->ClearHalt(Dynarmic::HaltReason::UserDefined1);
  jit->SetSP(sp);
  jit->SetPC(entry);
  // The guest's final RET lands on the return stub, whose SVC halts with UserDefined1; X29 0 ends
  // the frame-pointer chain.
  jit->SetRegister(30, ReturnToHostStub());
  jit->SetRegister(29, 0);
  size_t i = 0;
  for (uint64_t v : ints) {
    // Integer arguments past eight are dropped, not placed on the stack.
    if (i == 8) break;
    jit->SetRegister(i++, v);
  }
  for (size_t j = 0; j < floatCount && j < 8; ++j) jit->SetVector(j, {floatSlots[j], 0});
  // Raised before running, so a host function reached through an SVC that calls guest code again
  // uses the next level and a stack below this one.
  ctx->depth = d + 1;
  CatchUpWithCodeChanges(ctx);
  // The call ends at the return-to-host stub; a halt for changed code or a
  // cache invalidation stops it earlier, and it runs on once caught up.
  for (;;) {
    const Dynarmic::HaltReason halt = jit->Run();
    if (Dynarmic::Has(halt, guest::kCodeChangedHalt)) ++ctx->codeChangeStops;
    // Only the return stub's halt ends the call; any other halt catches up with code changes and
    // runs on.
    if (Dynarmic::Has(halt, Dynarmic::HaltReason::UserDefined1)) break;
    CatchUpWithCodeChanges(ctx);
  }
  uint64_t result = jit->GetRegister(0);
  // Depth is restored after the run; the result is X0.
  ctx->depth = d;
  return result;
}
