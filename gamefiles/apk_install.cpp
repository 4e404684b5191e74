#include "gamefiles/apk_install.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "config/game_versions.h"
#include "config/setting_names.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/game_build.h"
#include "gamefiles/legacy_layout.h"
#include "gamefiles/game_data.h"
#include "gamefiles/zip_diagnosis.h"
#include "guest/elf_headers.h"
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

// Why the walk refused the APK; empty when its bytes are not the cause.
std::string ArchiveProblemText(ZipSource& source, const fs::path& apk) {
  ZipDirectoryFacts facts;
  ZipArchiveProblem problem = DiagnoseZipArchive(source, &facts);
  if (facts.read_error) return {};
  const std::string name = apk.filename().string();
  switch (problem) {
    case ZipArchiveProblem::kCannotOpen: return "Could not open APK file " + name + " for reading.";
    case ZipArchiveProblem::kTooSmall:
    case ZipArchiveProblem::kNoEndRecord: return "Invalid APK: " + name + " " + kZipCutShortText + ".";
    case ZipArchiveProblem::kDirectoryOutOfBounds:
      return "Invalid APK: Central Directory extends past EOF: " + name + " " + ZipDamageText(facts) + ".";
    case ZipArchiveProblem::kDirectoryDamaged:
    case ZipArchiveProblem::kCountDamaged:
    case ZipArchiveProblem::kEndRecordsDiffer:
      return "Invalid APK: ZIP Central Directory damaged: " + name + " " + ZipDamageText(facts) + ".";
    case ZipArchiveProblem::kZip64: return "Invalid APK: " + name + " is " + Zip64Text(facts) + ".";
    case ZipArchiveProblem::kNone: break;
  }
  return {};
}

// Why a library entry could not be taken, naming it and the APK.
std::string EntryProblemText(ZipEntryProblem problem, const ZipEntry& entry, const std::string& apk,
                             const std::error_code& readError) {
  const std::string where = entry.name + " in " + apk;
  switch (problem) {
    case ZipEntryProblem::kLocalHeader: return "Corrupt ZIP local file header for " + where + ".";
    case ZipEntryProblem::kPayloadBounds: return "Corrupt ZIP payload bounds for " + where + ".";
    case ZipEntryProblem::kReadFailed:
      return "Failed reading compressed bytes for " + where + (readError ? ": " + readError.message() : "") + ".";
    case ZipEntryProblem::kInflateFailed: return "zlib inflate failed for " + where + ".";
    case ZipEntryProblem::kUnsupportedMethod:
      return "Unsupported ZIP compression method (" + std::to_string(entry.method) + ") for " + where + ".";
    case ZipEntryProblem::kCrcDiffers:
      return "Damaged library in APK " + apk + ": " + entry.name +
             " (its CRC-32 differs from the one the APK records).";
    case ZipEntryProblem::kSizeDiffers:
      return "Damaged library in APK " + apk + ": " + entry.name + " (its size differs from the one the APK records).";
    case ZipEntryProblem::kEncrypted:
    case ZipEntryProblem::kLocalDiffers:
    case ZipEntryProblem::kNone: break;
  }
  return "Invalid APK: " + apk + " " + ZipEntryRefusalText(problem, entry) + ".";
}

bool ExtractLibrary(ZipSource& source, const ZipEntry& entry, const fs::path& outputFolder, const std::string& apk,
                    ZipBudget& budget, std::string& message) {
  std::string fileName = entry.name.substr(std::char_traits<char>::length(kLibraryPrefix));
  fs::path target = outputFolder / fileName;
  ReplaceStage stage = ReplaceStage::kDone;
  std::error_code ec;
  ZipEntryProblem problem = ZipEntryProblem::kNone;
  switch (ExtractZipEntryTo(source, entry, target, budget, stage, ec, FileSync::kEach, &problem)) {
    case ZipStreamResult::kDone: return true;
    case ZipStreamResult::kDamaged: message = EntryProblemText(problem, entry, apk, source.read_error()); break;
    case ZipStreamResult::kOverBudget:
      message = "Too much data in APK " + apk + " at " + entry.name + " (" + ZipBudgetText(budget) + ").";
      break;
    case ZipStreamResult::kSinkFailed:
      message = (stage == ReplaceStage::kWrite ? "Disk write error while extracting " + fileName
                                               : "Could not write " + target.string()) +
                ": " + ec.message();
      break;
  }
  return false;
}

// Why a library file is no whole AArch64 shared library, or empty when it
// is one: the ELF header fits the game's loader, and the program and section
// headers and every loadable segment lie inside the file, so a file cut short
// anywhere past its header is caught too.
std::string LibraryFileProblem(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::streamoff end = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (end < 0) return "it cannot be read back";
  uint64_t size = static_cast<uint64_t>(end);
  if (size == 0) return "it is empty";
  auto readAt = [&](uint64_t offset, uint8_t* out, size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count);
  };
  uint8_t headerBytes[kElfHeaderSize];
  if (size < kElfHeaderSize || !readAt(0, headerBytes, sizeof headerBytes)) {
    return "it is no AArch64 ELF shared library";
  }
  ElfHeader header = ParseElfHeader(headerBytes);
  if (!header.elf64 || !header.little_endian || header.type != kElfTypeShared ||
      header.machine != kElfMachineAarch64 || header.phnum == 0 || header.phentsize < kElfProgramHeaderSize) {
    return "it is no AArch64 ELF shared library";
  }
  auto inside = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
  const char kCut[] = "it is cut short: its headers reach past its end";
  if (!inside(header.phoff, uint64_t{header.phnum} * header.phentsize) ||
      !inside(header.shoff, uint64_t{header.shnum} * header.shentsize)) {
    return kCut;
  }
  for (uint16_t i = 0; i < header.phnum; ++i) {
    uint8_t entry[kElfProgramHeaderSize];
    if (!readAt(header.phoff + uint64_t{i} * header.phentsize, entry, sizeof entry)) return kCut;
    ElfPhdr ph = ParseProgramHeader(entry);
    if (ph.type == kPtLoad && !inside(ph.offset, ph.filesz)) return kCut;
  }
  return {};
}

// Whether the extracted library is what the APK recorded and a library the
// game can load; else `message` names the entry and the reason.
bool CheckExtractedLibrary(const ZipEntry& entry, const fs::path& file, const std::string& apk, std::string& message) {
  std::error_code ec;
  std::string problem;
  switch (CheckExtractedZipEntry(file, entry, ec)) {
    case ZipFileCheck::kMatches: problem = LibraryFileProblem(file); break;
    case ZipFileCheck::kUnreadable: problem = "it cannot be read back: " + ec.message(); break;
    case ZipFileCheck::kSizeDiffers: problem = "its size differs from the one the APK records"; break;
    case ZipFileCheck::kCrcDiffers: problem = "its CRC-32 differs from the one the APK records"; break;
  }
  if (problem.empty()) return true;
  message = "Damaged library in APK " + apk + ": " + entry.name + " (" + problem + ").";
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
  const std::string apkName = apk.filename().string();
  std::vector<ZipEntry> libraries;
  std::string doubled;
  ZipOverlap overlap;
  ZipWalkResult walk = WalkZipDirectoryStrictly(
      source,
      [&](const ZipEntry& e) {
        if (!IsWantedLibrary(e.name)) return true;
        bool seen =
            std::any_of(libraries.begin(), libraries.end(), [&](const ZipEntry& l) { return l.name == e.name; });
        if (seen && doubled.empty()) doubled = e.name;
        libraries.push_back(e);
        return true;
      },
      overlap);
  if (walk == ZipWalkResult::kUnreadable) {
    // Looked into only once refused: the walk reads the directory for both.
    message = ArchiveProblemText(source, apk);
    if (message.empty()) {
      message = "Failed reading ZIP Central Directory of " + apkName +
                (source.read_error() ? ": " + source.read_error().message() : "") + ".";
    }
    return false;
  }
  // Entries over each other's bytes are no archive a build tool wrote, and
  // which of them holds the library cannot be told.
  if (walk == ZipWalkResult::kOverlapping) {
    message = "Refused APK " + apkName + ": " + ZipOverlapText(overlap) + ".";
    return false;
  }
  // Which copy a tool would unpack is anyone's guess: the APK is not the one
  // its build made.
  if (!doubled.empty()) {
    message = "Refused APK " + apkName + ": it holds " + doubled + " more than once.";
    return false;
  }
  std::error_code ec;
  if (!CreateFolders(outputFolder, ec)) {
    message = "Failed creating output directory: " + outputFolder.string() + ": " + ec.message();
    return false;
  }
  ZipBudget budget(kGameFilesMaxBytes, kGameFilesMaxEntries);
  std::vector<std::string> extracted;
  for (const ZipEntry& entry : libraries) {
    if (!ExtractLibrary(source, entry, outputFolder, apkName, budget, message)) return false;
    std::string fileName = fs::path(entry.name).filename().string();
    if (!CheckExtractedLibrary(entry, outputFolder / fileName, apkName, message)) return false;
    extracted.push_back(fileName);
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
                           std::string& message, const KnownBuildTable& builds, const PcConfig* activeOwn) {
  versionName.clear();
  // Neither a profile nor the resource marker can hold such a path.
  if (HasControlCharacter(apk.string())) {
    message = "Refused APK path with a control character (such as a line break): rename the file or its folder and "
              "choose it again.";
    return false;
  }
  // Nothing is made for an APK that is not there.
  if (!IsRegularFileNoThrow(apk)) {
    message = "APK file not found: " + apk.string();
    return false;
  }
  fs::path versions = base / "versions";
  fs::path staging = versions / ".staging";
  fs::path stagedLibraries = staging / "lib" / "arm64-v8a";
  std::error_code ec;
  CreateFolders(versions, ec);
  // One install at a time per versions folder, from its first write to its
  // last: they share the staging folder and may install the same version.
  FolderLock installLock(versions, FolderLock::kTry);
  if (installLock.busy()) {
    message = "Another installation into " + versions.string() + " is running. Try again once it has finished.";
    return false;
  }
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

  fs::path version = NormalPath(versions / name);
  fs::path libraryDir = version / "work_bins" / "lib" / "arm64-v8a";
  fs::path userdata = version / "userdata";
  // A version folder that is a link elsewhere must not receive files.
  if (!IsPathUnderRoot(version, versions)) {
    RemoveTree(staging, ec);
    message = "Refused unsafe version folder path.";
    return false;
  }
  // Nor may a link lead it into another version's folder, at any depth of
  // the folders the install writes in: beside the libraries, and in the user
  // folder the resources' folder (marker, archive copy, "res") and the
  // download cache. Each is resolved whole, so a link anywhere on its way
  // counts; what lies deeper is made afresh ("res" is cleared first, links
  // and all) or replaced by a rename.
  std::error_code linkEc;
  bool intoOtherVersion = fs::is_symlink(fs::symlink_status(version, linkEc));
  for (const fs::path& folder :
       {version / "work_bins", libraryDir.parent_path(), userdata, userdata / "apk", userdata / ".depot"}) {
    if (IsPathUnderRoot(folder, versions) && !IsPathUnderRoot(folder, version)) intoOtherVersion = true;
  }
  if (intoOtherVersion) {
    RemoveTree(staging, ec);
    message = "Refused unsafe version folder path: versions/" + name +
              " leads through a link into another folder of versions/. Remove the link and install again.";
    return false;
  }

  // Lines for the user about what was installed but not recorded.
  std::string notes;
  std::string reason;
  if (!config.active_version.empty() && config.active_version != name &&
      !WriteVersionProfile(base, config.active_version, activeOwn ? *activeOwn : config, &reason)) {
    notes += "\nThe profile of versions/" + config.active_version + " was not saved: " + reason + ".";
  }
  bool placed = false;
  bool newVersion = !ExistsNoFollow(version);
  if (newVersion) {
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

  // The settings change only once the install has finished.
  PcConfig next = config;
  bool hadProfile = IsRegularFileNoThrow(version / "profile.ini");
  if (hadProfile && name != next.active_version) {
    ApplyGameVersion(base, name, next);
  } else {
    next.active_version = name;
    next.userdata_dir = userdata.string();
    next.work_bins_dir = libraryDir.string();
    MarkFolder(next, &PcConfig::userdata_dir, true);
    MarkFolder(next, &PcConfig::work_bins_dir, true);
    if (privateServer && !hadProfile) {
      next.readonly_files_dir.clear();
      next.online_mode = true;
    }
  }
  next.apk_path = apk.string();
  MarkFolder(next, &PcConfig::apk_path, false);
  if (privateServer) next.online_mode = true;

  std::string depot;
  if (!SyncUserDepotCache(next.readonly_files_dir, next.userdata_dir, depot)) notes += "\n" + depot;
  std::string resources;
  std::string resourceWriteFailure;
  bool resourcesReady = PrepareApkResources(next.apk_path, next.readonly_files_dir, next.userdata_dir, resources,
                                            resourceWriteFailure);
  // A start can then tell an APK of another build named for this version.
  const std::string build = ApkBuildName(apk);
  if (!WriteVersionProfile(base, name, next, &reason, &build)) {
    notes += "\nThe profile of versions/" + name + " was not saved: " + reason + ".";
  }
  if (!resourceWriteFailure.empty()) {
    fs::path resourceFolder = fs::path(next.userdata_dir) / "apk";
    bool diskFull = resourceWriteFailure.find(std::generic_category().message(ENOSPC)) != std::string::npos;
    message = report + "\nThe APK's resources could not be made ready in " + resourceFolder.string() + ": " +
              resourceWriteFailure +
              (diskFull ? "\nFree space on the drive that holds " + resourceFolder.string() +
                              " (remove versions or files no longer needed), then install again."
                        : "\nInstall again once that folder can be written.") +
              "\nversions/" + name + (newVersion ? " was added" : " now holds the new libraries") +
              " without its resources; the selected version is unchanged, and each start of versions/" + name +
              " tries to unpack them again." + notes;
    return false;
  }
  // The legacy layout left keeps what it had, once the install has finished.
  const PcConfig& left = activeOwn ? *activeOwn : config;
  if (left.active_version.empty() && !KeepLegacyLayout(base, left, &reason)) {
    notes += "\nWhat the Default (legacy) layout keeps was not saved: " + reason + ".";
  }
  config = next;
  versionName = name;
  message = report;
  if (resourcesReady && !resources.empty()) message += "\n" + resources;
  // The version is installed without them: the report says so, and why.
  if (!resourcesReady) message += "\nThe APK's resources were not unpacked: " + resources;
  message += notes;
  // A build installed again keeps its user folder: saying it was saved anew would hide that.
  if (newVersion) {
    message += "\n\nSaved to versions/" + name + "/ (userdata & work_bins isolated).";
  } else {
    message += "\n\nReplaced the libraries of versions/" + name +
               "/; its saves and the rest of its userdata were kept.";
  }
  message += "\nSwitch versions anytime using the Version selector in Files & saves.";
  return true;
}
