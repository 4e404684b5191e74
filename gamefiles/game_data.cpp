#include "gamefiles/game_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "config/game_versions.h"
#include "config/path_checks.h"
#include "config/setting_names.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/game_build.h"
#include "gamefiles/legacy_layout.h"
#include "gamefiles/save_files.h"
#include "platform/little_endian.h"
#include "platform/path_containment.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxTextureMatches = 300;
constexpr uint64_t kMaxVisitedFiles = 4000;
constexpr uint64_t kGuiCountLimit = 500;
constexpr uint32_t kAssetListTag = 0xa4f6f39d;
constexpr size_t kAssetListHeaderRead = 64;
constexpr size_t kAssetListMinimum = 10;
constexpr size_t kAssetListIdOffset = 8;
const char kAssetListCache[] = "asset_list_base.txtCache.txt";
const char kSourceFile[] = ".depot_source.txt";
const char* const kLibraries[] = {"libZentoro.so", "libc++_shared.so", "libfmodex.so"};
const char* const kTextureFolders[] = {"gui_assets", "vehicles", "Tracks", "ui"};
const char kMiddleDot[] = " \xC2\xB7 ";

struct TextureEnding {
  const char* ending;
  uint64_t GameDataScan::*count;
};

// Longer endings first, so ".atc.dds.z" is not taken for ".atc.dds".
const TextureEnding kTextureEndings[] = {
    {".atc.dds.z", &GameDataScan::atc_count}, {".atc.dds", &GameDataScan::atc_count},
    {".etc.dds.z", &GameDataScan::etc_count}, {".etc.dds", &GameDataScan::etc_count},
    {".dxt.dds.z", &GameDataScan::dxt_count}, {".dxt.dds", &GameDataScan::dxt_count},
    {".ptc.pvr.z", &GameDataScan::pvrtc_count}, {".ptc.pvr", &GameDataScan::pvrtc_count},
};

bool EndsWith(const std::string& text, const char* ending) {
  std::string_view e(ending);
  return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

bool LimitsReached(const TextureScanCounters& c) {
  return c.matches >= kMaxTextureMatches || c.visited >= kMaxVisitedFiles;
}

// Ties go to the larger set.
int ChooseAssetSet(uint64_t gui480, uint64_t gui960, uint64_t gui2048) {
  if (std::max({gui480, gui960, gui2048}) == 0) return 0;
  if (gui2048 >= gui960 && gui2048 >= gui480) return 3;
  return gui960 < gui480 ? 1 : 2;
}

// The first family, in number order, with the most files.
int ChooseTextureFamily(const GameDataScan& s) {
  const uint64_t counts[] = {s.atc_count, s.etc_count, s.dxt_count, s.pvrtc_count};
  uint64_t best = *std::max_element(std::begin(counts), std::end(counts));
  if (best == 0) return 0;
  return static_cast<int>(std::find(std::begin(counts), std::end(counts), best) - std::begin(counts));
}

std::string StatusLabel(const GameDataStatus& s, const PcConfig& cfg) {
  if (s.private_server_build) return "Halcyra";
  if (s.stock_build) return "QXV v14.0.1";
  if (s.known_variant) return "QXV v14.0.1 modded";
  // The libraries are of their own build, whatever the APK says.
  if (s.apk.kind == ApkCheck::Kind::kOtherBuild && !s.apk.version_build.empty()) return s.apk.version_build;
  std::string version = GetGameVersionString(cfg);
  return version.empty() ? "QXV custom version" : "QXV v" + version;
}

// The ready line, with what stops progress being kept.
std::string ReadyText(const GameDataStatus& s, const std::string& ready) {
  return s.user_folder_problem.empty() ? ready
                                       : ready + ", but progress will not be kept: " + s.user_folder_problem + ".";
}

// What looking would take for the folder key, were it empty.
std::string LookedForFolder(const PcConfig& cfg, std::string PcConfig::*member, const fs::path& base) {
  PcConfig probe = cfg;
  (probe.*member).clear();
  MarkFolder(probe, member, false);
  ResolveGamePaths(probe, base);
  return probe.*member;
}

// What looking would take for the folder key is new and empty (or, for
// the game data, holds none): then the remedy leads away from what was there.
std::string LookedForNote(std::string PcConfig::*member, const std::string& looked) {
  if (member == &PcConfig::readonly_files_dir) {
    return IsDirectoryNoThrow(fs::path(looked) / ".depot") ? std::string() : ", which holds no game data (.depot)";
  }
  if (!ExistsNoFollow(looked) && !IsDirectoryNoThrow(looked)) return ", a new, empty folder";
  std::error_code ec;
  return IsDirectoryNoThrow(looked) && fs::is_empty(looked, ec) ? ", an empty folder" : std::string();
}

// Of a folder a file names that is not there: the sentences after the
// remedy, and what the status line shows first when the whole text does
// not fit it (the folder to take or set).
struct GoneFolderText {
  std::string text;
  std::string lead;
};

// For a named folder that is not there: where looking again leads, and the
// folder of this installation that stands in its place with how to choose
// it, since only the person can tell it is the same one.
GoneFolderText DescribeGoneFolder(const PcConfig& cfg, std::string PcConfig::*member, const fs::path& base) {
  GoneFolderText out;
  const std::string looked = LookedForFolder(cfg, member, base);
  const std::string note = looked.empty() ? std::string() : LookedForNote(member, looked);
  const fs::path own = MovedInstallationsFolder(cfg.*member, base);
  if (own.empty()) {
    if (looked.empty()) return out;
    // The data folder's text says already how to choose its new place.
    const std::string instead =
        member == &PcConfig::readonly_files_dir
            ? std::string()
            : ": if that folder is elsewhere now, close the program, set " + std::string(FolderKeyName(member)) +
                  " to its new place in the [paths] section of the settings file and start it again";
    out.text = " Looking again takes " + looked + note + instead + ".";
    return out;
  }
  const std::string text = " This installation holds " + own.string() + " where that folder lay";
  if (NormalPath(fs::path(looked)) == own) {
    out.text = text + ", which looking again takes.";
    out.lead = "Empty the Data folder field and press Save: looking again takes " + own.string() + ".";
    return out;
  }
  // The window has a field for the data folder only; the settings file names the others.
  const std::string choose =
      member == &PcConfig::readonly_files_dir
          ? std::string("choose it as the Data folder in Files & saves")
          : "close the program, set " + std::string(FolderKeyName(member)) + "=" + own.string() +
                " in the [paths] section of the settings file and start it again";
  out.text = text + ": if it is that folder, moved along, " + choose +
             (looked.empty() ? std::string() : "; looking again takes " + looked + " instead" + note) + ".";
  out.lead = member == &PcConfig::readonly_files_dir
                 ? "Choose " + own.string() + " as the Data folder if it is the game data moved along."
                 : "Set " + std::string(FolderKeyName(member)) + "=" + own.string() +
                       " in the settings file if it is the folder moved along.";
  return out;
}

// What the status says of the APK, after the rest.
std::string ApkStatusText(const ApkCheck& apk, const PcConfig& cfg) {
  switch (apk.kind) {
    case ApkCheck::Kind::kFits: break;
    case ApkCheck::Kind::kMissing: return "The APK " + cfg.apk_path + " is not there: choose it again.";
    case ApkCheck::Kind::kOtherBuild:
      return "The APK is of " + apk.apk_build + ", but this version was installed from " + InstalledBuildText(apk) +
             ": its resources are not unpacked. Choose the version's own APK.";
  }
  return {};
}

std::string LibraryStatusText(const GameDataStatus& s, const PcConfig& cfg, const std::string& dataGone) {
  if (s.libraries_present && s.depot_present) {
    return ReadyText(s, "Ready to play (" + StatusLabel(s, cfg) + kMiddleDot +
                            TextureFamilyName(s.scan.texture_family) + kMiddleDot + "UI " +
                            AssetResolutionName(s.scan.ui_asset_set) + ")");
  }
  if (s.libraries_present && s.private_server_build) {
    return ReadyText(s, "Ready to play (Halcyra \xC2\xB7 downloads assets online)");
  }
  if (s.libraries_present && !s.depot_problem.empty()) {
    return "Libraries OK, but the game data cannot be read: " + s.depot_problem + ".";
  }
  if (s.libraries_present && s.data_folder_missing) {
    return "Libraries OK, but the game data folder readonly_files_dir=" + cfg.readonly_files_dir +
           " is not there: choose the Data folder again in Files & saves, or empty that field so the program looks "
           "for it." +
           dataGone;
  }
  if (s.libraries_present) return "Libraries OK, but .depot folder was not found in Game Data path.";
  if (s.depot_present) return "Missing ARM64 libraries: browse for Zentoro APK and click Extract.";
  return "Setup required: extract your Zentoro APK (and select com.qo.games.qv_row unless using Halcyra).";
}

// A folder a file names that is not there; a folder found is looked for anew.
bool NamedFolderNotThere(const PcConfig& cfg, std::string PcConfig::*member) {
  const std::string& folder = cfg.*member;
  return !folder.empty() && !IsFoundFolder(cfg, member) && !ExistsNoFollow(folder) && !IsDirectoryNoThrow(folder);
}

// The status text, and what its line shows first of it (`leads`: the
// folders to take or set, of the gone folders the text names).
void FillStatusText(GameDataStatus& s, const PcConfig& cfg, const GoneFolderText& dataGone,
                    const std::string& foldersLead) {
  // A folder gone is all there is to say of game files otherwise ready: they do not start without it.
  const bool otherwiseReady = s.libraries_present && (s.depot_present || s.private_server_build);
  std::string text =
      otherwiseReady && !s.folders_not_there.empty() ? std::string() : LibraryStatusText(s, cfg, dataGone.text);
  std::string lead = !dataGone.text.empty() && text.ends_with(dataGone.text) ? dataGone.lead : std::string();
  std::vector<std::string> parts = {s.folders_not_there, ApkStatusText(s.apk, cfg)};
  for (const std::string& line : UnusedFolderKeyLines(cfg)) parts.push_back(line);
  for (const std::string& more : parts) {
    if (more.empty()) continue;
    if (!text.empty()) text += text.ends_with('.') ? " " : ". ";
    text += more;
  }
  if (!foldersLead.empty()) lead += (lead.empty() ? "" : " ") + foldersLead;
  s.status_text = text;
  s.status_lead = lead;
}

// Why `depot` is there but cannot be read (the path and the cause); empty
// when it is a readable folder or simply absent.
std::string DepotReadProblem(const fs::path& depot) {
  struct stat st;
  if (stat(depot.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? std::string() : depot.string() + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return {};
  int fd = open(depot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    std::string problem = depot.string() + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return problem;
  }
  close(fd);
  return {};
}

void WriteSourceFile(const fs::path& file, const std::string& source) {
  std::string line = source + "\n";
  std::error_code ec;
  ReplaceFileContents(file, std::vector<uint8_t>(line.begin(), line.end()), ec);
}

bool CacheIsStale(const std::string& gameId, const std::string& userId, const std::string& recorded,
                  const std::string& source, const fs::path& userDepot) {
  if (!gameId.empty() && !userId.empty() && gameId != userId) return true;
  if (!recorded.empty() && recorded != source) return true;
  return recorded.empty() && !gameId.empty() && IsRegularFileNoThrow(userDepot / kAssetListCache) &&
         userId != gameId;
}

}  // namespace

bool IsGameDataReady(const GameDataStatus& status) {
  return status.libraries_present && (status.depot_present || status.private_server_build) &&
         status.folders_not_there.empty();
}

bool NamedFolderGone(const PcConfig& cfg, std::string PcConfig::*member) {
  // One that can be made where it is named is new, as on a first start; so
  // is a relative one, made from the working folder as every release made it.
  const fs::path named = NormalPath(fs::path(cfg.*member));
  if (named.is_relative()) return false;
  const fs::path parent = named.parent_path();
  return NamedFolderNotThere(cfg, member) && !ExistsNoFollow(parent) && !IsDirectoryNoThrow(parent);
}

std::string InstalledBuildText(const ApkCheck& check) {
  return check.version_build.empty() ? "another build" : check.version_build;
}

namespace {

// "The user folder userdata_dir=<path> is not there ..." of a folder gone
// (NamedFolderGone), with where looking leads; empty otherwise.
GoneFolderText DescribeFolderGone(const PcConfig& cfg, std::string PcConfig::*member, const fs::path& base) {
  if (!NamedFolderGone(cfg, member)) return {};
  const char* what = member == &PcConfig::userdata_dir ? "user folder " : "library folder ";
  GoneFolderText gone = DescribeGoneFolder(cfg, member, base);
  gone.text = std::string("The ") + what + FolderKeyName(member) + "=" + cfg.*member +
              " is not there (moved or renamed?): put it back, or empty the Data folder field in Files & saves and "
              "press Save so the program looks for the folders of this layout again." +
              gone.text;
  return gone;
}

// The same for each of the user and library folders that is gone, joined.
GoneFolderText FoldersNotThere(const PcConfig& cfg, const fs::path& base) {
  GoneFolderText all;
  for (std::string PcConfig::*member : {&PcConfig::userdata_dir, &PcConfig::work_bins_dir}) {
    const GoneFolderText gone = DescribeFolderGone(cfg, member, base);
    for (const auto& [joined, part] : {std::pair{&all.text, &gone.text}, {&all.lead, &gone.lead}}) {
      if (part->empty()) continue;
      if (!joined->empty()) *joined += " ";
      *joined += *part;
    }
  }
  return all;
}

}  // namespace

std::string FolderGoneText(const PcConfig& cfg, std::string PcConfig::*member, const fs::path& base) {
  return DescribeFolderGone(cfg, member, base).text;
}

fs::path MovedInstallationsFolder(const fs::path& named, const fs::path& base) {
  fs::path home = NormalPath(base);
  if (home.filename().empty()) home = home.parent_path();
  std::vector<fs::path> parts;
  for (const fs::path& part : NormalPath(named).relative_path()) {
    if (!part.empty()) parts.push_back(part);
  }
  // Only below a folder of this installation's name: a last name alone
  // ("userdata" of a disk's folder) says nothing of where the folder came
  // from. The deepest such folder first.
  for (size_t at = parts.size(); at-- > 0;) {
    if (at + 1 >= parts.size() || parts[at] != home.filename()) continue;
    fs::path candidate = home;
    for (size_t i = at + 1; i < parts.size(); ++i) candidate /= parts[i];
    if (IsDirectoryNoThrow(candidate)) return NormalPath(candidate);
  }
  return {};
}

std::string UserFolderWriteProblem(const fs::path& userdata) {
  if (userdata.empty()) return {};
  // A missing folder is made in the nearest folder that is there.
  fs::path existing = userdata;
  struct stat st;
  while (stat(existing.c_str(), &st) != 0) {
    fs::path parent = existing.parent_path();
    // A relative folder is made from the working folder.
    if (parent.empty() && existing.is_relative() && existing != ".") parent = ".";
    if (errno != ENOENT || parent.empty() || parent == existing) {
      return "user folder " + userdata.string() + " cannot be written (" + existing.string() + ": " +
             std::strerror(errno) + ")";
    }
    existing = parent;
  }
  const char* cause = nullptr;
  if (!S_ISDIR(st.st_mode)) {
    cause = std::strerror(ENOTDIR);
  } else if (faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    cause = std::strerror(errno);
  }
  if (cause == nullptr) return {};
  std::string where = existing == userdata ? std::string() : existing.string() + ": ";
  return "user folder " + userdata.string() + " cannot be written (" + where + cause + ")";
}

ApkCheck CheckSelectedApk(const PcConfig& cfg, const fs::path& base) {
  ApkCheck check;
  if (cfg.apk_path.empty()) return check;
  if (!IsRegularFileNoThrow(cfg.apk_path)) {
    check.kind = ApkCheck::Kind::kMissing;
    check.line = "The APK " + cfg.apk_path +
                 " named in the settings is not there (moved or deleted?); the game starts without it. Choose it "
                 "again in Files & saves.";
    return check;
  }
  const bool legacy = cfg.active_version.empty();
  std::string versionBuild;
  std::string apkBuild;
  if (legacy) {
    // The layout's own libraries tell whether the APK is its own; the build
    // on record only where nothing could be compared.
    const ApkLibraries libraries = CompareApkLibraries(cfg.apk_path, cfg.work_bins_dir);
    if (libraries == ApkLibraries::kSame) return check;
    versionBuild = LegacyLayoutBuild(cfg, base, libraries);
    apkBuild = ApkBuildName(cfg.apk_path);
    if (libraries == ApkLibraries::kUnknown && (versionBuild.empty() || apkBuild.empty() || apkBuild == versionBuild)) {
      return check;
    }
    if (versionBuild == apkBuild) versionBuild.clear();
    if (apkBuild.empty()) apkBuild = "an unknown build";
  } else {
    const fs::path profile = SelectedVersionProfile(cfg);
    if (profile.empty()) return check;
    versionBuild = ReadVersionProfileFile(profile).apk_build;
    // A profile an older program wrote records no build: the name the install
    // gave the version's folder still tells its version number.
    const std::string namedNumber = versionBuild.empty() ? InstalledVersionNumber(cfg.active_version) : std::string();
    if (!namedNumber.empty()) versionBuild = "QXV v" + namedNumber;
    apkBuild = versionBuild.empty() ? std::string() : ApkBuildName(cfg.apk_path);
    if (apkBuild.empty() || apkBuild == versionBuild) return check;
    if (!namedNumber.empty() && ExtractVersionNumber(apkBuild) == namedNumber) return check;
  }
  check.kind = ApkCheck::Kind::kOtherBuild;
  check.apk_build = apkBuild;
  check.version_build = versionBuild;
  check.line = "The APK " + cfg.apk_path + " is of " + apkBuild + ", but " +
               (legacy ? std::string("the Default (legacy) layout") : "versions/" + cfg.active_version) +
               " was installed from " + InstalledBuildText(check) +
               ": its resources are not unpacked into that version. Choose that version's own APK, or install "
               "this one with Extract in Files & saves.";
  return check;
}

GameDataStatus GetGameDataStatus(const PcConfig& cfg, const fs::path& base, const KnownBuildTable& builds) {
  GameDataStatus s;
  fs::path libraries(cfg.work_bins_dir);
  if (!cfg.work_bins_dir.empty()) RestoreInterruptedLibrarySwap(libraries);
  s.libraries_present = !cfg.work_bins_dir.empty() && std::all_of(std::begin(kLibraries), std::end(kLibraries),
                                                                   [&](const char* name) {
                                                                     return IsRegularFileNoThrow(libraries / name);
                                                                   });
  if (s.libraries_present) {
    fs::path game = libraries / kLibraries[0];
    s.library_sha256 = platform::Sha256FileHex(game);
    s.stock_build = IsStockDigest(s.library_sha256, builds);
    if (!s.stock_build) {
      s.known_variant = ProbeGameLibraryVariant(game, builds);
      s.private_server_build = FileHasServerMarkers(game);
    }
  }
  fs::path gameData(cfg.readonly_files_dir);
  if (!cfg.readonly_files_dir.empty()) s.depot_problem = DepotReadProblem(gameData / ".depot");
  s.depot_present =
      !cfg.readonly_files_dir.empty() && s.depot_problem.empty() && IsDirectoryNoThrow(gameData / ".depot");
  s.data_folder_missing = NamedFolderNotThere(cfg, &PcConfig::readonly_files_dir);
  const GoneFolderText dataGone =
      s.data_folder_missing ? DescribeGoneFolder(cfg, &PcConfig::readonly_files_dir, base) : GoneFolderText();
  const GoneFolderText foldersGone = FoldersNotThere(cfg, base);
  s.folders_not_there = foldersGone.text;
  if (s.depot_present || s.private_server_build) s.scan = CheckGameData(gameData, cfg.userdata_dir);
  uint64_t bytes = 0;
  if (!cfg.userdata_dir.empty()) CountFilesAndBytes(fs::path(cfg.userdata_dir) / "doc", s.save_count, bytes);
  s.saves_present = s.save_count != 0;
  s.user_folder_problem = UserFolderWriteProblem(cfg.userdata_dir);
  s.apk = CheckSelectedApk(cfg, base);
  FillStatusText(s, cfg, dataGone, foldersGone.lead);
  return s;
}

GameDataScan CheckGameData(const fs::path& gameDataDir, const fs::path& userdataDir) {
  GameDataScan scan;
  fs::path gameDepot = gameDataDir.empty() ? fs::path() : gameDataDir / ".depot";
  fs::path userDepot = userdataDir.empty() ? fs::path() : userdataDir / ".depot";
  bool gameDepotFolder = !gameDepot.empty() && IsDirectoryNoThrow(gameDepot);
  bool userDepotFolder = !userDepot.empty() && IsDirectoryNoThrow(userDepot);
  const fs::path& scanRoot = gameDepotFolder ? gameDepot : userDepot;

  fs::path assetList = fs::path("apk") / "res" / "asset_list_base.txt";
  scan.asset_list_present = (!gameDataDir.empty() && IsRegularFileNoThrow(gameDataDir / assetList)) ||
                            (!userdataDir.empty() && IsRegularFileNoThrow(userdataDir / assetList));
  scan.asset_list_id = ReadAssetListId(userdataDir);
  if (scan.asset_list_id.empty()) scan.asset_list_id = ReadAssetListId(gameDataDir);
  if (!gameDepotFolder && !userDepotFolder) return scan;

  for (const fs::path* depot : {&gameDepot, &userDepot}) {
    if (depot == &gameDepot ? !gameDepotFolder : !userDepotFolder) continue;
    fs::path gui = *depot / "gui_assets";
    scan.gui_2048_count += CountFilesUpTo(gui / "2048x1536", kGuiCountLimit);
    scan.gui_960_count += CountFilesUpTo(gui / "960x640", kGuiCountLimit);
    scan.gui_480_count += CountFilesUpTo(gui / "480x320", kGuiCountLimit);
  }
  scan.ui_asset_set = ChooseAssetSet(scan.gui_480_count, scan.gui_960_count, scan.gui_2048_count);

  TextureScanCounters counters;
  for (const char* sub : kTextureFolders) ScanTextureVariants(scanRoot / sub, scan, counters);
  if (counters.matches == 0) ScanTextureVariants(scanRoot, scan, counters);
  scan.texture_family = ChooseTextureFamily(scan);
  return scan;
}

void ScanTextureVariants(const fs::path& folder, GameDataScan& scan, TextureScanCounters& counters) {
  if (LimitsReached(counters) || !IsDirectoryNoThrow(folder)) return;
  WalkFolderTree(folder, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return true;
    ++counters.visited;
    std::string name = ToLower(entry.path().filename().string());
    for (const TextureEnding& t : kTextureEndings) {
      if (!EndsWith(name, t.ending)) continue;
      ++(scan.*t.count);
      ++counters.matches;
      break;
    }
    return !LimitsReached(counters);
  });
}

std::string ReadAssetListId(const fs::path& folder) {
  if (folder.empty()) return {};
  fs::path file = folder / ".depot" / kAssetListCache;
  if (!IsRegularFileNoThrow(file)) return {};
  std::ifstream in(file, std::ios::binary);
  char header[kAssetListHeaderRead];
  in.read(header, sizeof header);
  size_t got = static_cast<size_t>(in.gcount());
  if (got < kAssetListMinimum) return {};
  if (ReadLe32(reinterpret_cast<const uint8_t*>(header)) != kAssetListTag) return {};
  std::string id;
  for (size_t i = kAssetListIdOffset; i < got && header[i] != '\r' && header[i] != '\n'; ++i) {
    if (header[i] >= 0x20 && header[i] <= 0x7E) id.push_back(header[i]);
  }
  return id;
}

uint64_t CountFilesUpTo(const fs::path& folder, uint64_t limit) {
  uint64_t count = 0;
  if (limit == 0 || !IsDirectoryNoThrow(folder)) return 0;
  WalkFolderTree(folder, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_regular_file(ec)) ++count;
    return count < limit;
  });
  return count;
}

bool ValidateGameDataFolder(const fs::path& folder, fs::path& normalized, std::string& message) {
  if (!IsDirectoryNoThrow(folder)) {
    message = "Selected folder does not exist.";
    return false;
  }
  if (IsDirectoryNoThrow(folder / ".depot")) {
    normalized = NormalPath(folder);
    message = "Valid QXV game data folder (.depot found).";
    return true;
  }
  if (IsDirectoryNoThrow(folder / "files" / ".depot")) {
    normalized = NormalPath(folder / "files");
    message = "Valid QXV game data folder (normalized to files/).";
    return true;
  }
  fs::path own = NormalPath(folder);
  if (own.filename() == ".depot" && own.has_parent_path() && own.parent_path() != own) {
    normalized = NormalPath(own.parent_path());
    message = "Valid QXV game data folder (normalized from .depot).";
    return true;
  }
  message = "Selected folder does not contain a .depot subfolder. Choose com.qo.games.qv_row or its files/ folder.";
  return false;
}

bool SyncUserDepotCache(const fs::path& gameDataDir, const fs::path& userdataDir, std::string& message) {
  message.clear();
  if (userdataDir.empty()) return true;
  fs::path userDepot = userdataDir / ".depot";
  fs::path gameDepot = gameDataDir.empty() ? fs::path() : gameDataDir / ".depot";
  std::error_code ec;
  if (gameDepot.empty() || !IsDirectoryNoThrow(gameDepot)) {
    CreateFolders(userDepot, ec);
    message = "Using writable userdata/.depot for online asset downloads.";
    return true;
  }
  // The user cache standing for (part of) the game data itself is the game
  // data: clearing it would delete read-only files.
  if (IsPathUnderRoot(userDepot, gameDepot) || IsPathUnderRoot(gameDepot, userDepot)) return true;

  fs::path canonical = fs::canonical(gameDataDir, ec);
  std::string source = ec ? gameDataDir.string() : canonical.string();
  std::string gameId = ReadAssetListId(gameDataDir);
  std::string userId = ReadAssetListId(userdataDir);
  fs::path sourceFile = userDepot / kSourceFile;
  std::string recorded = IsRegularFileNoThrow(sourceFile) ? ReadFirstLine(sourceFile) : std::string();

  if (CacheIsStale(gameId, userId, recorded, source, userDepot)) {
    // What is left of the old cache is still stale: no marker may vouch for it.
    if (!RemoveTree(userDepot, ec)) {
      message = "Could not clear stale userdata/.depot cache from previous QXV data/version: " + ec.message() + ".";
      return false;
    }
    CreateFolders(userDepot, ec);
    WriteSourceFile(sourceFile, source);
    message = "Cleared stale userdata/.depot cache from previous QXV data/version (saves preserved).";
    return true;
  }
  CreateFolders(userDepot, ec);
  if (recorded.empty()) WriteSourceFile(sourceFile, source);
  return true;
}
