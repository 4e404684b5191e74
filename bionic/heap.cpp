/*
 * Serves the guest's heap calls from the host allocator. Requests with an alignment up to 16 go
 * straight to malloc. Larger ones come from posix_memalign and are recorded, with their size, in
 * one table that the registered lambdas share. free and realloc look a pointer up in that table
 * first: an aligned block is released through HostAlignedFree and dropped from the table, and any
 * other pointer goes to the host's free or realloc. malloc and calloc never consult the table.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bionic/families.h"

namespace {

constexpr int kEinval = 22;
constexpr int kEnomem = 12;
// Alignments up to this are treated as already met by malloc, so they skip both posix_memalign and
// the table.
constexpr uint64_t kMallocAlignment = 16;
// Upper bound of the power-of-two search in AlignedAlloc: a larger request is served at this
// alignment.
constexpr uint64_t kMaxAlignment = 0x1000000;

// Blocks obtained with an alignment above malloc's, with their requested
// sizes; the count lets free and realloc skip the lock while none exist.
struct AlignedAllocTable {
  std::mutex lock;
  std::unordered_map<uint64_t, uint64_t> sizes;
  std::atomic<uint64_t> count{0};
};

// The host's aligned allocator and its free, always used as a pair.
void* HostAlignedAlloc(uint64_t alignment, uint64_t size) {
  void* block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}
void HostAlignedFree(void* block) { std::free(block); }

void* AlignedAlloc(AlignedAllocTable& table, uint64_t alignment, uint64_t size) {
  // Size 0 becomes 1 so the caller still gets a distinct non-null block.
  if (size == 0) size = 1;
  if (alignment <= kMallocAlignment) return std::malloc(size);
  // Doubles from 16 until the alignment is reached, which rounds up to a power of two: 24 gives
  // 32, 48 gives 64, and anything above the cap stops at the cap.
  uint64_t a = kMallocAlignment;
  while (a < kMaxAlignment) {
    a *= 2;
    if (a >= alignment) break;
  }
  void* block = HostAlignedAlloc(a, size);
  if (block == nullptr) return nullptr;
  // The lock is taken only after the host allocation succeeds; the recorded size is what realloc
  // later copies from.
  std::lock_guard<std::mutex> guard(table.lock);
  table.sizes[reinterpret_cast<uint64_t>(block)] = size;
  table.count.fetch_add(1);
  return block;
}

void Free(AlignedAllocTable& table, void* block) {
  if (block == nullptr) return;
  // A zero count means no aligned block is registered, so the lock and lookup are skipped; a
  // pointer missing from the table is treated as a malloc block.
  if (table.count.load() != 0) {
    std::unique_lock<std::mutex> guard(table.lock);
    auto it = table.sizes.find(reinterpret_cast<uint64_t>(block));
    if (it != table.sizes.end()) {
      HostAlignedFree(block);
      table.sizes.erase(it);
      table.count.fetch_sub(1);
      return;
    }
  }
  std::free(block);
}

void* Realloc(AlignedAllocTable& table, void* block, uint64_t size) {
  if (block != nullptr && table.count.load() != 0) {
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.sizes.find(reinterpret_cast<uint64_t>(block));
    if (it != table.sizes.end()) {
      // An aligned block is moved into plain malloc memory, so after realloc it no longer keeps
      // its larger alignment. If malloc fails, null is returned and the old block stays registered
      // and usable.
      void* moved = std::malloc(size == 0 ? 1 : size);
      if (moved == nullptr) return nullptr;
      // Copies the smaller of the new size and the recorded size, so shrinking truncates and
      // growing leaves the tail uninitialised.
      std::memcpy(moved, block, std::min(size, it->second));
      HostAlignedFree(block);
      table.sizes.erase(it);
      table.count.fetch_sub(1);
      return moved;
    }
  }
  // Unregistered pointers, null included, follow the host realloc's rules.
  return std::realloc(block, size);
}

int32_t PosixMemalign(AlignedAllocTable& table, void** out, uint64_t alignment, uint64_t size) {
  // Failure is reported as a returned code, in the posix_memalign manner, and *out is left
  // untouched.
  if (out == nullptr) return kEinval;
  void* block = AlignedAlloc(table, alignment, size);
  if (block == nullptr) return kEnomem;
  *out = block;
  return 0;
}

}  // namespace

void AddHeapFunctions(BionicRuntime&, FamilyTable& t) {
  // The lambdas that capture this pointer share ownership of the table, so each of them sees the
  // same records.
  auto table = std::make_shared<AlignedAllocTable>();
  t.Add("malloc", [](uint64_t size) { return std::malloc(size); });
  t.Add("calloc", [](uint64_t count, uint64_t size) { return std::calloc(count, size); });
  t.Add("realloc", [table](void* block, uint64_t size) { return Realloc(*table, block, size); });
  t.Add("free", [table](void* block) { Free(*table, block); });
  t.Add("posix_memalign",
        [table](void** out, uint64_t alignment, uint64_t size) { return PosixMemalign(*table, out, alignment, size); });
  t.Add("memalign", [table](uint64_t alignment, uint64_t size) { return AlignedAlloc(*table, alignment, size); });
}
