#pragma once
// Why an archive or an entry could not be read, for the walks that tell the
// user (library extraction, resource unpacking, save import). The walker and
// the entry reader answer only yes or no; these re-check a refusal step by
// step, in the order the reader takes the steps.
#include <string>

#include "gamefiles/zip_directory.h"

enum class ZipArchiveProblem {
  kNone,
  kCannotOpen,
  kTooSmall,  // below the 22 bytes of an end record
  kNoEndRecord,
  kDirectoryOutOfBounds,
};

enum class ZipEntryProblem {
  kLocalHeader,  // unreadable or without its signature
  kPayloadBounds,
  kUnsupportedMethod,
  kReadFailed,
  kInflateFailed,
};

ZipArchiveProblem DiagnoseZipArchive(ZipSource& source);

// Meant for an entry that ReadZipEntry refused.
ZipEntryProblem DiagnoseZipEntry(ZipSource& source, const ZipEntry& entry);

// "more than 4 GiB or 65535 files": the limits of `budget` for a message.
std::string ZipBudgetText(const ZipBudget& budget);
