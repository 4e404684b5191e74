#include "gamefiles/apk_install.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "config/game_versions.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/game_build.h"
#include "gamefiles/game_data.h"
#include "gamefiles/zip_diagnosis.h"
#include "platform/path_containment.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;

namespace {

const char kLibraryPrefix[] = "lib/arm64-v8a/";
const char* const kWantedLibraries[] = {"libZentoro.so", "libc++_shared.so", "libfmodex.so", "libTessel.so"};
const char* const kRequiredLibraries[] = {"libZentoro.so", "libc++_shared.so", "libfmodex.so"};
// Beside the library folder, so the final rename never crosses file systems.
const char kIncomingFolder[] = ".arm64-v8a.installing";
const char kOutgoingFolder[] = ".arm64-v8a.replaced";

bool IsWantedLibrary(const std::string& entryName) {
  return std::any_of(std::begin(kWantedLibraries), std::end(kWantedLibraries), [&](const char* lib) {
    return entryName == std::string(kLibraryPrefix) + lib;
  });
}

std::string ArchiveProblemText(ZipArchiveProblem problem) {
  switch (problem) {
    case ZipArchiveProblem::kCannotOpen: return "Could not open APK file for reading.";
    case ZipArchiveProblem::kTooSmall: return "File is too small to be a valid APK/ZIP archive.";
    case ZipArchiveProblem::kNoEndRecord: return "Invalid APK: ZIP Central Directory header not found.";
    case ZipArchiveProblem::kDirectoryOutOfBounds: return "Invalid APK: Central Directory extends past EOF.";
    case ZipArchiveProblem::kNone: break;
  }
  return {};
}

std::string EntryProblemText(ZipEntryProblem problem, const ZipEntry& entry) {
  switch (problem) {
    case ZipEntryProblem::kLocalHeader: return "Corrupt ZIP local file header for " + entry.name;
    case ZipEntryProblem::kPayloadBounds: return "Corrupt ZIP payload bounds for " + entry.name;
    case ZipEntryProblem::kReadFailed: return "Failed reading compressed bytes for " + entry.name;
    case ZipEntryProblem::kInflateFailed: return "zlib inflate failed for " + entry.name;
    case ZipEntryProblem::kUnsupportedMethod:
      return "Unsupported ZIP compression method (" + std::to_string(entry.method) + ") for " + entry.name;
  }
  return {};
}

bool ExtractLibrary(ZipSource& source, const ZipEntry& entry, const fs::path& outputFolder, ZipBudget& budget,
                    std::string& message) {
  std::string fileName = entry.name.substr(std::char_traits<char>::length(kLibraryPrefix));
  fs::path target = outputFolder / fileName;
  ReplaceStage stage = ReplaceStage::kDone;
  std::error_code ec;
  switch (ExtractZipEntryTo(source, entry, target, budget, stage, ec)) {
    case ZipStreamResult::kDone: return true;
    case ZipStreamResult::kDamaged: message = EntryProblemText(DiagnoseZipEntry(source, entry), entry); break;
    case ZipStreamResult::kOverBudget:
      message = "Too much data in APK at " + entry.name + " (" + ZipBudgetText(budget) + ").";
      break;
    case ZipStreamResult::kSinkFailed:
      message = stage == ReplaceStage::kWrite ? "Disk write error while extracting " + fileName
                                              : "Could not write " + target.string();
      break;
  }
  return false;
}

std::string BuildEnding(const fs::path& library, const KnownBuildTable& builds) {
  if (IsStockDigest(platform::Sha256FileHex(library), builds)) return " ARM64 libraries (QXV v14.0.1).";
  if (FileHasServerMarkers(library)) {
    return " ARM64 libraries (Halcyra detected).\nNo separate game data folder is required \xE2\x80\x94 assets can "
           "download automatically in Online mode.";
  }
  if (ProbeGameLibraryVariant(library, builds)) return " ARM64 libraries (modded QXV v14.0.1 build).";
  return " ARM64 libraries (custom/other QXV version).";
}

// Removes a leftover of an interrupted install, but only a real folder:
// anything else at that name is not ours.
void ClearLeftoverFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(folder, ec))) RemoveTree(folder, ec);
}

// Copies the staged libraries into a fresh folder beside `libraryDir`, then
// swaps it in. On failure the old folder is back in place and nothing of
// ours is left.
bool ReplaceLibraryFolder(const fs::path& staged, const fs::path& libraryDir, std::error_code& ec) {
  fs::path incoming = libraryDir.parent_path() / kIncomingFolder;
  fs::path outgoing = libraryDir.parent_path() / kOutgoingFolder;
  ClearLeftoverFolder(incoming);
  ClearLeftoverFolder(outgoing);
  if (!CreateNewFolder(incoming, ec)) return false;
  std::error_code cleanupEc;
  fs::directory_iterator it(staged, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    if (!CopyFileOver(it->path(), incoming / it->path().filename(), ec)) break;
  }
  bool hadOld = !ec && ExistsNoFollow(libraryDir);
  if (hadOld) RenamePath(libraryDir, outgoing, ec);
  if (!ec && !RenamePath(incoming, libraryDir, ec) && hadOld) RenamePath(outgoing, libraryDir, cleanupEc);
  if (ec) {
    RemoveTree(incoming, cleanupEc);
    return false;
  }
  RemoveTree(outgoing, cleanupEc);
  return true;
}

}  // namespace

bool ExtractApkLibraries(const fs::path& apk, const fs::path& outputFolder, std::string& message,
                         const KnownBuildTable& builds) {
  if (!IsRegularFileNoThrow(apk)) {
    message = "APK file not found: " + apk.string();
    return false;
  }
  ZipSource source(apk);
  message = ArchiveProblemText(DiagnoseZipArchive(source));
  if (!message.empty()) return false;
  std::vector<ZipEntry> libraries;
  bool readable = WalkZipDirectory(source, [&](const ZipEntry& e) {
    if (IsWantedLibrary(e.name)) libraries.push_back(e);
    return true;
  });
  if (!readable) {
    message = "Failed reading ZIP Central Directory.";
    return false;
  }
  std::error_code ec;
  if (!CreateFolders(outputFolder, ec)) {
    message = "Failed creating output directory: " + outputFolder.string();
    return false;
  }
  ZipBudget budget(kGameFilesMaxBytes, kGameFilesMaxEntries);
  std::vector<std::string> extracted;
  for (const ZipEntry& entry : libraries) {
    if (!ExtractLibrary(source, entry, outputFolder, budget, message)) return false;
    std::string fileName = fs::path(entry.name).filename().string();
    if (std::find(extracted.begin(), extracted.end(), fileName) == extracted.end()) extracted.push_back(fileName);
  }
  for (const char* required : kRequiredLibraries) {
    if (std::find(extracted.begin(), extracted.end(), required) == extracted.end()) {
      message =
          "APK is missing required ARM64 libraries (lib/arm64-v8a/libZentoro.so, libc++_shared.so, libfmodex.so).";
      return false;
    }
  }
  message = "Extracted " + std::to_string(extracted.size()) + BuildEnding(outputFolder / "libZentoro.so", builds);
  return true;
}

bool InstallVersionFromApk(const fs::path& apk, const fs::path& base, PcConfig& config, std::string& versionName,
                           std::string& message, const KnownBuildTable& builds) {
  versionName.clear();
  fs::path versions = base / "versions";
  fs::path staging = versions / ".staging";
  fs::path stagedLibraries = staging / "lib" / "arm64-v8a";
  std::error_code ec;
  RemoveTree(staging, ec);
  std::string report;
  if (!ExtractApkLibraries(apk, stagedLibraries, report, builds)) {
    RemoveTree(staging, ec);
    message = report;
    return false;
  }
  fs::path stagedGame = stagedLibraries / "libZentoro.so";
  std::string name = ClassifyGameBuild(apk, stagedGame, builds);
  bool privateServer = !IsStockDigest(platform::Sha256FileHex(stagedGame), builds) && FileHasServerMarkers(stagedGame);

  // Lines for the user about what was installed but not recorded.
  std::string notes;
  std::string reason;
  if (!config.active_version.empty() && config.active_version != name &&
      !WriteVersionProfile(base, config.active_version, config, &reason)) {
    notes += "\nThe profile of versions/" + config.active_version + " was not saved: " + reason + ".";
  }
  fs::path version = NormalPath(versions / name);
  fs::path libraryDir = version / "work_bins" / "lib" / "arm64-v8a";
  fs::path userdata = version / "userdata";
  // A version folder that is a link elsewhere must not receive files.
  if (!IsPathUnderRoot(version, versions)) {
    RemoveTree(staging, ec);
    message = "Refused unsafe version folder path.";
    return false;
  }
  // A version made by this call and left without libraries would be listed
  // as an installed version.
  bool newVersion = !ExistsNoFollow(version);
  CreateFolders(libraryDir.parent_path(), ec);
  CreateFolders(userdata, ec);
  if (!ReplaceLibraryFolder(stagedLibraries, libraryDir, ec)) {
    std::error_code removeEc;
    RemoveTree(staging, removeEc);
    if (newVersion) RemoveTree(version, removeEc);
    message = "Failed moving extracted library into versions/" + name + ": " + ec.message();
    return false;
  }
  RemoveTree(staging, ec);

  bool hadProfile = IsRegularFileNoThrow(version / "profile.ini");
  if (hadProfile && name != config.active_version) {
    ApplyGameVersion(base, name, config);
  } else {
    config.active_version = name;
    config.userdata_dir = userdata.string();
    config.work_bins_dir = libraryDir.string();
    if (privateServer && !hadProfile) {
      config.readonly_files_dir.clear();
      config.online_mode = true;
    }
  }
  config.apk_path = apk.string();
  if (privateServer) config.online_mode = true;

  std::string depot;
  if (!SyncUserDepotCache(config.readonly_files_dir, config.userdata_dir, depot)) notes += "\n" + depot;
  std::string resources;
  bool resourcesReady = PrepareApkResources(config.apk_path, config.readonly_files_dir, config.userdata_dir, resources);
  if (!WriteVersionProfile(base, name, config, &reason)) {
    notes += "\nThe profile of versions/" + name + " was not saved: " + reason + ".";
  }
  versionName = name;
  message = report;
  if (resourcesReady && !resources.empty()) message += "\n" + resources;
  message += notes;
  message += "\n\nSaved to versions/" + name + "/ (userdata & work_bins isolated).";
  message += "\nSwitch versions anytime using the Version selector in Files & saves.";
  return true;
}
