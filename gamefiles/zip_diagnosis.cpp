#include "gamefiles/zip_diagnosis.h"

#include "platform/little_endian.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;

}  // namespace

ZipArchiveProblem DiagnoseZipArchive(ZipSource& source, ZipDirectoryFacts* facts) {
  ZipDirectoryFacts read;
  ReadZipDirectory(source, read);
  if (facts) *facts = read;
  return read.problem;
}

std::string ZipDamageText(const ZipDirectoryFacts& facts) {
  return "lists " + std::to_string(facts.listed) + (facts.listed == 1 ? " entry" : " entries") + ", but entry " +
         std::to_string(facts.read + 1) + " cannot be read";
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
