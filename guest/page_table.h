#pragma once
// The identity page table shared by every recompiler instance: entry k holds
// k << 12 once a guest access to that page has succeeded, so recompiled code
// reaches host memory directly after the first touch of a page. Entries for
// the first 64 KiB stay empty, so null-pointer accesses always take the
// checked callback path.
#include <cstdint>

namespace guest {

constexpr uint64_t kPageTableEntries = uint64_t{1} << 36;  // 48-bit addresses

// The table, reserved on first use (virtual only; pages appear as touched).
void** PageTable();

// Marks the page of `vaddr` as directly reachable.
inline void NotePageAccess(void** table, uint64_t vaddr) {
  uint64_t page = vaddr >> 12;
  if (vaddr > 0xFFFF && page < kPageTableEntries) {
    // Several threads may note the same page; recompiled code reads the table.
    __atomic_store_n(&table[page], reinterpret_cast<void*>(vaddr & ~uint64_t{0xFFF}), __ATOMIC_RELAXED);
  }
}

// Forgets every page of [base, base + size), e.g. before the range is unmapped.
void ForgetPages(uint64_t base, uint64_t size);

// A guest range is being released or replaced (heard just before and again
// just after): its pages are forgotten and it is noted as changed code.
void ForgetReleasedRange(uint64_t base, uint64_t size);

}  // namespace guest
