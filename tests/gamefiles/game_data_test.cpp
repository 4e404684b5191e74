/*
 * Tests the game-data checks: the status text and fields built from the libraries, data folder and
 * user folder; the texture and UI-set scan with its caps; the asset-list id reader; data-folder
 * validation; the user-depot cache sync; and the folder walk. Each case builds a fresh temporary
 * tree with the helpers below, points a PcConfig into it, and compares the result with an expected
 * value. Cases that need a fault (permissions taken away, a read-only mount) run the check in a
 * child through fault_injection::RunInChild, so the fault stays in the child. Afterwards they give
 * the owner full permissions again and skip when the child's text starts with kSkip.
 */
#include "gamefiles/game_data.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "fault_injection.h"
#include "game_fixtures.h"
#include "gamefiles/file_tree.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// Writes `count` files named f0, f1, … each holding "t"; for example ("data/x", ".png", 2) writes
// data/x/f0.png and data/x/f1.png, and a count of 0 writes nothing, as several ChoicesAndTies
// cases rely on.
void PutFiles(const TempFolder& t, const std::string& folder, const std::string& suffix, int count) {
  for (int i = 0; i < count; ++i) t.Put(folder + "/f" + std::to_string(i) + suffix, "t");
}

// The game library gets the caller's bytes, so its digest decides stock, private-server or other
// build; the other two libraries always get fixed bytes.
void PutLibraries(const TempFolder& t, const std::string& gameLibrary) {
  t.Put("lib/libZentoro.so", gameLibrary);
  t.Put("lib/libc++_shared.so", "c++");
  t.Put("lib/libfmodex.so", "fmod");
}

// The result is the 4-byte tag and a fixed second 4-byte word, both little-endian, then `rest`, so
// the id starts at byte 8; AssetListHeader(kTag, "ab") is 10 bytes long.
std::string AssetListHeader(uint32_t tag, const std::string& rest) {
  std::vector<uint8_t> bytes;
  AppendLe32(bytes, tag);
  AppendLe32(bytes, 0x01020304);
  return std::string(bytes.begin(), bytes.end()) + rest;
}

// The tag the reader accepts; the "other tag" case uses a value one lower and reads as empty.
constexpr uint32_t kTag = 0xa4f6f39d;

// Each case starts from a config whose library, data and user folders all lie inside its own
// temporary folder; `build` then writes files and may change any field.
TEST(GameData, StatusTexts) {
  struct Case {
    const char* label;
    void (*build)(const TempFolder&, PcConfig&);
    const char* text;
  };
  const Case cases[] = {
      {"stock-like",
       [](const TempFolder& t, PcConfig&) {
         PutLibraries(t, kStockLibrary);
         // Five 2048x1536 files against two 960x640 files choose the 2048x1536 UI set; four
         // ".etc.dds.z" files against one ".atc.dds" choose ETC1, so compressed suffixes count as
         // well.
         PutFiles(t, "data/.depot/gui_assets/2048x1536", ".png", 5);
         PutFiles(t, "data/.depot/gui_assets/960x640", ".png", 2);
         PutFiles(t, "data/.depot/vehicles/car", ".etc.dds.z", 4);
         PutFiles(t, "data/.depot/Tracks", ".atc.dds", 1);
       },
       "Ready to play (QXV v14.0.1 \xC2\xB7 Mali (ETC1) \xC2\xB7 UI 2048x1536)"},
      {"ATC-heavy",
       [](const TempFolder& t, PcConfig& cfg) {
         PutLibraries(t, kOtherLibrary);
         // The version shown comes from active_version, with its hyphen shown as a space, and not
         // from the library.
         cfg.active_version = "QXV-v15.1.0";
         // Three upper-case ".ATC.dds" files beat two DXT files and one ETC file, so suffixes
         // match without regard to case; with no gui_assets files the UI reads "auto".
         PutFiles(t, "data/.depot/Tracks/one", ".ATC.dds", 3);
         PutFiles(t, "data/.depot/ui", ".etc.dds", 1);
         PutFiles(t, "data/.depot/ui", ".dxt.dds.z", 2);
       },
       "Ready to play (QXV v15.1.0 \xC2\xB7 Adreno (ATC) \xC2\xB7 UI auto)"},
      {"private-server",
       [](const TempFolder& t, PcConfig&) {
         PutLibraries(t, kServerLibrary);
         // Only the user depot holds textures here; for the private-server build the text names
         // online downloads and no texture family.
         PutFiles(t, "user/.depot/ui", ".ptc.pvr", 2);
       },
       "Ready to play (Halcyra \xC2\xB7 downloads assets online)"},
      {"empty", [](const TempFolder&, PcConfig&) {},
       "Setup required: extract your Zentoro APK (and select com.qo.games.qv_row unless using Halcyra)."},
      {"libraries only",
       [](const TempFolder& t, PcConfig&) {
         // "data" exists but has no ".depot", so only the depot is reported.
         PutLibraries(t, kOtherLibrary);
         fs::create_directories(t.path / "data");
       },
       "Libraries OK, but .depot folder was not found in Game Data path."},
      // A copied or moved installation: the folder a file names is not there.
      {"libraries, the data folder named gone",
       [](const TempFolder& t, PcConfig& cfg) {
         PutLibraries(t, kOtherLibrary);
         // The expected text holds "=/gone"; the loop below puts the temporary path after the "="
         // before comparing.
         cfg.readonly_files_dir = (t.path / "gone").string();
       },
       "Libraries OK, but the game data folder readonly_files_dir=/gone is not there: choose the Data folder "
       "again in Files & saves, or empty that field so the program looks for it. Looking again takes "
       "<base>/com.qo.games.qv_row/files, which holds no game data (.depot)."},
      // Ready otherwise: the folder gone is all there is to say.
      {"ready, the user folder of a place moved away",
       [](const TempFolder& t, PcConfig& cfg) {
         PutLibraries(t, kStockLibrary);
         fs::create_directories(t.path / "data" / ".depot");
         // An absolute user folder whose parent is missing makes an otherwise ready game report
         // that folder alone.
         cfg.userdata_dir = (t.path / "gone" / "userdata").string();
       },
       "The user folder userdata_dir=/gone/userdata is not there (moved or renamed?): put it back, or empty the "
       "Data folder field in Files & saves and press Save so the program looks for the folders of this layout "
       "again. Looking again takes <base>/userdata, a new, empty folder: if that folder is elsewhere now, close the "
       "program, set userdata_dir to its new place in the [paths] section of the settings file and start it "
       "again."},
      {"ready, a relative user folder not made yet",
       [](const TempFolder& t, PcConfig& cfg) {
         PutLibraries(t, kStockLibrary);
         fs::create_directories(t.path / "data" / ".depot");
         // A relative user folder that does not exist yet gives no warning; with no texture files
         // the family shown is the ATC one.
         cfg.userdata_dir = "not/made/yet";
       },
       "Ready to play (QXV v14.0.1 \xC2\xB7 Adreno (ATC) \xC2\xB7 UI auto)"},
      {"depot only", [](const TempFolder& t, PcConfig&) { fs::create_directories(t.path / "data" / ".depot"); },
       "Missing ARM64 libraries: browse for Zentoro APK and click Extract."},
      {"two of three libraries",
       [](const TempFolder& t, PcConfig&) {
         PutLibraries(t, kStockLibrary);
         fs::remove(t.path / "lib" / "libfmodex.so");
         // A folder in the place of one library counts as missing, so the text is the same as for
         // an empty tree.
         fs::create_directories(t.path / "lib" / "libfmodex.so");
       },
       "Setup required: extract your Zentoro APK (and select com.qo.games.qv_row unless using Halcyra)."},
  };
  for (const Case& c : cases) {
    TempFolder t;
    PcConfig cfg;
    cfg.work_bins_dir = (t.path / "lib").string();
    cfg.readonly_files_dir = (t.path / "data").string();
    cfg.userdata_dir = (t.path / "user").string();
    // `build` runs after the defaults are set, so it can override them.
    c.build(t, cfg);
    // The temporary folder is the installation, whose folders looking again would take.
    GameDataStatus s = GetGameDataStatus(cfg, t.path, StockTable());
    std::string text = c.text;
    // For example "readonly_files_dir=/gone" becomes "readonly_files_dir=<temporary path>/gone";
    // the +1 keeps the "=".
    if (text.find("=/gone") != std::string::npos) text.replace(text.find("=/gone") + 1, 0, t.path.string());
    // Replaces the six characters of "<base>" with the temporary path, the base folder passed to
    // GetGameDataStatus above.
    if (text.find("<base>") != std::string::npos) text.replace(text.find("<base>"), 6, t.path.string());
    EXPECT_EQ(s.status_text, text) << c.label;
  }
}

// The status of a game with its libraries and ".depot", the user folder made
// by `build`; in a child, so faults made there stay there.
std::string StatusInChild(const TempFolder& t, const std::function<std::string()>& fault) {
  // What the lambda returns in the child comes back as this function's text.
  return fault_injection::RunInChild([&] {
    std::string skip = fault();
    // A non-empty text from `fault` is passed back unchanged, so the caller can test it for the
    // kSkip prefix.
    if (!skip.empty()) return skip;
    PcConfig cfg;
    cfg.work_bins_dir = (t.path / "lib").string();
    cfg.readonly_files_dir = (t.path / "data").string();
    cfg.userdata_dir = (t.path / "user").string();
    // The base folder here comes from FindBaseFolder, not from the temporary folder as in
    // StatusTexts.
    return GetGameDataStatus(cfg, FindBaseFolder(), StockTable()).status_text;
  });
}

TEST(GameData, GameDataThatCannotBeReadIsNamedWithItsCause) {
  struct Case {
    const char* label;
    void (*build)(const TempFolder&);
    // True for the cases that rest on permission bits: the child calls DropReadOverride before
    // checking. The link loop needs no such step.
    bool dropReadOverride;
    std::string problem;  // after the data folder
  };
  const Case cases[] = {
      {"a folder without any permission",
       [](const TempFolder& t) { fs::permissions(t.path / "data", fs::perms::none); }, true,
       "/.depot: Permission denied"},
      {".depot without any permission",
       [](const TempFolder& t) { fs::permissions(t.path / "data" / ".depot", fs::perms::none); }, true,
       "/.depot: Permission denied"},
      {".depot that may be listed but not entered",
       [](const TempFolder& t) { fs::permissions(t.path / "data" / ".depot", fs::perms::owner_read); }, true,
       "/.depot: Permission denied"},
      {".depot a link to itself",
       [](const TempFolder& t) {
         fs::remove_all(t.path / "data" / ".depot");
         // The relative target ".depot" resolves inside "data" to the link itself, so resolving it
         // ends in the loop error.
         fs::create_directory_symlink(".depot", t.path / "data" / ".depot");
       },
       false, "/.depot: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    PutLibraries(t, kStockLibrary);
    // Each case starts from a tree that would be ready, so the unreadable data is the only problem
    // left to report.
    PutFiles(t, "data/.depot/ui", ".etc.dds", 1);
    c.build(t);
    std::string text = StatusInChild(t, [&] {
      return c.dropReadOverride ? fault_injection::DropReadOverride() : std::string();
    });
    fs::permissions(t.path / "data", fs::perms::owner_all);
    std::error_code ec;
    // Uses an error_code because in the link case ".depot" is a loop that permissions cannot
    // follow, and the throwing overload would end the test.
    fs::permissions(t.path / "data" / ".depot", fs::perms::owner_all, ec);
    // The permissions are restored before this check because GTEST_SKIP returns from the test.
    if (text.starts_with(fault_injection::kSkip)) GTEST_SKIP() << text;
    // For example "…cannot be read: <temp>/data/.depot: Permission denied.", with the cause after
    // the data folder's path.
    EXPECT_EQ(text, "Libraries OK, but the game data cannot be read: " + (t.path / "data").string() + c.problem + ".")
        << c.label;
  }
}

TEST(GameData, AUserFolderThatCannotBeWrittenIsNamed) {
  struct Case {
    const char* label;
    const char* user;  // the user folder, inside the temporary folder
    void (*build)(const TempFolder&);
    // Runs in the child before the checks; a non-empty result is a skip text.
    std::function<std::string(const TempFolder&)> fault;
    std::string problem;  // "" for none; "$" stands for the temporary folder
  };
  auto none = [](const TempFolder&) { return std::string(); };
  auto makeUser = [](const TempFolder& t) { fs::create_directories(t.path / "user"); };
  const Case cases[] = {
      {"a folder", "user", makeUser, none, ""},
      {"missing, in a folder that can be written", "user", [](const TempFolder&) {}, none, ""},
      {"a file", "user", [](const TempFolder& t) { t.Put("user", "x"); }, none,
       "user folder $/user cannot be written (Not a directory)"},
      {"missing, below a file", "user/sub", [](const TempFolder& t) { t.Put("user", "x"); }, none,
       "user folder $/user/sub cannot be written ($/user/sub: Not a directory)"},
      {"on a read-only mount", "user", makeUser,
       [](const TempFolder& t) {
         // The mount is made in a private mount namespace, so it exists only in the child.
         std::string skip = fault_injection::EnterPrivateMountNamespace();
         if (!skip.empty()) return skip;
         if (mount("tmpfs", (t.path / "user").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
           // A failed mount becomes a skip carrying errno's text.
           return fault_injection::kSkip + "no read-only tmpfs: " + std::strerror(errno);
         }
         return std::string();
       },
       "user folder $/user cannot be written (Read-only file system)"},
      {"without write permission", "user",
       [](const TempFolder& t) {
         fs::create_directories(t.path / "user");
         // Read and enter only, so nothing can be created inside.
         fs::permissions(t.path / "user", fs::perms::owner_read | fs::perms::owner_exec);
       },
       [](const TempFolder&) { return fault_injection::DropReadOverride(); },
       "user folder $/user cannot be written (Permission denied)"},
      {"missing, in a folder without write permission", "parent/user",
       [](const TempFolder& t) {
         fs::create_directories(t.path / "parent");
         // The user folder is missing and its parent cannot be written, so the cause names the
         // parent.
         fs::permissions(t.path / "parent", fs::perms::owner_read | fs::perms::owner_exec);
       },
       [](const TempFolder&) { return fault_injection::DropReadOverride(); },
       "user folder $/parent/user cannot be written ($/parent: Permission denied)"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    PutLibraries(t, kStockLibrary);
    PutFiles(t, "data/.depot/ui", ".etc.dds", 1);
    c.build(t);
    const fs::path user = t.path / c.user;
    // The child returns UserFolderWriteProblem and the status text joined by a newline, so one
    // string carries both back.
    std::string outcome = fault_injection::RunInChild([&] {
      std::string skip = c.fault(t);
      if (!skip.empty()) return skip;
      PcConfig cfg;
      cfg.work_bins_dir = (t.path / "lib").string();
      cfg.readonly_files_dir = (t.path / "data").string();
      cfg.userdata_dir = user.string();
      return UserFolderWriteProblem(user) + "\n" + GetGameDataStatus(cfg, FindBaseFolder(), StockTable()).status_text;
    });
    std::error_code ec;
    // Both folders are tried in every case and errors are ignored, since most cases lack one of
    // them.
    for (const char* folder : {"user", "parent"}) fs::permissions(t.path / folder, fs::perms::owner_all, ec);
    if (outcome.starts_with(fault_injection::kSkip)) GTEST_SKIP() << outcome;
    std::string problem = c.problem;
    // Replaces every '$'; "$/user/sub cannot be written ($/user/sub: …)" gets two replacements.
    for (size_t at; (at = problem.find('$')) != std::string::npos;) problem.replace(at, 1, t.path.string());
    // The single ".etc.dds" file gives the ETC1 family, and with no gui_assets files the UI reads
    // "auto".
    const std::string ready = "Ready to play (QXV v14.0.1 \xC2\xB7 Mali (ETC1) \xC2\xB7 UI auto)";
    // When there is a problem, the status keeps "Ready to play" and appends it after ", but
    // progress will not be kept: ".
    const std::string status = problem.empty() ? ready : ready + ", but progress will not be kept: " + problem + ".";
    EXPECT_EQ(outcome, problem + "\n" + status) << c.label;
  }
}

TEST(GameData, StatusFields) {
  TempFolder t;
  PutLibraries(t, kServerLibrary);
  PutFiles(t, "user/.depot/ui", ".ptc.pvr", 2);
  // Saves are counted in nested folders: one ".dat" file in user/doc and two in doc/slot/deeper
  // make the save_count of 3 below.
  PutFiles(t, "user/doc", ".dat", 1);
  PutFiles(t, "user/doc/slot/deeper", ".dat", 2);
  PcConfig cfg;
  cfg.work_bins_dir = (t.path / "lib").string();
  cfg.userdata_dir = (t.path / "user").string();
  // No readonly_files_dir is set, so depot_present is false; the two ".ptc.pvr" files in the user
  // depot still give PVRTC, family 3.
  GameDataStatus s = GetGameDataStatus(cfg, FindBaseFolder(), StockTable());
  EXPECT_TRUE(s.libraries_present);
  EXPECT_FALSE(s.stock_build);
  EXPECT_FALSE(s.known_variant);
  EXPECT_TRUE(s.private_server_build);
  EXPECT_FALSE(s.depot_present);
  EXPECT_EQ(s.save_count, 3u);
  EXPECT_TRUE(s.saves_present);
  EXPECT_EQ(s.scan.pvrtc_count, 2u);
  EXPECT_EQ(s.scan.texture_family, 3);
  EXPECT_EQ(s.library_sha256, platform::Sha256Hex(kServerLibrary.data(), kServerLibrary.size()));

  TempFolder stock;
  PutLibraries(stock, kStockLibrary);
  cfg.work_bins_dir = (stock.path / "lib").string();
  cfg.userdata_dir = (stock.path / "user").string();
  // A tree with the stock library and no user files: stock_build is true and saves_present is
  // false.
  s = GetGameDataStatus(cfg, FindBaseFolder(), StockTable());
  EXPECT_TRUE(s.stock_build);
  EXPECT_FALSE(s.private_server_build);
  EXPECT_EQ(s.library_sha256, StockTable().stock_digest);
  EXPECT_FALSE(s.saves_present);
  EXPECT_EQ(GetGameDataStatus(cfg, FindBaseFolder()).stock_build, false);  // the default table knows no build
}

TEST(GameData, ChangedStockLibraryIsNamedModded) {
  TempFolder t;
  // The game library is written empty and then replaced by the sparse probe library, whose digest
  // is not the table's stock digest.
  PutLibraries(t, "");
  WriteProbeLibrary(t.path / "lib" / "libZentoro.so");
  // Two ".dxt.dds" files in gui_assets/960x640 set both the DXT family and the 960x640 UI set.
  PutFiles(t, "data/.depot/gui_assets/960x640", ".dxt.dds", 2);
  PcConfig cfg;
  cfg.work_bins_dir = (t.path / "lib").string();
  cfg.readonly_files_dir = (t.path / "data").string();
  // ProbeTable holds the probe word found in this library, so the build counts as a known variant
  // and is shown as "modded".
  GameDataStatus s = GetGameDataStatus(cfg, FindBaseFolder(), ProbeTable());
  EXPECT_TRUE(s.known_variant);
  EXPECT_FALSE(s.stock_build);
  EXPECT_EQ(s.status_text, "Ready to play (QXV v14.0.1 modded \xC2\xB7 Xclipse/Tegra (DXT) \xC2\xB7 UI 960x640)");
  // StockTable has no probe words, so the same library is not a known variant.
  EXPECT_FALSE(GetGameDataStatus(cfg, FindBaseFolder(), StockTable()).known_variant);
}

TEST(GameData, ChoicesAndTies) {
  struct Case {
    const char* label;
    // File counts to write for each texture suffix and each gui_assets resolution.
    int atc, etc, dxt, pvr, gui480, gui960, gui2048;
    // Expected family: 0 with no textures or ATC, then 2 when DXT leads and 3 for PVRTC, as the
    // cases show.
    int family;
    // Expected UI set: 0 with no gui files, 1 for 480x320, 2 for 960x640, 3 for 2048x1536.
    int set;
  };
  const Case cases[] = {
      {"ATC and ETC1 equal", 3, 3, 0, 0, 0, 0, 0, 0, 0},
      {"DXT most", 1, 2, 3, 0, 1, 0, 0, 2, 1},
      {"960 and 480 equal", 0, 0, 0, 1, 4, 4, 1, 3, 2},
      {"480 most", 0, 0, 0, 0, 5, 4, 1, 0, 1},
      {"2048 ties 960", 0, 0, 0, 0, 1, 3, 3, 0, 3},
  };
  for (const Case& c : cases) {
    TempFolder t;
    PutFiles(t, "data/.depot/vehicles", ".atc.dds.z", c.atc);
    PutFiles(t, "data/.depot/vehicles", ".etc.dds", c.etc);
    PutFiles(t, "data/.depot/vehicles", ".dxt.dds", c.dxt);
    PutFiles(t, "data/.depot/vehicles", ".ptc.pvr.z", c.pvr);
    PutFiles(t, "data/.depot/gui_assets/480x320", ".bin", c.gui480);
    PutFiles(t, "data/.depot/gui_assets/960x640", ".bin", c.gui960);
    PutFiles(t, "data/.depot/gui_assets/2048x1536", ".bin", c.gui2048);
    GameDataScan s = CheckGameData(t.path / "data", {});
    EXPECT_EQ(s.texture_family, c.family) << c.label;
    EXPECT_EQ(s.ui_asset_set, c.set) << c.label;
    EXPECT_EQ(s.atc_count, static_cast<uint64_t>(c.atc)) << c.label;
    EXPECT_EQ(s.gui_480_count, static_cast<uint64_t>(c.gui480)) << c.label;
  }
}

TEST(GameData, ScanCaps) {
  TempFolder t;
  // 520 files in the game depot and 30 in the user depot; each depot is counted separately, each
  // up to 500.
  PutFiles(t, "data/.depot/gui_assets/480x320", ".bin", 520);
  PutFiles(t, "user/.depot/gui_assets/480x320", ".bin", 30);
  GameDataScan s = CheckGameData(t.path / "data", t.path / "user");
  EXPECT_EQ(s.gui_480_count, 530u);  // 500 from the game depot, 30 from the user depot
  EXPECT_EQ(CountFilesUpTo(t.path / "data" / ".depot" / "gui_assets", 500), 500u);
  // A path to a file, not a folder, counts as 0.
  EXPECT_EQ(CountFilesUpTo(t.path / "data" / ".depot" / "gui_assets" / "480x320" / "f1.bin", 500), 0u);

  TempFolder matches;
  PutFiles(matches, "data/.depot/vehicles", ".atc.dds", 350);
  PutFiles(matches, "data/.depot/ui", ".etc.dds", 5);
  s = CheckGameData(matches.path / "data", {});
  // 350 matches are capped at 300. The test expects the five ETC files in "ui" to be counted as 0,
  // so the scan ends at the cap before it reaches them.
  EXPECT_EQ(s.atc_count, 300u);
  EXPECT_EQ(s.etc_count, 0u);

  TempFolder visited;
  PutFiles(visited, "data/.depot/gui_assets/960x640", ".png", 4000);
  PutFiles(visited, "data/.depot/vehicles", ".etc.dds", 5);
  PutFiles(visited, "data/.depot/other", ".dxt.dds", 5);
  s = CheckGameData(visited.path / "data", {});
  EXPECT_EQ(s.etc_count, 0u);
  EXPECT_EQ(s.dxt_count, 0u);
  // The 4000-file folder is counted only up to 500, and the scan is expected to reach neither
  // "vehicles" nor "other" after it.
  EXPECT_EQ(s.gui_960_count, 500u);

  TempFolder fallback;
  // A folder with no special name still counts: two DXT files set family 2.
  PutFiles(fallback, "data/.depot/misc/deep", ".dxt.dds", 2);
  s = CheckGameData(fallback.path / "data", {});
  EXPECT_EQ(s.dxt_count, 2u);
  EXPECT_EQ(s.texture_family, 2);
}

TEST(GameData, AssetListIdReader) {
  struct Case {
    const char* label;
    std::string contents;
    const char* id;
  };
  const Case cases[] = {
      {"9 bytes", AssetListHeader(kTag, "a"), ""},
      {"10 bytes", AssetListHeader(kTag, "ab"), "ab"},
      {"other tag", AssetListHeader(0xa4f6f39c, "build-77"), ""},
      {"line end", AssetListHeader(kTag, "build-77\r\nmore"), "build-77"},
      {"unprintable bytes dropped", AssetListHeader(kTag, std::string("b\x01u\x7fi\xC3ld")), "build"},
      {"long id cut at 56", AssetListHeader(kTag, std::string(70, 'x')), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // The reader looks for this file below the folder it is given.
    t.Put(".depot/asset_list_base.txtCache.txt", c.contents);
    EXPECT_EQ(ReadAssetListId(t.path), c.id) << c.label;
  }
  TempFolder t;
  EXPECT_EQ(ReadAssetListId(t.path), "");
  EXPECT_EQ(ReadAssetListId({}), "");
  fs::create_directories(t.path / ".depot" / "asset_list_base.txtCache.txt");
  // A missing file, an empty path and a folder in the file's place all read as empty.
  EXPECT_EQ(ReadAssetListId(t.path), "");
}

TEST(GameData, AssetListPresenceAndIdOrder) {
  TempFolder t;
  t.Put("data/.depot/asset_list_base.txtCache.txt", AssetListHeader(kTag, "game-id"));
  t.Put("user/.depot/asset_list_base.txtCache.txt", AssetListHeader(kTag, "user-id"));
  // This file in the user folder is what asset_list_present follows.
  t.Put("user/apk/res/asset_list_base.txt", "list");
  GameDataScan s = CheckGameData(t.path / "data", t.path / "user");
  EXPECT_TRUE(s.asset_list_present);
  // The user depot's id is preferred over the game depot's id.
  EXPECT_EQ(s.asset_list_id, "user-id");
  s = CheckGameData(t.path / "data", t.path / "nobody");
  EXPECT_FALSE(s.asset_list_present);
  // With a user folder that does not exist, presence is false and the id falls back to the game
  // depot.
  EXPECT_EQ(s.asset_list_id, "game-id");
}

TEST(GameData, FolderValidationTexts) {
  TempFolder t;
  fs::create_directories(t.path / "direct" / ".depot");
  fs::create_directories(t.path / "package" / "files" / ".depot");
  fs::create_directories(t.path / "plain");
  struct Case {
    fs::path folder;
    bool ok;
    fs::path normalized;
    const char* message;
  };
  const Case cases[] = {
      {t.path / "absent", false, {}, "Selected folder does not exist."},
      {t.path / "direct" / "." / "", true, t.path / "direct", "Valid QXV game data folder (.depot found)."},
      {t.path / "package", true, t.path / "package" / "files", "Valid QXV game data folder (normalized to files/)."},
      {t.path / "direct" / ".depot" / "", true, t.path / "direct", "Valid QXV game data folder (normalized from .depot)."},
      {t.path / "plain", false, {},
       "Selected folder does not contain a .depot subfolder. Choose com.qo.games.qv_row or its files/ folder."},
  };
  for (const Case& c : cases) {
    fs::path normalized;
    std::string message;
    // On failure `normalized` stays empty, as the cases show.
    EXPECT_EQ(ValidateGameDataFolder(c.folder, normalized, message), c.ok) << c.folder;
    EXPECT_EQ(message, c.message) << c.folder;
    EXPECT_EQ(normalized, c.normalized) << c.folder;
  }
}

TEST(GameData, StaleCacheRules) {
  // The message expected whenever the user cache is cleared as stale.
  const std::string cleared = "Cleared stale userdata/.depot cache from previous QXV data/version (saves preserved).";
  struct Case {
    const char* label;
    const char* gameId;  // nullptr: no cache file in the game depot
    const char* userId;  // nullptr: no cache file; "": a file without a valid header
    int recorded;        // 0 none, 1 the data folder, 2 another folder, 3 the data folder in other case
    bool stale;
  };
  const Case cases[] = {
      {"ids differ", "g1", "g2", 1, true},
      {"same ids, same source", "g1", "g1", 1, false},
      {"source moved", "g1", "g1", 2, true},
      {"source in other letter case", nullptr, nullptr, 3, true},
      {"nothing recorded, user cache of another build", "g1", "", 0, true},
      {"nothing recorded, user cache of this build", "g1", "g1", 0, false},
      {"nothing recorded, no user cache", "g1", nullptr, 0, false},
      {"nothing recorded, no game id", nullptr, "u1", 0, false},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // "Data" is capitalized so that source 3 differs from it only in case.
    fs::path data = t.path / "Data";
    fs::create_directories(data / ".depot");
    if (c.gameId) t.Put("Data/.depot/asset_list_base.txtCache.txt", AssetListHeader(kTag, c.gameId));
    if (c.userId) {
      t.Put("user/.depot/asset_list_base.txtCache.txt",
            std::string(c.userId).empty() ? "junk" : AssetListHeader(kTag, c.userId));
    }
    t.Put("user/.depot/downloaded.pak", "asset");
    // A downloaded asset, which goes when the cache is stale, and a save, which must survive every
    // case.
    t.Put("user/doc/character.2.dat", "save");
    // Sources are compared with, and written as, the canonical data path.
    fs::path canonical = fs::canonical(data);
    const std::string sources[] = {"", canonical.string(), (t.path / "elsewhere").string(),
                                   (canonical.parent_path() / "data").string()};
    if (c.recorded != 0) t.Put("user/.depot/.depot_source.txt", sources[c.recorded] + "\n");
    // Preset to "old" to show the message is overwritten with "" when nothing is cleared.
    std::string message = "old";
    EXPECT_TRUE(SyncUserDepotCache(data, t.path / "user", message));
    EXPECT_EQ(message, c.stale ? cleared : "") << c.label;
    EXPECT_EQ(fs::exists(t.path / "user" / ".depot" / "downloaded.pak"), !c.stale) << c.label;
    EXPECT_EQ(TempFolder::Read(t.path / "user" / "doc" / "character.2.dat"), "save") << c.label;
    // A cleared cache, or one with nothing recorded, gets the canonical path written; otherwise
    // the recorded line is kept, so "source moved" ends with the canonical path.
    std::string expectedSource = c.stale || c.recorded == 0 ? canonical.string() : sources[c.recorded];
    EXPECT_EQ(TempFolder::Read(t.path / "user" / ".depot" / ".depot_source.txt"), expectedSource + "\n") << c.label;
  }
}

TEST(GameData, AStaleCacheThatCannotBeClearedIsToldAndNotRecorded) {
  TempFolder t;
  fault_injection::ImmutableCleanup cleanup(t.path);
  fs::path data = t.path / "Data";
  fs::path user = t.path / "user";
  t.Put("Data/.depot/asset_list_base.txtCache.txt", AssetListHeader(kTag, "g1"));
  t.Put("user/.depot/asset_list_base.txtCache.txt", AssetListHeader(kTag, "g2"));
  t.Put("user/.depot/.depot_source.txt", (t.path / "elsewhere").string() + "\n");
  t.Put("user/.depot/stuck.pak", "asset of the other data");
  // Without immutable-file support the failure to remove cannot be made here, so the test skips.
  if (!fault_injection::SetImmutable(user / ".depot" / "stuck.pak", true)) {
    GTEST_SKIP() << "no immutable files here";
  }
  std::string message;
  // The call returns false and the message carries the error's text.
  EXPECT_FALSE(SyncUserDepotCache(data, user, message));
  EXPECT_EQ(message,
            "Could not clear stale userdata/.depot cache from previous QXV data/version: Operation not permitted.");
  // What is left must not be vouched for as this data's cache.
  EXPECT_NE(ReadFirstLine(user / ".depot" / ".depot_source.txt"), fs::canonical(data).string());
}

TEST(GameData, CacheSyncWithoutGameDepot) {
  TempFolder t;
  std::string message = "old";
  // With no game depot and no user folder, the call succeeds and clears the message.
  EXPECT_TRUE(SyncUserDepotCache(t.path / "data", {}, message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(SyncUserDepotCache(t.path / "data", t.path / "user", message));
  EXPECT_EQ(message, "Using writable userdata/.depot for online asset downloads.");
  // Given a user folder, it creates ".depot" there and reports online downloads; an empty data
  // path behaves the same way.
  EXPECT_TRUE(fs::is_directory(t.path / "user" / ".depot"));
  EXPECT_TRUE(SyncUserDepotCache({}, t.path / "user2", message));
  EXPECT_EQ(message, "Using writable userdata/.depot for online asset downloads.");
}

TEST(GameData, CacheSyncNeverTouchesTheGameDepot) {
  struct Case {
    const char* label;
    const char* userdata;  // relative to the test folder
  };
  const Case cases[] = {
      {"same folder", "data"},
      {"same folder through a link", "link-to-data"},
      {"user folder inside the game depot", "data/.depot/inner"},
      {"game data inside the user depot", "outer"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // In this case the game data lies inside outer/.depot, which is the user depot.
    fs::path data = std::string(c.label) == "game data inside the user depot" ? t.path / "outer" / ".depot" / "d"
                                                                             : t.path / "data";
    fs::create_directories(data / ".depot");
    t.Put((data / ".depot" / "asset_list_base.txtCache.txt").lexically_relative(t.path).string(),
          AssetListHeader(kTag, "game"));
    t.Put((data / ".depot" / "pack.bin").lexically_relative(t.path).string(), "read-only asset");
    // The link is made in every case but only the second case uses it.
    fs::create_directory_symlink(data, t.path / "link-to-data");
    fs::path user = t.path / c.userdata;
    fs::create_directories(user / ".depot");
    t.Put((user / ".depot" / ".depot_source.txt").lexically_relative(t.path).string(), "/somewhere/else\n");
    t.Put((user / ".depot" / "asset_list_base.txtCache.txt").lexically_relative(t.path).string(),
          AssetListHeader(kTag, "other"));
    std::string message = "old";
    EXPECT_TRUE(SyncUserDepotCache(data, user, message)) << c.label;
    EXPECT_EQ(message, "") << c.label;
    EXPECT_EQ(TempFolder::Read(data / ".depot" / "pack.bin"), "read-only asset") << c.label;
    // Neither the game's asset nor the recorded source may change, and no message is given.
    EXPECT_EQ(TempFolder::Read(user / ".depot" / ".depot_source.txt"), "/somewhere/else\n") << c.label;
  }
}

TEST(GameData, WalksEndQuietlyWhenAFolderVanishes) {
  TempFolder t;
  PutFiles(t, "tree/a", ".atc.dds", 3);
  PutFiles(t, "tree/b", ".atc.dds", 3);
  size_t visited = 0;
  bool removedOne = false;
  EXPECT_NO_THROW(EXPECT_TRUE(WalkFolderTree(t.path / "tree", [&](const fs::directory_entry& e) {
    ++visited;
    if (!removedOne && e.is_directory()) {
      // The first folder seen is removed before the walk can enter it.
      fs::remove_all(e.path());  // gone before the walk descends into it
      removedOne = true;
    }
    return true;
  })));
  EXPECT_TRUE(removedOne);
  EXPECT_GE(visited, 1u);
  // A missing root makes the walk return false instead of throwing.
  EXPECT_FALSE(WalkFolderTree(t.path / "absent", [](const fs::directory_entry&) { return true; }));
}

}  // namespace
