/* Guest side of the heap tests. */
#include "guest_abi.h"

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);
void* memalign(size_t alignment, size_t size);
int posix_memalign(void** out, size_t alignment, size_t size);

/* Each export passes its arguments to the C library allocator unchanged and returns its answer as
   is, so a null block reaches the caller untouched. */
GUEST_EXPORT void* call_malloc(size_t size) { return malloc(size); }
GUEST_EXPORT void* call_calloc(size_t count, size_t size) { return calloc(count, size); }
GUEST_EXPORT void* call_realloc(void* block, size_t size) { return realloc(block, size); }
GUEST_EXPORT void call_free(void* block) { free(block); }
GUEST_EXPORT void* call_memalign(size_t alignment, size_t size) { return memalign(alignment, size); }
/* The block comes back through out, and the int is an error number, zero on success. */
GUEST_EXPORT int call_posix_memalign(void** out, size_t alignment, size_t size) {
  return posix_memalign(out, alignment, size);
}
