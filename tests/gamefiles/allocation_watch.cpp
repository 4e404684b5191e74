/*
 * Replaces the global operator new and delete so a test can read the largest single request since
 * the last reset and can make any request above a set limit throw std::bad_alloc. Sanitizer builds
 * leave the replacements out and report the watch as inactive.
 */
#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QXV_NO_ALLOCATION_WATCH 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QXV_NO_ALLOCATION_WATCH 1
#endif

namespace {
std::atomic<size_t> gLargest{0};
std::atomic<size_t> gFailAbove{0};
}  // namespace

#ifdef QXV_NO_ALLOCATION_WATCH
bool AllocationWatchActive() { return false; }
#else
bool AllocationWatchActive() { return true; }

void* operator new(size_t n) {
  size_t limit = gFailAbove.load();
  if (limit != 0 && n > limit) throw std::bad_alloc();
  size_t seen = gLargest.load();
  // Raises gLargest to n unless another thread already stored a larger value; a failed exchange
  // reloads `seen` and tests again.
  while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

void ResetAllocationWatch(size_t failAbove) {
  gLargest = 0;
  gFailAbove = failAbove;
}

size_t LargestAllocation() { return gLargest.load(); }
