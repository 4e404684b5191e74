#include "platform/page_blocks.h"

#include <sys/mman.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/fatal.h"

namespace platform {
namespace {

std::mutex& BlockLock() {
  static std::mutex lock;
  return lock;
}

std::map<uint64_t, size_t>& Blocks() {
  static auto* blocks = new std::map<uint64_t, size_t>;
  return *blocks;
}

std::atomic<PageBlockReleaseObserver> releaseObserver{nullptr};

}  // namespace

void* AllocPageBlock(size_t size) {
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> guard(BlockLock());
  Blocks()[reinterpret_cast<uint64_t>(p)] = size;
  return p;
}

void* AllocAlignedPageBlock(size_t size, size_t alignment) {
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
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
    size = it->second;
    Blocks().erase(it);
  }
  if (auto observer = releaseObserver.load()) observer(reinterpret_cast<uint64_t>(base), size);
  munmap(base, size);
  return true;
}

size_t PageBlockSize(const void* base) {
  std::lock_guard<std::mutex> guard(BlockLock());
  auto it = Blocks().find(reinterpret_cast<uint64_t>(base));
  return it == Blocks().end() ? 0 : it->second;
}

void SetPageBlockReleaseObserver(PageBlockReleaseObserver observer) { releaseObserver = observer; }

}  // namespace platform
