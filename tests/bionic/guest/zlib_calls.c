/* Guest side of the zlib tests: streams driven through the guest's own
   z_stream record, as the game's code drives them. */
#include "guest_abi.h"

/* Mirrors the 64-bit zlib stream record field for field; the guest's zlib reads and writes it in
   place, so field order and widths are what matter. */
typedef struct {
  const uint8_t* next_in;
  unsigned avail_in;
  unsigned long total_in;
  uint8_t* next_out;
  unsigned avail_out;
  unsigned long total_out;
  const char* msg;
  void* state;
  void* zalloc;
  void* zfree;
  void* opaque;
  int data_type;
  unsigned long adler;
  unsigned long reserved;
} z_stream;

/* On an LP64 guest each unsigned or int field is padded out to eight bytes, giving fourteen 8-byte
   slots; any other size means the fields sit somewhere other than where the library expects them. */
_Static_assert(sizeof(z_stream) == 112, "guest z_stream");

/* Passed with sizeof s to every init call; zlib's init routines refuse a stream whose version or
   record size they do not accept. */
#define GUEST_ZLIB_VERSION "1.2.11"

int deflateInit_(z_stream* s, int level, const char* version, int size);
int deflateInit2_(z_stream* s, int level, int method, int windowBits, int memLevel, int strategy, const char* version,
                  int size);
int deflate(z_stream* s, int flush);
int deflateReset(z_stream* s);
int deflateEnd(z_stream* s);
int inflateInit_(z_stream* s, const char* version, int size);
int inflateInit2_(z_stream* s, int windowBits, const char* version, int size);
int inflate(z_stream* s, int flush);
int inflateReset(z_stream* s);
int inflateEnd(z_stream* s);
unsigned long crc32(unsigned long crc, const uint8_t* buffer, unsigned length);
unsigned long adler32(unsigned long adler, const uint8_t* buffer, unsigned length);
unsigned long compressBound(unsigned long length);
int compress(uint8_t* dest, unsigned long* destLength, const uint8_t* source, unsigned long sourceLength);
int compress2(uint8_t* dest, unsigned long* destLength, const uint8_t* source, unsigned long sourceLength, int level);
int uncompress(uint8_t* dest, unsigned long* destLength, const uint8_t* source, unsigned long sourceLength);
const char* zlibVersion(void);
const char* zError(int code);
void* gzopen(const char* path, const char* mode);
int gzread(void* file, void* buffer, unsigned length);
int gzwrite(void* file, const void* buffer, unsigned length);
char* gzgets(void* file, char* buffer, int length);
int gzclose(void* file);

/* Volatile stores keep the compiler from turning the loop into a memset call; a zeroed record also
   leaves zalloc, zfree and opaque null, so zlib picks its default allocator. */
static void Zero(void* p, unsigned n) {
  volatile uint8_t* b = (volatile uint8_t*)p;
  for (unsigned i = 0; i < n; ++i) b[i] = 0;
}

static unsigned Min(unsigned a, unsigned b) { return a < b ? a : b; }

/* Compresses data through buffers of at most `chunk` bytes each way; the
   compressed size, or a negative code telling which check failed. */
GUEST_EXPORT long g_deflate(const uint8_t* data, unsigned length, uint8_t* out, unsigned cap, unsigned chunk,
                            int raw) {
  z_stream s;
  Zero(&s, sizeof s);
  /* Raw mode calls deflateInit2_ with level 9, Z_DEFLATED, windowBits -15 for a bare deflate
     stream with no zlib header or Adler-32 trailer, memLevel 8 and the default strategy; otherwise
     it makes a zlib-wrapped stream at level 6. */
  int r = raw ? deflateInit2_(&s, 9, 8, -15, 8, 0, GUEST_ZLIB_VERSION, sizeof s)
              : deflateInit_(&s, 6, GUEST_ZLIB_VERSION, sizeof s);
  /* Init failures come back offset by -1000, so Z_VERSION_ERROR (-6) reads as -1006 and stays
     apart from the small negative codes of the checks below. */
  if (r != 0) return -1000 + r;
  if (s.state == 0) return -1;
  unsigned fed = 0, produced = 0;
  for (;;) {
    /* Each pass offers at most chunk bytes of input and of output space; with chunk 0 nothing can
       move, and the room check ends the run at -2. */
    unsigned in = Min(length - fed, chunk);
    unsigned room = Min(cap - produced, chunk);
    /* Output space ran out before Z_STREAM_END, so cap was too small. */
    if (room == 0) return -2;
    s.next_in = data + fed;
    s.avail_in = in;
    s.next_out = out + produced;
    s.avail_out = room;
    /* Z_FINISH (4) is passed once the offered input reaches the end, and on every later pass,
       since fed then equals length; earlier passes use Z_NO_FLUSH. For length 10 and chunk 4 the
       passes offer 4, 4 and then 2 with Z_FINISH, provided each chunk is consumed whole. */
    r = deflate(&s, fed + in == length ? 4 : 0);
    fed += in - s.avail_in;
    produced += room - s.avail_out;
    /* The library must have advanced next_in and next_out by exactly the counts it consumed and
       produced. */
    if (s.next_in != data + fed || s.next_out != out + produced) return -3;
    if (r == 1) break;
    /* Z_BUF_ERROR (-5) only means no progress on this pass and is retried; any other code besides
       Z_OK and Z_STREAM_END aborts. */
    if (r != 0 && r != -5) return -1000 + r;
  }
  if (s.total_in != length || s.total_out != produced) return -4;
  /* deflateEnd must succeed and clear state. */
  if (deflateEnd(&s) != 0 || s.state != 0) return -5;
  return produced;
}

/* The reverse, checking the running Adler-32 of a zlib stream on the way. */
GUEST_EXPORT long g_inflate(const uint8_t* packed, unsigned length, uint8_t* out, unsigned cap, unsigned chunk,
                            int raw) {
  z_stream s;
  Zero(&s, sizeof s);
  /* Raw mode expects a headerless deflate stream (windowBits -15); otherwise the zlib header and
     trailer are parsed. */
  int r = raw ? inflateInit2_(&s, -15, GUEST_ZLIB_VERSION, sizeof s) : inflateInit_(&s, GUEST_ZLIB_VERSION, sizeof s);
  if (r != 0) return -1000 + r;
  unsigned fed = 0, produced = 0;
  for (;;) {
    unsigned in = Min(length - fed, chunk);
    unsigned room = Min(cap - produced, chunk);
    if (room == 0) return -2;
    s.next_in = packed + fed;
    s.avail_in = in;
    s.next_out = out + produced;
    s.avail_out = room;
    /* Z_NO_FLUSH throughout, since the stream itself marks its end with Z_STREAM_END. */
    r = inflate(&s, 0);
    fed += in - s.avail_in;
    produced += room - s.avail_out;
    if (r == 1) break;
    if (r != 0 && r != -5) return -1000 + r;
    /* Z_BUF_ERROR after all input was offered means the data ended before the stream did; it is
       reported as -6 instead of looping forever. */
    if (r == -5 && fed == length) return -6;
  }
  if (s.total_in != length || s.total_out != produced) return -4;
  /* A zlib stream leaves the Adler-32 of all inflated data in adler, and adler32(0, 0, 0) yields
     the starting value, so the whole output is summed afresh to compare; raw streams carry no
     checksum. */
  if (!raw && s.adler != adler32(adler32(0, 0, 0), out, produced)) return -7;
  if (inflateEnd(&s) != 0 || s.state != 0) return -5;
  return produced;
}

/* Inflates a few bytes, then points the stream at the start again and resets
   it: the reset must keep the guest's new buffers. results[0..3]: whether the
   pointers and counts survived, totals after the reset, the final result. */
GUEST_EXPORT long g_inflate_reset(const uint8_t* packed, unsigned length, uint8_t* out, unsigned cap,
                                  long* results) {
  z_stream s;
  Zero(&s, sizeof s);
  /* The first inflate, with 8 bytes of input and 4 of room, must return Z_OK, so packed must hold
     a stream that does not end within those bytes. */
  if (inflateInit_(&s, GUEST_ZLIB_VERSION, sizeof s) != 0) return -1;
  s.next_in = packed;
  s.avail_in = 8;
  s.next_out = out;
  s.avail_out = 4;
  if (inflate(&s, 0) != 0) return -2;
  /* The stream is pointed back at its very start before the reset, so the restart works only if
     inflateReset leaves these four fields as set here. */
  s.next_in = packed;
  s.avail_in = length;
  s.next_out = out;
  s.avail_out = cap;
  results[0] = inflateReset(&s);
  /* 1 only if all four pointer and count fields kept the values set just before the reset. */
  results[1] = s.next_in == packed && s.avail_in == length && s.next_out == out && s.avail_out == cap;
  /* The sum of both totals after the reset, which is 0 when the reset clears them. */
  results[2] = (long)(s.total_in + s.total_out);
  s.total_in = 12345;  /* the game's own meddling is overwritten by the next call */
  /* Z_FINISH over the whole stream from its first byte, with cap bytes of room; produced is the
     output of this second run. */
  results[3] = inflate(&s, 4);
  long produced = (long)s.total_out;
  /* -3 unless total_in then counts exactly this run's input, with the 12345 written above gone. */
  if (s.total_in != length) return -3;
  inflateEnd(&s);
  return produced;
}

/* Stream calls on streams that are not live. results: inflate on a zeroed
   stream, inflateInit_ with no input, state afterwards, the first and second
   inflateEnd, state afterwards, deflateReset and inflateInit_ of null. */
GUEST_EXPORT void g_dead_streams(long* results) {
  z_stream s;
  Zero(&s, sizeof s);
  results[0] = inflate(&s, 0);
  results[1] = inflateInit_(&s, GUEST_ZLIB_VERSION, sizeof s);
  results[2] = s.state != 0;
  /* Ends the stream once, then ends the already-ended record again. */
  results[3] = inflateEnd(&s);
  results[4] = inflateEnd(&s);
  results[5] = s.state != 0;
  /* deflateReset on an inflate stream that has already been ended. */
  results[6] = deflateReset(&s);
  /* A null stream pointer passed to init. */
  results[7] = inflateInit_(0, GUEST_ZLIB_VERSION, sizeof s);
}

/* The exports from here on pass their arguments straight to the zlib routine they wrap and return
   its answer unchanged, so the host can call each one through the guest's calling convention. */
GUEST_EXPORT unsigned long g_crc32(unsigned long crc, const uint8_t* buffer, unsigned length) {
  return crc32(crc, buffer, length);
}
GUEST_EXPORT unsigned long g_adler32(unsigned long adler, const uint8_t* buffer, unsigned length) {
  return adler32(adler, buffer, length);
}
GUEST_EXPORT unsigned long g_compress_bound(unsigned long length) { return compressBound(length); }
GUEST_EXPORT int g_compress(uint8_t* dest, unsigned long* destLength, const uint8_t* source, unsigned long length) {
  return compress(dest, destLength, source, length);
}
GUEST_EXPORT int g_compress2(uint8_t* dest, unsigned long* destLength, const uint8_t* source, unsigned long length,
                             int level) {
  return compress2(dest, destLength, source, length, level);
}
GUEST_EXPORT int g_uncompress(uint8_t* dest, unsigned long* destLength, const uint8_t* source, unsigned long length) {
  return uncompress(dest, destLength, source, length);
}
GUEST_EXPORT const char* g_zlib_version(void) { return zlibVersion(); }
GUEST_EXPORT const char* g_zerror(int code) { return zError(code); }

GUEST_EXPORT void* g_gzopen(const char* path, const char* mode) { return gzopen(path, mode); }
GUEST_EXPORT int g_gzread(void* file, void* buffer, unsigned length) { return gzread(file, buffer, length); }
GUEST_EXPORT int g_gzwrite(void* file, const void* buffer, unsigned length) { return gzwrite(file, buffer, length); }
GUEST_EXPORT char* g_gzgets(void* file, char* buffer, int length) { return gzgets(file, buffer, length); }
GUEST_EXPORT int g_gzclose(void* file) { return gzclose(file); }
