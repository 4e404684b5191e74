/* Guest side of the qsort tests: a comparator that logs every call. */
#include "guest_abi.h"

void qsort(void*, size_t, size_t, int (*)(const void*, const void*));

struct item {
  int32_t key;
  int32_t id;
};

static int32_t calls[2 * 8192];
static uint64_t callCount;

static int compare_items(const void* a, const void* b) {
  const struct item* x = a;
  const struct item* y = b;
  if (callCount < 8192) {
    calls[2 * callCount] = x->id;
    calls[2 * callCount + 1] = y->id;
  }
  ++callCount;
  return (x->key > y->key) - (x->key < y->key);
}

GUEST_EXPORT uint64_t sort_items(struct item* items, size_t count) {
  callCount = 0;
  qsort(items, count, sizeof *items, compare_items);
  return callCount;
}

GUEST_EXPORT const int32_t* call_log(void) { return calls; }

/* Arguments passed as given, with or without the comparator. */
GUEST_EXPORT uint64_t sort_raw(void* base, size_t count, size_t size, int withComparator) {
  callCount = 0;
  qsort(base, count, size, withComparator ? compare_items : 0);
  return callCount;
}
