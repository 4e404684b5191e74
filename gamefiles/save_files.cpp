#include "gamefiles/save_files.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <stdexcept>

#include "gamefiles/file_tree.h"
#include "gamefiles/save_journal.h"
#include "gamefiles/zip_diagnosis.h"
#include "gamefiles/zip_writer.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

static_assert(kExportedSavesMaxEntries >= kZipMaxEntries, "the import takes back every file an export holds");

std::string FormatKilobytes(const char* format, uint64_t bytes, const std::string& destination) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1024.0);
  std::string out = format;
  out.replace(out.find("%K"), 2, text);
  out.replace(out.find("%D"), 2, destination);
  return out;
}

bool ExportMainSave(const fs::path& doc, const fs::path& destination, std::string& message) {
  fs::path source = doc / kMainSaveName;
  if (!IsRegularFileNoThrow(source)) {
    message = "No character.2.dat save file found yet.";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::error_code ec;
  if (ReadWholeFile(source, bytes, ec)) ReplaceFileContents(destination, bytes, ec);
  if (ec) {
    message = "Failed exporting save: " + ec.message();
    return false;
  }
  message = FormatKilobytes("Exported character.2.dat (%K KB) to %D", bytes.size(), destination.string());
  return true;
}

bool ExportArchive(const fs::path& doc, const fs::path& destination, std::string& message) {
  ZipWriter writer;
  // An export the import would not take back whole is no backup; the
  // writer keeps to the import's count of files itself.
  ZipBudget takenBack(kExportedSavesMaxBytes, kExportedSavesMaxEntries);
  bool refused = false;
  fs::path unreadable;
  std::error_code readEc;
  // A file or folder left out would make a backup that looks complete and
  // is not: the export fails instead, naming the first one.
  bool walked = WalkWholeFolderTree(
      doc,
      [&](const fs::directory_entry& entry) {
        std::error_code ec;
        fs::file_status status = fs::status(entry.path(), ec);
        if (status.type() == fs::file_type::not_found) return true;  // a dangling link holds no save
        uint64_t size = 0;
        if (!ec && fs::is_regular_file(status)) size = entry.file_size(ec);
        if (ec) {
          unreadable = entry.path();
          readEc = ec;
          return false;
        }
        if (!fs::is_regular_file(status)) return true;
        // The walk's own path, not the link target, so a link never puts ".."
        // into a name; a save named "..b.dat" is a save like any other.
        fs::path relative = entry.path().lexically_relative(doc);
        if (relative.empty() || *relative.begin() == "..") return true;
        std::string name = relative.generic_string();
        message = ZipEntryLimitProblem({}, name, size, size);
        if (message.empty() && !takenBack.TakeBytes(size)) {
          message = "The saves in " + doc.string() + " hold more than " +
                    std::to_string(kExportedSavesMaxBytes >> 30) +
                    " GiB, which an import would not take back whole: copy the doc folder itself to keep them.";
        }
        if (!message.empty()) {
          refused = true;
          return false;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(entry.path(), bytes, ec)) {
          unreadable = entry.path();
          readEc = ec;
          return false;
        }
        refused = !writer.Add(name, bytes, message);
        return !refused;
      },
      unreadable, readEc);
  if (!walked || !unreadable.empty()) {
    message = "Could not read " + unreadable.string() + ": " + readEc.message();
    return false;
  }
  if (refused) return false;
  if (writer.entries().empty()) {
    message = "No save files found to export.";
    return false;
  }
  size_t count = writer.entries().size();
  std::vector<uint8_t> archive;
  writer.Finish(archive, kSaveExportComment);
  std::error_code ec;
  ReplaceStage stage = ReplaceFileContents(destination, archive, ec);
  if (stage == ReplaceStage::kWrite) {
    message = "Disk error writing backup zip.";
    return false;
  }
  if (stage != ReplaceStage::kDone) {
    message = "Could not write " + destination.string();
    return false;
  }
  message = FormatKilobytes(("Exported " + std::to_string(count) + " save file(s) (%K KB) to %D").c_str(),
                            archive.size(), destination.string());
  return true;
}

bool ExportHeld(const fs::path& userdata_dir, const fs::path& destination, std::string& message) {
  fs::path doc = userdata_dir / "doc";
  if (!IsDirectoryNoThrow(doc)) {
    message = "No save data folder found at " + doc.string();
    return false;
  }
  if (destination.has_parent_path()) {
    std::error_code ec;
    CreateFolders(destination.parent_path(), ec);
  }
  // Both exports hold whole files in memory; a large save folder must not
  // end the program.
  try {
    if (!HasExtension(destination, ".zip")) return ExportMainSave(doc, destination, message);
    return ExportArchive(doc, destination, message);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  message = "Not enough memory to export the saves.";
  return false;
}

}  // namespace

bool ExportSaveBackupZip(const fs::path& userdata_dir, const fs::path& destination, std::string& message) {
  // A backup of saves an import left half done, or one that runs beside it,
  // would hold neither the old saves nor the new ones: held from the check to
  // the last byte written.
  SavesHold hold;
  if (!HoldSaves(userdata_dir, true, hold, message)) return false;
  // What ending an earlier import had to tell comes first.
  std::string earlier;
  earlier.swap(message);
  bool exported = ExportHeld(userdata_dir, destination, message);
  if (!earlier.empty()) message = earlier + " " + message;
  return exported;
}

bool WouldBeUnreadSave(const fs::path& file, const fs::path& userdata_dir) {
  std::string name = file.filename().string();
  return HasExtension(file, ".dat") && name != kMainSaveName && !ExistsNoFollow(userdata_dir / "doc" / name);
}

bool CopySavesIntoNewUserFolder(const fs::path& from_userdata, const fs::path& to_userdata, uint64_t& count,
                                std::string& message) {
  count = 0;
  fs::path from = from_userdata / "doc";
  fs::path to = to_userdata / "doc";
  // Read as an export reads them: never half through an import.
  SavesHold hold;
  if (!HoldSaves(from_userdata, true, hold, message)) return false;
  message.clear();
  uint64_t bytes = 0;
  if (!CountFilesAndBytes(from, count, bytes) || count == 0) {
    count = 0;
    return true;
  }
  std::error_code ec;
  CreateFolders(to_userdata, ec);
  SaveImportLock lock(to);
  if (!lock.Held(message)) return false;
  uint64_t there = 0;
  if (CountFilesAndBytes(to, there, bytes) && there > 0) {
    message = to.string() + " already holds saves; nothing was copied over them.";
    count = 0;
    return false;
  }
  // Whole or not at all: the saves appear under their name in one rename.
  // Under the lock no other copy runs, so what is there was left by one cut short.
  fs::path partial = to_userdata / ".doc.copy";
  RemoveTree(partial, ec);
  bool copied = CreateNewFolder(partial, ec);
  if (copied) CopyFolderTree(from, partial, ec);
  copied = copied && !ec && SyncTree(partial, ec);
  if (copied && ExistsNoFollow(to)) copied = RemovePath(to, ec);
  copied = copied && RenamePath(partial, to, ec) && SyncPath(to_userdata, ec);
  if (!copied) {
    std::error_code ignored;
    RemoveTree(partial, ignored);
    message = "Could not copy the saves of " + from.string() + " into " + to.string() + ": " + ec.message() + ".";
    count = 0;
    return false;
  }
  return true;
}

std::string FormatTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

bool HasExtension(const fs::path& path, const char* ext) {
  return ToLower(path.filename().extension().string()) == ext;
}

bool CountFilesAndBytes(const fs::path& folder, uint64_t& files, uint64_t& bytes) {
  files = 0;
  bytes = 0;
  if (!IsDirectoryNoThrow(folder)) return false;
  WalkFolderTree(folder, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return true;
    ++files;
    uint64_t size = entry.file_size(ec);
    if (!ec) bytes += size;
    return true;
  });
  return true;
}

std::string SaveArchiveRefusalText(const fs::path& zip, const ZipDirectoryFacts& facts) {
  const std::string name = zip.filename().string();
  if (facts.read_error) return "Could not read backup zip " + name + ": " + facts.read_error.message() + ".";
  switch (facts.problem) {
    case ZipArchiveProblem::kCannotOpen: return "Could not open backup zip " + name + ".";
    case ZipArchiveProblem::kTooSmall:
    case ZipArchiveProblem::kNoEndRecord: return "Zip archive " + name + " " + kZipCutShortText + ".";
    case ZipArchiveProblem::kDirectoryOutOfBounds:
    case ZipArchiveProblem::kDirectoryDamaged:
    case ZipArchiveProblem::kCountDamaged:
    case ZipArchiveProblem::kEndRecordsDiffer: return "Corrupt zip directory: " + name + " " + ZipDamageText(facts) + ".";
    case ZipArchiveProblem::kZip64: return "Zip archive " + name + " is " + Zip64Text(facts) + ": zip the doc folder alone.";
    case ZipArchiveProblem::kNone: break;
  }
  // Read whole once, not the next time: memory ran out, or the file changed.
  return "Could not read backup zip " + name + ".";
}
