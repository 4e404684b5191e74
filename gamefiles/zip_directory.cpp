#include "gamefiles/zip_directory.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#include "gamefiles/zip_reader.h"

namespace {

constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kDirectoryEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLargestEndRecord = kEndRecordSize + 0xFFFF;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
// Deflate cannot expand data by more than about 1032 to 1; a directory that
// claims more is lying about the size we would allocate.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1024;

bool WalkDirectory(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit) {
  if (!source.ok() || source.size() < kEndRecordSize) return false;
  uint64_t size = source.size();
  size_t tailLength = static_cast<size_t>(std::min<uint64_t>(size, kLargestEndRecord));
  std::vector<uint8_t> tail(tailLength);
  if (!source.ReadAt(size - tailLength, tailLength, tail.data())) return false;
  size_t end = 0;
  if (!FindZipEndOfCentralDirectory(tail.data(), tail.size(), end)) return false;
  const uint8_t* record = tail.data() + end;
  uint16_t total = ReadLe16(record + 10);
  uint32_t directorySize = ReadLe32(record + 12);
  uint32_t directoryOffset = ReadLe32(record + 16);
  if (static_cast<uint64_t>(directoryOffset) + directorySize > size) return false;
  tail = {};
  std::vector<uint8_t> directory(directorySize);
  if (directorySize > 0 && !source.ReadAt(directoryOffset, directorySize, directory.data())) return false;

  size_t pos = 0;
  for (uint32_t index = 0; index < total; ++index) {
    if (directory.size() - pos < kDirectoryEntrySize) break;
    const uint8_t* p = directory.data() + pos;
    if (ReadLe32(p) != kDirectorySignature) break;
    size_t nameLength = ReadLe16(p + 28);
    if (nameLength > directory.size() - pos - kDirectoryEntrySize) break;
    ZipEntry entry;
    entry.method = ReadLe16(p + 10);
    entry.compressed_size = ReadLe32(p + 20);
    entry.uncompressed_size = ReadLe32(p + 24);
    entry.local_header_offset = ReadLe32(p + 42);
    entry.crc32 = ReadLe32(p + 16);
    entry.version_made_by = ReadLe16(p + 4);
    entry.external_attributes = ReadLe32(p + 38);
    entry.name.assign(reinterpret_cast<const char*>(p + kDirectoryEntrySize), nameLength);
    // The file system would cut such a name at the NUL, past every caller's
    // name rules, so the entry is not offered at all.
    bool offered = entry.name.find('\0') == std::string::npos;
    if (offered && !visit(entry)) break;
    size_t next = kDirectoryEntrySize + nameLength + ReadLe16(p + 30) + ReadLe16(p + 32);
    if (next > directory.size() - pos) break;
    pos += next;
  }
  return true;
}

bool ReadEntry(ZipSource& source, const ZipEntry& entry, std::vector<uint8_t>& out, size_t maxSize) {
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) return false;
  uint64_t resultSize = entry.method == kMethodStored ? entry.compressed_size : entry.uncompressed_size;
  if (resultSize > maxSize) return false;
  if (entry.method == kMethodDeflate &&
      entry.uncompressed_size > static_cast<uint64_t>(entry.compressed_size) * kMaxDeflateRatio + kDeflateSlack) {
    return false;
  }
  uint8_t local[kLocalHeaderSize];
  if (!source.ReadAt(entry.local_header_offset, sizeof local, local)) return false;
  if (ReadLe32(local) != kLocalSignature) return false;
  uint64_t dataOffset =
      static_cast<uint64_t>(entry.local_header_offset) + kLocalHeaderSize + ReadLe16(local + 26) + ReadLe16(local + 28);
  if (dataOffset + entry.compressed_size > source.size()) return false;
  std::vector<uint8_t> packed(entry.compressed_size);
  if (!packed.empty() && !source.ReadAt(dataOffset, packed.size(), packed.data())) return false;
  if (entry.method == kMethodStored) {
    out = std::move(packed);
    return true;
  }
  return InflateZipEntry(packed.data(), entry.compressed_size, out, entry.uncompressed_size);
}

}  // namespace

ZipSource::ZipSource(const std::filesystem::path& file) : file_(file, std::ios::binary | std::ios::ate) {
  if (!file_) return;
  std::streamoff end = file_.tellg();
  if (end < 0) return;
  size_ = static_cast<uint64_t>(end);
  ok_ = true;
}

ZipSource::ZipSource(const uint8_t* data, size_t size) : data_(data), size_(size), ok_(data != nullptr || size == 0) {}

bool ZipSource::ReadAt(uint64_t offset, size_t count, uint8_t* out) {
  if (!ok_ || offset > size_ || count > size_ - offset) return false;
  if (!file_.is_open()) {
    std::copy_n(data_ + offset, count, out);
    return true;
  }
  file_.clear();
  if (!file_.seekg(static_cast<std::streamoff>(offset))) return false;
  file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
  return file_.gcount() == static_cast<std::streamsize>(count);
}

bool WalkZipDirectory(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit) {
  try {
    return WalkDirectory(source, visit);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool ListZipEntries(ZipSource& source, std::vector<ZipEntry>& entries) {
  entries.clear();
  bool ok = WalkZipDirectory(source, [&](const ZipEntry& e) {
    entries.push_back(e);
    return true;
  });
  if (!ok) entries.clear();
  return ok;
}

bool FindZipEntry(ZipSource& source, const std::string& name, ZipEntry& entry) {
  bool found = false;
  bool readable = WalkZipDirectory(source, [&](const ZipEntry& e) {
    if (e.name != name) return true;
    entry = e;
    found = true;
    return false;
  });
  return readable && found;
}

bool ReadZipEntry(ZipSource& source, const ZipEntry& entry, std::vector<uint8_t>& out, size_t maxSize) {
  out.clear();
  bool ok = false;
  try {
    ok = ReadEntry(source, entry, out, maxSize);
  } catch (const std::bad_alloc&) {
    ok = false;
  } catch (const std::length_error&) {
    ok = false;
  }
  if (!ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return ok;
}

bool ExtractZipEntry(ZipSource& source, const ZipEntry& entry, const std::filesystem::path& target,
                     size_t maxSize) {
  std::vector<uint8_t> bytes;
  if (!ReadZipEntry(source, entry, bytes, maxSize)) return false;
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
  }
  std::error_code ec;
  std::filesystem::remove(target, ec);
  return false;
}
