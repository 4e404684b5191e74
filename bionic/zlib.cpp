// The guest's zlib calls over the linked zlib. Each guest z_stream gets a
// host z_stream of its own, kept in the guest's `state` field, and the fields
// the caller reads and writes are copied across around every call.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bionic/families.h"
#include "bionic/virtual_fs.h"

namespace {

// zlib's z_stream as the AArch64 guest lays it out (LP64).
struct GuestZStream {
  uint8_t* next_in;
  uint32_t avail_in;
  uint64_t total_in;
  uint8_t* next_out;
  uint32_t avail_out;
  uint64_t total_out;
  const char* msg;
  // Holds the host z_stream that InitStream allocates. It is null before init, after a failed init
  // and after End, and Step, Reset and End refuse a null one with Z_STREAM_ERROR.
  z_stream* state;
  // Kept only as raw numbers: none of these three is ever copied to the host stream, so host zlib
  // never calls a guest allocator.
  uint64_t zalloc;
  uint64_t zfree;
  uint64_t opaque;
  int32_t data_type;
  uint64_t adler;
  uint64_t reserved;
};
// Pins the LP64 layout. For example, total_in sits at 16 because next_in takes 8 bytes, avail_in
// 4, and then 4 bytes of padding align the 64-bit total.
static_assert(sizeof(GuestZStream) == 112);
static_assert(offsetof(GuestZStream, total_in) == 16 && offsetof(GuestZStream, next_out) == 24);
static_assert(offsetof(GuestZStream, msg) == 48 && offsetof(GuestZStream, state) == 56);
static_assert(offsetof(GuestZStream, data_type) == 88 && offsetof(GuestZStream, adler) == 96);
// The guest's unsigned long lengths and totals reach the host without narrowing.
static_assert(sizeof(uLong) == sizeof(uint64_t) && sizeof(uInt) == sizeof(uint32_t));

// The buffer fields, named alike on both sides.
template <typename From, typename To>
void CopyBufferFields(const From& from, To& to) {
  to.next_in = from.next_in;
  to.avail_in = from.avail_in;
  to.next_out = from.next_out;
  to.avail_out = from.avail_out;
}

// Only the four buffer fields go in. The totals, msg and adler belong to the host stream, so
// whatever the guest writes to them is ignored.
void GuestZStreamToHost(const GuestZStream& guest, z_stream& host) { CopyBufferFields(guest, host); }

// What a reset changes; the guest's buffer pointers stay as the guest set them.
void HostCountersToGuest(const z_stream& host, GuestZStream& guest) {
  guest.total_in = host.total_in;
  guest.total_out = host.total_out;
  guest.msg = host.msg;
  guest.data_type = host.data_type;
  guest.adler = host.adler;
}

void HostZStreamToGuest(const z_stream& host, GuestZStream& guest) {
  CopyBufferFields(host, guest);
  HostCountersToGuest(host, guest);
}

template <typename Init>
int32_t InitStream(GuestZStream* guest, Init init) {
  if (guest == nullptr) return Z_STREAM_ERROR;
  // make_unique value-initializes the stream, so zalloc, zfree and opaque are null and zlib uses
  // its own allocator. The unique_ptr frees the stream if init fails.
  auto host = std::make_unique<z_stream>();
  GuestZStreamToHost(*guest, *host);
  int result = init(host.get());
  if (result != Z_OK) {
    // With the host stream already freed, a null state makes any later call on this guest stream
    // fail cleanly instead of touching freed memory.
    guest->state = nullptr;
    return result;
  }
  guest->state = host.release();
  // Copies the results of init back, such as msg, adler and the zeroed totals, so the guest sees
  // them straight away.
  HostZStreamToGuest(*guest->state, *guest);
  return Z_OK;
}

// Buffer fields go in before the call, and buffer fields plus counters come back after it. For
// example, with avail_in 100, an inflate that consumes 60 bytes leaves the guest's next_in 60
// bytes further on, avail_in 40 and total_in raised by 60.
int32_t Step(GuestZStream* guest, int32_t flush, int (*call)(z_streamp, int)) {
  if (guest == nullptr || guest->state == nullptr) return Z_STREAM_ERROR;
  GuestZStreamToHost(*guest, *guest->state);
  int result = call(guest->state, flush);
  HostZStreamToGuest(*guest->state, *guest);
  return result;
}

int32_t Reset(GuestZStream* guest, int (*call)(z_streamp)) {
  if (guest == nullptr || guest->state == nullptr) return Z_STREAM_ERROR;
  // The guest's buffer fields are neither sent nor overwritten, since a reset only clears counters
  // and internal state.
  int result = call(guest->state);
  HostCountersToGuest(*guest->state, *guest);
  return result;
}

int32_t End(GuestZStream* guest, int (*call)(z_streamp)) {
  if (guest == nullptr || guest->state == nullptr) return Z_STREAM_ERROR;
  int result = call(guest->state);
  // Freed whatever the call returns. Clearing state turns a second End into Z_STREAM_ERROR rather
  // than a second delete.
  delete guest->state;
  guest->state = nullptr;
  return result;
}

template <typename OneShot>
int32_t OneShotCall(Bytef* dest, uint64_t* destLength, const Bytef* source, OneShot call) {
  if (dest == nullptr || destLength == nullptr || source == nullptr) return Z_STREAM_ERROR;
  // The guest's 64-bit length passes through uLongf, which the static_assert makes the same size.
  // The length zlib reports is written back even when the call fails.
  uLongf length = *destLength;
  int result = call(dest, &length, source);
  *destLength = length;
  return result;
}

// Modes that write or append resolve for writing; '+' (which zlib refuses) resolves for reading.
gzFile GzOpen(const BionicRuntime& rt, const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  const VirtualFs& vfs = *rt.Fs();
  // A mode containing 'w' or 'a' resolves for writing; any other mode, "r+" included, resolves for
  // reading.
  bool writes = std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr;
  std::filesystem::path host = writes ? vfs.ResolveWrite(path) : vfs.ResolveRead(path);
  // An empty path means the virtual filesystem refused the guest path, so the guest gets a null
  // gzFile without any host file being opened.
  if (host.empty()) return nullptr;
  return gzopen(host.c_str(), mode);
}

}  // namespace

void AddZlibFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("zlibVersion", zlibVersion);
  t.Add("zError", [](int32_t code) { return zError(code); });
  t.Add("crc32", [](uint64_t crc, const Bytef* buffer, uint32_t length) -> uint64_t {
    // Only the low 32 bits of the guest's running value reach zlib; the result comes back widened
    // to the guest's unsigned long.
    return crc32(static_cast<uint32_t>(crc), buffer, length);
  });
  t.Add("adler32", [](uint64_t adler, const Bytef* buffer, uint32_t length) -> uint64_t {
    return adler32(static_cast<uint32_t>(adler), buffer, length);
  });
  t.Add("compressBound", [](uint64_t sourceLength) -> uint64_t { return compressBound(sourceLength); });
  t.Add("uncompress", [](Bytef* dest, uint64_t* destLength, const Bytef* source, uint64_t sourceLength) {
    // sourceLength is captured because OneShotCall hands its callback only dest, the length
    // pointer and source.
    return OneShotCall(dest, destLength, source, [sourceLength](Bytef* d, uLongf* n, const Bytef* s) {
      return uncompress(d, n, s, sourceLength);
    });
  });
  t.Add("compress", [](Bytef* dest, uint64_t* destLength, const Bytef* source, uint64_t sourceLength) {
    return OneShotCall(dest, destLength, source, [sourceLength](Bytef* d, uLongf* n, const Bytef* s) {
      return compress(d, n, s, sourceLength);
    });
  });
  t.Add("compress2",
        [](Bytef* dest, uint64_t* destLength, const Bytef* source, uint64_t sourceLength, int32_t level) {
          return OneShotCall(dest, destLength, source, [sourceLength, level](Bytef* d, uLongf* n, const Bytef* s) {
            return compress2(d, n, s, sourceLength, level);
          });
        });
  // The host's own version and record size go to every init, so the guest's
  // compile-time zlib version never fails the version check.
  t.Add("inflateInit_", [](GuestZStream* stream) {
    return InitStream(stream, [](z_streamp host) { return inflateInit(host); });
  });
  t.Add("inflateInit2_", [](GuestZStream* stream, int32_t windowBits) {
    return InitStream(stream, [windowBits](z_streamp host) { return inflateInit2(host, windowBits); });
  });
  // Each streaming call goes through Step, so the guest's buffer fields and the host stream are
  // kept in step around every call.
  t.Add("inflate", [](GuestZStream* stream, int32_t flush) { return Step(stream, flush, inflate); });
  t.Add("inflateReset", [](GuestZStream* stream) { return Reset(stream, inflateReset); });
  t.Add("inflateEnd", [](GuestZStream* stream) { return End(stream, inflateEnd); });
  t.Add("deflateInit_", [](GuestZStream* stream, int32_t level) {
    return InitStream(stream, [level](z_streamp host) { return deflateInit(host, level); });
  });
  t.Add("deflateInit2_", [](GuestZStream* stream, int32_t level, int32_t method, int32_t windowBits,
                            int32_t memLevel, int32_t strategy) {
    return InitStream(stream, [=](z_streamp host) {
      return deflateInit2(host, level, method, windowBits, memLevel, strategy);
    });
  });
  t.Add("deflate", [](GuestZStream* stream, int32_t flush) { return Step(stream, flush, deflate); });
  t.Add("deflateReset", [](GuestZStream* stream) { return Reset(stream, deflateReset); });
  t.Add("deflateEnd", [](GuestZStream* stream) { return End(stream, deflateEnd); });
  t.Add("gzopen", GzOpen);
  t.Add("gzread", [](gzFile file, void* buffer, uint32_t length) {
    // A null gzFile, as a refused gzopen returns, gives each gz call an error value instead of
    // reaching zlib: -1, 0, null or Z_STREAM_ERROR.
    return file == nullptr ? -1 : gzread(file, buffer, length);
  });
  t.Add("gzwrite", [](gzFile file, const void* buffer, uint32_t length) {
    return file == nullptr ? 0 : gzwrite(file, buffer, length);
  });
  t.Add("gzgets", [](gzFile file, char* buffer, int32_t length) -> char* {
    return file == nullptr ? nullptr : gzgets(file, buffer, length);
  });
  t.Add("gzclose", [](gzFile file) { return file == nullptr ? Z_STREAM_ERROR : gzclose(file); });
}
