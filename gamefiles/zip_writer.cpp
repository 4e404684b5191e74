/*
 * Builds a ZIP archive in memory. Each Add deflates the data when that saves space, checks the
 * format's limits, then writes the local header, name and bytes at once. It keeps the fields the
 * central directory will repeat. Finish then writes one directory record per kept entry, the end
 * record and the comment, and hands the bytes over while resetting the writer for a new archive.
 * ZipTotals carries the running sizes the limit test needs, so a refused entry leaves the archive
 * unchanged.
 */
#include "gamefiles/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "platform/little_endian.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kDirectoryEntrySize = 46;
constexpr uint64_t kEndRecordSize = 22;

void AppendName(std::vector<uint8_t>& out, const std::string& name) { out.insert(out.end(), name.begin(), name.end()); }

// From the method to the extra-field length, the local header and the
// directory record hold the same fields.
void AppendSharedFields(std::vector<uint8_t>& out, const ZipWriteEntry& e) {
  AppendLe16(out, e.method);
  AppendLe16(out, 0);  // time
  AppendLe16(out, 0);  // date
  AppendLe32(out, e.crc);
  AppendLe32(out, e.compressed_size);
  AppendLe32(out, e.uncompressed_size);
  AppendLe16(out, static_cast<uint16_t>(e.name.size()));
  AppendLe16(out, 0);  // extra field
}

}  // namespace

bool DeflateRaw(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  out.clear();
  // avail_in is a uInt, so inputs of 4 GiB or more cannot be passed in one call.
  if (in.size() >= kZipSizeLimit) return false;
  z_stream stream{};
  // Window bits of -15 make zlib write a raw deflate stream with no header or trailer, as ZIP
  // method 8 expects.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // deflateBound gives the worst-case output size, so one Z_FINISH call can finish the stream; any
  // result short of Z_STREAM_END counts as failure.
  out.resize(deflateBound(&stream, in.size()) + 16);
  // zlib refuses a null input pointer even for no input.
  Bytef scratch = 0;
  stream.next_in = in.empty() ? &scratch : const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}

std::string ZipEntryLimitProblem(const ZipTotals& totals, const std::string& name, uint64_t size, uint64_t stored) {
  // The test runs before the entry is added, so 65,535 entries already held means this one would
  // be the 65,536th.
  if (totals.entries >= kZipMaxEntries) return "Too many files for one ZIP archive (at most 65,535).";
  if (name.size() > kZipMaxNameLength) return "File name too long for a ZIP archive: " + name.substr(0, 64) + "...";
  if (size >= kZipSizeLimit || stored >= kZipSizeLimit) {
    return "File too large for a ZIP archive (4 GiB or more): " + name;
  }
  // This is the archive's size once this entry and its directory record are in, plus an end record
  // with no comment. For a first entry named a.txt stored as 10 bytes, that is 30 + 5 + 10 + 46 +
  // 5 + 22 = 118.
  uint64_t total = totals.local_bytes + kLocalHeaderSize + name.size() + stored + totals.directory_bytes +
                   kDirectoryEntrySize + name.size() + kEndRecordSize;
  if (total >= kZipSizeLimit) return "ZIP archive would reach 4 GiB with " + name + "; export fewer files.";
  return {};
}

bool ZipWriter::Add(const std::string& name, const std::vector<uint8_t>& data, std::string& message) {
  std::vector<uint8_t> deflated;
  // Nothing is shorter than no bytes, so empty files skip the deflate set-up.
  bool useDeflate = !data.empty() && DeflateRaw(data, deflated) && deflated.size() < data.size();
  const std::vector<uint8_t>& stored = useDeflate ? deflated : data;
  // The test gets both the original size and the bytes actually written, since each goes into its
  // own 32-bit field.
  message = ZipEntryLimitProblem(totals_, name, data.size(), stored.size());
  if (!message.empty()) return false;

  ZipWriteEntry e;
  e.name = name;
  // The CRC covers the original bytes, not the deflated ones.
  e.crc = static_cast<uint32_t>(crc32(0, data.empty() ? nullptr : data.data(), static_cast<uInt>(data.size())));
  e.compressed_size = static_cast<uint32_t>(stored.size());
  e.uncompressed_size = static_cast<uint32_t>(data.size());
  e.method = useDeflate ? kMethodDeflate : kMethodStored;
  // Taken before the header is appended, so it points at this entry's signature.
  e.local_header_offset = static_cast<uint32_t>(archive_.size());

  AppendLe32(archive_, kLocalSignature);
  AppendLe16(archive_, kVersion);
  AppendLe16(archive_, 0);  // flags: no UTF-8 flag, no data descriptor
  AppendSharedFields(archive_, e);
  AppendName(archive_, name);
  archive_.insert(archive_.end(), stored.begin(), stored.end());

  totals_.entries += 1;
  // Until Finish the archive holds only local parts, so its whole size is the local total.
  totals_.local_bytes = archive_.size();
  totals_.directory_bytes += kDirectoryEntrySize + name.size();
  entries_.push_back(std::move(e));
  return true;
}

void ZipWriter::Finish(std::vector<uint8_t>& archive, const std::string& comment) {
  // The local data ends here, and the directory starts at this offset.
  uint32_t directoryOffset = static_cast<uint32_t>(archive_.size());
  for (const ZipWriteEntry& e : entries_) {
    AppendLe32(archive_, kDirectorySignature);
    AppendLe16(archive_, kVersion);  // made by
    AppendLe16(archive_, kVersion);  // needed
    AppendLe16(archive_, 0);         // flags
    AppendSharedFields(archive_, e);
    AppendLe16(archive_, 0);  // comment
    AppendLe16(archive_, 0);  // disk number start
    AppendLe16(archive_, 0);  // internal attributes
    AppendLe32(archive_, 0);  // external attributes
    AppendLe32(archive_, e.local_header_offset);
    AppendName(archive_, e.name);
  }
  uint32_t directorySize = static_cast<uint32_t>(archive_.size() - directoryOffset);
  // The limit test keeps the count within 16 bits.
  uint16_t count = static_cast<uint16_t>(entries_.size());
  AppendLe32(archive_, kEndRecordSignature);
  AppendLe16(archive_, 0);  // this disk
  AppendLe16(archive_, 0);  // disk of the directory
  AppendLe16(archive_, count);
  AppendLe16(archive_, count);
  AppendLe32(archive_, directorySize);
  AppendLe32(archive_, directoryOffset);
  uint16_t commentLength = static_cast<uint16_t>(std::min<size_t>(comment.size(), kZipMaxCommentLength));
  AppendLe16(archive_, commentLength);
  archive_.insert(archive_.end(), comment.begin(), comment.begin() + commentLength);
  archive = std::move(archive_);
  // Clearing after the move leaves the writer empty, whatever state the moved-from vector is left
  // in.
  archive_.clear();
  entries_.clear();
  totals_ = ZipTotals{};
}
