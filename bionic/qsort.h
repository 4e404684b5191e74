#pragma once
// The guest's qsort: insertion sort up to 16 elements, otherwise quicksort
// around the middle element, moving elements by byte copies through one
// scratch element. The comparison sequence is part of the guest's view (its
// comparator sees every call), so it stays fixed; the recursion only ever
// descends into the smaller side, keeping the host stack at log2(n) frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// `compare(a, b)` gets two element addresses (either may be the scratch
// element) and answers negative, zero or positive.
template <typename Compare>
class GuestQsort {
 public:
  static constexpr size_t kInsertionSortLimit = 16;

  GuestQsort(uint8_t* base, size_t size, Compare compare)
      : base_(base), size_(size), compare_(std::move(compare)), scratch_(new uint8_t[size]()) {}

  void Sort(size_t count) { SortRange(0, count); }

 private:
  uint8_t* At(size_t index) { return base_ + index * size_; }
  void Copy(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, size_); }
  void Exchange(size_t x, size_t y) {
    Copy(scratch_.get(), At(x));
    Copy(At(x), At(y));
    Copy(At(y), scratch_.get());
  }

  void InsertionSort(size_t first, size_t count) {
    for (size_t j = 1; j < count; ++j) {
      Copy(scratch_.get(), At(first + j));
      size_t a = j;
      while (a > 0 && compare_(At(first + a - 1), scratch_.get()) > 0) {
        Copy(At(first + a), At(first + a - 1));
        --a;
      }
      Copy(At(first + a), scratch_.get());
    }
  }

  // Returns the pivot's final index, relative to `first`.
  size_t Partition(size_t first, size_t count) {
    size_t last = first + count - 1;
    Exchange(first + count / 2, last);
    size_t i = 0;
    for (size_t j = 0; j + 1 < count; ++j) {
      if (compare_(At(first + j), At(last)) < 0) {
        if (i != j) Exchange(first + i, first + j);
        ++i;
      }
    }
    if (first + i != last) Exchange(first + i, last);
    return i;
  }

  // Sorts the left part before the right part, as plain recursion would.
  // A smaller left part is sorted by recursion and the loop continues on the
  // right; a larger left part is continued by the loop while its right part
  // waits on the list, and a call sorts the parts it left waiting, last first,
  // before it returns.
  void SortRange(size_t first, size_t count) {
    size_t waitingBase = waiting_.size();
    while (count > 1) {
      if (count <= kInsertionSortLimit) {
        InsertionSort(first, count);
        break;
      }
      size_t pivot = Partition(first, count);
      size_t rightFirst = first + pivot + 1;
      size_t rightCount = count - pivot - 1;
      if (pivot <= rightCount) {
        SortRange(first, pivot);
        first = rightFirst;
        count = rightCount;
      } else {
        if (rightCount > 1) waiting_.emplace_back(rightFirst, rightCount);
        count = pivot;
      }
    }
    while (waiting_.size() > waitingBase) {
      auto [waitingFirst, waitingCount] = waiting_.back();
      waiting_.pop_back();
      SortRange(waitingFirst, waitingCount);
    }
  }

  uint8_t* base_;
  size_t size_;
  Compare compare_;
  std::unique_ptr<uint8_t[]> scratch_;
  std::vector<std::pair<size_t, size_t>> waiting_;
};
