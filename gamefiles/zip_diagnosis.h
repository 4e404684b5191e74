#pragma once
// Why an archive or an entry could not be read, in words for the walks that
// tell the user (library extraction, resource unpacking, save import,
// update). The walker answers only yes or no; DiagnoseZipArchive re-checks
// a refusal through the walker's own reading. The entry reader says its
// problem itself.
#include <string>

#include "gamefiles/zip_directory.h"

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

// What is wrong with the entry, naming it: "character.2.dat does not match
// its checksum", "the local header of x.dat is damaged". kEncrypted and
// kReadFailed are better told of the whole archive (password, disk).
std::string ZipEntryProblemText(ZipEntryProblem problem, const ZipEntry& entry);

// What keeps an archive from being read whole because of the entry, after
// the archive's name: "is password-protected, which the program does not
// read", "cannot be read whole: x.dat is compressed by a method the program
// does not read (method 12, bzip2)", "is damaged: x.dat does not match its
// checksum".
std::string ZipEntryRefusalText(ZipEntryProblem problem, const ZipEntry& entry);

// "more than 4 GiB or 65535 files": the limits of `budget` for a message.
std::string ZipBudgetText(const ZipBudget& budget);
