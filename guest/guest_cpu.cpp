/*
 * Lets guest code call host functions through SVC trampolines. RegisterTrampoline stores a named
 * function as row n, writes SVC #n then RET at slot n of the trampoline page, and returns that
 * slot's address. Slot 0 holds the same pair with kReturnToHostImm and serves as the return stub.
 * When the guest branches to a slot, CallSVC reaches DispatchSvc, which either halts for the
 * return stub or runs row n's function, timing it per row while profiling. AllocCodeStub places
 * further guest instructions in a second page.
 */
#include "guest/guest_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include <dynarmic/interface/exclusive_monitor.h>

#include "guest/context_pool.h"
#include "guest/guest_context.h"
#include "platform/counter.h"
#include "platform/fatal.h"
#include "platform/page_blocks.h"

namespace {

constexpr uint32_t kSvcBase = 0xD4000001;
constexpr uint32_t kRet = 0xD65F03C0;

std::atomic<uint64_t> nextCpuSerial{1};

thread_local uint64_t lastSvcLr = 0;
thread_local const char* lastSvcName = nullptr;

}  // namespace

uint64_t LastSvcLr() { return lastSvcLr; }
const char* LastSvcName() { return lastSvcName; }

// Serials come from a process-wide counter starting at 1, so a new GuestCpu at a gone one's
// address is still told apart.
GuestCpu::GuestCpu() : serial_(nextCpuSerial.fetch_add(1)) {
  const char* failLine = "[CPU FATAL] VirtualAlloc trampoline/code_stub failed\n";
  trampolines_ = static_cast<uint32_t*>(platform::AllocPageBlockOrDie(kTrampolineAreaSize, failLine));
  codeStubs_ = static_cast<uint8_t*>(platform::AllocPageBlockOrDie(kCodeStubPageSize, failLine));
  trampolines_[0] = kSvcBase | (kReturnToHostImm << 5);
  trampolines_[1] = kRet;
  returnStub_ = reinterpret_cast<uint64_t>(trampolines_);
  // Raw storage: RegisterTrampoline constructs rows one at a time, and only rows 1 to NextRow()-1
  // are destroyed.
  rows_ = static_cast<SvcEntry*>(::operator new(sizeof(SvcEntry) * kRowCount));
  monitor_ = std::make_unique<Dynarmic::ExclusiveMonitor>(kMonitorProcessors);
  guest::OpenContextPool(serial_);
}

GuestCpu::~GuestCpu() {
  FreeGuestThreadContextOf(this);
  guest::CloseContextPool(serial_);
  platform::FreePageBlock(trampolines_);
  platform::FreePageBlock(codeStubs_);
  for (uint32_t n = 1; n < NextRow(); ++n) rows_[n].~SvcEntry();
  ::operator delete(rows_);
}

uint64_t GuestCpu::RegisterTrampoline(const std::string& name, HostFunction&& fn) {
  std::lock_guard<std::mutex> guard(registrationLock_);
  uint32_t n = nextRow_.load(std::memory_order_relaxed);
  if (n >= kRowCount) platform::FatalLine("[CPU FATAL] SVC trampoline table exhausted!\n");
  // The row number goes into the SVC immediate at bit 5; row n's trampoline is 8 bytes at offset
  // 8n.
  trampolines_[2 * n] = kSvcBase | (n << 5);
  trampolines_[2 * n + 1] = kRet;
  SvcEntry* row = new (&rows_[n]) SvcEntry;
  row->name = name;
  row->fn = std::move(fn);
  // The release store comes after the row is filled, so readers loading the count see its name and
  // function.
  nextRow_.store(n + 1, std::memory_order_release);
  return TrampolineBase() + 8 * uint64_t{n};
}

uint64_t GuestCpu::AllocCodeStub(const std::vector<uint32_t>& words) {
  std::lock_guard<std::mutex> guard(registrationLock_);
  // 16-byte aligned bump allocation: with 20 bytes used, a 3-word stub goes at 32 and leaves 44
  // used.
  uint64_t offset = (codeStubUsed_ + 15) & ~uint64_t{15};
  uint64_t length = 4 * words.size();
  if (offset + length > kCodeStubPageSize) platform::FatalLine("[CPU FATAL] AArch64 code stub page exhausted!\n");
  std::memcpy(codeStubs_ + offset, words.data(), length);
  codeStubUsed_ = offset + length;
  return CodeStubBase() + offset;
}

void GuestCpu::DispatchSvc(uint32_t imm, Dynarmic::A64::Jit* jit, uint64_t threadPointer) {
  if (imm == kReturnToHostImm) {
    jit->HaltExecution(Dynarmic::HaltReason::UserDefined1);
    return;
  }
  // Guest code can raise any immediate, so row 0, numbers not yet registered and empty rows are
  // fatal.
  if (imm == 0 || imm >= NextRow() || !rows_[imm].fn) {
    platform::FatalF("[CPU FATAL] Unknown SVC #%u at PC=0x%016llx LR=0x%016llx\n", imm,
                     static_cast<unsigned long long>(jit->GetPC()),
                     static_cast<unsigned long long>(jit->GetRegister(30)));
  }
  SvcEntry& row = rows_[imm];
  CpuContext ctx(jit, threadPointer);
  // Recorded per thread before the call, and read back through LastSvcName and LastSvcLr.
  lastSvcName = row.name.c_str();
  lastSvcLr = jit->GetRegister(30);
  // Recompiled code has no unwind tables: an exception must end at the row.
  try {
    // Read relaxed; a toggle during a call only decides whether that call is counted.
    if (!profiling_.load(std::memory_order_relaxed)) {
      row.fn(ctx);
      return;
    }
    uint64_t start = platform::PerformanceCounter();
    row.fn(ctx);
    uint64_t elapsed = platform::PerformanceCounter() - start;
    row.callCount.fetch_add(1, std::memory_order_relaxed);
    row.totalNs.fetch_add(elapsed, std::memory_order_relaxed);
  } catch (const std::exception& e) {
    platform::FatalF("[CPU FATAL] Host function %s threw: %s\n", row.name.c_str(), e.what());
  } catch (...) {
    platform::FatalF("[CPU FATAL] Host function %s threw\n", row.name.c_str());
  }
}

void GuestCpu::ResetSvcProfile() {
  uint32_t end = NextRow();
  for (uint32_t n = 1; n < end; ++n) {
    rows_[n].callCount.store(0, std::memory_order_relaxed);
    rows_[n].totalNs.store(0, std::memory_order_relaxed);
  }
}

void GuestCpu::PrintSvcProfile(int frame, double frameMs, int topN) {
  struct Sample {
    uint64_t totalNs;
    uint64_t calls;
    uint32_t row;
  };
  std::vector<Sample> samples;
  uint64_t sumNs = 0;
  uint64_t sumCalls = 0;
  uint32_t end = NextRow();
  for (uint32_t n = 1; n < end; ++n) {
    uint64_t calls = rows_[n].callCount.load(std::memory_order_relaxed);
    if (calls == 0) continue;
    uint64_t ns = rows_[n].totalNs.load(std::memory_order_relaxed);
    samples.push_back({ns, calls, n});
    sumNs += ns;
    sumCalls += calls;
  }
  // Sorted by total time, largest first; cpu_est is the frame time minus all SVC time, and a topN
  // below 0 shows no rows.
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.totalNs > b.totalNs; });
  double svcMs = static_cast<double>(sumNs) / 1e6;
  std::printf("[PROF] frame=%d total=%.1fms svc_total=%.1fms (%llu calls) cpu_est=%.1fms\n", frame, frameMs, svcMs,
              static_cast<unsigned long long>(sumCalls), frameMs - svcMs);
  size_t shown = std::min(samples.size(), static_cast<size_t>(std::max(topN, 0)));
  for (size_t i = 0; i < shown; ++i) {
    const Sample& s = samples[i];
    std::printf("  #%d %-40s %8.2f ms (%llu calls)\n", static_cast<int>(i + 1), rows_[s.row].name.c_str(),
                static_cast<double>(s.totalNs) / 1e6, static_cast<unsigned long long>(s.calls));
  }
}
