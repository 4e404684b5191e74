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
const char kLibraryFolderName[] = "arm64-v8a";
// Beside the library folder, so the final rename never crosses file systems.
const char kIncomingFolder[] = ".arm64-v8a.installing";
const char kOutgoingFolder[] = ".arm64-v8a.replaced";
// Inside the staging folder: a new version while it is put together.
const char kAssembledVersion[] = "version";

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

bool IsRealFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// Removes a leftover of an interrupted install, but only a real folder:
// anything else at that name is not ours.
void ClearLeftoverFolder(const fs::path& folder) {
  std::error_code ec;
  if (IsRealFolder(folder)) RemoveTree(folder, ec);
}

// Clears what an install cut short left beside `libraryDir`, and puts the old
// folder back when a swap stopped between its two renames.
void RestoreSwapLeftovers(const fs::path& libraryDir) {
  fs::path outgoing = libraryDir.parent_path() / kOutgoingFolder;
  ClearLeftoverFolder(libraryDir.parent_path() / kIncomingFolder);
  if (!IsRealFolder(outgoing)) return;
  std::error_code ec;
  // Without its library folder the version is cut between the two renames of
  // a swap: the old folder is still whole.
  if (!ExistsNoFollow(libraryDir) && RenameNoReplace(outgoing, libraryDir, ec)) return;
  if (ExistsNoFollow(libraryDir)) ClearLeftoverFolder(outgoing);
}

// Copies the staged libraries into the existing folder `to`, each file and
// the folder's entries on the disk before anything makes them the version's.
bool CopyLibraries(const fs::path& staged, const fs::path& to, std::error_code& ec) {
  fs::directory_iterator it(staged, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    if (ReplaceFileFromCopy(to / it->path().filename(), it->path(), ec) != ReplaceStage::kDone) return false;
  }
  return !ec && SyncFolder(to, ec);
}

// Puts the filled folder `incoming` in the place of `libraryDir`. Where the
// file system swaps two folders in one step, a stop at any point leaves the
// old or the new folder in place, and what is left at `incoming` is
// rubbish. Elsewhere the old folder is put aside as `outgoing` first, and
// RestoreInterruptedLibrarySwap puts it back when the second rename never
// happened.
bool SwapInLibraryFolder(const fs::path& incoming, const fs::path& libraryDir, const fs::path& outgoing,
                         std::error_code& ec) {
  fs::path parent = libraryDir.parent_path();
  std::error_code ignored;
  if (!ExistsNoFollow(libraryDir)) {
    if (!RenameNoReplace(incoming, libraryDir, ec)) return false;
  } else if (ExchangePaths(incoming, libraryDir, ec)) {
    SyncFolder(parent, ignored);
    RemoveTree(incoming, ignored);  // the old libraries now
    return true;
  } else if (!RenameFlagsRefused(ec.value())) {
    return false;
  } else if (!RenameNoReplace(libraryDir, outgoing, ec)) {
    return false;
  } else if (!RenameNoReplace(incoming, libraryDir, ec)) {
    RenamePath(outgoing, libraryDir, ignored);
    return false;
  }
  SyncFolder(parent, ignored);
  RemoveTree(outgoing, ignored);
  return true;
}

// Copies the staged libraries into a fresh folder beside `libraryDir`, then
// swaps it in. On failure the old folder is back in place and nothing of
// ours is left.
bool ReplaceLibraryFolder(const fs::path& staged, const fs::path& libraryDir, std::error_code& ec) {
  fs::path incoming = libraryDir.parent_path() / kIncomingFolder;
  fs::path outgoing = libraryDir.parent_path() / kOutgoingFolder;
  // Another install into this version waits; a start leaves the folders alone.
  FolderLock lock(libraryDir.parent_path(), FolderLock::kWait);
  RestoreSwapLeftovers(libraryDir);
  if (!CreateNewFolder(incoming, ec)) return false;
  if (CopyLibraries(staged, incoming, ec) && SwapInLibraryFolder(incoming, libraryDir, outgoing, ec)) return true;
  std::error_code cleanupEc;
  RemoveTree(incoming, cleanupEc);
  return false;
}

// A version that did not exist is put together whole inside the staging
// folder and renamed into place, so it appears with its libraries or not at
// all.
bool CreateVersionFolder(const fs::path& staged, const fs::path& assembled, const fs::path& version,
                         std::error_code& ec) {
  fs::path libraryDir = assembled / "work_bins" / "lib" / kLibraryFolderName;
  if (!CreateFolders(libraryDir, ec) || !CreateFolders(assembled / "userdata", ec)) return false;
  if (!CopyLibraries(staged, libraryDir, ec)) return false;
  for (const fs::path& folder : {libraryDir.parent_path(), libraryDir.parent_path().parent_path(), assembled}) {
    if (!SyncFolder(folder, ec)) return false;
  }
  if (!RenameNoReplace(assembled, version, ec)) return false;
  std::error_code ignored;
  SyncFolder(version.parent_path(), ignored);
  return true;
}

}  // namespace

void RestoreInterruptedLibrarySwap(const fs::path& libraryDir) {
  if (libraryDir.filename() != kLibraryFolderName) return;
  // An install at work holds the folder: what lies beside it is its own.
  FolderLock lock(libraryDir.parent_path(), FolderLock::kTry);
  if (!lock.busy()) RestoreSwapLeftovers(libraryDir);
}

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
  bool placed = false;
  if (!ExistsNoFollow(version)) {
    placed = CreateVersionFolder(stagedLibraries, staging / kAssembledVersion, version, ec);
  } else {
    CreateFolders(libraryDir.parent_path(), ec);
    CreateFolders(userdata, ec);
    placed = ReplaceLibraryFolder(stagedLibraries, libraryDir, ec);
  }
  std::error_code removeEc;
  RemoveTree(staging, removeEc);
  if (!placed) {
    message = "Failed moving extracted library into versions/" + name + ": " + ec.message();
    return false;
  }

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
