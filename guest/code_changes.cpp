/*
 * Keeps, for each thread context, a bit for each 64-byte guest line it read for translation, plus
 * a shared index from page number to the contexts holding bits there. The translating thread adds
 * lines through NoteLine. Any thread reporting a change calls NoteCodeChanged, which finds the
 * contexts with a translated line touching the range, merges the range into their ranges_ through
 * Record, and halts their instances if they are running. The running thread later calls
 * TakeChanges to receive the merged ranges and forget the lines wholly inside them, or to be told
 * to drop everything. One registry mutex orders all of this.
 */
#include "guest/code_changes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <mutex>

#include "platform/fatal.h"

namespace guest {

namespace {

// Contexts by id, as a set of bits.
struct ContextSet {
  // Four 64-bit words cover the 256 ids; id / 64 picks the word and id % 64 the bit.
  std::array<uint64_t, kMaxTranslatingContexts / 64> words{};

  void Add(uint32_t id) { words[id / 64] |= uint64_t{1} << (id % 64); }
  void Remove(uint32_t id) { words[id / 64] &= ~(uint64_t{1} << (id % 64)); }
  bool Empty() const {
    return std::all_of(words.begin(), words.end(), [](uint64_t w) { return w == 0; });
  }
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (size_t i = 0; i < words.size(); ++i) {
      // w &= w - 1 clears the lowest set bit and countr_zero gives its index, so ids come out in
      // ascending order: word 1 holding 0b101 visits 64, then 66.
      for (uint64_t w = words[i]; w != 0; w &= w - 1) visit(static_cast<uint32_t>(i * 64 + std::countr_zero(w)));
    }
  }
};

// The lock orders a translation's first read of a line against a change of
// it: either the change finds the line noted, or the read sees the new code.
struct Registry {
  std::mutex lock;                          // guards the rest and every CodeWatch's shared part
  std::array<CodeWatch*, kMaxTranslatingContexts> watches{};  // by id
  std::map<uint64_t, ContextSet> pages;     // page to the contexts that translated lines of it
};

// Never destroyed: threads still ending during exit release their stacks
// and instances.
Registry& Reg() {
  static Registry* registry = new Registry;
  return *registry;
}

uint32_t TakeId(Registry& reg, CodeWatch* watch) {
  for (uint32_t id = 0; id < reg.watches.size(); ++id) {
    if (reg.watches[id]) continue;
    reg.watches[id] = watch;
    return id;
  }
  platform::FatalLine("[CPU FATAL] too many thread contexts translating guest code at once\n");
}

void ForgetPage(Registry& reg, uint64_t page, uint32_t id) {
  auto it = reg.pages.find(page);
  if (it == reg.pages.end()) return;
  it->second.Remove(id);
  // Pages that no context holds are removed, so NoteCodeChanged scans only pages that some context
  // translated from.
  if (it->second.Empty()) reg.pages.erase(it);
}

// The lines of `page` that [begin, end) covers wholly (whole) or in part.
uint64_t LineMask(uint64_t page, uint64_t begin, uint64_t end, bool whole) {
  const uint64_t pageBegin = page << 12;
  const uint64_t from = std::max(begin, pageBegin) - pageBegin;
  const uint64_t to = std::min(end - 1, pageBegin + 0xFFF) - pageBegin + 1;  // at most 4096
  uint64_t first = from >> 6;
  uint64_t last = (to + 63) >> 6;  // exclusive
  if (whole) {
    first = (from + 63) >> 6;
    last = to >> 6;
  }
  if (first >= last) return 0;
  const uint64_t count = last - first;
  // A count of 64 is handled apart because shifting a 64-bit one by 64 is undefined.
  return (count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1) << first;
}

}  // namespace

CodeWatch::~CodeWatch() {
  Close();
  std::lock_guard<std::mutex> guard(Reg().lock);
  instances_.clear();
}

void CodeWatch::Close() {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  // A watch that never noted a line has no id, so closing it, or closing it twice, does nothing.
  if (id_ == kNoId) return;
  for (const auto& entry : lines_) ForgetPage(reg, entry.first, id_);
  lines_.clear();
  reg.watches[id_] = nullptr;
  id_ = kNoId;
  ranges_.clear();
  everything_ = false;
  changed_.store(false, std::memory_order_relaxed);
}

void CodeWatch::NoteLine(uint64_t line) {
  lastLine_ = line;
  const uint64_t page = line >> (12 - kLineShift);
  const uint64_t bit = uint64_t{1} << (line & 63);
  auto it = lines_.find(page);
  // This fast path takes no lock: only this thread writes lines_, so it can read it here without
  // one.
  if (it != lines_.end() && (it->second & bit)) return;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  if (id_ == kNoId) id_ = TakeId(reg, this);
  lines_[page] |= bit;
  reg.pages[page].Add(id_);
  auto cold = cold_.find(page);
  // A line that the last whole drop removed and that is seen again raises warmedUp_, which lifts
  // the whole-drop limit in TakeChanges.
  if (cold != cold_.end() && (cold->second & bit)) {
    ++warmedUp_;
    cold->second &= ~bit;
    if (cold->second == 0) cold_.erase(cold);
  }
  auto dropped = dropped_.find(page);
  if (dropped == dropped_.end() || !(dropped->second & bit)) return;
  ++retranslated_;
  dropped->second &= ~bit;
  if (dropped->second == 0) dropped_.erase(dropped);
}

bool CodeWatch::TranslatedWithin(uint64_t page, uint64_t begin, uint64_t end) const {
  auto it = lines_.find(page);
  return it != lines_.end() && (it->second & LineMask(page, begin, end, false)) != 0;
}

void CodeWatch::Record(uint64_t begin, uint64_t end) {
  changed_.store(true, std::memory_order_release);
  if (everything_) return;
  // Merge with every range it overlaps or touches.
  auto it = ranges_.upper_bound(begin);
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    if (before->second >= begin) {
      begin = before->first;
      end = std::max(end, before->second);
      it = ranges_.erase(before);
    }
  }
  while (it != ranges_.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace_hint(it, begin, end);
  // Past 16384 ranges, or for the whole address space, the list gives way to everything_, which
  // keeps ranges_ bounded.
  if (ranges_.size() > kChangedRangeLimit || (begin == 0 && end == ~uint64_t{0})) {
    ranges_.clear();
    everything_ = true;
  }
}

void CodeWatch::ForgetLinesWithin(uint64_t begin, uint64_t end) {
  Registry& reg = Reg();
  const uint64_t lastPage = (end - 1) >> 12;
  for (auto it = lines_.lower_bound(begin >> 12); it != lines_.end() && it->first <= lastPage;) {
    // Only wholly covered lines are forgotten; lines partly inside the range stay counted as
    // translated.
    const uint64_t gone = it->second & LineMask(it->first, begin, end, true);
    it->second &= ~gone;
    if (gone != 0) dropped_[it->first] |= gone;
    if (it->second != 0) {
      ++it;
      continue;
    }
    ForgetPage(reg, it->first, id_);
    it = lines_.erase(it);
  }
}

void CodeWatch::ForgetAllLines() {
  Registry& reg = Reg();
  for (const auto& entry : lines_) ForgetPage(reg, entry.first, id_);
  // What this drop costs shows as these lines are translated again.
  cold_ = std::move(lines_);
  lines_.clear();
  warmedUp_ = 0;
  dropped_.clear();
  retranslated_ = 0;
}

bool CodeWatch::TakeChanges(std::vector<GuestRange>* changed) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  changed_.store(false, std::memory_order_relaxed);
  // Reset so that the next NoteTranslated reaches NoteLine even for the same line, whose bit may
  // just have been dropped.
  lastLine_ = ~uint64_t{0};
  bool everything = everything_;
  everything_ = false;
  if (!everything) {
    // ForgetLinesWithin and ForgetAllLines take no lock of their own and rely on the one held
    // here.
    for (const auto& [begin, end] : ranges_) ForgetLinesWithin(begin, end);
  }
  // Past the limit, or with dropped lines in too many pages to keep, one
  // whole drop costs less than the recompiler's growing link records.
  everything = everything || retranslated_ >= std::max(kRetranslationLimit, warmedUp_) ||
               dropped_.size() > kChangedRangeLimit;
  if (everything) {
    ForgetAllLines();
  } else {
    for (const auto& [begin, end] : ranges_) changed->push_back({begin, end});
  }
  ranges_.clear();
  return everything;
}

uint64_t CodeWatch::RetranslatedSinceClear() const {
  std::lock_guard<std::mutex> guard(Reg().lock);
  return retranslated_;
}

void CodeWatch::AddInstance(Dynarmic::A64::Jit* jit) {
  std::lock_guard<std::mutex> guard(Reg().lock);
  instances_.push_back(jit);
}

void CodeWatch::ForgetInstance(Dynarmic::A64::Jit* jit) {
  std::lock_guard<std::mutex> guard(Reg().lock);
  std::erase(instances_, jit);
}

void CodeWatch::SetRunning(bool running) {
  std::lock_guard<std::mutex> guard(Reg().lock);
  running_ = running;
}

size_t WatchedContextCount() {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  return static_cast<size_t>(
      std::count_if(reg.watches.begin(), reg.watches.end(), [](const CodeWatch* watch) { return watch != nullptr; }));
}

void NoteCodeChanged(uint64_t base, uint64_t size) {
  if (size == 0) return;
  // End is clamped rather than left to wrap: base 0xFFFFFFFFFFFFF000 with size 0x2000 gives an end
  // of ~0.
  const uint64_t end = size > ~uint64_t{0} - base ? ~uint64_t{0} : base + size;
  const uint64_t lastPage = (end - 1) >> 12;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  // Ids are gathered first, so a context touched on several pages records the range once and is
  // halted once.
  ContextSet touched;
  for (auto it = reg.pages.lower_bound(base >> 12); it != reg.pages.end() && it->first <= lastPage; ++it) {
    it->second.ForEach([&](uint32_t id) {
      if (reg.watches[id]->TranslatedWithin(it->first, base, end)) touched.Add(id);
    });
  }
  touched.ForEach([&](uint32_t id) {
    CodeWatch* watch = reg.watches[id];
    watch->Record(base, end);
    // An idle context only records the change; its next thread catches up through TakeChanges.
    if (!watch->running_) return;
    for (Dynarmic::A64::Jit* jit : watch->instances_) jit->HaltExecution(kCodeChangedHalt);
  });
}

}  // namespace guest
