/*
 * Turns the problems the ZIP reader reports, for a whole archive or one entry, into phrases that
 * callers put after a name. DiagnoseZipArchive re-reads the directory to learn the cause, and each
 * text function picks its wording from the problem code and the facts found.
 */
#include "gamefiles/zip_diagnosis.h"

namespace {

// The most entries the 16-bit count of a directory holds.
constexpr uint64_t kMaxEntries = 0xFFFF;

// 65541 as "65,541", beside the limit written so.
std::string Grouped(uint64_t n) {
  // Commas go in from the right so earlier positions stay valid: 1234567 becomes 1234,567, then
  // 1,234,567; three digits or fewer get none.
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// "method 12, bzip2": the methods other tools write, by the names they
// give them.
std::string MethodText(uint16_t method) {
  struct Known {
    uint16_t method;
    const char* name;
  };
  static const Known kKnown[] = {
      {1, "shrink"}, {6, "implode"},  {9, "deflate64"}, {12, "bzip2"}, {14, "LZMA"},
      {93, "Zstandard"}, {95, "xz"}, {96, "JPEG"},       {97, "WavPack"}, {98, "PPMd"},
  };
  for (const Known& k : kKnown) {
    if (k.method == method) return "method " + std::to_string(method) + ", " + k.name;
  }
  return "method " + std::to_string(method);
}

}  // namespace

ZipArchiveProblem DiagnoseZipArchive(ZipSource& source, ZipDirectoryFacts* facts) {
  ZipDirectoryFacts read;
  // The facts are copied out whether or not the reading succeeded, with the source's read error,
  // so a caller can tell a failed disk read from damage.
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
  // kDirectoryDamaged and any other problem land here; facts.read counts entries read whole, so
  // with 5 read, entry 6 is named.
  return "lists " + entries + ", but entry " + std::to_string(facts.read + 1) + " cannot be read";
}

std::string Zip64Text(const ZipDirectoryFacts& facts) {
  // Too many entries for a 16-bit count is the cause told; otherwise the refusal came from a size
  // or offset past 32 bits.
  if (facts.listed > kMaxEntries) {
    return "a ZIP64 archive of " + Grouped(facts.listed) +
           " entries, more than the program reads (at most 65,535)";
  }
  return "a ZIP64 archive with data at 4 GiB or beyond, which the program does not read";
}

std::string ZipEntryProblemText(ZipEntryProblem problem, const ZipEntry& entry) {
  const std::string& name = entry.name;
  switch (problem) {
    case ZipEntryProblem::kEncrypted: return name + " is password-protected";
    case ZipEntryProblem::kUnsupportedMethod:
      return name + " is compressed by a method the program does not read (" + MethodText(entry.method) + ")";
    case ZipEntryProblem::kLocalHeader: return "the local header of " + name + " is damaged";
    case ZipEntryProblem::kLocalDiffers: return "the local header of " + name + " differs from its directory entry";
    case ZipEntryProblem::kPayloadBounds: return "the data of " + name + " runs past the end of the archive";
    case ZipEntryProblem::kSizeDiffers: return name + " is not the size the archive records";
    case ZipEntryProblem::kInflateFailed: return "the compressed data of " + name + " is damaged";
    case ZipEntryProblem::kCrcDiffers: return name + " does not match its checksum";
    case ZipEntryProblem::kReadFailed: return name + " could not be read from the disk";
    case ZipEntryProblem::kNone: break;
  }
  return name + " could not be read";
}

std::string ZipEntryRefusalText(ZipEntryProblem problem, const ZipEntry& entry) {
  // A refused method, a disk error or no problem at all is told as not readable whole; every other
  // entry problem is told as damage.
  switch (problem) {
    case ZipEntryProblem::kEncrypted: return "is password-protected, which the program does not read";
    case ZipEntryProblem::kUnsupportedMethod:
    case ZipEntryProblem::kReadFailed:
    case ZipEntryProblem::kNone: return "cannot be read whole: " + ZipEntryProblemText(problem, entry);
    default: break;
  }
  return "is damaged: " + ZipEntryProblemText(problem, entry);
}

std::string ZipBudgetText(const ZipBudget& budget) {
  uint64_t bytes = budget.max_bytes();
  // The largest binary unit that divides the limit exactly is used: 4294967296 gives "4 GiB",
  // 5242880 gives "5 MiB", 1000 stays "1000 bytes".
  std::string size = bytes % (1ull << 30) == 0   ? std::to_string(bytes >> 30) + " GiB"
                     : bytes % (1ull << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                                 : std::to_string(bytes) + " bytes";
  return "more than " + size + " or " + std::to_string(budget.max_entries()) + " files";
}
