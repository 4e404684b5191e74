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
// what the reading found.
ZipArchiveProblem DiagnoseZipArchive(ZipSource& source, ZipDirectoryFacts* facts = nullptr);

// "lists 12 entries, but entry 7 cannot be read": the damage of a directory
// (kDirectoryDamaged) for a message.
std::string ZipDamageText(const ZipDirectoryFacts& facts);

// Meant for an entry that ReadZipEntry refused.
ZipEntryProblem DiagnoseZipEntry(ZipSource& source, const ZipEntry& entry);

// "more than 4 GiB or 65535 files": the limits of `budget` for a message.
std::string ZipBudgetText(const ZipBudget& budget);
