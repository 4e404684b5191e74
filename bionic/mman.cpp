#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bionic/android_abi.h"
#include "bionic/families.h"
#include "bionic/guest_errno.h"
#include "bionic/socket_table.h"
#include "guest/code_changes.h"
#include "platform/page_blocks.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kMapFailed = ~uint64_t{0};
constexpr uint64_t kMaxReadPiece = 0x40000000;

// A private copy of the file: read once at `offset`, never written back. The
// descriptor's position is left alone.
void FillFromFile(uint8_t* block, uint64_t length, int fd, int64_t offset) {
  uint64_t done = 0;
  while (done < length) {
    size_t piece = std::min(length - done, kMaxReadPiece);
    ssize_t n = pread(fd, block + done, piece, offset + static_cast<int64_t>(done));
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
}

uint64_t Mmap(uint64_t hint, uint64_t length, int, int flags, int fd, int64_t offset) {
  uint64_t size = length ? length : kPage;
  uint8_t* block = nullptr;
  if ((flags & kGuestMapFixed) && hint) {
    if (hint % kPage != 0) {
      SetGuestErrno(EINVAL);
      return kMapFailed;
    }
    // Placing a mapping over part of an earlier one, as allocators do; a range
    // outside the guest's blocks is refused and the mapping lands elsewhere.
    if (platform::ResetPageRange(reinterpret_cast<void*>(hint), size)) {
      block = reinterpret_cast<uint8_t*>(hint);
    }
  }
  if (!block) block = static_cast<uint8_t*>(platform::AllocPageBlock(size));
  if (!block) {
    SetGuestErrno(ENOMEM);
    return kMapFailed;
  }
  if (!(flags & kGuestMapAnonymous) && fd >= 0 && fd < kFirstGuestSocket && length != 0) {
    FillFromFile(block, length, fd, offset);
  }
  return reinterpret_cast<uint64_t>(block);
}

int Munmap(uint8_t* address, uint64_t length) {
  if (!address) return 0;
  size_t size = 0;
  auto* base = static_cast<uint8_t*>(platform::FindPageBlock(address, &size));
  if (!base) return 0;
  if (address == base && (length == 0 || length >= size)) {
    platform::FreePageBlock(base);
  } else if (length != 0) {
    uint64_t blockEnd = reinterpret_cast<uint64_t>(base) + ((size + kPage - 1) & ~(kPage - 1));
    uint64_t end = std::min<uint64_t>(reinterpret_cast<uint64_t>(address) + length, blockEnd);
    if (end > reinterpret_cast<uint64_t>(address)) {
      platform::ReleasePageRange(address, end - reinterpret_cast<uint64_t>(address));
    }
  }
  return 0;
}

uint64_t Mremap(uint8_t* old, uint64_t oldSize, uint64_t newSize) {
  auto* block = static_cast<uint8_t*>(platform::AllocPageBlock(newSize ? newSize : kPage));
  if (!block) return kMapFailed;
  if (old) {
    uint64_t copy = std::min(oldSize, newSize);
    size_t size = 0;
    if (auto* base = static_cast<uint8_t*>(platform::FindPageBlock(old, &size))) {
      copy = std::min<uint64_t>(copy, base + size - old);
    }
    std::memcpy(block, old, copy);
    Munmap(old, oldSize);
  }
  return reinterpret_cast<uint64_t>(block);
}

// Guest code that writes code for itself makes it executable here: what was
// translated from the range before must not reach new threads.
int32_t Mprotect(uint64_t address, uint64_t length, int32_t protection) {
  if ((protection & kGuestProtExec) && length != 0) guest::NoteCodeChanged(address, length);
  return 0;
}

}  // namespace

void AddMmapFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("mmap", Mmap);
  t.Add("munmap", Munmap);
  t.Add("mprotect", Mprotect);
  t.Add("madvise", [] { return 0; });
  t.Add("mlock", [] { return 0; });
  t.Add("mremap", Mremap);
}
