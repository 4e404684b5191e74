#pragma once
// Where guest code may have changed since a recompiler instance translated
// it: guest ranges released, replaced, relocated, made executable or flushed
// from the instruction cache are noted in a short log whose generation moves
// on with every change. Each thread context keeps the pages its instances
// read instructions from and the generation it caught up with: before it
// runs guest code again it drops its translations of what changed since, and
// a kept context is never handed on with stale translations. Instances that
// may be running are stopped at their next block when a change is noted, so
// a thread looping in guest code catches up too.
#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include <dynarmic/interface/A64/a64.h>

namespace guest {

// The guest pages a context's recompiler instances read instructions from.
// Written by the thread that runs the context; read by that thread or while
// the context is idle.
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

// Guest addresses [begin, end).
struct GuestRange {
  uint64_t begin;
  uint64_t end;
};

// The generation of the log now: read before every guest call, so one load.
extern std::atomic<uint64_t> codeChangeGeneration;
inline uint64_t CodeChangeGeneration() { return codeChangeGeneration.load(std::memory_order_acquire); }

// [base, base + size) may hold other guest code from now on; a size that
// reaches past the end of the address space means up to the end. A change
// of the same range as the newest one is merged into it, so flushing a page
// line by line makes one entry. When `seen` holds the generation just before
// this change, it moves past it: for a caller that already dropped its own
// translations of the range.
void NoteCodeChanged(uint64_t base, uint64_t size, uint64_t* seen = nullptr);

// The changes noted after generation `since` that touch `footprint` go into
// `touched`. False when the log no longer reaches back that far: anything
// may have changed. `now` gets the generation the answer holds up to.
bool CodeChangesSince(uint64_t since, const CodeFootprint& footprint, std::vector<GuestRange>* touched,
                      uint64_t* now);

// Whether a change noted after generation `since` touches `footprint`; also
// true when the log no longer reaches back that far.
bool CodeChangedSince(uint64_t since, const CodeFootprint& footprint, uint64_t* now);

// Why an instance stopped when a change was noted while it ran.
constexpr Dynarmic::HaltReason kCodeChangedHalt = Dynarmic::HaltReason::UserDefined2;

// Instances that may run guest code, stopped with kCodeChangedHalt at every
// change: watched from when they are built or handed to a new thread until
// they are kept idle or destroyed.
void WatchForCodeChanges(Dynarmic::A64::Jit* jit);
void StopWatchingForCodeChanges(Dynarmic::A64::Jit* jit);

}  // namespace guest
