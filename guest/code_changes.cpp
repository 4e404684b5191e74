#include "guest/code_changes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace guest {

namespace {

// Every thread exit releases a stack and a TLS page, so the log must outlast
// a few thousand of them before a long-lived context has to be given up.
constexpr uint64_t kLogSize = 4096;

struct LogEntry {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t generation = 0;  // of the latest change merged into it
};

// Generations grow with the entry index: only the newest entry takes merges.
struct ChangeLog {
  std::mutex lock;                     // guards the rest and writes of codeChangeGeneration
  uint64_t count = 0;                  // entries made; entry n at n % kLogSize
  uint64_t overwrittenGeneration = 0;  // of the newest entry no longer kept
  std::array<LogEntry, kLogSize> entries{};
};

struct Watchers {
  std::mutex lock;  // guards jits
  std::vector<Dynarmic::A64::Jit*> jits;
};

// Neither is ever destroyed: threads still ending during exit release their
// stacks and instances.
ChangeLog& Log() {
  static ChangeLog* log = new ChangeLog;
  return *log;
}

Watchers& Watching() {
  static Watchers* watchers = new Watchers;
  return *watchers;
}

// Walks the changes after `since` that touch `footprint`, newest first, until
// `touch` says to stop; false when the log no longer reaches back that far.
template <typename Touch>
bool ScanChanges(uint64_t since, const CodeFootprint& footprint, uint64_t* now, Touch&& touch) {
  ChangeLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  *now = codeChangeGeneration.load(std::memory_order_relaxed);
  if (footprint.Empty() || since >= *now) return true;
  const uint64_t oldestKept = log.count > kLogSize ? log.count - kLogSize : 0;
  for (uint64_t n = log.count; n-- > oldestKept;) {
    const LogEntry& entry = log.entries[n % kLogSize];
    if (entry.generation <= since) return true;
    if (footprint.Overlaps(entry.begin, entry.end) && !touch(entry)) return true;
  }
  return log.overwrittenGeneration <= since;
}

}  // namespace

constinit std::atomic<uint64_t> codeChangeGeneration{0};

bool CodeFootprint::Overlaps(uint64_t begin, uint64_t end) const {
  if (end <= begin) return false;
  auto it = pages_.lower_bound(begin >> 12);
  return it != pages_.end() && *it <= (end - 1) >> 12;
}

void CodeFootprint::Add(uint64_t page) {
  lastPage_ = page;
  pages_.insert(page);
}

void NoteCodeChanged(uint64_t base, uint64_t size, uint64_t* seen) {
  const uint64_t end = size > ~uint64_t{0} - base ? ~uint64_t{0} : base + size;
  {
    ChangeLog& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    const uint64_t before = codeChangeGeneration.load(std::memory_order_relaxed);
    const uint64_t now = before + 1;
    LogEntry* newest = log.count ? &log.entries[(log.count - 1) % kLogSize] : nullptr;
    if (newest && newest->begin == base && newest->end == end) {
      // Whoever already looked at the newest entry sees its generation move.
      newest->generation = now;
    } else {
      LogEntry& slot = log.entries[log.count % kLogSize];
      if (log.count >= kLogSize) log.overwrittenGeneration = slot.generation;
      slot = {base, end, now};
      ++log.count;
    }
    codeChangeGeneration.store(now, std::memory_order_release);
    if (seen && *seen == before) *seen = now;
  }
  Watchers& watchers = Watching();
  std::lock_guard<std::mutex> guard(watchers.lock);
  for (Dynarmic::A64::Jit* jit : watchers.jits) jit->HaltExecution(kCodeChangedHalt);
}

bool CodeChangesSince(uint64_t since, const CodeFootprint& footprint, std::vector<GuestRange>* touched,
                      uint64_t* now) {
  return ScanChanges(since, footprint, now, [touched](const LogEntry& entry) {
    touched->push_back({entry.begin, entry.end});
    return true;
  });
}

bool CodeChangedSince(uint64_t since, const CodeFootprint& footprint, uint64_t* now) {
  bool touched = false;
  bool complete = ScanChanges(since, footprint, now, [&touched](const LogEntry&) {
    touched = true;
    return false;
  });
  return touched || !complete;
}

void WatchForCodeChanges(Dynarmic::A64::Jit* jit) {
  Watchers& watchers = Watching();
  std::lock_guard<std::mutex> guard(watchers.lock);
  watchers.jits.push_back(jit);
}

void StopWatchingForCodeChanges(Dynarmic::A64::Jit* jit) {
  Watchers& watchers = Watching();
  std::lock_guard<std::mutex> guard(watchers.lock);
  std::erase(watchers.jits, jit);
}

}  // namespace guest
