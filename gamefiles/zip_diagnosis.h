#pragma once
// Why an archive or an entry could not be read, for the walks that tell the
// user (library extraction, resource unpacking, save import, update). The
// walker and the entry reader answer only yes or no; these re-check a
// refusal step by step, in the order the reader takes the steps: the
// directory through the walker's own reading.
#include <string>

#include "gamefiles/zip_directory.h"

enum class ZipEntryProblem {
  kLocalHeader,  // unreadable or without its signature
  kPayloadBounds,
  kUnsupportedMethod,
  kReadFailed,
  kInflateFailed,
};

// Why the walker refuses the archive, kNone when it reads the directory
// whole (or failed for this machine's reasons); `facts`, when given, gets
// what the reading found, and the error of a read of the file that failed.
ZipArchiveProblem DiagnoseZipArchive(ZipSource& source, ZipDirectoryFacts* facts = nullptr);

// The damage of a directory for a message, after "it" or the archive's name:
// "lists 12 entries, but entry 7 cannot be read" (kDirectoryDamaged),
// "counts 3 entries, but lists more" (kCountDamaged), "gives the size,
// place or entry count of its directory twice, differently" (kEndRecordsDiffer)
// or "places its directory past its end" (kDirectoryOutOfBounds).
std::string ZipDamageText(const ZipDirectoryFacts& facts);

// What of a ZIP64 archive (kZip64) is past the limits, after "is": "a ZIP64
// archive of 70,000 entries, more than the program reads (at most 65,535)",
// or "a ZIP64 archive with data at 4 GiB or beyond, which the program does
// not read".
std::string Zip64Text(const ZipDirectoryFacts& facts);

// After the archive's name, for a file without an end record (kTooSmall,
// kNoEndRecord): a download or copy cut short, or another kind of file.
inline constexpr char kZipCutShortText[] = "is cut short or is not a ZIP archive";

// Meant for an entry that ReadZipEntry refused.
ZipEntryProblem DiagnoseZipEntry(ZipSource& source, const ZipEntry& entry);

// "more than 4 GiB or 65535 files": the limits of `budget` for a message.
std::string ZipBudgetText(const ZipBudget& budget);
