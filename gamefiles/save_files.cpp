#include "gamefiles/save_files.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <stdexcept>

#include "config/game_versions.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/zip_diagnosis.h"
#include "gamefiles/zip_writer.h"

namespace fs = std::filesystem;

namespace {

const char kMainSave[] = "character.2.dat";
// Past this many backups in one second something else is creating them.
constexpr int kMaxBackupSuffix = 1000;
// A save file is a few kilobytes; an entry claiming more is not one of ours
// and must not make us allocate its claim.
constexpr size_t kMaxSaveEntrySize = 512u << 20;

// A fresh "doc_backup_<stamp>" folder, with "_2", "_3", ... when the name is
// taken, so an earlier backup is never written into.
fs::path CreateBackupFolder(const fs::path& userdata, const std::string& stamp, std::error_code& ec) {
  fs::create_directories(userdata, ec);
  if (ec) return {};
  for (int n = 1; n <= kMaxBackupSuffix; ++n) {
    std::string name = "doc_backup_" + stamp + (n > 1 ? "_" + std::to_string(n) : "");
    fs::path folder = userdata / name;
    if (fs::create_directory(folder, ec)) return folder;
    if (ec && ec != std::errc::file_exists) return {};
    ec.clear();
  }
  ec = std::make_error_code(std::errc::file_exists);
  return {};
}

bool SamePath(const fs::path& a, const fs::path& b) {
  fs::path ra = ResolvedPath(a);
  return !ra.empty() && ra == ResolvedPath(b);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The name below doc that a backup entry stands for, or empty to skip it.
std::string SaveNameFromEntry(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return {};
  if (StartsWith(name, "files/doc/")) {
    name.erase(0, 10);
  } else if (StartsWith(name, "doc/")) {
    name.erase(0, 4);
  }
  size_t begin = name.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  name.erase(0, begin);
  if (name.find("..") != std::string::npos || name.find(':') != std::string::npos) return {};
  return name;
}

std::string FormatKilobytes(const char* format, uint64_t bytes, const std::string& destination) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1024.0);
  std::string out = format;
  out.replace(out.find("%K"), 2, text);
  out.replace(out.find("%D"), 2, destination);
  return out;
}

bool ExportMainSave(const fs::path& doc, const fs::path& destination, std::string& message) {
  fs::path source = doc / kMainSave;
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
  bool refused = false;
  WalkFolderTree(doc, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return true;
    // The walk's own path, not the link target, so a link never puts ".."
    // into a name.
    std::string name = entry.path().lexically_relative(doc).generic_string();
    if (name.empty() || StartsWith(name, "..")) return true;
    uint64_t size = entry.file_size(ec);
    if (ec) return true;
    message = ZipEntryLimitProblem({}, name, size, size);
    if (!message.empty()) {
      refused = true;
      return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(entry.path(), bytes, ec)) return true;
    refused = !writer.Add(name, bytes, message);
    return !refused;
  });
  if (refused) return false;
  if (writer.entries().empty()) {
    message = "No save files found to export.";
    return false;
  }
  size_t count = writer.entries().size();
  std::vector<uint8_t> archive;
  writer.Finish(archive);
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

}  // namespace

bool ImportSaveFiles(const std::vector<fs::path>& files, const fs::path& userdata_dir, std::string& message) {
  if (files.empty()) {
    message = "No save files selected.";
    return false;
  }
  fs::path doc = userdata_dir / "doc";
  std::string backupNote;
  uint64_t existing = 0;
  uint64_t existingBytes = 0;
  if (CountFilesAndBytes(doc, existing, existingBytes) && existing > 0) {
    std::error_code ec;
    fs::path backup = CreateBackupFolder(userdata_dir, FormatTimestamp(), ec);
    if (!ec) CopyFolderTree(doc, backup, ec);
    if (ec) {
      message = "Aborted import: could not create backup (" + ec.message() + ").";
      return false;
    }
    backupNote = " Backup saved to " + backup.filename().string() + ".";
  }
  std::error_code ec;
  fs::create_directories(doc, ec);

  uint64_t count = 0;
  for (const fs::path& file : files) {
    if (!IsRegularFileNoThrow(file)) continue;
    if (HasExtension(file, ".zip")) {
      uint64_t written = 0;
      std::string zipMessage;
      if (!ImportSavesFromZip(file, doc, written, zipMessage)) {
        message = zipMessage;
        return false;
      }
      count += written;
      continue;
    }
    fs::path target = doc / file.filename();
    // A link in doc must not carry the copy out of it.
    if (!IsContainedWriteTarget(target, doc)) continue;
    if (!SamePath(file, target)) {
      fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        message = "Failed copying " + file.filename().string() + ": " + ec.message();
        return false;
      }
    }
    ++count;
  }
  if (count == 0) {
    message = "No valid save files were imported.";
    return false;
  }
  message = "Imported " + std::to_string(count) + " save file(s)." + backupNote;
  return true;
}

bool ImportSavesFromZip(const fs::path& zip, const fs::path& doc, uint64_t& count, std::string& message) {
  ZipSource source(zip);
  switch (DiagnoseZipArchive(source)) {
    case ZipArchiveProblem::kCannotOpen:
      message = "Could not open backup zip.";
      return false;
    case ZipArchiveProblem::kTooSmall:
      message = "Invalid zip file.";
      return false;
    case ZipArchiveProblem::kNoEndRecord:
      message = "Invalid zip archive (missing EOCD).";
      return false;
    case ZipArchiveProblem::kDirectoryOutOfBounds:
      message = "Corrupt zip directory.";
      return false;
    case ZipArchiveProblem::kNone:
      break;
  }
  fs::path root = ResolvedPath(doc);
  uint64_t written = 0;
  bool readable = WalkZipDirectory(source, [&](const ZipEntry& entry) {
    std::string name = SaveNameFromEntry(entry.name);
    if (name.empty()) return true;
    std::vector<uint8_t> bytes;
    if (!ReadZipEntry(source, entry, bytes, kMaxSaveEntrySize)) return true;
    fs::path target = (doc / name).lexically_normal();
    if (!IsContainedWriteTarget(target, root)) return true;
    if (WriteFileBytes(target, bytes)) ++written;
    return true;
  });
  if (!readable) {
    message = "Corrupt zip directory.";
    return false;
  }
  count += written;
  if (written == 0) {
    message = "Zip archive contained no valid save files.";
    return false;
  }
  return true;
}

bool ExportSaveBackupZip(const fs::path& userdata_dir, const fs::path& destination, std::string& message) {
  fs::path doc = userdata_dir / "doc";
  if (!IsDirectoryNoThrow(doc)) {
    message = "No save data folder found at " + doc.string();
    return false;
  }
  if (destination.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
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
