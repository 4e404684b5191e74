// Large C++ allocations are advised for transparent huge pages: a recompiler
// instance fills a 16 MiB dispatch table the moment it is built, which costs
// thousands of page faults in small pages. Linked into each
// executable rather than a library, and left out of sanitizer builds, which
// bring their own operator new.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeAllocation = std::size_t{8} << 20;

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  // aligned_alloc wants a multiple of the alignment; a size that would wrap
  // when rounded up cannot be served at all.
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ && size > SIZE_MAX - (alignment - 1)) return nullptr;
  void* p = alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
  if (p && size >= kLargeAllocation) {
    // The whole huge pages inside the block, and only while they are not yet
    // in memory: a block the allocator hands out again keeps its small pages,
    // which cost nothing more, where fresh huge pages would be cleared anew.
    uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t last = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHugePage - 1);
    unsigned char resident = 1;
    if (last > first && mincore(reinterpret_cast<void*>(first), 4096, &resident) == 0 && !(resident & 1)) {
      madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
  }
  return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* p = Allocate(size, alignment)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// The array and no-throw forms of the standard library call these two; every
// block is released with free(), as the standard operator delete does. Weak,
// so an executable that watches its own allocations keeps its operator new.
__attribute__((weak)) void* operator new(std::size_t size) {
  // Millions of small blocks while the recompiler builds its decoder tables:
  // they go straight to malloc, as with the standard operator new.
  if (size != 0 && size < kLargeAllocation) {
    if (void* p = std::malloc(size)) return p;
  }
  return AllocateOrThrow(size, 0);
}
__attribute__((weak)) void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
