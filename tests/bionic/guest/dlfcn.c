/* Guest side of the dynamic-linker tests. */
#include "guest_abi.h"

void* dlopen(const char* name, int flags);
void* dlsym(void* handle, const char* symbol);
int dlclose(void* handle);
char* dlerror(void);

/* Only these four leading fields are read from what dl_iterate_phdr passes. */
struct dl_phdr_info {
  uint64_t addr;
  const char* name;
  const void* phdr;
  uint16_t phnum;
};
int dl_iterate_phdr(int (*callback)(struct dl_phdr_info* info, size_t size, void* data), void* data);

/* The host checks this value through both the export and dlsym. */
GUEST_EXPORT int dlfcn_marker = 1234;

GUEST_EXPORT void* call_dlopen(const char* name) { return dlopen(name, 2); }
GUEST_EXPORT void* call_dlsym(void* handle, const char* symbol) { return dlsym(handle, symbol); }
GUEST_EXPORT int call_dlclose(void* handle) { return dlclose(handle); }
GUEST_EXPORT char* call_dlerror(void) { return dlerror(); }

struct Walk {
  int count;
  int stopAt;
  uint64_t size;
  uint64_t addr[4];
  const char* name[4];
  const void* phdr[4];
  uint64_t phnum[4];
};

/* Counts every library but records only the first four. It returns 70 + count once count reaches
   stopAt, and that ends the walk. With stopAt left at 0 it never matches, because count is at
   least 1 after the increment. */
static int record(struct dl_phdr_info* info, size_t size, void* data) {
  struct Walk* w = data;
  int i = w->count++;
  w->size = size;
  if (i < 4) {
    w->addr[i] = info->addr;
    w->name[i] = info->name;
    w->phdr[i] = info->phdr;
    w->phnum[i] = info->phnum;
  }
  return w->count == w->stopAt ? 70 + w->count : 0;
}

/* Passes on dl_iterate_phdr's result, which is the callback's stopping value or 0. */
GUEST_EXPORT int walk_libraries(struct Walk* w) { return dl_iterate_phdr(record, w); }
