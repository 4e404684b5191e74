#pragma once
// Guest-visible memory: private, anonymous, read-write, zero-filled blocks at
// addresses the system chooses. Guest addresses are host addresses, so a block
// is usable by guest code as soon as it exists.
#include <cstddef>
#include <cstdint>

namespace platform {

// Returns the block's base, or null when the system refuses.
void* AllocPageBlock(size_t size);

// A block whose base is a multiple of `alignment` (a power of two, at least
// the page size). Null when the system refuses.
void* AllocAlignedPageBlock(size_t size, size_t alignment);

// Same, but a refusal prints `failLine` on standard error and aborts.
void* AllocPageBlockOrDie(size_t size, const char* failLine);

// Releases a block by its base. Returns false when `base` is no block of ours.
bool FreePageBlock(void* base);

// Size of the block that starts at `base`, or 0 when there is none.
size_t PageBlockSize(const void* base);

// Base of the block that holds `address` (its size into `size`), or null.
void* FindPageBlock(const void* address, size_t* size);

// Releases the pages [address, address + size) of one block, size rounded up
// to whole pages; what stays before and after becomes a block of its own.
// False, and nothing released, unless the range is page-aligned and inside
// one block.
bool ReleasePageRange(void* address, size_t size);

// Replaces the pages [address, address + size) of one block with fresh
// zero-filled pages; the same conditions as ReleasePageRange. The observer
// hears of it as of a release.
bool ResetPageRange(void* address, size_t size);

// Called with (base, size) just before a block or range is released or
// replaced, and again just after; the guest CPU uses it to forget its
// page-table entries for the range and to stop handing on translations of
// code that was there, also those another thread made in between. One
// observer at most.
using PageBlockReleaseObserver = void (*)(uint64_t base, uint64_t size);
void SetPageBlockReleaseObserver(PageBlockReleaseObserver observer);

}  // namespace platform
