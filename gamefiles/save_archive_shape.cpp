#include "gamefiles/save_archive_shape.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "gamefiles/save_files.h"
#include "platform/path_containment.h"

namespace {

// What a Mac zips beside a person's files: its file details, never saves.
constexpr std::string_view kMacFolder = "__MACOSX/";
constexpr std::string_view kMacFolderDetails = ".DS_Store";
// A Mac's tar, and a copy through a disk both systems read, keep a file's
// details in "._name" beside it.
constexpr std::string_view kAppleDoublePrefix = "._";
constexpr std::string_view kAppleDoublePlace = "._ files";
// Game data: the saves' own folder never holds it.
constexpr std::string_view kGameDataFolder = ".depot";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view LastPart(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Every file and folder an archive's names show, without a folder's "/".
std::set<std::string_view> PresentNames(const std::vector<std::string>& names) {
  std::set<std::string_view> present;
  for (const std::string& name : names) {
    std::string_view view = name;
    if (!view.empty() && view.back() == '/') view.remove_suffix(1);
    for (size_t slash = view.find('/'); slash != std::string_view::npos; slash = view.find('/', slash + 1)) {
      present.insert(view.substr(0, slash));
    }
    if (!view.empty()) present.insert(view);
  }
  return present;
}

// "__MACOSX/", ".DS_Store" or "._ files" for a Mac's file details, else
// empty. "._name" is one only beside a file or folder "name".
std::string_view MacPlace(std::string_view name, const std::set<std::string_view>& present) {
  if (StartsWith(name, kMacFolder)) return kMacFolder;
  std::string_view last = LastPart(name);
  if (last == kMacFolderDetails) return kMacFolderDetails;
  if (StartsWith(last, kAppleDoublePrefix) && last.size() > kAppleDoublePrefix.size()) {
    std::string described(name.substr(0, name.size() - last.size()));
    described += last.substr(kAppleDoublePrefix.size());
    if (present.count(described) > 0) return kAppleDoublePlace;
  }
  return {};
}

// Whether the name lies in, or is, a folder of game data.
bool InGameData(const std::string& name) {
  for (size_t at = 0; at < name.size();) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) return false;
    if (std::string_view(name).substr(at, slash - at) == kGameDataFolder) return true;
    at = slash + 1;
  }
  return false;
}

bool IsDocFolder(std::string_view folder) {
  return folder == "doc/" || (folder.size() > 4 && folder.substr(folder.size() - 5) == "/doc/");
}

// Where the first folder named `folder` begins in `name` (at any depth), or
// npos when none of its folders is named so.
size_t FolderAt(const std::string& name, std::string_view folder) {
  for (size_t at = 0; at < name.size();) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) return std::string::npos;
    if (std::string_view(name).substr(at, slash - at) == folder) return at;
    at = slash + 1;
  }
  return std::string::npos;
}

// Where a left-out entry lies beside the saves' folder: the outermost
// folder holding it that does not hold the saves, or the entry itself.
std::string LeftOutPlace(const std::string& name, const std::string& saves) {
  size_t common = 0;
  for (size_t at = 0;;) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos || name.compare(0, slash + 1, saves, 0, slash + 1) != 0) break;
    common = at = slash + 1;
  }
  size_t slash = name.find('/', common);
  return slash == std::string::npos ? name : name.substr(0, slash + 1);
}

// What the names of an archive show, Mac details and skipped names aside.
struct Survey {
  bool top_files = false;  // files at the top, hidden ones aside
  bool game_data = false;  // a ".depot" folder anywhere
  size_t main_depth = std::string::npos;
  std::vector<std::string> main_folders;  // at main_depth, in order
  std::string phone_saves;                // "…files/doc/" of a phone's folder

  void Add(const std::string& name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos && name[0] != '.') top_files = true;
    if (LastPart(name) == kMainSaveName) {
      std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
      size_t depth = static_cast<size_t>(std::count(folder.begin(), folder.end(), '/'));
      if (depth < main_depth) {
        main_depth = depth;
        main_folders.clear();
      }
      if (depth == main_depth && std::find(main_folders.begin(), main_folders.end(), folder) == main_folders.end()) {
        main_folders.push_back(folder);
      }
    }
    if (slash == std::string::npos) return;
    // A phone's saves' folder is the first "doc" on the way, and sits in "files".
    size_t doc = FolderAt(name, "doc");
    bool inFiles = doc != std::string::npos && doc >= 6 && name.compare(doc - 6, 6, "files/") == 0 &&
                   (doc == 6 || name[doc - 7] == '/');
    if (inFiles && (phone_saves.empty() || doc + 4 < phone_saves.size())) phone_saves = name.substr(0, doc + 4);
  }
};

// Chooses the saves' folder; `rivals` set when none can be chosen.
void Choose(const Survey& survey, bool exported, ArchiveSaves& saves) {
  const std::vector<std::string>& mains = survey.main_folders;
  if (exported || survey.main_depth == 0) {
    saves.choice = SavesChoice::kTop;
    return;
  }
  if (mains.empty()) {
    saves.choice = SavesChoice::kEarlierRule;
    saves.folder = survey.phone_saves;
    return;
  }
  std::vector<std::string> docs;
  std::copy_if(mains.begin(), mains.end(), std::back_inserter(docs), IsDocFolder);
  if (docs.size() == 1) {
    saves.choice = SavesChoice::kMainSave;
    saves.folder = docs[0];
  } else if (docs.empty() && survey.top_files && !survey.game_data) {
    // The saves' own contents: several doc folders, or game data, are an
    // installation or a user folder zipped whole, never saves as they lie.
    saves.choice = SavesChoice::kTop;
  } else if (mains.size() == 1) {
    saves.choice = SavesChoice::kMainSave;
    saves.folder = mains[0];
  } else {
    saves.choice = SavesChoice::kMainSave;
    // Named in the order a person reads them, not the order a tool wrote them.
    saves.rivals = mains;
    std::sort(saves.rivals.begin(), saves.rivals.end());
  }
}

// Where one file's entry goes once the folder is chosen; `mac` is its place
// among a Mac's file details, if it is one.
ArchiveEntryPlace Place(const ArchiveSaves& saves, std::string name, std::string_view mac) {
  if (saves.choice == SavesChoice::kMainSave) {
    if (!StartsWith(name, saves.folder)) return {EntryUse::kLeftOut, name, LeftOutPlace(name, saves.folder)};
    if (!mac.empty()) return {EntryUse::kMacDetails, name, std::string(mac)};
    return {EntryUse::kSave, name.substr(saves.folder.size()), {}};
  }
  if (!mac.empty()) return {EntryUse::kMacDetails, name, std::string(mac)};
  if (saves.choice == SavesChoice::kTop) return {EntryUse::kSave, name, {}};
  const std::string& phone = saves.folder;
  if (!phone.empty()) {
    if (StartsWith(name, phone)) return {EntryUse::kSave, name.substr(phone.size()), {}};
    // A doc folder at the top holds saves in any archive.
    if (StartsWith(name, "doc/")) return {EntryUse::kSave, name.substr(4), {}};
    if (name.find('/') != std::string::npos) return {EntryUse::kLeftOut, name, LeftOutPlace(name, phone)};
    return {EntryUse::kSave, name, {}};
  }
  if (StartsWith(name, "files/doc/")) return {EntryUse::kSave, name.substr(10), {}};
  if (StartsWith(name, "doc/")) return {EntryUse::kSave, name.substr(4), {}};
  return {EntryUse::kSave, name, {}};
}

}  // namespace

std::string MeantEntryName(const std::string& name, bool exported) {
  const char* separators = exported ? "/" : "/\\";
  std::string out;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find_first_of(separators, at);
    if (end == std::string::npos) end = name.size();
    std::string_view part = std::string_view(name).substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    at = end + 1;
  }
  if (!out.empty() && !name.empty() && std::string_view(separators).find(name.back()) != std::string_view::npos) {
    out += '/';
  }
  return out;
}

ArchiveSaves DecideArchiveSaves(const std::vector<std::string>& names, bool exported) {
  ArchiveSaves saves;
  std::vector<std::string> meant;
  meant.reserve(names.size());
  for (const std::string& raw : names) meant.push_back(MeantEntryName(raw, exported));
  // What "._" names lie beside is looked up only in archives that hold one.
  const bool appleDouble = std::any_of(meant.begin(), meant.end(), [](const std::string& name) {
    return StartsWith(LastPart(name), kAppleDoublePrefix);
  });
  const std::set<std::string_view> present = appleDouble ? PresentNames(meant) : std::set<std::string_view>();
  std::vector<std::string_view> mac(meant.size());
  Survey survey;
  for (size_t i = 0; i < meant.size(); ++i) {
    const std::string& name = meant[i];
    mac[i] = name.empty() ? std::string_view() : MacPlace(name, present);
    if (InGameData(name) && mac[i].empty()) survey.game_data = true;
    // A folder's entry ends in "/", so it never names a file of its own.
    if (name.empty() || name.back() == '/' || NameClimbsOut(name) || !mac[i].empty()) continue;
    survey.Add(name);
  }
  Choose(survey, exported, saves);
  if (!saves.rivals.empty()) return saves;
  saves.entries.reserve(meant.size());
  for (size_t i = 0; i < meant.size(); ++i) {
    std::string& name = meant[i];
    if (name.empty() || name.back() == '/') {
      saves.entries.push_back({EntryUse::kFolder, std::move(name), {}});
    } else if (NameClimbsOut(name)) {
      saves.entries.push_back({EntryUse::kClimbsOut, std::move(name), {}});
    } else {
      saves.entries.push_back(Place(saves, std::move(name), mac[i]));
    }
  }
  return saves;
}
