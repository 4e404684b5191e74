#include "config/game_versions.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "config/path_checks.h"
#include "config/server_markers.h"
#include "config/setting_names.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxVersionNameLength = 48;
const char kDefaultApkName[] = "QXV 14.0.1.apk";
const char kLibraryName[] = "libZentoro.so";
const char kBuildKey[] = "apk_build";
const char kAcceptedKey[] = "apk_accepted";
const char kLegacyProfileName[] = "legacy_profile.ini";

fs::path LibraryDirOf(const fs::path& folder) { return NormalPath(folder / "work_bins" / "lib" / "arm64-v8a"); }

// Names starting with "." are not versions (".staging" is the installer's
// scratch folder, "." and ".." are not folders of their own).
bool IsValidActiveVersion(const std::string& name) {
  if (name.empty() || name[0] == '.' || HasControlCharacter(name)) return false;
  return name.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

bool IsPreferredApkName(const std::string& lowerName) {
  for (const char* word : {"qxv", "qv_row", "zentoro"}) {
    if (lowerName.find(word) != std::string::npos) return true;
  }
  return false;
}

// Regular ".apk" files of one folder, in listing order; a listing error ends
// the folder early.
std::vector<fs::path> ListApkFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    if (ToLower(it->path().extension().string()) == ".apk") out.push_back(it->path());
  }
  return out;
}

std::string FindApk(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (IsRegularFileNoThrow(folder / kDefaultApkName)) return NormalPath(folder / kDefaultApkName).string();
  }
  fs::path fallback;
  for (const fs::path& folder : folders) {
    if (!IsDirectoryNoThrow(folder)) continue;
    for (const fs::path& apk : ListApkFiles(folder)) {
      if (IsPreferredApkName(ToLower(apk.filename().string()))) return NormalPath(apk).string();
      if (fallback.empty()) fallback = apk;
    }
  }
  return fallback.empty() ? std::string() : NormalPath(fallback).string();
}

std::string FindReadonlyFilesDir(const fs::path& base) {
  const fs::path candidates[] = {
      base / kGameDataFolderNames[0] / "files",
      base / kGameDataFolderNames[1] / "files",
      base / ".." / kGameDataFolderNames[0] / "files",
  };
  for (const fs::path& c : candidates) {
    if (IsDirectoryNoThrow(c / ".depot")) return NormalPath(c).string();
  }
  return NormalPath(candidates[0]).string();
}

// The layout `cfg` selects holds a private-server build.
bool DownloadsItsAssets(const PcConfig& cfg) {
  return FileHasServerMarkers(fs::path(cfg.work_bins_dir) / kLibraryName);
}

// The online mode a layout plays in when it records none: a stock build
// plays offline, a private-server build online. Never the layout left's.
void TakeOnlineMode(const VersionProfile& read, PcConfig& cfg) {
  cfg.online_mode = read.online_mode_present ? read.online_mode : DownloadsItsAssets(cfg);
}

GameVersionEntry VersionEntryFor(const fs::path& folder, const std::string& name) {
  GameVersionEntry e;
  e.id = name;
  e.label = name;
  e.folder = NormalPath(folder);
  e.userdata_dir = NormalPath(folder / "userdata");
  e.library_dir = LibraryDirOf(folder);
  e.libraries_present = IsRegularFileNoThrow(e.library_dir / kLibraryName);
  const VersionProfile profile = ReadVersionProfileFile(folder / "profile.ini");
  e.apk_path = profile.apk_path.value_or("");
  e.readonly_files_dir = profile.readonly_files_dir.value_or("");
  e.online_mode = profile.online_mode;
  return e;
}

const char kDeletingMark[] = ".deleting-";
const char* const kLegacyFolders[] = {"userdata", "work_bins"};

// Whether `entry` is a name that DeletionNamePrefix began; `name` is then the
// folder that was being deleted.
bool SplitDeletionName(const std::string& entry, std::string& name) {
  size_t mark = entry.rfind(kDeletingMark);
  if (entry.empty() || entry[0] != '.' || mark == std::string::npos || mark < 2) return false;
  std::string number = entry.substr(mark + std::char_traits<char>::length(kDeletingMark));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  name = entry.substr(1, mark - 1);
  return true;
}

// Removes the entries of `folder` that a deletion of a folder named as
// `accepts` allows left behind. Links among them go as links.
template <typename Accepts>
void RemoveDeletionLeftovers(const fs::path& folder, Accepts accepts) {
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name;
    if (SplitDeletionName(it->path().filename().string(), name) && accepts(name)) leftovers.push_back(it->path());
  }
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, ec);
}

// Whether `named` ends with the parts of `own` below the base folder
// (versions/<name>/userdata): the version's own folder at some place, as an
// earlier release wrote it into the settings, rather than a person's choice.
bool NamesVersionsOwnFolder(const fs::path& named, const fs::path& own, const fs::path& base) {
  const fs::path tail = NormalPath(own).lexically_relative(NormalPath(base));
  const fs::path whole = NormalPath(named);
  const std::vector<fs::path> namedParts(whole.begin(), whole.end());
  const std::vector<fs::path> tailParts(tail.begin(), tail.end());
  return !tailParts.empty() && namedParts.size() >= tailParts.size() &&
         std::equal(tailParts.rbegin(), tailParts.rend(), namedParts.rbegin());
}

// Gives the folder key the version's own folder `own`; a folder the file
// named for it instead is set aside, to be written back as it was. Neither
// the version's own folder nor the one the Default layout's looking finds
// (`looked`) is a choice, whoever wrote it: an earlier release pinned both.
void TakeVersionsOwnFolder(PcConfig& cfg, std::string PcConfig::*member, const fs::path& own, const fs::path& looked,
                           const fs::path& base) {
  const std::string& named = cfg.*member;
  if (!named.empty() && !IsFoundFolder(cfg, member) && !NamesVersionsOwnFolder(named, own, base) &&
      NormalPath(fs::path(named)) != NormalPath(looked)) {
    cfg.unused_folders[FolderKeyIndex(member)] = named;
  }
  cfg.*member = own.string();
  MarkFolder(cfg, member, true);
}

GameVersionEntry LegacyEntryFor(const fs::path& base, const VersionProfile& profile) {
  GameVersionEntry e;
  e.label = "Default (legacy)";
  e.folder = NormalPath(base);
  e.userdata_dir = NormalPath(base / "userdata");
  if (!profile.userdata_dir.value_or("").empty()) e.userdata_dir = *profile.userdata_dir;
  e.apk_path = profile.apk_path.value_or("");
  e.readonly_files_dir = profile.readonly_files_dir.value_or("");
  e.online_mode = profile.online_mode;
  e.library_dir = LibraryDirOf(base);
  if (!profile.work_bins_dir.value_or("").empty()) e.library_dir = *profile.work_bins_dir;
  e.libraries_present = IsRegularFileNoThrow(e.library_dir / kLibraryName);
  e.is_legacy = true;
  return e;
}

}  // namespace

void ResolveGamePaths(PcConfig& cfg) { ResolveGamePaths(cfg, FindBaseFolder()); }

void ResolveGamePaths(PcConfig& cfg, const fs::path& base) {
  bool version = false;
  if (!cfg.active_version.empty()) {
    if (!IsValidActiveVersion(cfg.active_version)) {
      cfg.active_version.clear();
    } else {
      fs::path folder = base / "versions" / cfg.active_version;
      TakeVersionsOwnFolder(cfg, &PcConfig::userdata_dir, NormalPath(folder / "userdata"), base / "userdata", base);
      TakeVersionsOwnFolder(cfg, &PcConfig::work_bins_dir, LibraryDirOf(folder), LibraryDirOf(base), base);
      version = true;
    }
  }
  // A folder set aside while a version was active is the Default layout's.
  for (size_t i = 0; i < kFolderKeys.size() && !version; ++i) {
    if (cfg.unused_folders[i].empty()) continue;
    cfg.*kFolderKeys[i] = cfg.unused_folders[i];
    MarkFolder(cfg, kFolderKeys[i], false);
    cfg.unused_folders[i].clear();
  }
  // An empty key, or one found before, is looked for again: files placed or
  // moved since count. A folder key that names just the folder looking
  // finds counts as found whoever wrote it (an earlier release pinned such
  // folders), so no file ties a copy of the installation to the original's
  // folders. An APK named stays: of two in a folder, looking may find the
  // other build's.
  const auto looksFor = [&cfg](std::string PcConfig::*member, const std::string& found) {
    const std::string& value = cfg.*member;
    const bool sameFolder = member != &PcConfig::apk_path && NormalPath(fs::path(value)).string() == found;
    return value.empty() || IsFoundFolder(cfg, member) || sameFolder;
  };
  const auto take = [&](std::string PcConfig::*member, const std::string& found) {
    if (!looksFor(member, found)) return;
    cfg.*member = found;
    MarkFolder(cfg, member, true);
  };
  if (!version) {
    take(&PcConfig::userdata_dir, NormalPath(base / "userdata").string());
    take(&PcConfig::work_bins_dir, LibraryDirOf(base).string());
  }
  const std::string data = FindReadonlyFilesDir(base);
  // A private-server build, in any layout, needs no data folder: the stock
  // one would turn its online switch off and its downloads stale. A key
  // naming what looking finds is no choice, whoever wrote it (an earlier
  // release pinned the stock folder after a switch), so it goes too; another
  // folder chosen for the build stays.
  if (looksFor(&PcConfig::readonly_files_dir, data) && DownloadsItsAssets(cfg)) {
    cfg.readonly_files_dir.clear();
  } else {
    take(&PcConfig::readonly_files_dir, data);
  }
  std::vector<fs::path> folders = {base, base / ".."};
  fs::path dataParent = NormalPath(fs::path(cfg.readonly_files_dir)).parent_path().parent_path();
  if (!dataParent.empty()) folders.push_back(dataParent);
  take(&PcConfig::apk_path, FindApk(folders));
}

bool ApplyGameVersion(const fs::path& base, const std::string& name, PcConfig& cfg) {
  if (name.empty()) {
    cfg.active_version.clear();
    // The legacy layout takes back what it had when it was left. What it did
    // not record (all of it, on an installation an earlier release made) is
    // looked for, never kept from the version left.
    const VersionProfile read = ReadVersionProfileFile(LegacyProfilePath(base));
    for (const auto& [member, value] : {std::pair{&PcConfig::apk_path, &read.apk_path},
                                        {&PcConfig::readonly_files_dir, &read.readonly_files_dir},
                                        {&PcConfig::userdata_dir, &read.userdata_dir},
                                        {&PcConfig::work_bins_dir, &read.work_bins_dir}}) {
      cfg.*member = value->value_or("");
      MarkFolder(cfg, member, false);
    }
    ResolveGamePaths(cfg, base);
    TakeOnlineMode(read, cfg);
    return true;
  }
  // A version that already has its folder is chosen by that exact name, so a
  // hand-made "My Build" never selects "My-Build", another version.
  std::error_code ec;
  bool existing = IsValidActiveVersion(name) && fs::is_directory(base / "versions" / name, ec);
  std::string safe = existing ? name : SanitizeVersionName(name);
  fs::path folder = NormalPath(base / "versions" / safe);
  cfg.active_version = safe;
  cfg.userdata_dir = NormalPath(folder / "userdata").string();
  cfg.work_bins_dir = LibraryDirOf(folder).string();
  // A version takes nothing of the layout left: what its profile (if any)
  // leaves empty is looked for below.
  const VersionProfile read = ReadVersionProfileFile(folder / "profile.ini");
  cfg.apk_path = read.apk_path.value_or("");
  cfg.readonly_files_dir = read.readonly_files_dir.value_or("");
  MarkFolder(cfg, &PcConfig::apk_path, false);
  MarkFolder(cfg, &PcConfig::readonly_files_dir, false);
  ResolveGamePaths(cfg, base);
  TakeOnlineMode(read, cfg);
  return true;
}

std::vector<GameVersionEntry> ListInstalledVersions(const fs::path& base) {
  std::vector<GameVersionEntry> out;
  fs::path versions = base / "versions";
  RemoveDeletionLeftovers(versions, [](const std::string&) { return true; });
  RemoveDeletionLeftovers(base, [](const std::string& name) {
    return std::find(std::begin(kLegacyFolders), std::end(kLegacyFolders), name) != std::end(kLegacyFolders);
  });
  if (IsDirectoryNoThrow(versions)) {
    std::error_code ec;
    fs::directory_iterator it(versions, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::error_code typeEc;
      // Only folders a switch takes by their own name: choosing "a:b" would
      // otherwise select (and a deletion remove) "ab", another version.
      if (!IsValidActiveVersion(name) || !it->is_directory(typeEc)) continue;
      out.push_back(VersionEntryFor(it->path(), name));
    }
  }
  std::sort(out.begin(), out.end(), [](const GameVersionEntry& a, const GameVersionEntry& b) {
    return ToLower(a.id) < ToLower(b.id);  // char_traits compares bytes as unsigned
  });
  // A user or library folder set by hand for the legacy layout keeps it in the list.
  const VersionProfile legacy = ReadVersionProfileFile(LegacyProfilePath(base));
  const auto handSet = [](const std::optional<std::string>& folder) {
    return !folder.value_or("").empty() && IsDirectoryNoThrow(*folder);
  };
  if (ExistsNoFollow(base / "userdata") || ExistsNoFollow(base / "work_bins") || handSet(legacy.userdata_dir) ||
      handSet(legacy.work_bins_dir)) {
    out.push_back(LegacyEntryFor(base, legacy));
  }
  return out;
}

VersionProfile ParseVersionProfile(std::string_view text, std::vector<std::string>* refused) {
  VersionProfile p;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string line = TrimSpaceAndControls(text.substr(0, end));  // also drops the CR of a CRLF line
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimSpaceAndControls(line.substr(0, eq));
    if (key != "apk_path" && key != "readonly_files_dir" && key != "online_mode" && key != kBuildKey &&
        key != "userdata_dir" && key != "work_bins_dir" && key != kAcceptedKey) {
      continue;
    }
    std::string value = TrimSpaceAndControls(line.substr(eq + 1));
    if (HasControlCharacter(value)) {
      if (refused) refused->push_back(key);
      continue;
    }
    if (key == "apk_path") {
      p.apk_path = value;
    } else if (key == "readonly_files_dir") {
      p.readonly_files_dir = value;
    } else if (key == kBuildKey) {
      p.apk_build = value;
    } else if (key == kAcceptedKey) {
      p.apk_accepted = value;
    } else if (key == "userdata_dir") {
      p.userdata_dir = value;
    } else if (key == "work_bins_dir") {
      p.work_bins_dir = value;
    } else {
      std::string v = ToLower(value);
      p.online_mode = v == "1" || v == "true" || v == "yes" || v == "on";
      p.online_mode_present = true;
    }
  }
  return p;
}

VersionProfile ReadVersionProfileFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  std::vector<std::string> refused;
  VersionProfile p = ParseVersionProfile(content.str(), &refused);
  for (const std::string& key : refused) {
    std::fprintf(stderr, "[QXV] Version profile %s: ignored %s (its value holds a control character)\n",
                 file.c_str(), key.c_str());
  }
  return p;
}

bool WriteVersionProfile(const fs::path& base, const std::string& name, const PcConfig& cfg, std::string* error,
                         const std::string* build) {
  if (name.empty()) return true;
  // Cleaning a hand-written name here would give its profile to another
  // version: "My Build" would write into "My-Build".
  if (!IsValidActiveVersion(name)) {
    if (error) *error = "the version name is no plain folder name";
    return false;
  }
  const PcConfig written = AsWritten(cfg);
  if (HasControlCharacter(written.apk_path) || HasControlCharacter(written.readonly_files_dir)) {
    if (error) *error = "a path holds a control character";
    return false;
  }
  fs::path folder = base / "versions" / name;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string text = "apk_path=" + written.apk_path + "\n" + "readonly_files_dir=" + written.readonly_files_dir +
                     "\n" + "online_mode=" + (written.online_mode ? "true" : "false") + "\n";
  // Only an install changes which build the libraries are.
  const std::string recorded = build ? *build : ReadVersionProfileFile(folder / "profile.ini").apk_build;
  if (!recorded.empty() && !HasControlCharacter(recorded)) text += std::string(kBuildKey) + "=" + recorded + "\n";
  // A fresh temporary name each time, so a link planted in the folder never
  // receives the profile.
  return platform::WriteFileAtomically(folder / "profile.ini", text, error);
}

fs::path LegacyProfilePath(const fs::path& base) { return base / kLegacyProfileName; }

bool LegacyApkOnRecord(const fs::path& base) {
  const VersionProfile legacy = ReadVersionProfileFile(LegacyProfilePath(base));
  return !legacy.apk_path.value_or("").empty() || !legacy.apk_build.empty();
}

bool WriteLegacyProfile(const fs::path& base, const PcConfig& cfg, std::string* error, const std::string& build,
                        const std::string& acceptedApk) {
  if (!cfg.active_version.empty()) return true;
  // What the program found is looked for again when the layout is chosen.
  const PcConfig written = AsWritten(cfg);
  // A layout with nothing of its own has nothing to keep. Its folders may lie
  // outside the base folder, and an APK the person took for it is kept
  // wherever they lie, played or not.
  const bool handSet = !written.userdata_dir.empty() || !written.work_bins_dir.empty();
  const bool takes = !acceptedApk.empty() && acceptedApk == written.apk_path;
  if (!handSet && !takes && !ExistsNoFollow(base / "userdata") && !ExistsNoFollow(base / "work_bins")) return true;
  std::string text;
  for (const auto& [key, member] : {std::pair{"apk_path", &PcConfig::apk_path},
                                    {"readonly_files_dir", &PcConfig::readonly_files_dir},
                                    {"userdata_dir", &PcConfig::userdata_dir},
                                    {"work_bins_dir", &PcConfig::work_bins_dir}}) {
    const std::string& value = written.*member;
    if (HasControlCharacter(value)) {
      if (error) *error = "a path holds a control character";
      return false;
    }
    text += std::string(key) + "=" + value + "\n";
  }
  text += std::string("online_mode=") + (cfg.online_mode ? "true" : "false") + "\n";
  if (!build.empty() && !HasControlCharacter(build)) text += std::string(kBuildKey) + "=" + build + "\n";
  // Only while the layout still names it.
  if (takes) text += std::string(kAcceptedKey) + "=" + acceptedApk + "\n";
  return platform::WriteFileAtomically(LegacyProfilePath(base), text, error);
}

fs::path SelectedVersionProfile(const PcConfig& cfg) {
  const fs::path folder = NormalPath(fs::path(cfg.userdata_dir)).parent_path();
  if (cfg.active_version.empty() || folder.filename() != cfg.active_version ||
      folder.parent_path().filename() != "versions") {
    return {};
  }
  return folder / "profile.ini";
}

std::vector<std::string> UnusedFolderKeyLines(const PcConfig& cfg) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kFolderKeys.size(); ++i) {
    if (cfg.unused_folders[i].empty()) continue;
    lines.push_back(std::string(FolderKeyName(kFolderKeys[i])) + "=" + cfg.unused_folders[i] +
                    " in the settings file is not used: version " + cfg.active_version +
                    " plays on its own folder " + cfg.*kFolderKeys[i] +
                    ". The key stays in the file for the Default (legacy) layout.");
  }
  return lines;
}

std::string DeletionNamePrefix(const std::string& name) { return "." + name + kDeletingMark; }

std::string SanitizeVersionName(const std::string& text) {
  std::string out;
  bool lastWasDash = false;
  for (unsigned char c : text) {
    if (out.size() >= kMaxVersionNameLength) break;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
      lastWasDash = false;
    } else if ((c == ' ' || c == '-') && !out.empty() && !lastWasDash) {
      out.push_back('-');
      lastWasDash = true;
    }
  }
  size_t end = out.find_last_not_of("-.");
  out = end == std::string::npos ? std::string() : out.substr(0, end + 1);
  size_t begin = out.find_first_not_of("-.");
  out = begin == std::string::npos ? std::string() : out.substr(begin);
  if (out.empty() || out == "." || out == "..") return "QXV-Custom";
  return out;
}
