/*
 * Lets recompiled guest code use a fastmem base of 0 by patching its entry code in place, and
 * records which code ranges hold such accesses for the fault handlers. CodeRanges snapshots the
 * anonymous rwx mappings before a recompiler instance is built. RewriteFastmemBase then scans only
 * the ranges that appeared since, looking for the page-table load followed by the marker-base
 * load, and zeroes the marker immediate at both matches. Callers hold JitBuildLock across
 * snapshot, build and rewrite, and NoteFastmemCode then records the range in fixed atomic slots
 * that IsFastmemCode scans from a signal handler.
 */
#include "guest/fastmem.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fault_signals.h"

namespace guest {

namespace {

// Addresses below this bound must stay unmapped.
constexpr uint64_t kLowLimit = 0x10000;
constexpr uint64_t kPageSize = 4096;
constexpr size_t kNeedleSize = 20;  // two 10-byte `mov r64, imm64`

// Read by fault handlers, so fixed slots of atomics; written under the build
// lock only. Slots with a zero end are free.
constexpr size_t kCodeSlots = 1024;
std::atomic<uint64_t> codeBegin[kCodeSlots];
std::atomic<uint64_t> codeEnd[kCodeSlots];

uint64_t MinMapAddress() {
  uint64_t value = kPageSize;
  if (FILE* f = std::fopen("/proc/sys/vm/mmap_min_addr", "r")) {
    // One page is the fallback when the file is missing or unreadable, and the result is never
    // below one page.
    if (std::fscanf(f, "%" SCNu64, &value) != 1) value = kPageSize;
    std::fclose(f);
  }
  return std::max(value, kPageSize);
}

// Guest null-pointer accesses must fault: the kernel keeps only the first
// mmap_min_addr bytes free, so the rest of the first 64 KiB is taken here.
bool KeepLowAddressesFree() {
  // The static runs the reservation once and caches the result. MAP_FIXED_NOREPLACE fails rather
  // than replace an existing mapping. Example: min_addr 4096 reserves 0x1000..0x10000, that is
  // 61440 bytes.
  static const bool kept = [] {
    uint64_t first = MinMapAddress();
    if (first >= kLowLimit) return true;
    void* p = mmap(reinterpret_cast<void*>(first), kLowLimit - first, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    // A mapping placed anywhere other than `first` counts as failure.
    return p == reinterpret_cast<void*>(first);
  }();
  return kept;
}

std::array<uint8_t, kNeedleSize> Needle(void** pageTable, const FastmemEntryPattern& pattern) {
  // Layout: bytes 0-1 page-table opcode, 2-9 table address, 10-11 base opcode, 12-19 marker. This
  // is why the rewrite writes at site + 12.
  std::array<uint8_t, kNeedleSize> needle{};
  uint64_t table = reinterpret_cast<uint64_t>(pageTable);
  uint64_t marker = kFastmemMarkerBase;
  std::memcpy(&needle[0], pattern.pageTableLoad.data(), 2);
  std::memcpy(&needle[2], &table, 8);
  std::memcpy(&needle[10], pattern.baseLoad.data(), 2);
  std::memcpy(&needle[12], &marker, 8);
  return needle;
}

// Copies without faulting: another thread may unmap a range we only look at.
bool ReadQuietly(uint64_t address, uint8_t* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // Reading our own process this way returns a short count for unmapped addresses instead of
  // raising SIGSEGV.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Collects the addresses of `needle` in the resident pages of `range`, read
// in chunks; a match may straddle two chunks of one resident run.
void FindNeedle(const CodeRange& range, const std::array<uint8_t, kNeedleSize>& needle,
                std::vector<uint64_t>& found) {
  constexpr size_t kChunkPages = 16;
  size_t pages = (range.end - range.begin) / kPageSize;
  std::vector<unsigned char> resident(pages);
  // mincore gives one byte per page, with the low bit set for resident pages; if it fails, the
  // range is skipped.
  if (mincore(reinterpret_cast<void*>(range.begin), range.end - range.begin, resident.data()) != 0) return;
  // Room for one chunk plus the 19 bytes carried over from the previous chunk.
  std::vector<uint8_t> buffer(kChunkPages * kPageSize + kNeedleSize);
  size_t carried = 0;
  uint64_t carriedEnd = 0;
  for (size_t page = 0; page < pages;) {
    if (!(resident[page] & 1)) {
      ++page;
      continue;
    }
    size_t count = 1;
    while (count < kChunkPages && page + count < pages && (resident[page + count] & 1)) ++count;
    uint64_t address = range.begin + page * kPageSize;
    size_t size = count * kPageSize;
    page += count;
    // The carry is kept only when this chunk starts where the last one ended, so bytes from
    // non-adjacent memory never join into a match.
    if (address != carriedEnd) carried = 0;
    if (!ReadQuietly(address, buffer.data() + carried, size)) {
      carried = 0;
      continue;
    }
    uint8_t* end = buffer.data() + carried + size;
    // Most resident pages are zeros: memchr for the first byte skips them fast.
    for (uint8_t* at = buffer.data(); end - at >= static_cast<ptrdiff_t>(kNeedleSize); ++at) {
      // The window stops kNeedleSize - 1 bytes before the end, so a candidate always has 20 bytes
      // to compare.
      at = static_cast<uint8_t*>(std::memchr(at, needle[0], static_cast<size_t>(end - at) - kNeedleSize + 1));
      if (!at) break;
      if (std::memcmp(at, needle.data(), kNeedleSize) == 0) {
        // The buffer starts `carried` bytes before `address`. Example: carried 19 and a match at
        // index 5 gives address - 14, inside the previous chunk.
        found.push_back(address - carried + static_cast<uint64_t>(at - buffer.data()));
      }
    }
    // 19 bytes cannot hold a whole match, so carrying them finds straddling matches without
    // finding any match twice.
    carried = kNeedleSize - 1;
    std::memmove(buffer.data(), end - carried, carried);
    carriedEnd = address + size;
  }
}

}  // namespace

bool FastmemWanted() {
  const char* setting = std::getenv("QXV_FASTMEM");
  if (setting && (std::strcmp(setting, "0") == 0 || std::strcmp(setting, "off") == 0)) return false;
  return KeepLowAddressesFree();
}

std::vector<CodeRange> CodeRanges() {
  std::vector<CodeRange> ranges;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return ranges;
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, maps) > 0) {
    uint64_t begin = 0, end = 0, inode = 0;
    char perms[5] = {};
    int pathAt = 0;
    // Parses begin-end, perms, offset, device and inode, and %n records where the path starts;
    // fewer than 4 fields skips the line.
    if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %4s %*x %*s %" SCNu64 " %n", &begin, &end, perms, &inode,
                    &pathAt) < 4) {
      continue;
    }
    // Anonymous means inode 0 and no path text, so entries such as [heap] or [stack] are excluded.
    bool anonymous = inode == 0 && (line[pathAt] == '\0' || line[pathAt] == '\n');
    if (anonymous && std::strcmp(perms, "rwxp") == 0) ranges.push_back({begin, end});
  }
  std::free(line);
  std::fclose(maps);
  return ranges;
}

bool RewriteFastmemBase(const std::vector<CodeRange>& before, void** pageTable, const FastmemEntryPattern& pattern,
                        CodeRange* code) {
  auto needle = Needle(pageTable, pattern);
  std::vector<uint64_t> found;
  for (const CodeRange& range : CodeRanges()) {
    // Ranges are compared whole, so a range that changed bounds since the snapshot counts as new.
    if (std::find(before.begin(), before.end(), range) != before.end()) continue;
    size_t earlier = found.size();
    FindNeedle(range, needle, found);
    // `code` ends up as the last new range with any match.
    if (found.size() > earlier) *code = range;
  }
  if (found.size() != 2 || found[0] < code->begin || found[1] >= code->end) return false;
  const uint64_t zero = 0;
  // Zeroes the marker immediate of the second mov at each match; the range is writable because
  // only rwx mappings are scanned.
  for (uint64_t site : found) std::memcpy(reinterpret_cast<void*>(site + 12), &zero, sizeof zero);
  return true;
}

void NoteFastmemCode(const CodeRange& code) {
  for (size_t i = 0; i < kCodeSlots; ++i) {
    // A free slot has end 0. Relaxed loads suffice because writers run only under the build lock.
    if (codeEnd[i].load(std::memory_order_relaxed) != 0) continue;
    codeBegin[i].store(code.begin, std::memory_order_relaxed);
    // end is stored last with release, so a reader that sees it non-zero also sees begin. With
    // every slot in use, the function returns without recording.
    codeEnd[i].store(code.end, std::memory_order_release);
    platform::SetGeneratedCodeCheck(&IsFastmemCode);
    return;
  }
}

void ForgetFastmemCode(const CodeRange& code) {
  for (size_t i = 0; i < kCodeSlots; ++i) {
    if (codeEnd[i].load(std::memory_order_relaxed) == code.end &&
        codeBegin[i].load(std::memory_order_relaxed) == code.begin) {
      // Clearing end frees the slot; the stale begin is ignored while end is 0.
      codeEnd[i].store(0, std::memory_order_release);
      return;
    }
  }
}

bool IsFastmemCode(uint64_t instruction) {
  for (size_t i = 0; i < kCodeSlots; ++i) {
    // acquire pairs with the release in NoteFastmemCode. The scan takes no lock, so a signal
    // handler can run it.
    uint64_t end = codeEnd[i].load(std::memory_order_acquire);
    if (end != 0 && instruction < end && instruction >= codeBegin[i].load(std::memory_order_relaxed)) return true;
  }
  return false;
}

std::mutex& JitBuildLock() {
  // One process memory map, whichever GuestCpu builds the instance.
  static std::mutex lock;
  return lock;
}

}  // namespace guest
