#pragma once
// Builds ZIP archives byte by byte for tests: stored and deflated entries,
// every recorded field editable before Build(), and the offsets of each record
// afterwards so a test can damage what it needs.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "le_bytes.h"

class ZipBuilder {
 public:
  struct Entry {
    std::string name;            // in the central directory
    std::string local_name;      // in the local header
    std::vector<uint8_t> data;   // the bytes written as the entry's data
    uint16_t method = 0;
    uint32_t compressed_size = 0;    // recorded; defaults to data.size()
    uint32_t uncompressed_size = 0;  // recorded; defaults to the original size
    std::vector<uint8_t> local_extra;
    std::vector<uint8_t> central_extra;
    std::string central_comment;
    std::optional<uint32_t> local_header_offset;  // recorded; default: where it was written
    uint32_t crc = 0;  // of the original bytes, so Debian's unzip accepts intact archives
    uint16_t flags = 0;  // general-purpose flags, in both headers: bit 0 marks a password
  };

  // Offsets in the last Build() output.
  struct Layout {
    std::vector<size_t> local_headers;
    std::vector<size_t> central_entries;
    size_t directory = 0;
    size_t zip64_end_record = 0;  // when one is written
    size_t end_record = 0;
  };

  // A ZIP64 end record, with its locator, between the directory and the end
  // record, as ZIP64 writers place them; an unset value is the archive's own.
  struct Zip64End {
    std::optional<uint64_t> count;
    std::optional<uint64_t> size;
    std::optional<uint64_t> offset;
  };

  std::string comment;
  std::optional<uint16_t> total_entries;
  std::optional<uint32_t> directory_size;
  std::optional<uint32_t> directory_offset;
  std::optional<Zip64End> zip64_end;
  std::vector<uint8_t> prefix;  // bytes before the first local header

  Entry& AddStored(const std::string& name, const std::vector<uint8_t>& bytes) {
    Entry e;
    e.name = e.local_name = name;
    e.data = bytes;
    e.compressed_size = e.uncompressed_size = static_cast<uint32_t>(bytes.size());
    e.crc = Crc32(bytes);
    entries_.push_back(e);
    return entries_.back();
  }
  Entry& AddStored(const std::string& name, const std::string& text) { return AddStored(name, Bytes(text)); }

  Entry& AddDeflated(const std::string& name, const std::vector<uint8_t>& bytes) {
    Entry e;
    e.name = e.local_name = name;
    e.data = Deflate(bytes);
    e.method = 8;
    e.compressed_size = static_cast<uint32_t>(e.data.size());
    e.uncompressed_size = static_cast<uint32_t>(bytes.size());
    e.crc = Crc32(bytes);
    entries_.push_back(e);
    return entries_.back();
  }
  Entry& AddDeflated(const std::string& name, const std::string& text) { return AddDeflated(name, Bytes(text)); }

  // A central entry named `name` over entry i's record (local header and
  // data): the same bytes listed a second time. Its own local record is
  // written with no data.
  Entry& AddOverRecordOf(size_t i, const std::string& name) {
    size_t offset = prefix.size();
    for (size_t k = 0; k < i; ++k) {
      offset += 30 + entries_[k].local_name.size() + entries_[k].local_extra.size() + entries_[k].data.size();
    }
    Entry e = entries_[i];
    e.name = e.local_name = name;
    e.data.clear();
    e.local_header_offset = entries_[i].local_header_offset.value_or(static_cast<uint32_t>(offset));
    entries_.push_back(e);
    return entries_.back();
  }

  Entry& entry(size_t i) { return entries_[i]; }
  const Layout& layout() const { return layout_; }

  std::vector<uint8_t> Build() {
    std::vector<uint8_t> out = prefix;
    layout_ = Layout{};
    for (const Entry& e : entries_) {
      layout_.local_headers.push_back(out.size());
      AppendLe32(out, 0x04034b50);
      AppendLe16(out, 20);
      AppendLe16(out, e.flags);
      AppendLe16(out, e.method);
      AppendLe32(out, 0);  // time and date
      AppendLe32(out, e.crc);
      AppendLe32(out, e.compressed_size);
      AppendLe32(out, e.uncompressed_size);
      AppendLe16(out, static_cast<uint16_t>(e.local_name.size()));
      AppendLe16(out, static_cast<uint16_t>(e.local_extra.size()));
      out.insert(out.end(), e.local_name.begin(), e.local_name.end());
      out.insert(out.end(), e.local_extra.begin(), e.local_extra.end());
      out.insert(out.end(), e.data.begin(), e.data.end());
    }
    layout_.directory = out.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      layout_.central_entries.push_back(out.size());
      AppendLe32(out, 0x02014b50);
      AppendLe16(out, 20);
      AppendLe16(out, 20);
      AppendLe16(out, e.flags);
      AppendLe16(out, e.method);
      AppendLe32(out, 0);
      AppendLe32(out, e.crc);
      AppendLe32(out, e.compressed_size);
      AppendLe32(out, e.uncompressed_size);
      AppendLe16(out, static_cast<uint16_t>(e.name.size()));
      AppendLe16(out, static_cast<uint16_t>(e.central_extra.size()));
      AppendLe16(out, static_cast<uint16_t>(e.central_comment.size()));
      AppendLe16(out, 0);
      AppendLe16(out, 0);
      AppendLe32(out, 0);
      AppendLe32(out, e.local_header_offset.value_or(static_cast<uint32_t>(layout_.local_headers[i])));
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), e.central_extra.begin(), e.central_extra.end());
      out.insert(out.end(), e.central_comment.begin(), e.central_comment.end());
    }
    size_t directoryEnd = out.size();
    if (zip64_end) {
      layout_.zip64_end_record = out.size();
      const uint64_t count = zip64_end->count.value_or(entries_.size());
      AppendLe32(out, 0x06064b50);
      AppendLe64(out, 44);  // the record's size after this field
      AppendLe16(out, 45);
      AppendLe16(out, 45);
      AppendLe32(out, 0);
      AppendLe32(out, 0);
      AppendLe64(out, count);
      AppendLe64(out, count);
      AppendLe64(out, zip64_end->size.value_or(directoryEnd - layout_.directory));
      AppendLe64(out, zip64_end->offset.value_or(layout_.directory));
      AppendLe32(out, 0x07064b50);
      AppendLe32(out, 0);
      AppendLe64(out, layout_.zip64_end_record);
      AppendLe32(out, 1);
    }
    layout_.end_record = out.size();
    AppendLe32(out, 0x06054b50);
    AppendLe16(out, 0);
    AppendLe16(out, 0);
    AppendLe16(out, total_entries.value_or(static_cast<uint16_t>(entries_.size())));
    AppendLe16(out, total_entries.value_or(static_cast<uint16_t>(entries_.size())));
    AppendLe32(out, directory_size.value_or(static_cast<uint32_t>(directoryEnd - layout_.directory)));
    AppendLe32(out, directory_offset.value_or(static_cast<uint32_t>(layout_.directory)));
    AppendLe16(out, static_cast<uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
  }

  void WriteTo(const std::filesystem::path& path) { WriteFile(path, Build()); }

  static void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // An entry's ZIP64 field holding `value`, for the one size or offset set
  // at its 0xFFFFFFFF mark.
  static std::vector<uint8_t> Zip64Field(uint64_t value) {
    std::vector<uint8_t> field;
    AppendLe16(field, 0x0001);
    AppendLe16(field, 8);
    AppendLe64(field, value);
    return field;
  }

  // Records both of the entry's sizes as `size`, held only in ZIP64 fields of
  // both headers (uncompressed, then compressed), the classic fields at
  // their 0xFFFFFFFF mark.
  static void RecordSizesInZip64(Entry& e, uint64_t size) {
    e.compressed_size = e.uncompressed_size = 0xFFFFFFFF;
    std::vector<uint8_t> field;
    AppendLe16(field, 0x0001);
    AppendLe16(field, 16);
    AppendLe64(field, size);
    AppendLe64(field, size);
    e.local_extra = e.central_extra = field;
  }

  static std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

  // Raw deflate (no zlib header or trailer), as ZIP stores it.
  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes, int level = Z_DEFAULT_COMPRESSION) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&s, bytes.size()) + 16);
    s.next_in = const_cast<Bytef*>(bytes.data());
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
  }

  static uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  }

 private:
  std::vector<Entry> entries_;
  Layout layout_;
};
