/*
 * Pulls the package name and version name out of a binary Android XML manifest without building a
 * tree. ParseApkManifest walks the chunks after the file header. It appends each string pool to
 * one AxmlStringPool, keeps the latest resource map, and stops at the first usable "manifest"
 * start element, whose attributes it then reads. The pool holds only pointers into the caller's
 * bytes, so those bytes must outlive Get and Equals; ReadApkManifest keeps them for the whole
 * parse and returns copied strings. Malformed input gives empty fields, never an error.
 */
#include "gamefiles/apk_manifest.h"

#include <cstring>
#include <new>

#include "gamefiles/zip_reader.h"
#include "platform/little_endian.h"

namespace {

constexpr uint16_t kXmlFileChunk = 0x0003;
constexpr uint16_t kStringPoolChunk = 0x0001;
constexpr uint16_t kResourceMapChunk = 0x0180;
constexpr uint16_t kStartElementChunk = 0x0102;
constexpr uint32_t kUtf8Flag = 0x100;
constexpr uint32_t kVersionNameResourceId = 0x101021c;
constexpr uint8_t kStringValueType = 3;
constexpr size_t kAttributeRecordSize = 20;
// Manifests are a few kilobytes; anything near this is not one.
constexpr size_t kMaxManifestSize = 16u << 20;

// Non-printable and non-ASCII units become '?', so a UTF-16 string reads as one byte per unit.
char AsciiOrQuestion(uint16_t unit) { return unit >= 0x20 && unit <= 0x7E ? static_cast<char>(unit) : '?'; }

// One string of a pool chunk at `pos` (from the chunk start); empty when any
// part of it lies outside the chunk.
void AddPoolString(const uint8_t* chunk, uint64_t chunkSize, uint64_t pos, bool utf8, AxmlStringPool& pool) {
  // A UTF-8 entry holds its character count, then its byte length, each one byte or two when the
  // top bit is set: bytes 0x81 0x20 give (0x01 << 8) | 0x20 = 288 bytes.
  if (utf8) {
    if (pos >= chunkSize) return pool.AddEmpty();
    pos += (chunk[pos] & 0x80) ? 2 : 1;  // character count, not needed
    if (pos >= chunkSize) return pool.AddEmpty();
    uint64_t length = chunk[pos];
    if (length & 0x80) {
      if (pos + 1 >= chunkSize) return pool.AddEmpty();
      length = ((length & 0x7F) << 8) | chunk[pos + 1];
      pos += 2;
    } else {
      pos += 1;
    }
    if (length > chunkSize - pos) return pool.AddEmpty();
    return pool.AddUtf8(chunk + pos, length);
  }
  // A UTF-16 entry holds a 16-bit unit count, widened to 31 bits by a second unit when the top bit
  // is set; at two bytes per unit, it is checked against what remains of the chunk.
  if (pos + 2 > chunkSize) return pool.AddEmpty();
  uint64_t count = ReadLe16(chunk + pos);
  pos += 2;
  if (count & 0x8000) {
    if (pos + 2 > chunkSize) return pool.AddEmpty();
    count = ((count & 0x7FFF) << 16) | ReadLe16(chunk + pos);
    pos += 2;
  }
  if (count * 2 > chunkSize - pos) return pool.AddEmpty();
  pool.AddUtf16(chunk + pos, count);
}

void ReadStringPool(const uint8_t* chunk, uint16_t headerSize, uint32_t chunkSize, AxmlStringPool& pool) {
  // The count sits at offset 8, the flags at 16 and the string data start at 20; the caller passes
  // only chunks of at least 28 bytes, so these reads stay inside.
  uint64_t count = ReadLe32(chunk + 8);
  bool utf8 = (ReadLe32(chunk + 16) & kUtf8Flag) != 0;
  uint64_t stringsStart = ReadLe32(chunk + 20);
  // The count is 64-bit, so 4 * count cannot wrap; an offset table too large, or string data
  // starting past the chunk, adds no strings at all.
  if (headerSize + 4 * count > chunkSize || stringsStart >= chunkSize) return;
  for (uint64_t i = 0; i < count; ++i) {
    // Offsets are relative to the string data start; AddPoolString bounds each one, so a bad
    // offset yields one empty string and later indexes stay aligned.
    uint64_t pos = stringsStart + ReadLe32(chunk + headerSize + 4 * i);
    AddPoolString(chunk, chunkSize, pos, utf8, pool);
  }
}

// A map whose header claims more than its chunk holds is taken as empty.
void ReadResourceMap(const uint8_t* chunk, uint16_t headerSize, uint32_t chunkSize, std::vector<uint32_t>& ids) {
  ids.clear();
  if (headerSize > chunkSize) return;
  // Four bytes per id: a 24-byte chunk with an 8-byte header holds 4 ids.
  size_t count = (chunkSize - headerSize) / 4;
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i) ids.push_back(ReadLe32(chunk + headerSize + 4 * i));
}

struct ManifestAttributes {
  bool hasVersion = false;
  bool hasPackage = false;
  AxmlAttribute version;
  AxmlAttribute package;
};

void ReadManifestAttributes(const uint8_t* chunk, uint16_t headerSize, uint32_t chunkSize,
                            const AxmlStringPool& pool, const std::vector<uint32_t>& ids, ManifestAttributes& found) {
  // The caller checked that 20 bytes follow the header; in them the attribute start (relative to
  // this point) is at +8, the record size at +10 and the count at +12.
  const uint8_t* ext = chunk + headerSize;
  uint64_t start = headerSize + static_cast<uint64_t>(ReadLe16(ext + 8));
  uint16_t recordSize = ReadLe16(ext + 10);
  uint16_t count = ReadLe16(ext + 12);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = start + i * recordSize;
    if (at + kAttributeRecordSize > chunkSize) break;
    const uint8_t* rec = chunk + at;
    AxmlAttribute a;
    a.name = ReadLe32(rec + 4);
    a.raw_value = ReadLe32(rec + 8);
    // In a record the name is at 4, the raw value at 8, the typed value's type byte at 15 and its
    // data at 16.
    a.value_type = rec[15];
    a.value_data = ReadLe32(rec + 16);
    // The map lets versionName be found by resource id even under another name string; names past
    // the map get 0, which matches nothing. A later match overwrites an earlier one.
    uint32_t resourceId = a.name < ids.size() ? ids[a.name] : 0;
    if (pool.Equals(a.name, "versionName") || resourceId == kVersionNameResourceId) {
      found.version = a;
      found.hasVersion = true;
    } else if (pool.Equals(a.name, "package")) {
      found.package = a;
      found.hasPackage = true;
    }
  }
}

}  // namespace

void AxmlStringPool::AddUtf8(const uint8_t* bytes, size_t length) { strings_.push_back({bytes, length, false}); }

void AxmlStringPool::AddUtf16(const uint8_t* units, size_t count) { strings_.push_back({units, count, true}); }

void AxmlStringPool::AddEmpty() { strings_.push_back({nullptr, 0, false}); }

std::string AxmlStringPool::Get(size_t index) const {
  if (index >= strings_.size()) return {};
  const Span& s = strings_[index];
  if (s.utf16) return AxmlStringToAscii(s.bytes, s.length);
  return std::string(reinterpret_cast<const char*>(s.bytes), s.length);
}

bool AxmlStringPool::Equals(size_t index, std::string_view text) const {
  if (index >= strings_.size()) return false;
  const Span& s = strings_[index];
  if (s.length != text.size()) return false;
  // An AddEmpty string has a null pointer, which memcmp must not receive, so empty text matches
  // without comparing.
  if (!s.utf16) return text.empty() || std::memcmp(s.bytes, text.data(), text.size()) == 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (AsciiOrQuestion(ReadLe16(s.bytes + 2 * i)) != text[i]) return false;
  }
  return true;
}

std::string AxmlStringToAscii(const uint8_t* units, size_t count) {
  std::string out(count, '?');
  for (size_t i = 0; i < count; ++i) out[i] = AsciiOrQuestion(ReadLe16(units + 2 * i));
  return out;
}

std::string AxmlPoolString(const AxmlAttribute& attribute, const AxmlStringPool& pool) {
  // A raw value with the top bit set, such as the default 0xFFFFFFFF, reads as negative and means
  // no raw string.
  if (static_cast<int32_t>(attribute.raw_value) >= 0 && attribute.raw_value < pool.size()) {
    return pool.Get(attribute.raw_value);
  }
  if (attribute.value_type == kStringValueType && attribute.value_data < pool.size()) {
    return pool.Get(attribute.value_data);
  }
  return {};
}

ApkManifestInfo ParseApkManifest(const uint8_t* data, size_t size) {
  ApkManifestInfo info;
  if (size < 8 || ReadLe16(data) != kXmlFileChunk || size < 16) return info;
  AxmlStringPool pool;
  std::vector<uint32_t> ids;
  ManifestAttributes found;
  size_t pos = 8;
  while (size - pos >= 8) {
    const uint8_t* chunk = data + pos;
    uint16_t type = ReadLe16(chunk);
    uint16_t headerSize = ReadLe16(chunk + 2);
    uint32_t chunkSize = ReadLe32(chunk + 4);
    // A chunk size of at least 8 and at most what remains makes pos advance on each pass without
    // passing size.
    if (chunkSize < 8 || headerSize < 8 || chunkSize > size - pos) break;
    if (type == kStringPoolChunk && chunkSize > 27) {
      ReadStringPool(chunk, headerSize, chunkSize, pool);
    } else if (type == kResourceMapChunk) {
      ReadResourceMap(chunk, headerSize, chunkSize, ids);
    } else if (type == kStartElementChunk && chunkSize >= static_cast<uint64_t>(headerSize) + 20) {
      uint32_t name = ReadLe32(chunk + headerSize + 4);
      // A "manifest" whose records are too short to be attributes is passed
      // over like any other element.
      if (pool.Equals(name, "manifest") && ReadLe16(chunk + headerSize + 10) >= kAttributeRecordSize) {
        ReadManifestAttributes(chunk, headerSize, chunkSize, pool, ids, found);
        // Chunks after the first qualifying manifest are never examined.
        break;
      }
    }
    pos += chunkSize;
  }
  if (found.hasVersion) info.version_name = AxmlPoolString(found.version, pool);
  if (found.hasPackage) info.package = AxmlPoolString(found.package, pool);
  return info;
}

ApkManifestInfo ReadApkManifest(const std::filesystem::path& apk) {
  std::vector<uint8_t> bytes;
  if (!ReadApkEntry(apk, "AndroidManifest.xml", bytes, kMaxManifestSize)) return {};
  try {
    return ParseApkManifest(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    return {};
  }
}
