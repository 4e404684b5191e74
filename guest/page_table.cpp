/*
 * Owns the process-wide identity page table and clears its entries. The table is reserved lazily,
 * and any range the page-block allocator releases is dropped from the table and reported as
 * changed code.
 */
#include "guest/page_table.h"

#include <sys/mman.h>

#include <mutex>

#include "guest/code_changes.h"
#include "platform/fatal.h"
#include "platform/page_blocks.h"

namespace guest {

void** PageTable() {
  // A function-local static is built once even when first calls race, so the release observer is
  // registered once and the table is reserved once.
  static void** table = [] {
    void* p = mmap(nullptr, kPageTableEntries * sizeof(void*), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) platform::FatalLine("[CPU FATAL] page table reservation failed\n");
    platform::SetPageBlockReleaseObserver(&ForgetReleasedRange);
    return static_cast<void**>(p);
  }();
  return table;
}

void ForgetPages(uint64_t base, uint64_t size) {
  void** table = PageTable();
  uint64_t first = base >> 12;
  // The end is rounded up to a whole page: base 0x10000 with size 0x1001 gives last 0x12, so pages
  // 0x10 and 0x11 are cleared.
  uint64_t last = (base + size + 0xFFF) >> 12;
  if (last > kPageTableEntries) last = kPageTableEntries;
  for (uint64_t page = first; page < last; ++page) __atomic_store_n(&table[page], nullptr, __ATOMIC_RELAXED);
}

void ForgetReleasedRange(uint64_t base, uint64_t size) {
  ForgetPages(base, size);
  NoteCodeChanged(base, size);
}

}  // namespace guest
