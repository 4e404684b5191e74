#include "gamefiles/apk_resources.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "config/game_versions.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/zip_diagnosis.h"
#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

const char kInnerArchive[] = "res/xR.zip";
constexpr uint64_t kMinFallbackArchive = 1000000;
constexpr size_t kMinFallbackNameLength = 9;
const char kAssetList[] = "asset_list_base.txt";
const char kAssetListCache[] = "asset_list_base.txtCache.txt";
const char kMarker[] = ".apk_source.txt";
const char* const kDataMatchWords[] = {"14.0", "b62", "vmk"};

using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* ending) {
  size_t n = std::char_traits<char>::length(ending);
  return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

// Whether the game data fits an APK of this name well enough to use its copy.
bool NameFitsGameData(const fs::path& apk) {
  std::string name = ToLower(apk.filename().string());
  for (const char* word : kDataMatchWords) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

bool Overlaps(const fs::path& a, const fs::path& b) { return IsPathUnderRoot(a, b) || IsPathUnderRoot(b, a); }

// The name below outputFolder/"res" for an inner entry, or empty to skip it.
std::string ResourceName(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return {};
  size_t begin = name.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  name.erase(0, begin);
  if (name.find("..") != std::string::npos || name.find(':') != std::string::npos) return {};
  return StartsWith(name, "res/") ? name : "res/" + name;
}

// The inner archive: "res/xR.zip", else the largest "res/*.zip" of at least
// 1,000,000 bytes (the earliest of equal sizes).
bool ChooseInnerArchive(ZipSource& source, ZipEntry& chosen, bool& found) {
  found = false;
  return WalkZipDirectory(source, [&](const ZipEntry& e) {
    if (e.name == kInnerArchive) {
      chosen = e;
      found = true;
      return false;
    }
    if (StartsWith(e.name, "res/") && e.name.size() >= kMinFallbackNameLength && EndsWith(e.name, ".zip") &&
        e.uncompressed_size >= kMinFallbackArchive && (!found || e.uncompressed_size > chosen.uncompressed_size)) {
      chosen = e;
      found = true;
    }
    return true;
  });
}

std::string ArchiveProblemText(ZipArchiveProblem problem) {
  switch (problem) {
    case ZipArchiveProblem::kCannotOpen: return "Could not open APK for res/ extraction.";
    case ZipArchiveProblem::kTooSmall: return "Invalid APK size.";
    case ZipArchiveProblem::kNoEndRecord: return "Invalid APK: ZIP EOCD not found.";
    case ZipArchiveProblem::kDirectoryOutOfBounds: return "Invalid APK: Central Directory out of bounds.";
    case ZipArchiveProblem::kNone: break;
  }
  return {};
}

std::string EntryProblemText(ZipEntryProblem problem, const std::string& name) {
  switch (problem) {
    case ZipEntryProblem::kLocalHeader: return "Corrupt ZIP header for " + name;
    case ZipEntryProblem::kPayloadBounds: return "Corrupt ZIP bounds for " + name;
    case ZipEntryProblem::kReadFailed: return "Failed reading " + name + " from APK.";
    case ZipEntryProblem::kInflateFailed: return "Failed inflating " + name;
    case ZipEntryProblem::kUnsupportedMethod: return "Unsupported ZIP compression method for " + name;
  }
  return {};
}

bool UnpackFromApk(const fs::path& apk, const fs::path& userdata, const std::string& identity,
                   std::string& message) {
  ZipSource source(apk);
  message = ArchiveProblemText(DiagnoseZipArchive(source));
  if (!message.empty()) return false;
  ZipEntry inner;
  bool found = false;
  if (!ChooseInnerArchive(source, inner, found)) {
    message = "Failed reading APK Central Directory.";
    return false;
  }
  if (!found) {
    message = "No embedded resource zip (res/xR.zip) found in APK.";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadZipEntry(source, inner, bytes)) {
    message = EntryProblemText(DiagnoseZipEntry(source, inner), inner.name);
    return false;
  }
  fs::path apkFolder = userdata / "apk";
  std::error_code ec;
  if (IsDirectoryNoThrow(apkFolder / "res")) fs::remove_all(apkFolder / "res", ec);
  uint64_t written = 0;
  if (!ExtractInnerResourceZip(bytes.data(), bytes.size(), apkFolder, written, message)) return false;
  std::ofstream(apkFolder / kMarker, std::ios::trunc) << identity << "\n";
  message = "Unpacked " + std::to_string(written) + " APK resource files from " + inner.name +
            " into userdata/apk/res.";
  return true;
}

}  // namespace

std::string ApkIdentityText(const fs::path& apk) {
  std::error_code ec;
  uint64_t size = fs::file_size(apk, ec);
  if (ec) size = 0;
  fs::file_time_type time = fs::last_write_time(apk, ec);
  int64_t ticks = ec ? 0 : std::chrono::duration_cast<Ticks>(time.time_since_epoch()).count();
  return apk.filename().string() + "|" + std::to_string(size) + "|" + std::to_string(ticks);
}

bool PrepareApkResources(const fs::path& apk, const fs::path& gameDataDir, const fs::path& userdataDir,
                         std::string& message) {
  bool apkPresent = !apk.empty() && IsRegularFileNoThrow(apk);
  std::string identity = apkPresent ? ApkIdentityText(apk) : std::string();
  bool gameCopy = !gameDataDir.empty() && IsRegularFileNoThrow(gameDataDir / "apk" / "res" / kAssetList);
  // A user folder whose "apk" overlaps the game data's is no place to clear
  // or unpack into: that would change the read-only game data.
  bool userFolder = !userdataDir.empty() &&
                    (gameDataDir.empty() || !Overlaps(userdataDir / "apk", gameDataDir / "apk"));
  fs::path userRes = userdataDir / "apk" / "res";

  if (gameCopy &&
      (!apkPresent || (IsRegularFileNoThrow(gameDataDir / ".depot" / kAssetListCache) && NameFitsGameData(apk)))) {
    if (userFolder && IsDirectoryNoThrow(userRes)) {
      std::error_code ec;
      fs::remove_all(userRes, ec);
      fs::remove(userdataDir / "apk" / kMarker, ec);
    }
    message = "APK res/ present in game data folder.";
    return true;
  }
  if (userFolder && IsRegularFileNoThrow(userRes / kAssetList)) {
    if (!apkPresent) {
      message = "APK res/ already unpacked in userdata/apk/res.";
      return true;
    }
    if (identity == ReadFirstLine(userdataDir / "apk" / kMarker)) {
      message = "APK res/ up to date in userdata/apk/res.";
      return true;
    }
  }
  if (!apkPresent) {
    message = "Missing files/apk/res/ and no APK found to extract inner resource ZIP.";
    return false;
  }
  if (!userFolder) {
    message = gameCopy ? "APK res/ present in game data folder."
                       : "No writable userdata_dir available for APK res/ extraction.";
    return gameCopy;
  }
  return UnpackFromApk(apk, userdataDir, identity, message);
}

bool ExtractInnerResourceZip(const uint8_t* data, size_t size, const fs::path& outputFolder, uint64_t& written,
                             std::string& message) {
  written = 0;
  ZipSource source(data, size);
  ZipArchiveProblem problem = DiagnoseZipArchive(source);
  if (problem == ZipArchiveProblem::kDirectoryOutOfBounds) {
    message = "Inner resource ZIP Central Directory out of bounds.";
    return false;
  }
  if (problem != ZipArchiveProblem::kNone) {
    message = "Inner resource ZIP missing End of Central Directory.";
    return false;
  }
  std::error_code ec;
  fs::create_directories(outputFolder, ec);
  fs::path root = ResolvedPath(outputFolder);
  WalkZipDirectory(source, [&](const ZipEntry& entry) {
    std::string name = ResourceName(entry.name);
    if (name.empty()) return true;
    std::vector<uint8_t> bytes;
    if (!ReadZipEntry(source, entry, bytes)) return true;
    fs::path target = (outputFolder / name).lexically_normal();
    if (!IsContainedWriteTarget(target, root)) return true;
    if (WriteFileBytes(target, bytes)) ++written;
    return true;
  });
  if (written == 0) {
    message = "Inner resource ZIP contained no extractable files.";
    return false;
  }
  return true;
}
