/*
 * Checks GuestQsort, the engine behind the guest's qsort, against ReferenceSort, a plain recursive
 * sort that logs every comparison by element id. A range of 16 or fewer elements is
 * insertion-sorted. Larger ranges move the middle element to the end as the pivot, partition with
 * one forward scan and recurse on both sides, and the engine must make the same comparisons in the
 * same order. HostSort gives the engine a logging comparator over host memory, while QsortTest
 * drives the "sorting" fixture, whose comparator log is read back through call_log. Further tests
 * cover odd element sizes, stack use on equal keys, calls with nothing to sort and an element too
 * large to hold.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bionic/qsort.h"
#include "linked_fixture.h"

namespace {

// key is the sort value; id records the original position, so results and logs can be compared
// exactly even among equal keys.
struct Item {
  int32_t key;
  int32_t id;
};

using Log = std::vector<std::pair<int32_t, int32_t>>;

// The guest's sort written as plain recursion: the comparison sequence that
// every implementation must reproduce.
class ReferenceSort {
 public:
  explicit ReferenceSort(std::vector<Item> items) : items_(std::move(items)) {}

  const std::vector<Item>& Sorted() {
    Sort(0, items_.size());
    return items_;
  }
  const Log& Calls() const { return log_; }

 private:
  int Compare(const Item& a, const Item& b) {
    log_.emplace_back(a.id, b.id);
    // Logs the id pair before comparing; the result is -1, 0 or 1 from the keys.
    return (a.key > b.key) - (a.key < b.key);
  }
  void Sort(size_t first, size_t count) {
    if (count < 2) return;
    // For 2 to 16 elements, the element being placed is held in scratch and compared as the right
    // operand, so with 16 items the first logged pair is (item 0, item 1).
    if (count <= 16) {
      for (size_t j = 1; j < count; ++j) {
        Item scratch = items_[first + j];
        size_t a = j;
        while (a > 0 && Compare(items_[first + a - 1], scratch) > 0) {
          items_[first + a] = items_[first + a - 1];
          --a;
        }
        items_[first + a] = scratch;
      }
      return;
    }
    // The middle element is swapped to the end as the pivot; with 17 items, index 8 moves to index
    // 16.
    std::swap(items_[first + count / 2], items_[first + count - 1]);
    size_t i = 0;
    for (size_t j = 0; j + 1 < count; ++j) {
      // Only elements strictly less than the pivot move left of i, so equal keys all stay right
      // and an all-equal range leaves the left part empty.
      if (Compare(items_[first + j], items_[first + count - 1]) < 0) {
        if (i != j) std::swap(items_[first + i], items_[first + j]);
        ++i;
      }
    }
    // The pivot goes to its final index i, and both sides then recurse without it.
    if (i != count - 1) std::swap(items_[first + i], items_[first + count - 1]);
    Sort(first, i);
    Sort(first + i + 1, count - i - 1);
  }

  std::vector<Item> items_;
  Log log_;
};

std::vector<Item> MakeItems(size_t count, int keyRange, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Item> items(count);
  for (size_t i = 0; i < count; ++i) {
    // Keys are drawn from [0, keyRange), so a range of 1 makes every key 0; the id is the index.
    items[i] = {static_cast<int32_t>(random() % static_cast<uint32_t>(keyRange)), static_cast<int32_t>(i)};
  }
  return items;
}

// Sorts on the host with a logging comparator.
Log HostSort(std::vector<Item>& items) {
  Log log;
  auto compare = [&log](const uint8_t* a, const uint8_t* b) {
    Item x;
    Item y;
    // memcpy reads each Item from the raw element bytes without relying on their alignment.
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    log.emplace_back(x.id, y.id);
    return (x.key > y.key) - (x.key < y.key);
  };
  // The engine sorts the vector's storage in place, given the element size in bytes.
  GuestQsort<decltype(compare)> sorter(reinterpret_cast<uint8_t*>(items.data()), sizeof(Item), compare);
  sorter.Sort(items.size());
  return log;
}

bool SameItems(const std::vector<Item>& a, const std::vector<Item>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Item& x, const Item& y) { return x.key == y.key && x.id == y.id; });
}

TEST(GuestQsortEngine, ComparisonSequenceMatchesPlainRecursion) {
  const int keyRanges[] = {1, 3, 1000000};
  // Counts around 16 and 17 straddle the insertion-sort limit, and key ranges of 1 and 3 produce
  // many duplicates.
  for (size_t count : {0, 1, 2, 15, 16, 17, 18, 33, 64, 100, 257, 1000, 5000}) {
    for (int keyRange : keyRanges) {
      std::vector<Item> items = MakeItems(count, keyRange, static_cast<uint32_t>(count * 31 + keyRange));
      ReferenceSort reference(items);
      const std::vector<Item>& expected = reference.Sorted();
      Log log = HostSort(items);
      EXPECT_EQ(log, reference.Calls()) << count << " elements, key range " << keyRange;
      EXPECT_TRUE(SameItems(items, expected)) << count << " elements, key range " << keyRange;
      EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                                 [](const Item& a, const Item& b) { return a.key < b.key; }));
    }
  }
  // Presorted and reversed inputs push the larger part to either side.
  for (bool reversed : {false, true}) {
    std::vector<Item> items(3000);
    for (size_t i = 0; i < items.size(); ++i) {
      // Keys run 0..2999 when presorted or 3000 down to 1 when reversed.
      items[i] = {static_cast<int32_t>(reversed ? items.size() - i : i), static_cast<int32_t>(i)};
    }
    ReferenceSort reference(items);
    const std::vector<Item>& expected = reference.Sorted();
    EXPECT_EQ(HostSort(items), reference.Calls()) << (reversed ? "reversed" : "presorted");
    EXPECT_TRUE(SameItems(items, expected));
  }
}

TEST(GuestQsortEngine, OddElementSizesMoveWholeElements) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 40; ++i) {
    // (i*7) % 40 gives every key from 0 to 39 once, because 7 and 40 share no factor; the two
    // companion bytes show whether whole 3-byte elements moved.
    uint8_t key = static_cast<uint8_t>((i * 7) % 40);
    bytes.insert(bytes.end(), {key, static_cast<uint8_t>(key + 100), static_cast<uint8_t>(key ^ 0x55)});
  }
  auto compare = [](const uint8_t* a, const uint8_t* b) { return int{a[0]} - int{b[0]}; };
  GuestQsort<decltype(compare)> sorter(bytes.data(), 3, compare);
  sorter.Sort(40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(bytes[3 * i], i);
    EXPECT_EQ(bytes[3 * i + 1], i + 100);
    EXPECT_EQ(bytes[3 * i + 2], i ^ 0x55);
  }
}

// 50,000 equal keys partition into an empty side and everything else at
// every level; the sort must still fit a small host stack.
TEST(GuestQsortEngine, EqualKeysNeedOnlyAShallowStack) {
  constexpr size_t kCount = 50000;
  struct Run {
    std::vector<Item> items;
    uint64_t comparisons = 0;
  } run;
  run.items = MakeItems(kCount, 1, 5);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A 64 KiB stack could not hold recursion about as deep as the 50,000 elements.
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    Run* r = static_cast<Run*>(arg);
    auto compare = [r](const uint8_t* a, const uint8_t* b) {
      ++r->comparisons;
      // Compares only the key bytes; every key is 0 here, so every comparison returns 0.
      return std::memcmp(a, b, sizeof(int32_t));
    };
    GuestQsort<decltype(compare)> sorter(reinterpret_cast<uint8_t*>(r->items.data()), sizeof(Item), compare);
    sorter.Sort(r->items.size());
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Each level from 50,000 down to 17 compares all but the pivot; the last 16 need one each but the first.
  uint64_t expected = 15;
  // For example, 17 equal items cost 16 partition comparisons and then 15 for the remaining 16.
  for (uint64_t n = 17; n <= kCount; ++n) expected += n - 1;
  EXPECT_EQ(run.comparisons, expected);
  std::vector<bool> seen(kCount);
  // Every original id must still be present, so no element was lost or duplicated.
  for (const Item& item : run.items) seen[static_cast<size_t>(item.id)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(kCount));
}

class QsortTest : public ::testing::Test {
 protected:
  Log GuestCalls(uint64_t count) {
    // call_log returns the guest's log as consecutive int32 pairs, the first and second id of each
    // comparison.
    const int32_t* raw = reinterpret_cast<const int32_t*>(g.Call("call_log"));
    Log log;
    for (uint64_t i = 0; i < count; ++i) log.emplace_back(raw[2 * i], raw[2 * i + 1]);
    return log;
  }

  LinkedFixture g{"sorting"};
};

TEST_F(QsortTest, GuestComparatorSeesTheFixedSequence) {
  for (size_t count : {16, 17, 40, 200}) {
    std::vector<Item> items = MakeItems(count, 50, static_cast<uint32_t>(count));
    ReferenceSort reference(items);
    const std::vector<Item>& expected = reference.Sorted();
    // sort_items sorts the host buffer in place and returns how many comparisons its comparator
    // logged.
    uint64_t calls = g.Call("sort_items", items.data(), count);
    EXPECT_EQ(GuestCalls(calls), reference.Calls()) << count;
    EXPECT_TRUE(SameItems(items, expected)) << count;
  }
}

TEST_F(QsortTest, SixteenElementsUseInsertionSortOnly) {
  std::vector<Item> items = MakeItems(16, 1000, 16);
  std::vector<Item> original = items;
  uint64_t calls = g.Call("sort_items", items.data(), 16);
  Log log = GuestCalls(calls);
  ASSERT_FALSE(log.empty());
  // Insertion sort's first comparison is element 0 against a copy of element 1.
  EXPECT_EQ(log[0], std::make_pair(original[0].id, original[1].id));
  // Insertion sort on 16 elements makes at most 16*15/2 = 120 comparisons.
  EXPECT_LE(calls, 16u * 15 / 2);
}

TEST_F(QsortTest, SeventeenElementsStartWithTheMiddlePivot) {
  std::vector<Item> items = MakeItems(17, 1000, 17);
  std::vector<Item> original = items;
  uint64_t calls = g.Call("sort_items", items.data(), 17);
  Log log = GuestCalls(calls);
  ASSERT_GE(log.size(), 16u);
  // Element 8 became the last element and is the right side of each partition comparison.
  for (size_t j = 0; j < 16; ++j) EXPECT_EQ(log[j].second, original[8].id) << j;
  EXPECT_EQ(log[0].first, original[0].id);
  // The scan compares positions 0 to 15 in order, and after the pivot swap position 8 holds the
  // former last element, 16.
  EXPECT_EQ(log[8].first, original[16].id);
}

TEST_F(QsortTest, EqualElementsInASmallRangeKeepTheirOrder) {
  std::vector<Item> items = MakeItems(16, 1, 3);
  std::vector<Item> original = items;
  // With all keys equal, each insertion step makes one comparison, 15 in all, and nothing moves.
  EXPECT_EQ(g.Call("sort_items", items.data(), 16), 15u);
  EXPECT_TRUE(SameItems(items, original));
}

TEST_F(QsortTest, NothingHappensWithoutSomethingToSort) {
  std::vector<Item> items = MakeItems(5, 100, 9);
  std::vector<Item> original = items;
  // A zero fourth argument, a count of 1, a zero element size or a null base each make the call
  // return 0 and leave the items untouched.
  EXPECT_EQ(g.Call("sort_raw", items.data(), 5, sizeof(Item), 0), 0u);
  EXPECT_EQ(g.Call("sort_raw", items.data(), 1, sizeof(Item), 1), 0u);
  EXPECT_EQ(g.Call("sort_raw", items.data(), 5, 0, 1), 0u);
  EXPECT_EQ(g.Call("sort_raw", 0, 5, sizeof(Item), 1), 0u);
  EXPECT_TRUE(SameItems(items, original));
}

using QsortDeathTest = QsortTest;

TEST_F(QsortDeathTest, AnElementTooLargeToHoldEndsTheProcess) {
  // The threadsafe style runs the death test in a fresh execution of the test binary instead of a
  // plain fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<Item> items = MakeItems(2, 10, 1);
  // 1ull << 60 is the byte count printed in the expected message.
  EXPECT_DEATH(g.Call("sort_raw", items.data(), 2, 1ull << 60, 1),
               "^\\[CPU FATAL\\] qsort cannot hold one 1152921504606846976-byte element\n");
}

}  // namespace
