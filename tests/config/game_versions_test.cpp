#include "config/game_versions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A base folder inside its own temporary parent, so "base/.." is ours too.
struct TempBase {
  TempBase() : base(root.path / "base") { fs::create_directories(base); }
  TempFolder root;
  fs::path base;
};

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& p) { return TempFolder::Read(p); }

std::string N(const fs::path& p) { return p.lexically_normal().string(); }

TEST(GameVersions, InvalidActiveVersionIsClearedAndLegacyFoldersApply) {
  TempBase t;
  using namespace std::string_literals;
  // Names starting with "." (the installer's ".staging" among them) and
  // names holding control characters are no versions either.
  for (const std::string& name : {"v1:2"s, ".."s, "."s, "a/b"s, "a\\b"s, "x\"y"s, "s*"s, "l<"s, "g>"s, "q?"s, "p|"s,
                                  ".staging"s, ".hidden"s, "...x"s, "..\0"s, "v\0"s, "v\n1"s, "v\x7f"s, "\tv"s}) {
    PcConfig cfg;
    cfg.active_version = name;
    ResolveGamePaths(cfg, t.base);
    EXPECT_EQ(cfg.active_version, "") << name;
    EXPECT_EQ(cfg.userdata_dir, N(t.base / "userdata")) << name;
    EXPECT_EQ(cfg.work_bins_dir, N(t.base / "work_bins/lib/arm64-v8a")) << name;
  }
  // Settings-file folders survive a dropped version name.
  PcConfig cfg;
  cfg.active_version = "..";
  cfg.userdata_dir = "/elsewhere/ud";
  cfg.work_bins_dir = "/elsewhere/wb";
  ResolveGamePaths(cfg, t.base);
  EXPECT_EQ(cfg.userdata_dir, "/elsewhere/ud");
  EXPECT_EQ(cfg.work_bins_dir, "/elsewhere/wb");
}

// An empty data folder or APK key is looked for with a version selected too.
TEST(GameVersions, ValidActiveVersionOverridesFoldersAndLooksForEmptyKeys) {
  TempBase t;
  WriteFile(t.base / "QXV 14.0.1.apk", "x");
  fs::create_directories(t.base / "game_data/files/.depot");
  PcConfig cfg;
  cfg.active_version = "QXV-v14.0.1";
  cfg.userdata_dir = "/from/settings/ud";
  cfg.work_bins_dir = "/from/settings/wb";
  ResolveGamePaths(cfg, t.base);
  EXPECT_EQ(cfg.active_version, "QXV-v14.0.1");
  EXPECT_EQ(cfg.userdata_dir, N(t.base / "versions/QXV-v14.0.1/userdata"));
  EXPECT_EQ(cfg.work_bins_dir, N(t.base / "versions/QXV-v14.0.1/work_bins/lib/arm64-v8a"));
  EXPECT_EQ(cfg.apk_path, N(t.base / "QXV 14.0.1.apk"));
  EXPECT_EQ(cfg.readonly_files_dir, N(t.base / "game_data/files"));
}

// While a version plays on its own folders, a user or library key naming
// another folder is set aside and written back as it was; one an earlier
// release pinned (the version's own folder, or the one the Default layout's
// looking finds) is no choice and is written empty.
TEST(GameVersions, AVersionSetsAsideOnlyAFolderKeyAPersonChose) {
  TempBase t;
  const fs::path own = t.base / "versions/QXV-v14.0.1/userdata";
  struct Case {
    std::string named;
    bool kept;
  };
  const Case cases[] = {
      {"mysaves", true},
      {"/media/usb/userdata", true},
      {N(t.base / "userdata"), false},
      {(t.base / "userdata/").string(), false},
      {N(own), false},
      {"/old/place/versions/QXV-v14.0.1/userdata", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    PcConfig cfg;
    cfg.active_version = "QXV-v14.0.1";
    cfg.userdata_dir = c.named;
    ResolveGamePaths(cfg, t.base);
    EXPECT_EQ(cfg.userdata_dir, N(own));
    EXPECT_EQ(AsWritten(cfg).userdata_dir, c.kept ? c.named : "");
    EXPECT_EQ(UnusedFolderKeyLines(cfg).size(), c.kept ? 1u : 0u);
  }
}

TEST(GameVersions, DataFolderCandidates) {
  struct Case {
    std::vector<std::string> depots;  // relative to base
    std::string expected;             // relative to base
  };
  const Case cases[] = {
      {{}, "com.qo.games.qv_row/files"},
      {{"game_data/files/.depot"}, "game_data/files"},
      {{"../com.qo.games.qv_row/files/.depot"}, "../com.qo.games.qv_row/files"},
      {{"game_data/files/.depot", "com.qo.games.qv_row/files/.depot"}, "com.qo.games.qv_row/files"},
      {{"../com.qo.games.qv_row/files/.depot", "game_data/files/.depot"}, "game_data/files"},
  };
  for (const Case& c : cases) {
    TempBase t;
    for (const std::string& d : c.depots) fs::create_directories(t.base / d);
    PcConfig cfg;
    ResolveGamePaths(cfg, t.base);
    EXPECT_EQ(cfg.readonly_files_dir, N(t.base / c.expected)) << c.expected;
  }
  // A ".depot" that is a file does not count.
  TempBase t;
  WriteFile(t.base / "game_data/files/.depot", "");
  PcConfig cfg;
  ResolveGamePaths(cfg, t.base);
  EXPECT_EQ(cfg.readonly_files_dir, N(t.base / "com.qo.games.qv_row/files"));
  // A value from the settings file is kept.
  PcConfig set;
  set.readonly_files_dir = "/data/here";
  ResolveGamePaths(set, t.base);
  EXPECT_EQ(set.readonly_files_dir, "/data/here");
}

TEST(GameVersions, ApkSearchPreferences) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // relative to base; names ending "/" are folders
    std::string readonly;            // relative to base; empty: found by the search
    std::string expected;            // relative to base; empty: none
  };
  const Case cases[] = {
      {"default name in base", {"QXV 14.0.1.apk", "zentoro.apk"}, "", "QXV 14.0.1.apk"},
      {"default name one up", {"../QXV 14.0.1.apk", "other.apk"}, "", "../QXV 14.0.1.apk"},
      {"default name two above data", {"d/QXV 14.0.1.apk"}, "d/x/files", "d/QXV 14.0.1.apk"},
      {"base before one up", {"QXV 14.0.1.apk", "../QXV 14.0.1.apk"}, "", "QXV 14.0.1.apk"},
      {"preferred over plain", {"a.apk", "Qxv-14.apk"}, "", "Qxv-14.apk"},
      {"qv_row word", {"z.apk", "com.QV_ROW.apk"}, "", "com.QV_ROW.apk"},
      {"zentoro word", {"z.apk", "ZENTORO.apk"}, "", "ZENTORO.apk"},
      {"upper-case extension", {"x.APK"}, "", "x.APK"},
      {"preferred later folder beats fallback", {"a.apk", "../my-qxv.apk"}, "", "../my-qxv.apk"},
      {"fallback from first folder", {"a.apk", "../b.apk"}, "", "a.apk"},
      {"folder named like an apk", {"qxv.apk/"}, "", ""},
      {"other extensions", {"qxv.zip", "qxv.apk.bak"}, "", ""},
      {"nothing", {}, "", ""},
  };
  for (const Case& c : cases) {
    TempBase t;
    for (const std::string& f : c.files) {
      if (f.back() == '/') {
        fs::create_directories(t.base / f);
      } else {
        WriteFile(t.base / f, "apk");
      }
    }
    PcConfig cfg;
    if (!c.readonly.empty()) cfg.readonly_files_dir = (t.base / c.readonly).string();
    ResolveGamePaths(cfg, t.base);
    EXPECT_EQ(cfg.apk_path, c.expected.empty() ? "" : N(t.base / c.expected)) << c.label;
  }
}

TEST(GameVersions, ApkFallbackIsFirstListed) {
  TempBase t;
  WriteFile(t.base / "a.apk", "");
  WriteFile(t.base / "b.apk", "");
  fs::path first = fs::directory_iterator(t.base)->path();
  PcConfig cfg;
  ResolveGamePaths(cfg, t.base);
  EXPECT_EQ(cfg.apk_path, N(first));
}

TEST(GameVersions, ProfileParsing) {
  struct Case {
    const char* label;
    std::string text;
    std::string apk;
    std::string data;
    bool online;
    bool present;
  };
  const Case cases[] = {
      {"spaces and case of value", "  apk_path = C:\\x.apk  \nonline_mode=On\n", "C:\\x.apk", "start-data", true, true},
      {"key case matters", "Online_Mode=1\nAPK_PATH=/x\n", "start-apk", "start-data", false, false},
      {"crlf lines", "apk_path=/a b.apk\r\nreadonly_files_dir=/d\r\nonline_mode=yes\r\n", "/a b.apk", "/d", true, true},
      {"comments and sections", "# apk_path=/no\n; online_mode=1\n[profile]\napk_path=/yes\n", "/yes", "start-data",
       false, false},
      {"equals inside value, quotes kept", "apk_path=\"/a=b\"\nreadonly_files_dir=\n", "\"/a=b\"", "", false, false},
      {"last line wins", "apk_path=/1\napk_path=/2\nonline_mode=true\nonline_mode=0\n", "/2", "start-data", false,
       true},
      {"other true words", "online_mode=TRUE\n", "start-apk", "start-data", true, true},
      {"unknown value is false", "online_mode=enabled\n", "start-apk", "start-data", false, true},
      {"no equals sign", "apk_path\nonline_mode\n", "start-apk", "start-data", false, false},
      {"no final line break", "readonly_files_dir=/d", "start-apk", "/d", false, false},
      {"control characters inside values are refused",
       std::string("apk_path=/a\0b.apk\nreadonly_files_dir=/d\x01x\nonline_mode=tr\tue\n", 60), "start-apk",
       "start-data", false, false},
      {"a refused line keeps the earlier one", std::string("apk_path=/good\napk_path=/u\0/x\n", 30), "/good",
       "start-data", false, false},
  };
  for (const Case& c : cases) {
    TempBase t;
    WriteFile(t.base / "profile.ini", c.text);
    // A key the file does not set keeps what the caller had.
    const VersionProfile p = ReadVersionProfileFile(t.base / "profile.ini");
    EXPECT_EQ(p.apk_path.value_or("start-apk"), c.apk) << c.label;
    EXPECT_EQ(p.readonly_files_dir.value_or("start-data"), c.data) << c.label;
    EXPECT_EQ(p.online_mode, c.online) << c.label;
    EXPECT_EQ(p.online_mode_present, c.present) << c.label;
  }
  // A missing file sets nothing.
  const VersionProfile missing = ReadVersionProfileFile("/nonexistent/qxv/profile.ini");
  EXPECT_FALSE(missing.apk_path);
  EXPECT_FALSE(missing.readonly_files_dir);
  EXPECT_FALSE(missing.online_mode_present);
}

TEST(GameVersions, WriteProfileRoundTripAndRefusals) {
  TempBase t;
  PcConfig cfg;
  cfg.apk_path = "/games/My Game.apk";
  cfg.readonly_files_dir = "/games/data=1";
  cfg.online_mode = true;
  ASSERT_TRUE(WriteVersionProfile(t.base, "My-Build", cfg));
  fs::path profile = t.base / "versions/My-Build/profile.ini";
  EXPECT_EQ(ReadFile(profile),
            "apk_path=/games/My Game.apk\nreadonly_files_dir=/games/data=1\nonline_mode=true\n");
  // Nothing but the profile is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.base / "versions/My-Build"), fs::directory_iterator()), 1);
  const VersionProfile read = ReadVersionProfileFile(profile);
  EXPECT_EQ(read.apk_path, cfg.apk_path);
  EXPECT_EQ(read.readonly_files_dir, cfg.readonly_files_dir);
  EXPECT_TRUE(read.online_mode);
  EXPECT_TRUE(read.online_mode_present);

  // A control character in a path is refused and the old profile stays as it was.
  for (const char* bad : {"/x\nonline_mode=true", "/x\r", "\n", "/x\ty", "/x\x1b"}) {
    PcConfig b = cfg;
    b.apk_path = bad;
    EXPECT_FALSE(WriteVersionProfile(t.base, "My-Build", b));
    b = cfg;
    b.readonly_files_dir = bad;
    EXPECT_FALSE(WriteVersionProfile(t.base, "My-Build", b));
  }
  EXPECT_EQ(ReadFile(profile),
            "apk_path=/games/My Game.apk\nreadonly_files_dir=/games/data=1\nonline_mode=true\n");

  cfg.online_mode = false;
  cfg.apk_path.clear();
  ASSERT_TRUE(WriteVersionProfile(t.base, "My-Build", cfg));
  EXPECT_EQ(ReadFile(profile), "apk_path=\nreadonly_files_dir=/games/data=1\nonline_mode=false\n");

  // A link planted where a temporary file might go is never written through.
  fs::path outside = t.root.path / "outside.txt";
  WriteFile(outside, "not a profile");
  fs::create_symlink(outside, t.base / "versions/My-Build/profile.ini.tmp");
  ASSERT_TRUE(WriteVersionProfile(t.base, "My-Build", cfg));
  EXPECT_EQ(ReadFile(outside), "not a profile");
  EXPECT_EQ(ReadFile(profile), "apk_path=\nreadonly_files_dir=/games/data=1\nonline_mode=false\n");
  fs::remove(t.base / "versions/My-Build/profile.ini.tmp");

  // The legacy layout has no profile.
  EXPECT_TRUE(WriteVersionProfile(t.base, "", cfg));
  EXPECT_FALSE(fs::exists(t.base / "profile.ini"));

  // An unwritable target folder fails.
  WriteFile(t.base / "versions/Blocked", "a file where the folder should be");
  EXPECT_FALSE(WriteVersionProfile(t.base, "Blocked", cfg));
}

TEST(GameVersions, AProfileGoesToItsVersionsOwnFolder) {
  // A hand-named version whose cleaned name is another version's folder.
  TempBase t;
  fs::create_directories(t.base / "versions/My Build");
  fs::create_directories(t.base / "versions/My-Build");
  PcConfig cfg;
  cfg.apk_path = "/games/mine.apk";
  std::string error;
  ASSERT_TRUE(WriteVersionProfile(t.base, "My Build", cfg, &error)) << error;
  EXPECT_EQ(ReadFile(t.base / "versions/My Build/profile.ini"),
            "apk_path=/games/mine.apk\nreadonly_files_dir=\nonline_mode=false\n");
  EXPECT_FALSE(fs::exists(t.base / "versions/My-Build/profile.ini"));

  // Names that are no folder of "versions" of their own write nothing.
  for (const char* name : {".", "..", ".hidden", "../My Build", "a/b", "a\\b", "c:d", "tab\tname", "x|y"}) {
    error.clear();
    EXPECT_FALSE(WriteVersionProfile(t.base, name, cfg, &error)) << name;
    EXPECT_EQ(error, "the version name is no plain folder name") << name;
  }
  EXPECT_FALSE(fs::exists(t.base / "profile.ini"));
  EXPECT_FALSE(fs::exists(t.base / "versions/profile.ini"));

  // A failed write says why.
  fs::create_directories(t.base / "versions/Blocked/profile.ini");
  EXPECT_FALSE(WriteVersionProfile(t.base, "Blocked", cfg, &error));
  EXPECT_NE(error.find("profile.ini"), std::string::npos) << error;
}

TEST(GameVersions, SanitizeVersionNameTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zentoro v14.0.1 (Premium)", "Zentoro-v14.0.1-Premium"},
      {"...", "QXV-Custom"},
      {".hidden", "hidden"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {"", "QXV-Custom"},
      {"..", "QXV-Custom"},
      {"  - lead", "lead"},
      {"a  -- b", "a-b"},
      {"a -!- b", "a-b"},             // dropped bytes keep the dash run going
      {"a-_-b", "a-_-b"},             // "_" ends a dash run
      {"tail- . -", "tail"},          // trailing dashes and dots, then leading
      {"-.x.-", "x"},
      {"caf\xc3\xa9 racer", "caf-racer"},
      {"x/y\\z:*?\"<>|", "xyz"},
      {"\x01\x7f\xff", "QXV-Custom"},
      {"My Build!", "My-Build"},
      {std::string(47, 'b') + " c", std::string(47, 'b')},  // 48th is a dash, then trimmed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeVersionName(in), out) << in;
}

TEST(GameVersions, ListingOrderStagingAndLegacy) {
  TempBase t;
  fs::create_directories(t.base / "versions/beta/work_bins/lib/arm64-v8a");
  WriteFile(t.base / "versions/beta/work_bins/lib/arm64-v8a/libZentoro.so", "elf");
  WriteFile(t.base / "versions/beta/profile.ini", "apk_path=/b.apk\r\nreadonly_files_dir=/bd\r\nonline_mode=1\r\n");
  fs::create_directories(t.base / "versions/Alpha");
  fs::create_directories(t.base / "versions/_under");
  fs::create_directories(t.base / "versions/.staging");
  fs::create_directories(t.base / "versions/Zed");
  WriteFile(t.base / "versions/notafolder", "");
  // Names a switch would clean into another version's name are not offered.
  fs::create_directories(t.base / "versions/Ze:d");
  fs::create_directories(t.base / "versions/Zed?");
  fs::create_directories(t.base / "versions/Ze\x01d");

  std::vector<GameVersionEntry> list = ListInstalledVersions(t.base);
  ASSERT_EQ(list.size(), 4u);
  // Lower-cased: '_' (0x5f) sorts before the letters, "Zed" after "beta".
  EXPECT_EQ(list[0].id, "_under");
  EXPECT_EQ(list[1].id, "Alpha");
  EXPECT_EQ(list[2].id, "beta");
  EXPECT_EQ(list[3].id, "Zed");
  const GameVersionEntry& beta = list[2];
  EXPECT_EQ(beta.label, "beta");
  EXPECT_EQ(beta.folder, (t.base / "versions/beta").lexically_normal());
  EXPECT_EQ(beta.userdata_dir, (t.base / "versions/beta/userdata").lexically_normal());
  EXPECT_EQ(beta.library_dir, (t.base / "versions/beta/work_bins/lib/arm64-v8a").lexically_normal());
  EXPECT_TRUE(beta.libraries_present);
  EXPECT_EQ(beta.apk_path, "/b.apk");
  EXPECT_EQ(beta.readonly_files_dir, "/bd");
  EXPECT_TRUE(beta.online_mode);
  EXPECT_FALSE(beta.is_legacy);
  EXPECT_FALSE(list[1].libraries_present);
  EXPECT_EQ(list[1].apk_path, "");
  EXPECT_FALSE(list[1].online_mode);

  // Legacy entry with only "work_bins", always last.
  fs::create_directories(t.base / "work_bins");
  list = ListInstalledVersions(t.base);
  ASSERT_EQ(list.size(), 5u);
  const GameVersionEntry& legacy = list.back();
  EXPECT_TRUE(legacy.is_legacy);
  EXPECT_EQ(legacy.id, "");
  EXPECT_EQ(legacy.label, "Default (legacy)");
  EXPECT_EQ(legacy.folder, t.base.lexically_normal());
  EXPECT_EQ(legacy.userdata_dir, (t.base / "userdata").lexically_normal());
  EXPECT_EQ(legacy.library_dir, (t.base / "work_bins/lib/arm64-v8a").lexically_normal());
  EXPECT_FALSE(legacy.libraries_present);

  // "userdata" alone (here a file) is enough too.
  fs::remove_all(t.base / "work_bins");
  WriteFile(t.base / "userdata", "");
  EXPECT_TRUE(ListInstalledVersions(t.base).back().is_legacy);

  TempBase empty;
  EXPECT_TRUE(ListInstalledVersions(empty.base).empty());
}

// What a deletion cut short (a kill, a power cut) left under its hidden
// name goes at the next listing; anything else with a hidden name stays.
TEST(GameVersions, ListingRemovesWhatADeletionCutShortLeft) {
  TempBase t;
  WriteFile(t.base / "versions/A/profile.ini", "");
  WriteFile(t.base / "versions/.B.deleting-1/userdata/doc/character.2.dat", "half deleted");
  WriteFile(t.base / "versions/.My.Build.deleting-12/profile.ini", "");
  WriteFile(t.base / "versions/.C.deleting-2", "a file once linked as a version");
  WriteFile(t.base / ".userdata.deleting-3/doc/character.2.dat", "legacy, half deleted");
  WriteFile(t.base / ".work_bins.deleting-1/lib/arm64-v8a/libZentoro.so", "legacy library");
  fs::create_directories(t.base / "outside/keep");
  WriteFile(t.base / "outside/keep/file.txt", "stays");
  fs::create_directory_symlink(t.base / "outside/keep", t.base / "versions/.D.deleting-1");
  const char* const kept[] = {
      "versions/.staging/lib/arm64-v8a/libZentoro.so",
      "versions/.deleting-1/x",
      "versions/.E.deleting-/x",
      "versions/.E.deleting-1a/x",
      "versions/F.deleting-1/x",
      ".other.deleting-1/x",
      ".userdata.deleting-x/x",
  };
  for (const char* file : kept) WriteFile(t.base / file, "kept");

  std::vector<GameVersionEntry> list = ListInstalledVersions(t.base);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "A");
  EXPECT_EQ(list[1].id, "F.deleting-1");
  for (const char* gone : {"versions/.B.deleting-1", "versions/.My.Build.deleting-12", "versions/.C.deleting-2",
                           "versions/.D.deleting-1", ".userdata.deleting-3", ".work_bins.deleting-1"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.base / gone))) << gone;
  }
  for (const char* file : kept) EXPECT_EQ(ReadFile(t.base / file), "kept") << file;
  EXPECT_EQ(ReadFile(t.base / "outside/keep/file.txt"), "stays");
}

TEST(GameVersions, ApplyVersionUsesProfile) {
  TempBase t;
  WriteFile(t.base / "versions/My-Build/profile.ini", "apk_path=/p.apk\nreadonly_files_dir=\n");
  PcConfig cfg;
  cfg.apk_path = "/old.apk";
  cfg.readonly_files_dir = "/old-data";
  cfg.online_mode = true;
  EXPECT_TRUE(ApplyGameVersion(t.base, "My Build!", cfg));
  EXPECT_EQ(cfg.active_version, "My-Build");
  EXPECT_EQ(cfg.userdata_dir, N(t.base / "versions/My-Build/userdata"));
  EXPECT_EQ(cfg.work_bins_dir, N(t.base / "versions/My-Build/work_bins/lib/arm64-v8a"));
  EXPECT_EQ(cfg.apk_path, "/p.apk");
  // Replaced even when empty, and then looked for.
  EXPECT_EQ(cfg.readonly_files_dir, N(t.base / "com.qo.games.qv_row/files"));
  EXPECT_FALSE(cfg.online_mode);  // no online_mode line: a stock build's, not the layout left's

  WriteFile(t.base / "versions/My-Build/profile.ini", "online_mode=true\n");
  EXPECT_TRUE(ApplyGameVersion(t.base, "My-Build", cfg));
  EXPECT_TRUE(cfg.online_mode);
  EXPECT_EQ(cfg.apk_path, "");

  // Without a profile the version takes nothing of the layout left: what it
  // has not recorded is looked for, and a stock build plays offline.
  cfg.apk_path = "/left.apk";
  cfg.readonly_files_dir = "/left-data";
  EXPECT_TRUE(ApplyGameVersion(t.base, "Other", cfg));
  EXPECT_EQ(cfg.active_version, "Other");
  EXPECT_EQ(cfg.apk_path, "");
  EXPECT_EQ(cfg.readonly_files_dir, N(t.base / "com.qo.games.qv_row/files"));
  EXPECT_FALSE(cfg.online_mode);
  // ... and a private-server build online.
  WriteFile(t.base / "versions/Server/work_bins/lib/arm64-v8a/libZentoro.so", "talks to the Halcyra server");
  EXPECT_TRUE(ApplyGameVersion(t.base, "Server", cfg));
  EXPECT_TRUE(cfg.online_mode);
  EXPECT_EQ(cfg.readonly_files_dir, "");

  // The legacy layout without its own profile keeps nothing of the version
  // left: its APK and data folder are looked for.
  cfg.readonly_files_dir = "/version-data";
  EXPECT_TRUE(ApplyGameVersion(t.base, "", cfg));
  EXPECT_EQ(cfg.active_version, "");
  EXPECT_EQ(cfg.userdata_dir, N(t.base / "userdata"));
  EXPECT_EQ(cfg.work_bins_dir, N(t.base / "work_bins/lib/arm64-v8a"));
  EXPECT_EQ(cfg.apk_path, "");
  EXPECT_EQ(cfg.readonly_files_dir, N(t.base / "com.qo.games.qv_row/files"));

  // A hand-made folder is chosen by its exact name, never the cleaned one.
  WriteFile(t.base / "versions/My Build/profile.ini", "apk_path=/hand.apk\n");
  EXPECT_TRUE(ApplyGameVersion(t.base, "My Build", cfg));
  EXPECT_EQ(cfg.active_version, "My Build");
  EXPECT_EQ(cfg.userdata_dir, N(t.base / "versions/My Build/userdata"));
  EXPECT_EQ(cfg.apk_path, "/hand.apk");
  EXPECT_TRUE(ApplyGameVersion(t.base, "My Build!", cfg));
  EXPECT_EQ(cfg.active_version, "My-Build");
}

}  // namespace
