#pragma once
// Where guest code may have changed since a recompiler instance translated
// it: guest ranges released, replaced or relocated are noted in a short log,
// and each thread context keeps the pages its instances read instructions
// from, so a kept instance is never handed on with stale translations.
#include <cstdint>
#include <set>

namespace guest {

// The guest pages a context's recompiler instances read instructions from.
// Written by the thread that runs the context; read only while it is idle.
class CodeFootprint {
 public:
  void Note(uint64_t vaddr) {
    uint64_t page = vaddr >> 12;
    if (page != lastPage_) Add(page);
  }
  bool Overlaps(uint64_t begin, uint64_t end) const;
  bool Empty() const { return pages_.empty(); }

 private:
  void Add(uint64_t page);

  uint64_t lastPage_ = ~uint64_t{0};
  std::set<uint64_t> pages_;
};

// How many changes have been noted so far.
uint64_t CodeChangeCount();

// [base, base + size) may hold other guest code from now on; a size that
// reaches past the end of the address space means up to the end.
void NoteCodeChanged(uint64_t base, uint64_t size);

// Whether a change noted after the first `since` changes touches `footprint`;
// also true when the log no longer reaches back that far. `count` gets the
// number of changes noted so far, read together with the answer.
bool CodeChangedSince(uint64_t since, const CodeFootprint& footprint, uint64_t* count);

}  // namespace guest
