#pragma once
// Where guest code may have changed since a recompiler instance translated
// it: guest ranges released, replaced, relocated, made executable or flushed
// from the instruction cache. Each thread context keeps a CodeWatch: the
// lines its instances read instructions from, and its own record of the
// ranges changed there since it last caught up. A change is recorded only in
// the contexts that translated from it, and stops only their running
// instances; memory no instance translated from is not a code change. Before
// it runs guest code again a context drops exactly the recorded ranges, so a
// kept or sleeping context is brought up to date however long it waited; or
// its whole cache, once translating changed lines again has cost it as much
// as its last whole drop did. A thread's own flushes are recorded in its own
// watch like any other change.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <dynarmic/interface/A64/a64.h>

namespace guest {

// Guest addresses [begin, end).
struct GuestRange {
  uint64_t begin;
  uint64_t end;
};

// Contexts that may hold translations at once; each holds an
// exclusive-monitor slot, and there are no more slots than this.
constexpr size_t kMaxTranslatingContexts = 256;

// Distinct changed ranges a context records before it counts everything as
// changed and drops its whole cache when it catches up.
constexpr size_t kChangedRangeLimit = 16384;

// Lines a context translates again after changes dropped them, before it
// drops its whole cache instead: the recompiler keeps a link record for each
// block it emits again until its cache is cleared whole, and each emission
// walks those of its target. Never fewer than the lines its last whole drop
// made it translate again (lines it had translated before that drop and ran
// again after it), so a whole drop costs no more than the translations again
// before the next; code run once and never again adds nothing.
constexpr uint64_t kRetranslationLimit = 256;

// Why an instance stopped when a change to code it translated was noted while it ran.
constexpr Dynarmic::HaltReason kCodeChangedHalt = Dynarmic::HaltReason::UserDefined2;

class CodeWatch;

// Contexts that translated code and hold a place among the watched ones.
size_t WatchedContextCount();

// [base, base + size) may hold other guest code from now on; a size that
// reaches past the end of the address space means up to the end. Recorded
// in every context that translated from it, the caller's own included,
// whose running instances are stopped.
void NoteCodeChanged(uint64_t base, uint64_t size);

// One thread context's view of code changes. The thread running the context
// notes what it translates and takes changes; any thread may note a change.
class CodeWatch {
 public:
  CodeWatch() = default;
  ~CodeWatch();
  CodeWatch(const CodeWatch&) = delete;
  CodeWatch& operator=(const CodeWatch&) = delete;

  // Before an instruction at `vaddr` is read for translation.
  void NoteTranslated(uint64_t vaddr) {
    const uint64_t line = vaddr >> kLineShift;
    if (line != lastLine_) NoteLine(line);
  }

  // Whether a change was recorded since the last TakeChanges: the check
  // before every guest call, so one load.
  bool HasChanges() const { return changed_.load(std::memory_order_acquire); }

  // Moves the ranges changed since the last call into `changed`, merged and
  // in order; true instead when the caller drops its whole cache: everything
  // may have changed, or it translated too much again since its last whole
  // drop. Lines wholly inside them no longer count as translated once the
  // caller drops them.
  bool TakeChanges(std::vector<GuestRange>* changed);

  // Lines translated again after a change dropped them, since the whole
  // cache was last dropped.
  uint64_t RetranslatedSinceClear() const;

  // Gives up its place among the watched contexts: nothing is recorded in it
  // from now on. Before its instances give their exclusive-monitor slots
  // back, so a context that takes such a slot always finds a place. Not
  // while a thread runs it.
  void Close();

  // Its instances are stopped with kCodeChangedHalt at each change to what
  // it translated while it runs: from when a thread takes it until it is
  // kept idle.
  void AddInstance(Dynarmic::A64::Jit* jit);
  void ForgetInstance(Dynarmic::A64::Jit* jit);
  void SetRunning(bool running);

 private:
  friend void NoteCodeChanged(uint64_t base, uint64_t size);
  static constexpr uint32_t kNoId = ~uint32_t{0};
  // Translations are counted by 64-byte line, the guest's cache line.
  static constexpr unsigned kLineShift = 6;

  void NoteLine(uint64_t line);
  bool TranslatedWithin(uint64_t page, uint64_t begin, uint64_t end) const;
  void Record(uint64_t begin, uint64_t end);
  void ForgetLinesWithin(uint64_t begin, uint64_t end);
  void ForgetAllLines();

  // Read and written by the thread running the context only.
  uint64_t lastLine_ = ~uint64_t{0};
  // Page to the lines translated from it, a bit each. Written under the
  // change lock by the thread running the context; read by it without.
  std::map<uint64_t, uint64_t> lines_;
  // Page to the lines changes dropped since the last whole drop, and how
  // many were translated again; under the change lock.
  std::map<uint64_t, uint64_t> dropped_;
  uint64_t retranslated_ = 0;
  // Page to the lines the last whole drop dropped and that were not
  // translated since, and how many were; under the change lock.
  std::map<uint64_t, uint64_t> cold_;
  uint64_t warmedUp_ = 0;
  uint32_t id_ = kNoId;
  // The rest under the change lock.
  std::map<uint64_t, uint64_t> ranges_;  // changed: begin to end, merged
  bool everything_ = false;
  bool running_ = false;
  std::vector<Dynarmic::A64::Jit*> instances_;
  std::atomic<bool> changed_{false};
};

}  // namespace guest
