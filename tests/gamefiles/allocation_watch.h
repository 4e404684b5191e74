#pragma once
// The largest single allocation of the test binary, and a size above which
// allocations fail: readers must not trust sizes from a file and must turn an
// allocation failure into false. Sanitizer builds keep their own allocator;
// there the watch is off.
#include <cstddef>

bool AllocationWatchActive();
// Forgets the largest allocation seen; allocations above `failAbove` throw
// std::bad_alloc (0: none do).
void ResetAllocationWatch(size_t failAbove = 0);
size_t LargestAllocation();
