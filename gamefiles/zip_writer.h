#pragma once
// The program's ZIP writer: stored and raw-deflated entries appended to an
// archive in memory, then the central directory and the end record. Archives
// stay inside the subset every reader accepts (no ZIP64, no data
// descriptors), so a 65,536th entry and any entry or archive of 4 GiB or more
// are refused with a message instead of written with wrapped fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One written entry, kept until the central directory is written.
struct ZipWriteEntry {
  std::string name;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t local_header_offset = 0;
};

// What an archive holds so far, for the limit test.
struct ZipTotals {
  uint64_t entries = 0;
  uint64_t local_bytes = 0;      // local headers, names and data
  uint64_t directory_bytes = 0;  // central directory records and names
};

constexpr uint64_t kZipMaxEntries = 0xFFFF;
constexpr uint64_t kZipMaxNameLength = 0xFFFF;
constexpr size_t kZipMaxCommentLength = 0xFFFF;
constexpr uint64_t kZipSizeLimit = 0x100000000ull;  // 4 GiB: the first size 32 bits cannot hold

// Raw deflate (no zlib header or trailer) of `in` at the default level.
bool DeflateRaw(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

// Empty when an entry named `name` with `size` original and `stored` written
// bytes still fits an archive holding `totals`; else the reason for the user.
std::string ZipEntryLimitProblem(const ZipTotals& totals, const std::string& name, uint64_t size,
                                 uint64_t stored);

class ZipWriter {
 public:
  // Adds one entry, deflated when that is strictly shorter, else stored.
  // False with `message` when the entry would break the format's limits.
  bool Add(const std::string& name, const std::vector<uint8_t>& data, std::string& message);

  // Appends the central directory and the end record, holding `comment` (its
  // first 65,535 bytes), and hands over the archive; the writer is empty
  // afterwards.
  void Finish(std::vector<uint8_t>& archive, const std::string& comment = {});

  const std::vector<ZipWriteEntry>& entries() const { return entries_; }
  size_t length() const { return archive_.size(); }

 private:
  std::vector<uint8_t> archive_;
  std::vector<ZipWriteEntry> entries_;
  ZipTotals totals_;
};
