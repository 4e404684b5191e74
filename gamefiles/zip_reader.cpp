/*
 * Locates the end record of a ZIP archive in memory, inflates one raw-deflated entry into a buffer
 * of known size, and reads one named entry from an archive file. The first two work on bytes the
 * caller already holds. The file read opens the archive, looks the entry up, then reads it, and
 * stops at the first step that fails.
 */
#include "gamefiles/zip_reader.h"

#include <zlib.h>

#include <limits>
#include <new>
#include <stdexcept>

#include "platform/little_endian.h"

namespace {

constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLargestEndRecord = kEndRecordSize + 0xFFFF;

}  // namespace

bool FindZipEndOfCentralDirectory(const uint8_t* data, size_t size, size_t& offset) {
  offset = std::numeric_limits<size_t>::max();
  if (size < kEndRecordSize) return false;
  // A record further back than the largest comment allows cannot end at `size`.
  size_t lowest = size > kLargestEndRecord ? size - kLargestEndRecord : 0;
  // The scan starts at the last place a record fits and moves back. It compares pos with lowest
  // before decrementing, so the unsigned index cannot wrap below zero.
  for (size_t pos = size - kEndRecordSize;; --pos) {
    // Example: for a size of 100 with no comment, the match is at pos 78, since 78 + 22 + 0 is
    // 100.
    if (ReadLe32(data + pos) == kEndRecordSignature && pos + kEndRecordSize + ReadLe16(data + pos + 20) == size) {
      offset = pos;
      return true;
    }
    if (pos == lowest) return false;
  }
}

bool InflateZipEntry(const uint8_t* data, uint32_t compressedSize, std::vector<uint8_t>& out,
                     size_t expectedSize) {
  out.clear();
  // avail_out is a uInt, so a larger size could not be passed to zlib without truncation.
  if (expectedSize > std::numeric_limits<uInt>::max()) return false;
  try {
    out.assign(expectedSize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  // zlib refuses a null output pointer, which an empty vector may hand out.
  Bytef scratch = 0;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = compressedSize;
  stream.next_out = expectedSize > 0 ? out.data() : &scratch;
  stream.avail_out = static_cast<uInt>(expectedSize);
  int result = inflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (result != Z_OK && result != Z_STREAM_END) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}

bool ReadApkEntry(const std::filesystem::path& archive, const std::string& name, std::vector<uint8_t>& out,
                  size_t maxSize) {
  out.clear();
  ZipSource source(archive);
  ZipEntry entry;
  if (!FindZipEntry(source, name, entry)) return false;
  return ReadZipEntry(source, entry, out, maxSize);
}
