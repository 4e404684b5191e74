#include "gamefiles/zip_diagnosis.h"

#include "platform/little_endian.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
// The most entries the 16-bit count of a directory holds.
constexpr uint64_t kMaxEntries = 0xFFFF;

// 65541 as "65,541", beside the limit written so.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

ZipArchiveProblem DiagnoseZipArchive(ZipSource& source, ZipDirectoryFacts* facts) {
  ZipDirectoryFacts read;
  ReadZipDirectory(source, read);
  read.read_error = source.read_error();
  if (facts) *facts = read;
  return read.problem;
}

std::string ZipDamageText(const ZipDirectoryFacts& facts) {
  const std::string entries = std::to_string(facts.listed) + (facts.listed == 1 ? " entry" : " entries");
  switch (facts.problem) {
    case ZipArchiveProblem::kCountDamaged: return "counts " + entries + ", but lists more";
    case ZipArchiveProblem::kEndRecordsDiffer:
      return "gives the size, place or entry count of its directory twice, differently";
    case ZipArchiveProblem::kDirectoryOutOfBounds: return "places its directory past its end";
    default: break;
  }
  return "lists " + entries + ", but entry " + std::to_string(facts.read + 1) + " cannot be read";
}

std::string Zip64Text(const ZipDirectoryFacts& facts) {
  if (facts.listed > kMaxEntries) {
    return "a ZIP64 archive of " + Grouped(facts.listed) +
           " entries, more than the program reads (at most 65,535)";
  }
  return "a ZIP64 archive with data at 4 GiB or beyond, which the program does not read";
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
