#include "guest/code_changes.h"

#include <array>
#include <mutex>

namespace guest {

namespace {

// Every thread exit releases a stack and a TLS page, so the log must outlast
// a few thousand of them before a long-lived context has to be given up.
constexpr uint64_t kLogSize = 4096;

struct ChangeLog {
  std::mutex lock;  // guards count and ranges
  uint64_t count = 0;
  std::array<std::pair<uint64_t, uint64_t>, kLogSize> ranges{};  // change n at n % kLogSize
};

// Never destroyed: threads still ending during exit release their stacks.
ChangeLog& Log() {
  static ChangeLog* log = new ChangeLog;
  return *log;
}

}  // namespace

bool CodeFootprint::Overlaps(uint64_t begin, uint64_t end) const {
  if (end <= begin) return false;
  auto it = pages_.lower_bound(begin >> 12);
  return it != pages_.end() && *it <= (end - 1) >> 12;
}

void CodeFootprint::Add(uint64_t page) {
  lastPage_ = page;
  pages_.insert(page);
}

uint64_t CodeChangeCount() {
  ChangeLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.count;
}

void NoteCodeChanged(uint64_t base, uint64_t size) {
  ChangeLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  // A range running past the end of the address space ends there.
  uint64_t end = size > ~uint64_t{0} - base ? ~uint64_t{0} : base + size;
  log.ranges[log.count % kLogSize] = {base, end};
  ++log.count;
}

bool CodeChangedSince(uint64_t since, const CodeFootprint& footprint, uint64_t* count) {
  ChangeLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  *count = log.count;
  if (footprint.Empty() || since >= log.count) return false;
  if (log.count - since > kLogSize) return true;
  for (uint64_t n = since; n < log.count; ++n) {
    const auto& [begin, end] = log.ranges[n % kLogSize];
    if (footprint.Overlaps(begin, end)) return true;
  }
  return false;
}

}  // namespace guest
