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
