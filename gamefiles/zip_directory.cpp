#include "gamefiles/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "gamefiles/zip_reader.h"
#include "platform/little_endian.h"

namespace {

constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kDirectoryEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLargestEndRecord = kEndRecordSize + 0xFFFF;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint64_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint64_t kZip64EndSize = 56;
// Its record-size field leaves out the signature and the field itself.
constexpr uint64_t kZip64EndLead = 12;
constexpr uint16_t kZip64FieldId = 0x0001;
// What a writer puts in a classic field whose true value lies in a ZIP64
// record or field.
constexpr uint16_t kCountMark = 0xFFFF;
constexpr uint32_t kValueMark = 0xFFFFFFFF;
// The limits of what is read: a 16-bit count, 32-bit sizes and offsets.
constexpr uint64_t kMaxEntries = 0xFFFF;
constexpr uint64_t kMaxValue = 0xFFFFFFFF;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
// Deflate cannot expand data by more than about 1032 to 1; a directory that
// claims more is lying about the size we would allocate.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1024;
constexpr size_t kStreamChunk = 1 << 16;
constexpr size_t kCheckBlock = 1 << 16;
// A read into memory reserves at most this multiple of the real compressed
// bytes up front; the claim in the directory is not trusted.
constexpr uint64_t kReserveRatio = 4;

// Where an entry's data begins, from its local header; false when the header
// is unreadable or the data does not lie inside the archive.
bool LocateData(ZipSource& source, const ZipEntry& entry, uint64_t& dataOffset) {
  uint8_t local[kLocalHeaderSize];
  if (!source.ReadAt(entry.local_header_offset, sizeof local, local)) return false;
  if (ReadLe32(local) != kLocalSignature) return false;
  dataOffset =
      static_cast<uint64_t>(entry.local_header_offset) + kLocalHeaderSize + ReadLe16(local + 26) + ReadLe16(local + 28);
  return dataOffset + entry.compressed_size <= source.size();
}

// Marks every entry whose record (local header to the end of its data)
// shares a byte with another's, and names the first such pair by position
// in `pair` (directory order within it). Entries that cannot be located take
// no part: reading them fails anyway.
std::vector<bool> FindOverlaps(ZipSource& source, const std::vector<ZipEntry>& entries,
                               std::pair<size_t, size_t>* pair = nullptr) {
  struct Span {
    uint64_t begin, end;
    size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    uint64_t dataOffset = 0;
    if (!LocateData(source, entries[i], dataOffset)) continue;
    spans.push_back({entries[i].local_header_offset, dataOffset + entries[i].compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin != b.begin ? a.begin < b.begin : a.index < b.index; });
  std::vector<bool> overlapping(entries.size(), false);
  uint64_t furthestEnd = 0;
  size_t furthest = 0;
  bool paired = false;
  for (size_t k = 0; k < spans.size(); ++k) {
    bool withEarlier = k > 0 && spans[k].begin < furthestEnd;
    bool withNext = k + 1 < spans.size() && spans[k + 1].begin < spans[k].end;
    if (withEarlier || withNext) overlapping[spans[k].index] = true;
    if (withEarlier && !paired && pair) {
      *pair = std::minmax(spans[furthest].index, spans[k].index);
      paired = true;
    }
    if (k == 0 || spans[k].end > furthestEnd) {
      furthestEnd = spans[k].end;
      furthest = k;
    }
  }
  return overlapping;
}

// The problem that ends a directory read, with its facts kept.
bool Refused(ZipDirectoryFacts& facts, ZipArchiveProblem problem) {
  facts.problem = problem;
  return false;
}

// The directory as an end record gives it.
struct EndValues {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

enum class Zip64End { kAbsent, kRead, kDiffers };

// Reads the ZIP64 end record that a locator right before the end record at
// `endOffset` leads to into `values`, which hold the classic record's: each
// classic field must be at its mark or equal the ZIP64 one. A locator that
// leads to no whole ZIP64 end record before it is passed over (kAbsent).
Zip64End ReadZip64End(ZipSource& source, uint64_t endOffset, EndValues& values) {
  uint8_t locator[kZip64LocatorSize];
  if (endOffset < kZip64LocatorSize) return Zip64End::kAbsent;
  uint64_t locatorOffset = endOffset - kZip64LocatorSize;
  if (!source.ReadAt(locatorOffset, sizeof locator, locator) || ReadLe32(locator) != kZip64LocatorSignature) {
    return Zip64End::kAbsent;
  }
  uint64_t recordOffset = ReadLe64(locator + 8);
  uint8_t record[kZip64EndSize];
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize ||
      !source.ReadAt(recordOffset, sizeof record, record) || ReadLe32(record) != kZip64EndSignature) {
    return Zip64End::kAbsent;
  }
  uint64_t recordSize = ReadLe64(record + 4);
  if (recordSize < kZip64EndSize - kZip64EndLead || recordSize > locatorOffset - recordOffset - kZip64EndLead) {
    return Zip64End::kAbsent;
  }
  EndValues zip64{ReadLe64(record + 32), ReadLe64(record + 40), ReadLe64(record + 48)};
  auto agree = [](uint64_t classic, uint64_t mark, uint64_t value) { return classic == mark || classic == value; };
  if (!agree(values.count, kCountMark, zip64.count) || !agree(values.size, kValueMark, zip64.size) ||
      !agree(values.offset, kValueMark, zip64.offset)) {
    return Zip64End::kDiffers;
  }
  values = zip64;
  return Zip64End::kRead;
}

// The data of the ZIP64 field in an extra field, with its size; null when
// there is none whole.
const uint8_t* FindZip64Field(const uint8_t* extra, size_t length, size_t& fieldSize) {
  for (size_t pos = 0; length - pos >= 4;) {
    fieldSize = ReadLe16(extra + pos + 2);
    if (fieldSize > length - pos - 4) break;
    if (ReadLe16(extra + pos) == kZip64FieldId) return extra + pos + 4;
    pos += 4 + fieldSize;
  }
  fieldSize = 0;
  return nullptr;
}

// Fills in the entry's sizes and offset that sit at their mark from its ZIP64
// field, which holds them in this order. False when one is past the limits.
// A marked value without its field stays as it is and fails the bounds.
bool TakeZip64Field(const uint8_t* extra, size_t length, ZipEntry& entry) {
  uint32_t* marked[3];
  size_t count = 0;
  for (uint32_t* value : {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
    if (*value == kValueMark) marked[count++] = value;
  }
  if (count == 0) return true;
  size_t fieldSize = 0;
  const uint8_t* data = FindZip64Field(extra, length, fieldSize);
  for (size_t i = 0; data && i < count && (i + 1) * 8 <= fieldSize; ++i) {
    uint64_t value = ReadLe64(data + i * 8);
    if (value > kMaxValue) return false;
    *marked[i] = static_cast<uint32_t>(value);
  }
  return true;
}

// ReadZipDirectory, throwing when memory runs out.
bool ReadDirectory(ZipSource& source, ZipDirectoryFacts& facts, std::vector<ZipEntry>* entries) {
  facts = {};
  if (!source.ok()) return Refused(facts, ZipArchiveProblem::kCannotOpen);
  uint64_t size = source.size();
  if (size < kEndRecordSize) return Refused(facts, ZipArchiveProblem::kTooSmall);
  size_t tailLength = static_cast<size_t>(std::min<uint64_t>(size, kLargestEndRecord));
  std::vector<uint8_t> tail(tailLength);
  size_t end = 0;
  if (!source.ReadAt(size - tailLength, tailLength, tail.data()) ||
      !FindZipEndOfCentralDirectory(tail.data(), tail.size(), end)) {
    return Refused(facts, ZipArchiveProblem::kNoEndRecord);
  }
  const uint8_t* record = tail.data() + end;
  EndValues values{ReadLe16(record + 10), ReadLe32(record + 12), ReadLe32(record + 16)};
  uint64_t endOffset = size - tailLength + end;
  facts.listed = values.count;
  facts.comment.assign(reinterpret_cast<const char*>(record + kEndRecordSize), ReadLe16(record + 20));
  tail = {};
  if (ReadZip64End(source, endOffset, values) == Zip64End::kDiffers) {
    return Refused(facts, ZipArchiveProblem::kEndRecordsDiffer);
  }
  facts.listed = values.count;
  if (values.count > kMaxEntries) return Refused(facts, ZipArchiveProblem::kZip64);
  if (values.size > size || values.offset > size - values.size) {
    return Refused(facts, ZipArchiveProblem::kDirectoryOutOfBounds);
  }
  if (values.size > kMaxValue || values.offset > kMaxValue) return Refused(facts, ZipArchiveProblem::kZip64);
  std::vector<uint8_t> directory(static_cast<size_t>(values.size));
  if (!directory.empty() && !source.ReadAt(values.offset, directory.size(), directory.data())) return false;

  size_t pos = 0;
  for (uint32_t index = 0; index < values.count; ++index) {
    size_t left = directory.size() - pos;
    const uint8_t* p = directory.data() + pos;
    if (left < kDirectoryEntrySize || ReadLe32(p) != kDirectorySignature) {
      return Refused(facts, ZipArchiveProblem::kDirectoryDamaged);
    }
    size_t nameLength = ReadLe16(p + 28);
    size_t extraLength = ReadLe16(p + 30);
    size_t whole = kDirectoryEntrySize + nameLength + extraLength + ReadLe16(p + 32);
    if (whole > left) return Refused(facts, ZipArchiveProblem::kDirectoryDamaged);
    ZipEntry entry;
    entry.flags = ReadLe16(p + 8);
    entry.method = ReadLe16(p + 10);
    entry.compressed_size = ReadLe32(p + 20);
    entry.uncompressed_size = ReadLe32(p + 24);
    entry.local_header_offset = ReadLe32(p + 42);
    if (!TakeZip64Field(p + kDirectoryEntrySize + nameLength, extraLength, entry)) {
      return Refused(facts, ZipArchiveProblem::kZip64);
    }
    if (entries) {
      entry.crc32 = ReadLe32(p + 16);
      entry.version_made_by = ReadLe16(p + 4);
      entry.external_attributes = ReadLe32(p + 38);
      entry.name.assign(reinterpret_cast<const char*>(p + kDirectoryEntrySize), nameLength);
      entries->push_back(std::move(entry));
    }
    pos += whole;
    facts.read = index + 1;
  }
  // A writer that counted past 0xFFFF without a ZIP64 record, or a count
  // damaged since: either way the count is not the directory's.
  if (directory.size() - pos >= sizeof kDirectorySignature &&
      ReadLe32(directory.data() + pos) == kDirectorySignature) {
    return Refused(facts, ZipArchiveProblem::kCountDamaged);
  }
  return true;
}

// The file system would cut such a name at the NUL, past every caller's name
// rules, so the entry is not offered at all.
bool Offered(const ZipEntry& entry) { return entry.name.find('\0') == std::string::npos; }

// The entries a walk visits, in directory order: those offered and not
// overlapping another.
bool OfferedEntries(ZipSource& source, ZipDirectoryFacts& facts, std::vector<ZipEntry>& entries) {
  entries.clear();
  std::vector<ZipEntry> all;
  if (!ReadDirectory(source, facts, &all)) return false;
  for (ZipEntry& entry : all) {
    if (Offered(entry)) entries.push_back(std::move(entry));
  }
  all = {};
  std::vector<bool> overlapping = FindOverlaps(source, entries);
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (overlapping[i]) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
  return true;
}

bool WalkDirectory(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit) {
  std::vector<ZipEntry> entries;
  ZipDirectoryFacts facts;
  if (!OfferedEntries(source, facts, entries)) return false;
  for (const ZipEntry& entry : entries) {
    if (!visit(entry)) break;
  }
  return true;
}

ZipWalkResult ListStrictly(ZipSource& source, std::vector<ZipEntry>& entries, ZipDirectoryFacts& facts,
                           ZipOverlap& overlap) {
  overlap = {};
  entries.clear();
  if (!ReadDirectory(source, facts, &entries)) return ZipWalkResult::kUnreadable;
  std::pair<size_t, size_t> pair{0, 0};
  std::vector<bool> overlapping = FindOverlaps(source, entries, &pair);
  if (std::find(overlapping.begin(), overlapping.end(), true) != overlapping.end()) {
    overlap.first = entries[pair.first].name;
    overlap.second = entries[pair.second].name;
    return ZipWalkResult::kOverlapping;
  }
  return ZipWalkResult::kDone;
}

ZipWalkResult WalkDirectoryStrictly(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit,
                                    ZipOverlap& overlap) {
  std::vector<ZipEntry> entries;
  ZipDirectoryFacts facts;
  ZipWalkResult listed = ListStrictly(source, entries, facts, overlap);
  if (listed != ZipWalkResult::kDone) return listed;
  for (const ZipEntry& entry : entries) {
    if (Offered(entry) && !visit(entry)) break;
  }
  return ZipWalkResult::kDone;
}

// Marks of encryption: traditional (bit 0) and strong (bit 6) in the
// flags, and the method of AES-encrypted entries.
constexpr uint16_t kFlagEncrypted = 1 << 0;
constexpr uint16_t kFlagStrongEncryption = 1 << 6;
constexpr uint16_t kMethodAes = 99;
// The local header leaves its CRC-32 and sizes for a data descriptor after
// the data: zero, or the true values.
constexpr uint16_t kFlagDataDescriptor = 1 << 3;

bool Encrypted(uint16_t flags, uint16_t method) {
  return (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || method == kMethodAes;
}

// The local header's sizes: each either the directory's, at its mark with
// the value in the local ZIP64 field (uncompressed first, as in the
// directory), or, before a data descriptor, zero.
bool LocalSizesAgree(const uint8_t* local, const uint8_t* extra, size_t extraLength, const ZipEntry& entry) {
  const bool descriptor = (ReadLe16(local + 6) & kFlagDataDescriptor) != 0;
  uint64_t values[2] = {ReadLe32(local + 22), ReadLe32(local + 18)};
  const uint64_t recorded[2] = {entry.uncompressed_size, entry.compressed_size};
  size_t next = 0;  // the next 8 bytes of the ZIP64 field
  size_t fieldSize = 0;
  const uint8_t* field = FindZip64Field(extra, extraLength, fieldSize);
  for (int i = 0; i < 2; ++i) {
    if (values[i] == kValueMark) {
      if (!field || (next + 1) * 8 > fieldSize) return false;
      values[i] = ReadLe64(field + 8 * next++);
    }
    if (values[i] != recorded[i] && !(descriptor && values[i] == 0)) return false;
  }
  return true;
}

// Where an entry's data begins, once its local header is found to agree
// with the directory; kNone, or why not.
ZipEntryProblem CheckLocalHeader(ZipSource& source, const ZipEntry& entry, uint64_t& dataOffset) {
  uint8_t local[kLocalHeaderSize];
  if (!source.ReadAt(entry.local_header_offset, sizeof local, local) || ReadLe32(local) != kLocalSignature) {
    return source.read_error() ? ZipEntryProblem::kReadFailed : ZipEntryProblem::kLocalHeader;
  }
  const uint16_t flags = ReadLe16(local + 6);
  const uint16_t method = ReadLe16(local + 8);
  if (Encrypted(flags, method)) return ZipEntryProblem::kEncrypted;
  const size_t nameLength = ReadLe16(local + 26);
  const size_t extraLength = ReadLe16(local + 28);
  dataOffset = static_cast<uint64_t>(entry.local_header_offset) + kLocalHeaderSize + nameLength + extraLength;
  if (dataOffset + entry.compressed_size > source.size()) return ZipEntryProblem::kPayloadBounds;
  const bool descriptor = (flags & kFlagDataDescriptor) != 0;
  const uint32_t crc = ReadLe32(local + 14);
  if (method != entry.method || (crc != entry.crc32 && !(descriptor && crc == 0))) {
    return ZipEntryProblem::kLocalDiffers;
  }
  std::vector<uint8_t> extra;
  // Only a size at its mark needs the extra field.
  if (ReadLe32(local + 18) == kValueMark || ReadLe32(local + 22) == kValueMark) {
    extra.resize(extraLength);
    if (!source.ReadAt(entry.local_header_offset + kLocalHeaderSize + nameLength, extraLength, extra.data())) {
      return source.read_error() ? ZipEntryProblem::kReadFailed : ZipEntryProblem::kLocalHeader;
    }
  }
  if (!LocalSizesAgree(local, extra.data(), extra.size(), entry)) return ZipEntryProblem::kLocalDiffers;
  return ZipEntryProblem::kNone;
}

// What a stream of an entry ended in, and why when damaged.
struct StreamEnd {
  ZipStreamResult result;
  ZipEntryProblem problem = ZipEntryProblem::kNone;
};

StreamEnd Damaged(ZipSource& source, ZipEntryProblem problem) {
  return {ZipStreamResult::kDamaged, source.read_error() ? ZipEntryProblem::kReadFailed : problem};
}

StreamEnd StreamStored(ZipSource& source, uint64_t offset, const ZipEntry& entry,
                       const std::function<bool(const uint8_t*, size_t)>& sink, ZipBudget* budget, uLong& crc) {
  const uint64_t size = entry.compressed_size;
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(size, kStreamChunk)));
  for (uint64_t done = 0; done < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, chunk.size()));
    if (!source.ReadAt(offset + done, n, chunk.data())) return Damaged(source, ZipEntryProblem::kPayloadBounds);
    if (budget && !budget->TakeBytes(n)) return {ZipStreamResult::kOverBudget};
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    if (!sink(chunk.data(), n)) return {ZipStreamResult::kSinkFailed};
    done += n;
  }
  return {ZipStreamResult::kDone};
}

class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, -15) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

StreamEnd StreamDeflated(ZipSource& source, uint64_t offset, const ZipEntry& entry,
                         const std::function<bool(const uint8_t*, size_t)>& sink, ZipBudget* budget, uLong& crc) {
  Inflater inflater;
  if (!inflater.ready()) throw std::bad_alloc();
  z_stream& z = inflater.stream();
  std::vector<uint8_t> input(static_cast<size_t>(std::min<uint64_t>(entry.compressed_size, kStreamChunk)));
  std::vector<uint8_t> output(kStreamChunk);
  uint64_t consumed = 0;
  uint64_t produced = 0;
  for (;;) {
    if (z.avail_in == 0 && consumed < entry.compressed_size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(entry.compressed_size - consumed, input.size()));
      if (!source.ReadAt(offset + consumed, n, input.data())) return Damaged(source, ZipEntryProblem::kPayloadBounds);
      consumed += n;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    // Z_BUF_ERROR means no progress: all input was read, so the stream is
    // cut short.
    int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return Damaged(source, ZipEntryProblem::kInflateFailed);
    size_t n = output.size() - z.avail_out;
    produced += n;
    if (produced > entry.uncompressed_size) return Damaged(source, ZipEntryProblem::kSizeDiffers);
    if (n > 0) {
      if (budget && !budget->TakeBytes(n)) return {ZipStreamResult::kOverBudget};
      crc = crc32(crc, output.data(), static_cast<uInt>(n));
      if (!sink(output.data(), n)) return {ZipStreamResult::kSinkFailed};
    }
    if (result == Z_STREAM_END) {
      // The stream must end exactly where the recorded compressed bytes do,
      // at exactly the recorded size.
      if (produced != entry.uncompressed_size || z.avail_in != 0 || consumed != entry.compressed_size) {
        return Damaged(source, ZipEntryProblem::kSizeDiffers);
      }
      return {ZipStreamResult::kDone};
    }
  }
}

StreamEnd StreamEntry(ZipSource& source, const ZipEntry& entry,
                      const std::function<bool(const uint8_t*, size_t)>& sink, ZipBudget* budget) {
  if (Encrypted(entry.flags, entry.method)) return {ZipStreamResult::kDamaged, ZipEntryProblem::kEncrypted};
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return {ZipStreamResult::kDamaged, ZipEntryProblem::kUnsupportedMethod};
  }
  if (entry.method == kMethodDeflate &&
      entry.uncompressed_size > static_cast<uint64_t>(entry.compressed_size) * kMaxDeflateRatio + kDeflateSlack) {
    return {ZipStreamResult::kDamaged, ZipEntryProblem::kSizeDiffers};
  }
  if (entry.method == kMethodStored && entry.compressed_size != entry.uncompressed_size) {
    return {ZipStreamResult::kDamaged, ZipEntryProblem::kSizeDiffers};
  }
  uint64_t dataOffset = 0;
  ZipEntryProblem local = CheckLocalHeader(source, entry, dataOffset);
  if (local != ZipEntryProblem::kNone) return {ZipStreamResult::kDamaged, local};
  uLong crc = crc32(0, nullptr, 0);
  StreamEnd end = entry.method == kMethodStored ? StreamStored(source, dataOffset, entry, sink, budget, crc)
                                                : StreamDeflated(source, dataOffset, entry, sink, budget, crc);
  if (end.result == ZipStreamResult::kDone && static_cast<uint32_t>(crc) != entry.crc32) {
    return {ZipStreamResult::kDamaged, ZipEntryProblem::kCrcDiffers};
  }
  return end;
}

StreamEnd ReadEntry(ZipSource& source, const ZipEntry& entry, std::vector<uint8_t>& out, size_t maxSize) {
  uint64_t claimed = entry.method == kMethodStored ? entry.compressed_size : entry.uncompressed_size;
  if (claimed > maxSize) return {ZipStreamResult::kOverBudget};
  // Only data that really lies in the archive earns a reservation.
  uint64_t dataOffset = 0;
  if (LocateData(source, entry, dataOffset)) {
    const uint64_t earned = static_cast<uint64_t>(entry.compressed_size) * kReserveRatio + kStreamChunk;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(std::min<uint64_t>(claimed, maxSize), earned)));
  }
  StreamEnd end = StreamEntry(
      source, entry,
      [&](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
      },
      nullptr);
  if (end.result == ZipStreamResult::kDone && out.size() > maxSize) return {ZipStreamResult::kOverBudget};
  return end;
}

}  // namespace

ZipSource::ZipSource(const std::filesystem::path& file) {
  if (HasNulByte(file)) return;
  fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
  size_ = static_cast<uint64_t>(info.st_size);
  ok_ = true;
}

ZipSource::ZipSource(const uint8_t* data, size_t size) : data_(data), size_(size), ok_(data != nullptr || size == 0) {}

ZipSource::~ZipSource() {
  if (fd_ >= 0) close(fd_);
}

bool ZipSource::ReadAt(uint64_t offset, size_t count, uint8_t* out) {
  if (!ok_ || offset > size_ || count > size_ - offset) return false;
  if (fd_ < 0) {
    std::copy_n(data_ + offset, count, out);
    return true;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!read_error_) read_error_ = n < 0 ? std::error_code(errno, std::generic_category())
                                            : std::make_error_code(std::errc::io_error);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ZipBudget::TakeEntry() {
  if (entries_ >= max_entries_) return false;
  ++entries_;
  return true;
}

bool ZipBudget::TakeBytes(uint64_t n) {
  if (n > max_bytes_ - bytes_) return false;
  bytes_ += n;
  return true;
}

bool ReadZipDirectory(ZipSource& source, ZipDirectoryFacts& facts, std::vector<ZipEntry>* entries) {
  try {
    return ReadDirectory(source, facts, entries);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  facts.problem = ZipArchiveProblem::kNone;
  return false;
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

ZipWalkResult WalkZipDirectoryStrictly(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit,
                                       ZipOverlap& overlap) {
  try {
    return WalkDirectoryStrictly(source, visit, overlap);
  } catch (const std::bad_alloc&) {
    return ZipWalkResult::kUnreadable;
  } catch (const std::length_error&) {
    return ZipWalkResult::kUnreadable;
  }
}

std::string ZipOverlapText(const ZipOverlap& overlap) {
  return "its entries " + overlap.first + " and " + overlap.second + " overlap (they share bytes in the archive)";
}

bool ListZipEntries(ZipSource& source, std::vector<ZipEntry>& entries, ZipDirectoryFacts* facts) {
  ZipDirectoryFacts read;
  bool ok = false;
  try {
    ok = OfferedEntries(source, read, entries);
  } catch (const std::bad_alloc&) {
    read.problem = ZipArchiveProblem::kNone;
  } catch (const std::length_error&) {
    read.problem = ZipArchiveProblem::kNone;
  }
  if (!ok) entries = {};
  read.read_error = source.read_error();
  if (facts) *facts = read;
  return ok;
}

ZipWalkResult ListZipEntriesStrictly(ZipSource& source, std::vector<ZipEntry>& entries, ZipDirectoryFacts& facts,
                                     ZipOverlap& overlap) {
  ZipWalkResult result = ZipWalkResult::kUnreadable;
  try {
    result = ListStrictly(source, entries, facts, overlap);
  } catch (const std::bad_alloc&) {
    facts.problem = ZipArchiveProblem::kNone;
  } catch (const std::length_error&) {
    facts.problem = ZipArchiveProblem::kNone;
  }
  if (result != ZipWalkResult::kDone) entries = {};
  facts.read_error = source.read_error();
  return result;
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

bool ReadZipEntry(ZipSource& source, const ZipEntry& entry, std::vector<uint8_t>& out, size_t maxSize,
                  ZipEntryProblem* problem) {
  out.clear();
  StreamEnd end{ZipStreamResult::kDamaged};
  try {
    end = ReadEntry(source, entry, out, maxSize);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (problem) *problem = end.problem;
  if (end.result == ZipStreamResult::kDone) return true;
  out.clear();
  out.shrink_to_fit();
  return false;
}

ZipStreamResult StreamZipEntry(ZipSource& source, const ZipEntry& entry,
                               const std::function<bool(const uint8_t*, size_t)>& sink, ZipBudget* budget,
                               ZipEntryProblem* problem) {
  StreamEnd end{ZipStreamResult::kDamaged};
  try {
    end = StreamEntry(source, entry, sink, budget);
  } catch (const std::bad_alloc&) {
  }
  if (problem) *problem = end.problem;
  return end.result;
}

ZipStreamResult ExtractZipEntryTo(ZipSource& source, const ZipEntry& entry, const std::filesystem::path& target,
                                  ZipBudget& budget, ReplaceStage& stage, std::error_code& ec, FileSync sync,
                                  ZipEntryProblem* problem) {
  ec.clear();
  stage = ReplaceStage::kDone;
  if (problem) *problem = ZipEntryProblem::kNone;
  if (!budget.TakeEntry()) return ZipStreamResult::kOverBudget;
  // Stays so when the temporary file cannot even be made.
  ZipStreamResult result = ZipStreamResult::kSinkFailed;
  stage = ReplaceFileWith(
      target,
      [&](int fd, std::error_code& writeEc) {
        result = StreamZipEntry(
            source, entry, [&](const uint8_t* data, size_t n) { return WriteAllTo(fd, data, n, writeEc); }, &budget,
            problem);
        return result == ZipStreamResult::kDone;
      },
      ec, sync);
  if (result == ZipStreamResult::kDamaged || result == ZipStreamResult::kOverBudget) {
    ec.clear();
    return result;
  }
  return stage == ReplaceStage::kDone ? ZipStreamResult::kDone : ZipStreamResult::kSinkFailed;
}

bool ExtractZipEntry(ZipSource& source, const ZipEntry& entry, const std::filesystem::path& target,
                     size_t maxSize) {
  uint64_t claimed = entry.method == kMethodStored ? entry.compressed_size : entry.uncompressed_size;
  if (claimed > maxSize) return false;
  ZipBudget budget(maxSize, 1);
  ReplaceStage stage = ReplaceStage::kDone;
  std::error_code ec;
  return ExtractZipEntryTo(source, entry, target, budget, stage, ec) == ZipStreamResult::kDone;
}

ZipFileCheck CheckExtractedZipEntry(const std::filesystem::path& file, const ZipEntry& entry, std::error_code& ec) {
  ec.clear();
  int fd = HasNulByte(file) ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = std::error_code(HasNulByte(file) ? EINVAL : errno, std::generic_category());
    return ZipFileCheck::kUnreadable;
  }
  std::vector<uint8_t> block(kCheckBlock);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  ssize_t n = 0;
  while ((n = read(fd, block.data(), block.size())) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = std::error_code(errno, std::generic_category());
      break;
    }
    crc = crc32(crc, block.data(), static_cast<uInt>(n));
    size += static_cast<uint64_t>(n);
  }
  close(fd);
  if (ec) return ZipFileCheck::kUnreadable;
  if (size != entry.uncompressed_size) return ZipFileCheck::kSizeDiffers;
  return static_cast<uint32_t>(crc) == entry.crc32 ? ZipFileCheck::kMatches : ZipFileCheck::kCrcDiffers;
}
