#include "gamefiles/zip_diagnosis.h"

#include <algorithm>

#include "gamefiles/zip_reader.h"
#include "platform/little_endian.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLargestEndRecord = kEndRecordSize + 0xFFFF;

}  // namespace

ZipArchiveProblem DiagnoseZipArchive(ZipSource& source) {
  if (!source.ok()) return ZipArchiveProblem::kCannotOpen;
  uint64_t size = source.size();
  if (size < kEndRecordSize) return ZipArchiveProblem::kTooSmall;
  size_t tailLength = static_cast<size_t>(std::min<uint64_t>(size, kLargestEndRecord));
  std::vector<uint8_t> tail(tailLength);
  if (!source.ReadAt(size - tailLength, tailLength, tail.data())) return ZipArchiveProblem::kNoEndRecord;
  size_t end = 0;
  if (!FindZipEndOfCentralDirectory(tail.data(), tail.size(), end)) return ZipArchiveProblem::kNoEndRecord;
  uint64_t directoryEnd = static_cast<uint64_t>(ReadLe32(tail.data() + end + 16)) + ReadLe32(tail.data() + end + 12);
  if (directoryEnd > size) return ZipArchiveProblem::kDirectoryOutOfBounds;
  return ZipArchiveProblem::kNone;
}

ZipEntryProblem DiagnoseZipEntry(ZipSource& source, const ZipEntry& entry) {
  // The bytes were never there to judge.
  if (source.read_error()) return ZipEntryProblem::kReadFailed;
  uint8_t local[kLocalHeaderSize];
  if (!source.ReadAt(entry.local_header_offset, sizeof local, local) || ReadLe32(local) != kLocalSignature) {
    return ZipEntryProblem::kLocalHeader;
  }
  uint64_t dataOffset =
      static_cast<uint64_t>(entry.local_header_offset) + kLocalHeaderSize + ReadLe16(local + 26) + ReadLe16(local + 28);
  if (dataOffset + entry.compressed_size > source.size()) return ZipEntryProblem::kPayloadBounds;
  if (entry.method == 0) return ZipEntryProblem::kReadFailed;
  if (entry.method == 8) return ZipEntryProblem::kInflateFailed;
  return ZipEntryProblem::kUnsupportedMethod;
}

std::string ZipBudgetText(const ZipBudget& budget) {
  uint64_t bytes = budget.max_bytes();
  std::string size = bytes % (1ull << 30) == 0   ? std::to_string(bytes >> 30) + " GiB"
                     : bytes % (1ull << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                                 : std::to_string(bytes) + " bytes";
  return "more than " + size + " or " + std::to_string(budget.max_entries()) + " files";
}
