/*
 * Keeps a registry of the anonymous mappings made here, keyed by base address and guarded by one
 * mutex, so that blocks can be freed by base, found from any inner address, or cut into pieces
 * later. Allocation records a block only after mmap succeeds. Freeing, releasing and resetting
 * first look the range up and refuse anything not wholly inside one recorded block. Around every
 * unmap or replacement the observer is called twice, before and after the system call.
 */
#include "platform/page_blocks.h"

#include <sys/mman.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/fatal.h"

namespace platform {
namespace {

// Built on first use, so a caller running before or after other static objects still finds the
// lock ready.
std::mutex& BlockLock() {
  static std::mutex lock;
  return lock;
}

// Allocated and never destroyed, so lookups still work while static destructors run at exit.
std::map<uint64_t, size_t>& Blocks() {
  static auto* blocks = new std::map<uint64_t, size_t>;
  return *blocks;
}

std::atomic<PageBlockReleaseObserver> releaseObserver{nullptr};

constexpr uint64_t kPage = 4096;

// Rounds up to a whole page: 1 gives 4096, 4096 stays 4096, 4097 gives 8192.
uint64_t PageRound(uint64_t size) { return (size + kPage - 1) & ~(kPage - 1); }

void TellObserver(uint64_t base, uint64_t size) {
  if (auto observer = releaseObserver.load()) observer(base, size);
}

// The block holding [address, address + size), with the lock held; end() when none.
std::map<uint64_t, size_t>::iterator BlockHolding(uint64_t address, uint64_t size) {
  auto& blocks = Blocks();
  // Rejects unaligned starts, empty ranges and ranges whose end wraps past the top of the address
  // space.
  if (address % kPage != 0 || size == 0 || address + size < address) return blocks.end();
  // upper_bound gives the first block starting after the address, so the one before it is the only
  // candidate. With blocks at 0x10000 and 0x20000 and address 0x18000, upper_bound gives 0x20000
  // and stepping back gives 0x10000.
  auto it = blocks.upper_bound(address);
  if (it == blocks.begin()) return blocks.end();
  --it;
  // The range must end within the candidate's page-rounded extent: a 5000-byte block at 0x10000
  // covers up to 0x12000.
  if (address + size > it->first + PageRound(it->second)) return blocks.end();
  return it;
}

}  // namespace

void* AllocPageBlock(size_t size) {
  // Zero is refused here rather than passed to mmap, which rejects zero-length mappings.
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> guard(BlockLock());
  // The size is recorded as asked, not rounded; code that needs the mapped extent rounds it with
  // PageRound.
  Blocks()[reinterpret_cast<uint64_t>(p)] = size;
  return p;
}

void* AllocAlignedPageBlock(size_t size, size_t alignment) {
  // The alignment must be a nonzero power of two, which the mask arithmetic below relies on.
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // Over-mapping by the alignment leaves room for an aligned base inside the mapping. With size
  // 0x10000 and alignment 0x200000, 0x210000 bytes are mapped, and base + size still ends within
  // them.
  size_t total = size + alignment;
  if (total < size) return nullptr;
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uint64_t raw = reinterpret_cast<uint64_t>(p);
  uint64_t base = (raw + alignment - 1) & ~uint64_t(alignment - 1);
  size = (size + 4095) & ~size_t{4095};
  // Give back the slack before and after the aligned part.
  if (base > raw) munmap(p, base - raw);
  uint64_t tail = base + size;
  if (raw + total > tail) munmap(reinterpret_cast<void*>(tail), raw + total - tail);
  std::lock_guard<std::mutex> guard(BlockLock());
  Blocks()[base] = size;
  return reinterpret_cast<void*>(base);
}

void* AllocPageBlockOrDie(size_t size, const char* failLine) {
  void* p = AllocPageBlock(size);
  if (!p) FatalLine(failLine);
  return p;
}

bool FreePageBlock(void* base) {
  size_t size = 0;
  {
    std::lock_guard<std::mutex> guard(BlockLock());
    auto it = Blocks().find(reinterpret_cast<uint64_t>(base));
    if (it == Blocks().end()) return false;
    // The system releases whole pages, also the rest of the last one.
    size = PageRound(it->second);
    Blocks().erase(it);
  }
  // The registry lock is already released, so the observer runs without it, both before and after
  // the pages go.
  TellObserver(reinterpret_cast<uint64_t>(base), size);
  munmap(base, size);
  TellObserver(reinterpret_cast<uint64_t>(base), size);
  return true;
}

size_t PageBlockSize(const void* base) {
  std::lock_guard<std::mutex> guard(BlockLock());
  auto it = Blocks().find(reinterpret_cast<uint64_t>(base));
  return it == Blocks().end() ? 0 : it->second;
}

void* FindPageBlock(const void* address, size_t* size) {
  std::lock_guard<std::mutex> guard(BlockLock());
  // The page holding the address is looked up as a one-byte range.
  auto it = BlockHolding(reinterpret_cast<uint64_t>(address) & ~(kPage - 1), 1);
  if (it == Blocks().end()) return nullptr;
  *size = it->second;
  return reinterpret_cast<void*>(it->first);
}

bool ReleasePageRange(void* address, size_t size) {
  uint64_t start = reinterpret_cast<uint64_t>(address);
  uint64_t length = PageRound(size);
  {
    std::lock_guard<std::mutex> guard(BlockLock());
    auto it = BlockHolding(start, length);
    if (it == Blocks().end()) return false;
    uint64_t base = it->first;
    uint64_t end = base + PageRound(it->second);
    Blocks().erase(it);
    // The pieces before and after the range stay registered as blocks of their own. Releasing
    // 0x2000 bytes at 0x11000 from a 0x4000-byte block at 0x10000 leaves blocks at 0x10000
    // (0x1000) and at 0x13000 (0x1000).
    if (start > base) Blocks()[base] = start - base;
    if (start + length < end) Blocks()[start + length] = end - (start + length);
  }
  TellObserver(start, length);
  munmap(address, length);
  TellObserver(start, length);
  return true;
}

bool ResetPageRange(void* address, size_t size) {
  uint64_t length = PageRound(size);
  std::lock_guard<std::mutex> guard(BlockLock());
  if (BlockHolding(reinterpret_cast<uint64_t>(address), length) == Blocks().end()) return false;
  TellObserver(reinterpret_cast<uint64_t>(address), length);
  // MAP_FIXED over the existing pages swaps in fresh zero pages in one call, so the addresses are
  // never unmapped in between. The registry entry is left as it is, and the lock is held
  // throughout.
  bool replaced =
      mmap(address, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
  TellObserver(reinterpret_cast<uint64_t>(address), length);
  return replaced;
}

void SetPageBlockReleaseObserver(PageBlockReleaseObserver observer) { releaseObserver = observer; }

}  // namespace platform
