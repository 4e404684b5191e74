/* Exports for the guest runner's command-line tests. */
#include "guest_abi.h"

/* Declared only, so the library loads with one unresolved symbol: each run's stderr starts with
   "unresolved=1", and calls_missing reaches it. */
void not_provided_anywhere(void);
static int initialised;

/* Runs when the library is loaded, so after_init 2 returning 42 shows the constructor ran before
   the export. */
__attribute__((constructor)) static void init(void) { initialised = 40; }

GUEST_EXPORT uint64_t sum8(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f, uint64_t g,
                           uint64_t h) {
  return a + b + c + d + e + f + g + h;
}
GUEST_EXPORT uint64_t after_init(uint64_t x) { return initialised + x; }
GUEST_EXPORT uint64_t minus_one(void) { return (uint64_t)-1; }
GUEST_EXPORT void calls_missing(void) { not_provided_anywhere(); }

/* Files through the path mapping: copy /storage/qxv/in.txt to out.txt. */
typedef struct FILE FILE;
FILE* fopen(const char*, const char*);
size_t fread(void*, size_t, size_t, FILE*);
size_t fwrite(const void*, size_t, size_t, FILE*);
int fclose(FILE*);

/* Returns 1000 or 2000 when a file cannot be opened, else the bytes copied, at most 64; "from
   data" gives 9. */
GUEST_EXPORT uint64_t copy_file(void) {
  char buf[64];
  FILE* in = fopen("/storage/qxv/in.txt", "r");
  if (!in) return 1000;
  size_t n = fread(buf, 1, sizeof buf, in);
  fclose(in);
  FILE* out = fopen("/storage/qxv/out.txt", "w");
  if (!out) return 2000;
  fwrite(buf, 1, n, out);
  fclose(out);
  return n;
}
