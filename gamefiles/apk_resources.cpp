#include "gamefiles/apk_resources.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "config/setting_names.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/zip_diagnosis.h"
#include "platform/path_containment.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

const char kInnerArchive[] = "res/xR.zip";
constexpr uint64_t kMinFallbackArchive = 1000000;
constexpr size_t kMinFallbackNameLength = 9;
const char kAssetList[] = "asset_list_base.txt";
const char kAssetListCache[] = "asset_list_base.txtCache.txt";
const char kMarker[] = ".apk_source.txt";
const char kFailureMemory[] = ".apk_failed.txt";
const char kInnerCopy[] = ".inner_resources.zip";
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

enum class ResourceUse { kFile, kFolder, kClimbsOut };

// The name below outputFolder/"res" for an inner entry, in `name`.
ResourceUse ResourceName(std::string& name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return ResourceUse::kFolder;
  size_t begin = name.find_first_not_of('/');
  if (begin == std::string::npos) return ResourceUse::kFolder;
  name.erase(0, begin);
  // ":" is an ordinary character on this host.
  if (NameClimbsOut(name)) return ResourceUse::kClimbsOut;
  if (!StartsWith(name, "res/")) name = "res/" + name;
  return ResourceUse::kFile;
}

// The inner archive: "res/xR.zip", else the largest "res/*.zip" of at least
// 1,000,000 bytes (the earliest of equal sizes).
ZipWalkResult ChooseInnerArchive(ZipSource& source, ZipEntry& chosen, bool& found, ZipOverlap& overlap) {
  found = false;
  return WalkZipDirectoryStrictly(
      source,
      [&](const ZipEntry& e) {
        if (e.name == kInnerArchive) {
          chosen = e;
          found = true;
          return false;
        }
        if (StartsWith(e.name, "res/") && e.name.size() >= kMinFallbackNameLength && EndsWith(e.name, ".zip") &&
            e.uncompressed_size >= kMinFallbackArchive &&
            (!found || e.uncompressed_size > chosen.uncompressed_size)) {
          chosen = e;
          found = true;
        }
        return true;
      },
      overlap);
}

// Why the walk refused the APK; empty when its bytes are not the cause.
std::string ArchiveProblemText(ZipSource& source, const fs::path& apk) {
  ZipDirectoryFacts facts;
  ZipArchiveProblem problem = DiagnoseZipArchive(source, &facts);
  if (facts.read_error) return {};
  switch (problem) {
    case ZipArchiveProblem::kCannotOpen:
      return "Could not open APK " + apk.filename().string() + " for res/ extraction.";
    case ZipArchiveProblem::kTooSmall:
    case ZipArchiveProblem::kNoEndRecord:
      return "Invalid APK: " + apk.filename().string() + " " + kZipCutShortText + ".";
    case ZipArchiveProblem::kDirectoryOutOfBounds:
      return "Invalid APK: Central Directory out of bounds: " + apk.filename().string() + " " + ZipDamageText(facts) +
             ".";
    case ZipArchiveProblem::kDirectoryDamaged:
    case ZipArchiveProblem::kCountDamaged:
    case ZipArchiveProblem::kEndRecordsDiffer:
      return "Invalid APK: Central Directory damaged: " + apk.filename().string() + " " + ZipDamageText(facts) + ".";
    case ZipArchiveProblem::kZip64: return "Invalid APK: " + apk.filename().string() + " is " + Zip64Text(facts) + ".";
    case ZipArchiveProblem::kNone: break;
  }
  return {};
}

// Why the inner archive could not be taken from the APK, naming both.
std::string EntryProblemText(ZipEntryProblem problem, const ZipEntry& entry, const std::string& apk,
                             const std::error_code& readError) {
  const std::string where = entry.name + " in " + apk;
  switch (problem) {
    case ZipEntryProblem::kLocalHeader: return "Corrupt ZIP header for " + where;
    case ZipEntryProblem::kPayloadBounds: return "Corrupt ZIP bounds for " + where;
    case ZipEntryProblem::kReadFailed:
      return "Failed reading " + entry.name + " from APK " + apk + (readError ? ": " + readError.message() : "") + ".";
    case ZipEntryProblem::kInflateFailed: return "Failed inflating " + where;
    case ZipEntryProblem::kUnsupportedMethod: return "Unsupported ZIP compression method for " + where;
    default: break;
  }
  return "Invalid APK: " + apk + " " + ZipEntryRefusalText(problem, entry) + ".";
}

// A report names this many of the entries it left out.
constexpr size_t kLeftOutShown = 5;

// Files and folders one unpacking made, taken back when it fails: nothing
// of an archive that fails is left.
class MadeFiles {
 public:
  // Makes the folders `file` needs, noting those that were missing.
  bool MakeParents(const fs::path& file, std::error_code& ec) {
    std::vector<fs::path> missing;
    for (fs::path p = file.parent_path(); !p.empty() && !ExistsNoFollow(p); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!CreateFolders(*it, ec)) return false;
      folders_.push_back(*it);
    }
    return true;
  }
  void Written(const fs::path& file) { files_.push_back(file); }
  void TakeBack() {
    std::error_code ignored;
    for (const fs::path& file : files_) RemovePath(file, ignored);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemovePath(*it, ignored);
    files_.clear();
    folders_.clear();
  }

 private:
  std::vector<fs::path> files_;
  std::vector<fs::path> folders_;  // in the order made
};

// An inner archive that failed for reasons in its own bytes fails the same
// way at every start; it is remembered for the APK (name, size and time) so
// the work is not repeated until the APK changes.
bool RememberedFailure(const fs::path& apkFolder, const std::string& identity, std::string& message) {
  std::ifstream in(apkFolder / kFailureMemory);
  std::string recorded;
  std::string reason;
  if (!std::getline(in, recorded) || recorded != identity || !std::getline(in, reason) || reason.empty()) {
    return false;
  }
  message = reason + " (not retried until the APK changes)";
  return true;
}

void RememberFailure(const fs::path& apkFolder, const std::string& identity, const std::string& reason) {
  std::string text = identity + "\n" + reason + "\n";
  std::error_code ec;
  ReplaceFileContents(apkFolder / kFailureMemory, std::vector<uint8_t>(text.begin(), text.end()), ec);
}

// Unpacks every entry of the inner archive below outputFolder/"res", whole
// or not at all: an entry that fails its checks, an archive whose entries
// overlap or past the game-file budget, or a file that cannot be written
// stops it, and what was written is taken back. Entries whose names climb
// out of the folder, or would be written through a link out of it, are left
// out and named in `leftOut` (" Left out …", empty when none).
// `contentFault` tells a fault of the archive from one of this machine;
// `writeFault` is set when a file could not be written.
bool ExtractInnerArchive(ZipSource& source, const std::string& archiveName, const fs::path& outputFolder,
                         uint64_t& written, std::string& message, std::string& leftOut, bool& contentFault,
                         bool& writeFault) {
  written = 0;
  leftOut.clear();
  ZipDirectoryFacts facts;
  ZipArchiveProblem problem = DiagnoseZipArchive(source, &facts);
  contentFault = problem != ZipArchiveProblem::kCannotOpen && !source.read_error();
  const std::string named = archiveName.empty() ? std::string("the archive") : archiveName;
  const std::string archive = "Inner resource ZIP" + (archiveName.empty() ? "" : " " + archiveName);
  if (facts.read_error) {
    message = archive + " could not be read: " + facts.read_error.message() + ".";
    return false;
  }
  switch (problem) {
    case ZipArchiveProblem::kNone: break;
    case ZipArchiveProblem::kDirectoryOutOfBounds:
      message = "Inner resource ZIP Central Directory out of bounds: " + named + " " + ZipDamageText(facts) + ".";
      return false;
    case ZipArchiveProblem::kDirectoryDamaged:
    case ZipArchiveProblem::kCountDamaged:
    case ZipArchiveProblem::kEndRecordsDiffer:
      message = "Inner resource ZIP Central Directory damaged: " + named + " " + ZipDamageText(facts) + ".";
      return false;
    case ZipArchiveProblem::kZip64:
      message = archive + " is " + Zip64Text(facts) + ".";
      return false;
    case ZipArchiveProblem::kCannotOpen:
      message = archive + " could not be opened.";
      return false;
    case ZipArchiveProblem::kTooSmall:
    case ZipArchiveProblem::kNoEndRecord:
      message = archive + " " + kZipCutShortText + ".";
      return false;
  }
  std::error_code ec;
  CreateFolders(outputFolder, ec);
  fs::path root = ResolvedPath(outputFolder);
  ZipBudget budget(kGameFilesMaxBytes, kGameFilesMaxEntries);
  MadeFiles made;
  std::vector<std::string> climbing;
  std::vector<std::string> throughLinks;
  bool stopped = false;
  auto unpack = [&](const ZipEntry& entry) {
    std::string name = entry.name;
    ResourceUse use = ResourceName(name);
    if (use == ResourceUse::kFolder) return true;
    if (use == ResourceUse::kClimbsOut) {
      climbing.push_back(entry.name);
      return true;
    }
    fs::path target = (outputFolder / name).lexically_normal();
    if (!IsContainedWriteTarget(target, root)) {
      throughLinks.push_back(entry.name);
      return true;
    }
    std::error_code folderEc;
    made.MakeParents(target, folderEc);
    ReplaceStage stage = ReplaceStage::kDone;
    ZipEntryProblem entryProblem = ZipEntryProblem::kNone;
    ZipStreamResult result =
        ExtractZipEntryTo(source, entry, target, budget, stage, ec, FileSync::kNone, &entryProblem);
    if (result == ZipStreamResult::kDone) {
      made.Written(target);
      ++written;
      return true;
    }
    stopped = true;
    if (result == ZipStreamResult::kOverBudget) {
      message = archive + " is too large to unpack (" + ZipBudgetText(budget) + ").";
    } else if (result == ZipStreamResult::kDamaged && entryProblem == ZipEntryProblem::kReadFailed) {
      message = archive + " could not be read: " +
                (source.read_error() ? source.read_error() : std::make_error_code(std::errc::io_error)).message() +
                ".";
    } else if (result == ZipStreamResult::kDamaged) {
      message = archive + " " + ZipEntryRefusalText(entryProblem, entry) + "; nothing was unpacked.";
    } else {
      message = "Failed writing userdata/apk/" + name + ": " + (ec ? ec : folderEc).message();
      contentFault = false;
      writeFault = true;
    }
    return false;
  };
  ZipOverlap overlap;
  ZipWalkResult walk = WalkZipDirectoryStrictly(source, unpack, overlap);
  // Entries refused because the file could not be read are no fault of the
  // archive.
  if (source.read_error()) contentFault = false;
  if (walk == ZipWalkResult::kOverlapping) {
    message = archive + " refused: " + ZipOverlapText(overlap) + ".";
    return false;
  }
  if (stopped) {
    made.TakeBack();
    written = 0;
    return false;
  }
  const auto entries = [](size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); };
  if (!climbing.empty()) {
    leftOut += " Left out " + entries(climbing.size()) + " of " + named +
               (climbing.size() == 1 ? " whose name leads" : " whose names lead") +
               " out of its folder: " + ListedNames(climbing, kLeftOutShown) + ".";
  }
  if (!throughLinks.empty()) {
    leftOut += " Left out " + entries(throughLinks.size()) + " of " + named +
               " that would be written through a link out of " + outputFolder.string() + ": " +
               ListedNames(throughLinks, kLeftOutShown) + ".";
  }
  if (written == 0) {
    message = archive + " contained no extractable files." + leftOut;
    return false;
  }
  return true;
}

bool UnpackFromApk(const fs::path& apk, const fs::path& userdata, std::string& message, bool& contentFault,
                   bool& writeFault) {
  contentFault = false;
  writeFault = false;
  ZipSource source(apk);
  ZipEntry inner;
  bool found = false;
  ZipOverlap overlap;
  ZipWalkResult walk = ChooseInnerArchive(source, inner, found, overlap);
  const std::string apkName = apk.filename().string();
  if (walk == ZipWalkResult::kUnreadable) {
    // Looked into only once refused: the walk reads the directory for both.
    message = ArchiveProblemText(source, apk);
    if (message.empty()) {
      message = "Failed reading APK Central Directory of " + apkName +
                (source.read_error() ? ": " + source.read_error().message() : "") + ".";
    }
    return false;
  }
  if (walk == ZipWalkResult::kOverlapping) {
    message = "Refused APK " + apkName + " for res/ extraction: " + ZipOverlapText(overlap) + ".";
    contentFault = !source.read_error();
    return false;
  }
  if (!found) {
    message = "No embedded resource zip (res/xR.zip) found in APK " + apkName + ".";
    return false;
  }
  fs::path apkFolder = userdata / "apk";
  fs::path res = apkFolder / "res";
  std::error_code ec;
  // From here on the folder no longer holds what the marker names; the
  // marker's removal reaches the disk before anything else changes.
  if (!RemovePath(apkFolder / kMarker, ec) || !CreateFolders(apkFolder, ec) || !SyncFolder(apkFolder, ec)) {
    message = "Could not prepare " + apkFolder.string() + ": " + ec.message();
    writeFault = true;
    return false;
  }
  // What a run killed midway was writing.
  for (const char* file : {kInnerCopy, kMarker, kFailureMemory}) RemoveReplaceLeftovers(apkFolder / file);
  // The inner archive goes to a file, inflated piece by piece: its size in
  // the directory is only a claim.
  fs::path innerCopy = apkFolder / kInnerCopy;
  ZipBudget copyBudget(kGameFilesMaxBytes, 1);
  ReplaceStage stage = ReplaceStage::kDone;
  ZipEntryProblem problem = ZipEntryProblem::kNone;
  ZipStreamResult copied =
      ExtractZipEntryTo(source, inner, innerCopy, copyBudget, stage, ec, FileSync::kNone, &problem);
  if (copied != ZipStreamResult::kDone) {
    contentFault = copied != ZipStreamResult::kSinkFailed && !source.read_error();
    writeFault = copied == ZipStreamResult::kSinkFailed;
    message = copied == ZipStreamResult::kSinkFailed ? "Failed writing " + innerCopy.string() + ": " + ec.message()
              : copied == ZipStreamResult::kOverBudget
                  ? "Embedded resource zip " + inner.name + " in " + apkName + " is too large (" +
                        ZipBudgetText(copyBudget) + ")."
                  : EntryProblemText(problem, inner, apkName, source.read_error());
    return false;
  }
  bool unpacked = false;
  uint64_t written = 0;
  std::string leftOut;
  if (IsDirectoryNoThrow(res) && !RemoveTree(res, ec)) {
    message = "Could not clear " + res.string() + ": " + ec.message();
    writeFault = true;
  } else {
    ZipSource innerSource(innerCopy);
    unpacked = ExtractInnerArchive(innerSource, inner.name, apkFolder, written, message, leftOut, contentFault,
                                   writeFault);
  }
  std::error_code removeEc;
  RemovePath(innerCopy, removeEc);
  if (!unpacked) return false;
  message = "Unpacked " + std::to_string(written) + " APK resource files from " + inner.name +
            " into userdata/apk/res." + leftOut;
  return true;
}

}  // namespace

std::string ApkIdentityText(const fs::path& apk) {
  std::error_code ec;
  uint64_t size = fs::file_size(apk, ec);
  if (ec) size = 0;
  fs::file_time_type time = fs::last_write_time(apk, ec);
  int64_t ticks = ec ? 0 : std::chrono::duration_cast<Ticks>(time.time_since_epoch()).count();
  // The marker is one line: a line break in the name would never match it.
  std::string name = apk.filename().string();
  for (char& c : name) {
    if (HasControlCharacter(std::string_view(&c, 1))) c = '?';
  }
  return name + "|" + std::to_string(size) + "|" + std::to_string(ticks);
}

bool PrepareApkResources(const fs::path& apk, const fs::path& gameDataDir, const fs::path& userdataDir,
                         std::string& message) {
  std::string writeFailure;
  return PrepareApkResources(apk, gameDataDir, userdataDir, message, writeFailure);
}

bool PrepareApkResources(const fs::path& apk, const fs::path& gameDataDir, const fs::path& userdataDir,
                         std::string& message, std::string& writeFailure) {
  writeFailure.clear();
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
      // The marker goes first, and on disk: a removal cut short must never
      // be taken for an unpacked copy.
      std::error_code ec;
      fs::path apkFolder = userdataDir / "apk";
      if (RemovePath(apkFolder / kMarker, ec) && SyncFolder(apkFolder, ec)) RemoveTree(userRes, ec);
    }
    message = "APK res/ present in game data folder.";
    return true;
  }
  // The marker is written only after a whole unpacking: without it the copy
  // is part of one, whatever files it holds.
  if (userFolder && IsRegularFileNoThrow(userRes / kAssetList) &&
      !ReadFirstLine(userdataDir / "apk" / kMarker).empty()) {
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
  fs::path apkFolder = userdataDir / "apk";
  if (RememberedFailure(apkFolder, identity, message)) return false;
  bool contentFault = false;
  bool writeFault = false;
  if (!UnpackFromApk(apk, userdataDir, message, contentFault, writeFault)) {
    if (contentFault) RememberFailure(apkFolder, identity, message);
    if (writeFault) writeFailure = message;
    return false;
  }
  std::error_code ec;
  RemovePath(apkFolder / kFailureMemory, ec);
  // Written only once every file is in place and on the disk (the files
  // themselves are not flushed one by one); a marker that cannot be written
  // makes the next start unpack again.
  std::string line = identity + "\n";
  if (!SyncFileSystemOf(apkFolder, ec) ||
      ReplaceFileContents(apkFolder / kMarker, std::vector<uint8_t>(line.begin(), line.end()), ec) !=
          ReplaceStage::kDone) {
    writeFailure = "Could not write " + (apkFolder / kMarker).string() + ": " + ec.message();
  }
  return true;
}

bool ExtractInnerResourceZip(const uint8_t* data, size_t size, const fs::path& outputFolder, uint64_t& written,
                             std::string& message) {
  ZipSource source(data, size);
  bool contentFault = false;
  bool writeFault = false;
  std::string leftOut;
  bool unpacked = ExtractInnerArchive(source, "", outputFolder, written, message, leftOut, contentFault, writeFault);
  if (unpacked) message = leftOut.empty() ? std::string() : leftOut.substr(1);
  return unpacked;
}
