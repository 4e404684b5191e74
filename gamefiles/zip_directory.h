#pragma once
// The one central-directory walker of the program. Every ZIP reader (APK
// libraries and resources, the inner resource archive, save backups, update
// archives) goes through it, so the accepted subset is coded once:
// - the end record must end exactly at the end of the data (comment included);
// - directory offset + size must lie inside the data;
// - the directory is read whole or not at all: exactly the entry count of the
//   end record, each entry whole (signature, name, extra field and comment
//   inside the directory); an entry that cannot be read before the count is
//   reached refuses the archive as damaged, never as a shorter archive;
// - a ZIP64 end record (found through its locator right before the end
//   record) is read when its count, size and offset fit the limits below
//   and agree with the end record's, whose 0xFFFF and 0xFFFFFFFF marks it
//   fills in; so is an entry's ZIP64 field for its marked sizes and offset.
//   A value past the limits refuses the archive as ZIP64. A locator that
//   leads to no ZIP64 end record is no ZIP64 archive: the end record counts;
// - a directory entry after the counted ones refuses the archive as damaged
//   (its count is wrong), ZIP64 or not;
// - an entry whose name holds a NUL byte is passed over;
// - an entry's data starts behind its local header (whose own name and extra
//   lengths count) and must lie inside the data;
// - entries whose records overlap (local header and data) are passed over,
//   all of them: the same bytes offered under many names make an archive of
//   a few kilobytes fill a disk. The readers that install or update from an
//   archive (WalkZipDirectoryStrictly) refuse such an archive whole instead:
//   which of the overlapping entries holds the real file is anyone's guess;
// - methods 0 (stored, bytes as they are) and 8 (raw deflate) only; at most
//   65,535 entries, sizes and offsets below 4 GiB, no encryption;
// - every entry read is checked whole: its local header agrees with its
//   directory entry (method, CRC-32, sizes; a data descriptor's zeros aside),
//   its data yields exactly the recorded size from exactly the recorded
//   compressed bytes, and the CRC-32 of what it yields is the recorded one.
//   Readers that extract files may read the file back as well
//   (CheckExtractedZipEntry).
// Entry sizes from the directory are never trusted for allocation: a deflated
// entry claiming more than its data could inflate to is refused unread, and
// entries are inflated piece by piece, never into a buffer of their claim.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "gamefiles/file_tree.h"

struct ZipEntry {
  std::string name;  // raw bytes, no code-page conversion
  uint16_t method = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  uint32_t crc32 = 0;  // as recorded
  uint16_t flags = 0;  // general-purpose flags: bit 0 and bit 6 mark encryption
  uint16_t version_made_by = 0;  // high byte: the system that wrote the entry (3: Unix)
  uint32_t external_attributes = 0;  // on Unix, the high 16 bits are the file's mode
};

// Random-access bytes of an archive: a file on disk or a buffer in memory
// (the inner resource archive). The buffer must outlive the source.
class ZipSource {
 public:
  explicit ZipSource(const std::filesystem::path& file);  // a regular file
  ZipSource(const uint8_t* data, size_t size);
  ~ZipSource();
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  bool ok() const { return ok_; }
  uint64_t size() const { return size_; }
  bool ReadAt(uint64_t offset, size_t count, uint8_t* out);
  // Set once a read of the file itself failed (a disk error, a file cut
  // short meanwhile): what followed says nothing about the archive's bytes.
  std::error_code read_error() const { return read_error_; }

 private:
  int fd_ = -1;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  bool ok_ = false;
  std::error_code read_error_;
};

constexpr size_t kZipNoSizeCap = std::numeric_limits<size_t>::max();

// Why an archive's directory cannot be read whole: the first fault the
// walker meets.
enum class ZipArchiveProblem {
  kNone,
  kCannotOpen,
  kTooSmall,  // below the 22 bytes of an end record
  kNoEndRecord,
  kDirectoryOutOfBounds,
  kDirectoryDamaged,  // an entry before the end record's count cannot be read whole
  kCountDamaged,      // more entries than the end record counts
  kEndRecordsDiffer,  // the ZIP64 end record and the classic one disagree
  kZip64,             // ZIP64 values past the limits: more entries, or 4 GiB or more
};

// What reading an archive's directory found.
struct ZipDirectoryFacts {
  ZipArchiveProblem problem = ZipArchiveProblem::kNone;
  uint64_t listed = 0;  // the entry count of the end record, or of the ZIP64 one when read
  uint32_t read = 0;    // entries read whole, in order, before any damage
  std::string comment;  // the end record's, raw bytes
  // Set by DiagnoseZipArchive when a read of the file failed: the problem
  // found then may lie in the reading, not in the archive.
  std::error_code read_error;
};

// Reads the directory as every walk reads it. True when it is read whole,
// with each entry in `entries` when given (names with a NUL byte included).
// False when it is not: `facts.problem` names the fault of the archive's
// bytes (an end record that cannot be read counts as missing), and stays
// kNone when the read of the directory itself failed or memory ran out.
bool ReadZipDirectory(ZipSource& source, ZipDirectoryFacts& facts, std::vector<ZipEntry>* entries = nullptr);

// Calls `visit` for each directory entry in order until it returns false.
// False, with nothing visited, when the directory cannot be read whole
// (ReadZipDirectory).
bool WalkZipDirectory(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit);

// Two entries whose records share bytes, by name in directory order.
struct ZipOverlap {
  std::string first;
  std::string second;
};

enum class ZipWalkResult { kDone, kUnreadable, kOverlapping };

// WalkZipDirectory for the readers that install or update from the archive:
// when any entries overlap, none is visited, the archive is refused
// (kOverlapping) and `overlap` names two of them, so nothing is ever read
// around the pair. A directory not read whole is kUnreadable, with nothing
// visited either; DiagnoseZipArchive names why.
ZipWalkResult WalkZipDirectoryStrictly(ZipSource& source, const std::function<bool(const ZipEntry&)>& visit,
                                       ZipOverlap& overlap);

// "its entries A and B overlap (they share bytes in the archive)": the
// reason for a refusal's message.
std::string ZipOverlapText(const ZipOverlap& overlap);

// Every entry the walk yields, in directory order, from one read of the
// directory; `facts`, when given, gets what that read found (why it was
// refused, the end record's comment).
bool ListZipEntries(ZipSource& source, std::vector<ZipEntry>& entries, ZipDirectoryFacts* facts = nullptr);

// Every entry of the directory, in order, for a reader that restores the
// archive whole or not at all: entries that overlap refuse it
// (kOverlapping, `overlap` naming two), and names holding a NUL byte are
// kept for the reader to refuse. `facts` gets what the read found.
ZipWalkResult ListZipEntriesStrictly(ZipSource& source, std::vector<ZipEntry>& entries, ZipDirectoryFacts& facts,
                                     ZipOverlap& overlap);

// The first entry named `name`; false when the archive is unreadable (its
// directory not read whole) or holds no such entry.
bool FindZipEntry(ZipSource& source, const std::string& name, ZipEntry& entry);

// Why an entry's data cannot be taken, in the order the reader meets it.
enum class ZipEntryProblem {
  kNone,
  kEncrypted,          // password-protected (its flags or the AES method say so)
  kUnsupportedMethod,  // neither stored nor deflated
  kLocalHeader,        // unreadable or without its signature
  kLocalDiffers,       // method, CRC-32 or sizes other than the directory's
  kPayloadBounds,      // its data runs past the end of the archive
  kSizeDiffers,        // yields another size than recorded, or from other compressed bytes
  kInflateFailed,      // its compressed data does not inflate
  kCrcDiffers,         // yields bytes whose CRC-32 is not the recorded one
  kReadFailed,         // the file could not be read (source.read_error())
};

// The entry's bytes. Entries whose result could exceed `maxSize`, or that
// fail a check, give false and an empty `out`; `problem`, when given, says
// which check (kNone for `maxSize` or memory).
bool ReadZipEntry(ZipSource& source, const ZipEntry& entry, std::vector<uint8_t>& out,
                  size_t maxSize = kZipNoSizeCap, ZipEntryProblem* problem = nullptr);

// Writes the entry's bytes to `target` (created or replaced). False when the
// entry cannot be read or the file cannot be written completely; `target` is
// then as it was and no partial file is left.
bool ExtractZipEntry(ZipSource& source, const ZipEntry& entry, const std::filesystem::path& target,
                     size_t maxSize = kZipNoSizeCap);

// What one extraction may write in all: bytes and entries. Every entry of
// the extraction draws on the same budget, so many small claims stop as
// surely as one large one.
class ZipBudget {
 public:
  ZipBudget(uint64_t maxBytes, uint64_t maxEntries) : max_bytes_(maxBytes), max_entries_(maxEntries) {}
  bool TakeEntry();
  bool TakeBytes(uint64_t n);
  uint64_t max_bytes() const { return max_bytes_; }
  uint64_t max_entries() const { return max_entries_; }
  uint64_t bytes() const { return bytes_; }
  uint64_t entries() const { return entries_; }

 private:
  uint64_t max_bytes_;
  uint64_t max_entries_;
  uint64_t bytes_ = 0;
  uint64_t entries_ = 0;
};

// The budgets of the game's files (libraries, resources) and of save backups.
inline constexpr uint64_t kGameFilesMaxBytes = 4ull << 30;
inline constexpr uint64_t kGameFilesMaxEntries = 65535;
inline constexpr uint64_t kSavesMaxBytes = 512ull << 20;
inline constexpr uint64_t kSavesMaxEntries = 4096;

enum class ZipStreamResult { kDone, kDamaged, kOverBudget, kSinkFailed };

// Hands the entry's bytes to `sink` piece by piece: stored bytes as they
// are, deflated ones inflated as they come, so nothing of the declared size
// is allocated. The entry is checked as it goes (see the top of this file):
// a fault is kDamaged, with `problem` set when given, and may come after
// `sink` was handed all of the bytes (a CRC-32 that differs), so a sink
// that writes keeps what it wrote apart until kDone. Every byte is charged
// to `budget` when one is given. `sink` returns false to stop (kSinkFailed).
ZipStreamResult StreamZipEntry(ZipSource& source, const ZipEntry& entry,
                               const std::function<bool(const uint8_t*, size_t)>& sink, ZipBudget* budget = nullptr,
                               ZipEntryProblem* problem = nullptr);

// Extracts the entry to `target` through a temporary file beside it and a
// rename, taking one entry and its bytes from `budget`. On any failure
// `target` is as it was and no temporary file is left; `stage` and `ec` tell
// a failed write (kSinkFailed) apart, `problem` a damaged entry (kDamaged).
ZipStreamResult ExtractZipEntryTo(ZipSource& source, const ZipEntry& entry, const std::filesystem::path& target,
                                  ZipBudget& budget, ReplaceStage& stage, std::error_code& ec,
                                  FileSync sync = FileSync::kEach, ZipEntryProblem* problem = nullptr);

enum class ZipFileCheck { kMatches, kUnreadable, kSizeDiffers, kCrcDiffers };

// Whether the file extracted from `entry` holds what the archive recorded:
// read back from the disk, its size and CRC-32 must be the entry's. `ec`
// says why an unreadable file could not be read.
ZipFileCheck CheckExtractedZipEntry(const std::filesystem::path& file, const ZipEntry& entry, std::error_code& ec);
