#include "updater/update_staging.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "config/game_versions.h"
#include "gamefiles/zip_directory.h"
#include "gamefiles/zip_reader.h"
#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSmallestArchive = 22;
constexpr uintmax_t kSmallestProgram = 1024;
constexpr size_t kLargestEndRecord = 22 + 0xFFFF;
constexpr unsigned kZipHostUnix = 3;
constexpr mode_t kProgramMode = 0755;

// Why the walk refused the archive: no end record, or a directory outside it.
std::string DiagnoseUnreadableArchive(ZipSource& source) {
  size_t tailLength = static_cast<size_t>(std::min<uint64_t>(source.size(), kLargestEndRecord));
  std::vector<uint8_t> tail(tailLength);
  size_t end = 0;
  if (!source.ReadAt(source.size() - tailLength, tailLength, tail.data()) ||
      !FindZipEndOfCentralDirectory(tail.data(), tail.size(), end)) {
    return "Downloaded file is not a valid ZIP archive.";
  }
  return "Corrupt ZIP central directory.";
}

// The entry's name as it will be staged, or empty when the entry is skipped:
// folders, names that climb out or name a drive, and the user's own files.
std::string StagedName(const ZipEntry& entry, bool settingsFileExists) {
  std::string name = entry.name;
  // The file system would end the name at a NUL byte, after the rules below
  // had looked at all of it.
  if (name.find('\0') != std::string::npos) return "";
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return "";
  // Empty and "." components go, so "./userdata/x" meets the rules below as
  // "userdata/x".
  std::string clean;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") clean += (clean.empty() ? "" : "/") + part;
    start = end + 1;
  }
  name = clean;
  if (name.empty() || name.find("..") != std::string::npos || name.find(':') != std::string::npos) return "";
  std::string lower = ToLower(name);
  if (settingsFileExists && lower == kSettingsFileName) return "";
  // A file of a data folder's own name would stand where that folder belongs.
  for (const std::string kept : {"userdata", "work_bins", "versions"}) {
    if (lower == kept || lower.starts_with(kept + "/")) return "";
  }
  return name;
}

// The permission bits the archive records for a Unix entry, or 0.
mode_t RecordedMode(const ZipEntry& entry) {
  if ((entry.version_made_by >> 8) != kZipHostUnix) return 0;
  return static_cast<mode_t>(entry.external_attributes >> 16) & 0777;
}

// Empty on success, else the message for the entry.
std::string WriteStagedFile(const fs::path& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return "Failed writing staged update file: " + name;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? "" : "Disk error writing staged file: " + name;
}

}  // namespace

bool ApplyUpdateArchive(const fs::path& archive, const fs::path& staging, const fs::path& exeFolder,
                        std::string& error) {
  ZipSource source(archive);
  if (!source.ok()) {
    error = "Could not open downloaded update archive.";
    return false;
  }
  if (source.size() < kSmallestArchive) {
    error = "Downloaded update archive is corrupt.";
    return false;
  }
  std::vector<ZipEntry> entries;
  if (!ListZipEntries(source, entries)) {
    error = DiagnoseUnreadableArchive(source);
    return false;
  }

  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (!fs::is_directory(staging, ec)) {
    error = "Could not create update staging folder (check folder write permissions).";
    return false;
  }
  bool settingsFileExists = fs::is_regular_file(exeFolder / kSettingsFileName, ec);

  int staged = 0;
  std::vector<uint8_t> bytes;
  for (const ZipEntry& entry : entries) {
    std::string name = StagedName(entry, settingsFileExists);
    if (name.empty()) continue;
    if (!ReadZipEntry(source, entry, bytes)) continue;
    uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    if (crc != entry.crc32) {
      error = "Update archive entry failed its integrity check: " + name;
      return false;
    }
    fs::path target = (staging / name).lexically_normal();
    if (!target.has_filename() || !IsPathUnderRoot(target, staging)) continue;
    fs::create_directories(target.parent_path(), ec);
    error = WriteStagedFile(target, name, bytes);
    if (!error.empty()) return false;
    if (mode_t mode = RecordedMode(entry)) chmod(target.c_str(), mode);
    ++staged;
  }

  fs::path program = staging / kProgramFileName;
  if (staged == 0 || !fs::is_regular_file(program, ec) || fs::file_size(program, ec) < kSmallestProgram) {
    error = "Update archive did not contain a valid qxv_pc.exe.";
    return false;
  }
  chmod(program.c_str(), kProgramMode);
  return true;
}

void RemoveUpdateLeftovers(const fs::path& exeFolder) {
  std::error_code ec;
  fs::remove_all(exeFolder / kUpdateStagingName, ec);
  fs::remove(exeFolder / kUpdateArchiveName, ec);
  fs::remove(exeFolder / kApplyScriptName, ec);
}
