// The program's folders as a person sets them up, run for real: the first
// start before the game files are there, a copy of an installation, and an
// APK that has gone away or is of another build than its version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "config/game_versions.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/legacy_layout.h"
#include "program_run.h"
#include "synthetic_layout.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

class GameFoldersTest : public ::testing::Test {
 protected:
  // The program in `folder`, which is then its program folder and the base
  // of its game folders; its settings file goes beside it.
  static void PlaceProgram(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path program = folder / "qxv_pc";
    if (link(QXV_PROGRAM, program.c_str()) != 0) fs::copy_file(QXV_PROGRAM, program);
  }
  ProgramResult Run(const fs::path& programFolder, std::vector<std::string> args) {
    return RunProgramPolling(args, temp_.path, [](pid_t) {}, (programFolder / "qxv_pc").string());
  }
  // The synthetic game's files where a person puts them beside the program:
  // the libraries in work_bins, the game data in game_data/files, the APK
  // under the name looked for.
  void PlaceGameFiles(const fs::path& programFolder) {
    const SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "download", QXV_SYNTHETIC_DIR);
    const fs::path libraries = programFolder / "work_bins" / "lib" / "arm64-v8a";
    fs::create_directories(libraries);
    fs::copy(layout.work_bins, libraries, fs::copy_options::recursive);
    fs::create_directories(programFolder / "game_data" / "files");
    fs::copy(layout.game_data, programFolder / "game_data" / "files", fs::copy_options::recursive);
    fs::copy_file(layout.apk, programFolder / "QXV 14.0.1.apk");
  }
  // The APK of build 14.0.2, whose game library is of its own, as
  // `folder`/"Zentoro 14.0.2.apk".
  static fs::path LaterBuildApk(const fs::path& folder) {
    SyntheticLayoutOptions newer;
    newer.version = u"14.0.2";
    const SyntheticLayout other = BuildSyntheticLayout(folder, QXV_SYNTHETIC_DIR, newer);
    const fs::path apk = folder / "Zentoro 14.0.2.apk";
    fs::rename(other.apk, apk);
    return apk;
  }
  // `from` copied to `to` as "cp -a" copies it; the program itself is linked again.
  static void CopyInstallation(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
      if (entry.path().filename() == "qxv_pc") continue;
      fs::copy(entry.path(), to / entry.path().filename(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    PlaceProgram(to);
  }
  // The program and the game's files in `programFolder`, then Extract as
  // the window does it: the install of the APK, then the settings saved.
  // The settings as saved.
  PcConfig PlaceProgramWithAVersion(const fs::path& programFolder) {
    PlaceProgram(programFolder);
    PlaceGameFiles(programFolder);
    const fs::path settings = programFolder / "qxv_pc.ini";
    testing::internal::CaptureStderr();
    PcConfig config = LoadPcConfig(settings, programFolder);
    testing::internal::GetCapturedStderr();
    std::string version;
    std::string message;
    EXPECT_TRUE(InstallVersionFromApk(programFolder / "QXV 14.0.1.apk", programFolder, config, version, message))
        << message;
    EXPECT_EQ(version, "QXV-v14.0.1");
    EXPECT_TRUE(SavePcConfig(settings, config));
    return config;
  }
  // The [paths] keys of the settings file beside the program, as written.
  static std::string FolderKeys(const fs::path& programFolder) {
    const std::string text = ReadText(programFolder / "qxv_pc.ini");
    const size_t paths = text.find("[paths]\n");
    return paths == std::string::npos ? "(no [paths] in:\n" + text + ")" : text.substr(paths);
  }

  TempFolder temp_;
};

const char kEmptyFolderKeys[] = "[paths]\napk_path=\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\n";

// A person starts the program before copying the game files, as the README
// has it: the settings file written then pins no folder, so the next start
// finds the files placed since.
TEST_F(GameFoldersTest, TheFirstStartPinsNoFolderSoFilesPlacedLaterAreFound) {
  const fs::path program = temp_.path / "program";
  PlaceProgram(program);
  ProgramResult first = Run(program, {"--play", "--max-frames", "2"});
  EXPECT_EQ(first.exit_code, 1) << first.err;
  EXPECT_NE(first.err.find("[QXV] Setup required: "), std::string::npos) << first.err;
  EXPECT_EQ(FolderKeys(program), kEmptyFolderKeys);

  PlaceGameFiles(program);
  ProgramResult next = Run(program, {"--play", "--max-frames", "2"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.out.find("[QXV] Reached stop limit (frame=2, "), std::string::npos) << next.out << next.err;
  EXPECT_EQ(ReadStateFile(program / "userdata" / "synthetic_state.txt")["renders"], "2");
  EXPECT_EQ(FolderKeys(program), kEmptyFolderKeys);
}

// A copy of an installation that has run keeps its saves in its own user
// folder, not in the original's.
TEST_F(GameFoldersTest, ACopyOfAStartedInstallationWritesItsOwnUserFolder) {
  const fs::path original = temp_.path / "original";
  PlaceProgram(original);
  PlaceGameFiles(original);
  ProgramResult first = Run(original, {"--max-frames", "2"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const fs::path originalState = original / "userdata" / "synthetic_state.txt";
  ASSERT_TRUE(fs::is_regular_file(originalState));
  fs::remove(originalState);

  const fs::path copy = temp_.path / "copy";
  CopyInstallation(original, copy);
  ProgramResult copied = Run(copy, {"--max-frames", "2"});
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  EXPECT_EQ(ReadStateFile(copy / "userdata" / "synthetic_state.txt")["renders"], "2");
  EXPECT_FALSE(fs::exists(originalState)) << "the copy wrote into " << originalState;
  EXPECT_EQ(FolderKeys(copy), kEmptyFolderKeys);
}

// The APK the settings name was moved away after its resources were
// unpacked: a start names it in one line and the game still starts.
TEST_F(GameFoldersTest, AnApkThatIsGoneIsToldAndTheGameStillStarts) {
  const SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  std::string message;
  ASSERT_TRUE(PrepareApkResources(layout.apk, layout.game_data, layout.user_data, message)) << message;
  fs::rename(layout.apk, temp_.path / "moved.apk");
  const std::string settings = ReadText(layout.settings);

  ProgramResult r = RunProgram({"--config", layout.settings.string(), "--max-frames", "2"}, temp_.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string line = "[QXV] Warning: The APK " + layout.apk.string() +
                           " named in the settings is not there (moved or deleted?); the game starts without it. "
                           "Choose it again in Files & saves.\n";
  const size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "told once:\n" << r.err;
  EXPECT_NE(r.out.find("[QXV] Reached stop limit (frame=2, "), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(layout.settings), settings);
}

// An installation with a version, copied (the original then moved away) or
// renamed, after an Extract: the game data the program found is found again
// in the new place. Files an earlier build wrote name the old folder: the
// start names that key and folder, and emptying the field makes the program
// look again, with the version still selected.
TEST_F(GameFoldersTest, ACopiedOrRenamedInstallationFindsItsOwnGameData) {
  struct Case {
    const char* name;
    bool copy;
    bool pinnedByAnEarlierBuild;
    bool fieldEmptied;
  };
  const Case cases[] = {
      {"copied, the original moved away", true, false, false},
      {"renamed", false, false, false},
      {"copied, files an earlier build wrote", true, true, false},
      {"copied, files an earlier build wrote, the Data folder field emptied", true, true, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = temp_.path / ("round" + std::to_string(round++));
    const fs::path original = root / "original";
    const fs::path settings = original / "qxv_pc.ini";
    PcConfig config = PlaceProgramWithAVersion(original);
    const std::string version = config.active_version;
    const fs::path data = original / "game_data" / "files";
    ASSERT_EQ(config.readonly_files_dir, data.string());
    if (c.pinnedByAnEarlierBuild) {
      const std::string written = c.fieldEmptied ? std::string() : data.string();
      config.readonly_files_dir = written;
      MarkFolder(config, &PcConfig::readonly_files_dir, false);
      ASSERT_TRUE(SavePcConfig(settings, config));
      std::ofstream(original / "versions" / version / "profile.ini", std::ios::binary)
          << "apk_path=" + config.apk_path + "\nreadonly_files_dir=" + written +
                 "\nonline_mode=false\napk_build=QXV v14.0.1\n";
    }
    fs::path program = root / "renamed";
    if (c.copy) {
      program = root / "copy";
      CopyInstallation(original, program);
      fs::rename(original, root / "moved-away");
    } else {
      fs::rename(original, program);
    }

    ProgramResult r = Run(program, {"--play", "--max-frames", "2"});
    if (c.pinnedByAnEarlierBuild && !c.fieldEmptied) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find("[QXV] Libraries OK, but the game data folder readonly_files_dir=" + data.string() +
                           " is not there: choose the Data folder again in Files & saves, or empty that field so "
                           "the program looks for it."),
                std::string::npos)
          << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("[QXV] Reached stop limit (frame=2, "), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ReadStateFile(program / "versions" / version / "userdata" / "synthetic_state.txt")["renders"], "2");
    EXPECT_NE(FolderKeys(program).find("\nreadonly_files_dir=\n"), std::string::npos) << FolderKeys(program);
  }
}

// A version named with an APK of another build: a start says so, naming
// both builds, and leaves the version's own resources in its user folder;
// also for a version an older program installed, whose profile records no
// build: the name the install gave its folder tells it.
TEST_F(GameFoldersTest, AnApkOfAnotherBuildIsToldAndItsResourcesStayOut) {
  for (const bool buildRecorded : {true, false}) {
    SCOPED_TRACE(buildRecorded ? "the build recorded" : "a profile an older program wrote");
    const fs::path root = temp_.path / (buildRecorded ? "recorded" : "older");
    const fs::path program = root / "program";
    PlaceProgram(program);
    const SyntheticLayout own = BuildSyntheticLayout(root / "own", QXV_SYNTHETIC_DIR);
    const fs::path otherApk = LaterBuildApk(root / "other");

    PcConfig config = LoadPcConfig(own.settings, own.root);
    std::string version;
    std::string message;
    ASSERT_TRUE(InstallVersionFromApk(own.apk, program, config, version, message)) << message;
    ASSERT_EQ(version, "QXV-v14.0.1");
    const fs::path marker = program / "versions" / version / "userdata" / "apk" / ".apk_source.txt";
    const std::string unpacked = ReadText(marker);
    ASSERT_EQ(unpacked.rfind("synthetic.apk|", 0), 0u) << unpacked;
    config.apk_path = otherApk.string();
    if (!buildRecorded) {
      std::ofstream(program / "versions" / version / "profile.ini", std::ios::binary)
          << "apk_path=" + config.apk_path + "\nreadonly_files_dir=" + config.readonly_files_dir +
                 "\nonline_mode=false\n";
    }
    const fs::path settings = program / "qxv_pc.ini";
    ASSERT_TRUE(SavePcConfig(settings, config));

    ProgramResult r = Run(program, {"--config", settings.string(), "--max-frames", "2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[QXV] Warning: The APK " + otherApk.string() +
                         " is of QXV v14.0.2, but versions/QXV-v14.0.1 was installed from QXV v14.0.1: its "
                         "resources are not unpacked into that version. Choose that version's own APK, or install "
                         "this one with Extract in Files & saves.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("[QXV] Reached stop limit (frame=2, "), std::string::npos) << r.out;
    EXPECT_EQ(ReadText(marker), unpacked);
  }
}

// The Default (legacy) layout with its own 14.0.1 libraries and a version
// 14.0.2 installed after them, the version's APK named for the Default layout
// as earlier releases left it: in legacy_profile.ini with the version's
// build, or in the settings alone (also once the version is deleted). A start
// drops that APK, says so, and keeps its resources out of the layout's user
// folder. An APK of another build the person took knowingly for the layout
// is kept and told, its resources kept out too.
TEST_F(GameFoldersTest, TheDefaultLayoutTakesOnlyAnApkItsLibrariesAgreeWith) {
  struct Case {
    const char* name;
    bool legacy_profile;   // else none, as the release before it left none
    bool version_deleted;  // the version removed before the start
    bool taken;            // the person took the APK knowingly in this release
    bool never_played;     // the user folder is looked for in the base folder and not made yet
  };
  const Case cases[] = {
      {"legacy_profile.ini naming the version's APK and build", true, false, false, false},
      {"the settings alone naming it", false, false, false, false},
      {"the settings alone naming it, the version deleted", false, true, false, false},
      {"taken knowingly for the Default layout", true, false, true, false},
      // Nothing of the layout lies in the base folder: its libraries are set elsewhere.
      {"taken knowingly, never played, the libraries elsewhere", false, false, true, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = temp_.path / ("round" + std::to_string(round++));
    const fs::path program = root / "program";
    PlaceProgram(program);
    const SyntheticLayout own = BuildSyntheticLayout(root / "own", QXV_SYNTHETIC_DIR);
    const fs::path otherApk = LaterBuildApk(root / "other");
    std::string message;
    ASSERT_TRUE(PrepareApkResources(own.apk, own.game_data, own.user_data, message)) << message;
    const fs::path marker = own.user_data / "apk" / ".apk_source.txt";
    const std::string unpacked = ReadText(marker);
    ASSERT_EQ(unpacked.rfind("synthetic.apk|", 0), 0u) << unpacked;

    PcConfig config = LoadPcConfig(own.settings, program);
    std::string version;
    ASSERT_TRUE(InstallVersionFromApk(otherApk, program, config, version, message)) << message;
    ASSERT_EQ(version, "QXV-v14.0.2");
    ASSERT_TRUE(ApplyGameVersion(program, "", config));
    ASSERT_EQ(config.apk_path, own.apk.string());
    config.apk_path = otherApk.string();
    if (c.never_played) {
      config.userdata_dir.clear();
      ResolveGamePaths(config, program);
      ASSERT_FALSE(fs::exists(program / "userdata"));
    }
    const fs::path legacyProfile = LegacyProfilePath(program);
    if (c.taken) {
      ASSERT_TRUE(KeepLegacyLayout(program, config, &message, otherApk.string())) << message;
    } else if (c.legacy_profile) {
      std::ofstream(legacyProfile, std::ios::binary)
          << "apk_path=" + otherApk.string() + "\nreadonly_files_dir=" + own.game_data.string() +
                 "\nuserdata_dir=" + own.user_data.string() + "\nwork_bins_dir=" + own.work_bins.string() +
                 "\nonline_mode=false\napk_build=QXV v14.0.2\n";
    } else {
      fs::remove(legacyProfile);
    }
    if (c.version_deleted) fs::remove_all(program / "versions" / version);
    const fs::path settings = program / "qxv_pc.ini";
    ASSERT_TRUE(SavePcConfig(settings, config));

    ProgramResult r = Run(program, {"--config", settings.string(), "--max-frames", "2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("[QXV] Reached stop limit (frame=2, "), std::string::npos) << r.out;
    const std::string dropped = "[QXV] Warning: The APK " + otherApk.string() +
                                " named for the Default (legacy) layout holds other libraries than the layout's "
                                "own (" +
                                own.work_bins.string() +
                                "): it is not used for that layout, and no other APK was found. Choose the "
                                "layout's own APK in Files & saves.\n";
    const std::string told = "[QXV] Warning: The APK " + otherApk.string() +
                             " is of QXV v14.0.2, but the Default (legacy) layout was installed from " +
                             (c.taken ? "QXV v14.0.1" : "another build");
    EXPECT_EQ(r.err.find(dropped) != std::string::npos, !c.taken) << r.err;
    EXPECT_EQ(r.err.find(told) != std::string::npos, c.taken) << r.err;
    EXPECT_EQ(ReadText(marker), unpacked);
  }
}

// A relative user folder not made yet, named in the settings: every start
// makes it from the working folder, as every earlier release did, and plays
// there; it is not taken for a place moved away.
TEST_F(GameFoldersTest, ARelativeUserFolderIsMadeWhereEarlierReleasesMadeIt) {
  for (const char* relative : {"mysaves", "./rel/saves"}) {
    SCOPED_TRACE(relative);
    const fs::path root = temp_.path / (relative[0] == '.' ? "dotted" : "plain");
    const fs::path program = root / "program";
    PlaceProgram(program);
    PlaceGameFiles(program);
    PcConfig config;
    config.userdata_dir = relative;
    config.vsync = false;
    config.auto_check_updates = false;
    ASSERT_TRUE(SavePcConfig(program / "qxv_pc.ini", config));
    const fs::path working = root / "working";
    fs::create_directories(working);
    const std::string command =
        "cd \"$1\" && exec \"$2\" --play --max-frames 2";
    ProgramResult r = RunProgramPolling({"-c", command, "sh", working.string(), (program / "qxv_pc").string()},
                                        temp_.path, [](pid_t) {}, "/bin/sh");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("is not there"), std::string::npos) << r.err;
    EXPECT_EQ(ReadStateFile(working / relative / "synthetic_state.txt")["renders"], "2") << r.err;
  }
}

// The asset-list cache header the game writes into a ".depot": its kind tag,
// four bytes, then the build id.
void PutAssetListCache(const fs::path& depot, const std::string& id) {
  fs::create_directories(depot);
  std::ofstream(depot / "asset_list_base.txtCache.txt", std::ios::binary)
      << std::string("\x9d\xf3\xf6\xa4\0\0\0\0", 8) << id << "\n";
}

// The settings a person's earlier release wrote: every folder as it stood.
PcConfig PinnedSettings(const std::string& version, const fs::path& apk, const fs::path& data,
                        const fs::path& userdata, const fs::path& libraries, bool online) {
  PcConfig c;
  c.active_version = version;
  c.apk_path = apk.string();
  c.readonly_files_dir = data.string();
  c.userdata_dir = userdata.string();
  c.work_bins_dir = libraries.string();
  c.online_mode = online;
  c.width = 1280;
  c.height = 720;
  c.vsync = false;
  c.auto_check_updates = false;
  return c;
}

// A private-server build beside the stock game data, as the previous
// release left it, in a version (its data folder key empty on purpose) or in
// the Default layout (the libraries at the base, downloads in its user
// folder), or as an older release left the Default layout after a switch
// back and Save (the stock data folder pinned): every start leaves it
// without a data folder, so it goes online by itself and what it downloaded
// stays; the next write of the settings empties the pinned key.
TEST_F(GameFoldersTest, APrivateServerBuildIsNeverGivenTheStockDataAndKeepsItsDownloads) {
  struct Case {
    const char* name;
    bool in_version;    // else the Default layout
    bool online;        // in the settings
    bool stock_pinned;  // readonly_files_dir names the stock data folder
  };
  const Case cases[] = {
      {"a version, online in the settings", true, true, false},
      {"a version, offline in the settings", true, false, false},
      {"the Default layout, online in the settings", false, true, false},
      {"the Default layout, offline in the settings", false, false, false},
      {"the Default layout, the stock data folder pinned, online", false, true, true},
      {"the Default layout, the stock data folder pinned, offline", false, false, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool online = c.online;
    const fs::path program = temp_.path / ("round" + std::to_string(round++)) / "program";
    PlaceProgram(program);
    const SyntheticLayout layout = BuildSyntheticLayout(program.parent_path() / "download", QXV_SYNTHETIC_DIR);
    const fs::path stock = program / "com.qo.games.qv_row" / "files";
    fs::create_directories(stock);
    fs::copy(layout.game_data, stock, fs::copy_options::recursive);
    PutAssetListCache(stock / ".depot", "stock-build-1");

    const fs::path version = c.in_version ? program / "versions" / "Halcyra" : program;
    const fs::path libraries = version / "work_bins" / "lib" / "arm64-v8a";
    fs::create_directories(libraries);
    fs::copy(layout.work_bins, libraries, fs::copy_options::recursive);
    std::ofstream(libraries / "libZentoro.so", std::ios::binary | std::ios::app) << "vmk|offline";
    const fs::path downloads = version / "userdata" / ".depot";
    PutAssetListCache(downloads, "server-build-7");
    std::ofstream(downloads / "downloaded_pack.bin", std::ios::binary) << "downloaded";
    const fs::path apk = program / "server.apk";
    fs::copy_file(layout.apk, apk);
    const std::string profile = "apk_path=" + apk.string() + "\nreadonly_files_dir=\nonline_mode=true\n";
    if (c.in_version) std::ofstream(version / "profile.ini", std::ios::binary) << profile;
    ASSERT_TRUE(SavePcConfig(program / "qxv_pc.ini",
                             PinnedSettings(c.in_version ? "Halcyra" : "", apk, c.stock_pinned ? stock : fs::path(),
                                            version / "userdata", libraries, online)));

    for (int start = 1; start <= 3; ++start) {
      if (start == 3) {
        // Written again, as the window's Save writes it.
        testing::internal::CaptureStderr();
        const PcConfig loaded = LoadPcConfig(program / "qxv_pc.ini", program);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(SavePcConfig(program / "qxv_pc.ini", loaded));
      }
      SCOPED_TRACE("start " + std::to_string(start));
      ProgramResult r = Run(program, {"--play", "--max-frames", "2"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.out.find("[QXV] Reached stop limit (frame=2, "), std::string::npos) << r.out << r.err;
      EXPECT_EQ(r.out.find("Cleared stale"), std::string::npos) << r.out;
      const bool switched = r.out.find("[QXV] Halcyra detected with no local .depot \xE2\x80\x94 enabling Online "
                                       "mode.\n") != std::string::npos;
      EXPECT_EQ(switched, !online) << r.out;
      EXPECT_EQ(ReadText(downloads / "downloaded_pack.bin"), "downloaded");
      if (c.in_version) {
        EXPECT_EQ(ReadText(version / "profile.ini"), profile);
      }
      // The key an older release pinned stays as it was until the settings are written.
      const bool pinnedStays = c.stock_pinned && start < 3;
      EXPECT_EQ(FolderKeys(program).find("readonly_files_dir=" + stock.string() + "\n") != std::string::npos,
                pinnedStays)
          << FolderKeys(program);
      if (!pinnedStays) {
        EXPECT_EQ(FolderKeys(program).find("readonly_files_dir=/"), std::string::npos) << FolderKeys(program);
      }
    }
  }
}

// An installation the previous release made with the Default layout
// selected: its settings pin the folders the program finds anyway. Once this
// release has written them (the window's Save), a copy uses its own folders;
// a copy made before that, its original moved away, is told which folders
// are gone and remakes none of them.
TEST_F(GameFoldersTest, FoldersAnEarlierReleasePinnedTieNoCopyToTheOriginal) {
  struct Case {
    const char* name;
    bool writtenSince;
    bool allPinned;  // else the user folder alone is
  };
  const Case cases[] = {
      {"written by this release, then copied", true, true},
      {"copied as the earlier release left it, the original moved away", false, true},
      {"the user folder alone pinned, copied, the original moved away", false, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool writtenSince = c.writtenSince;
    const fs::path root = temp_.path / ("round" + std::to_string(round++));
    const fs::path original = root / "original";
    PlaceProgram(original);
    PlaceGameFiles(original);
    const fs::path libraries = original / "work_bins" / "lib" / "arm64-v8a";
    const fs::path settings = original / "qxv_pc.ini";
    const auto pinned = [&c](const fs::path& folder) { return c.allPinned ? folder : fs::path(); };
    ASSERT_TRUE(SavePcConfig(settings, PinnedSettings("", pinned(original / "QXV 14.0.1.apk"),
                                                      pinned(original / "game_data" / "files"),
                                                      original / "userdata", pinned(libraries), false)));
    fs::create_directories(original / "userdata" / "doc");
    std::ofstream(original / "userdata" / "doc" / "character.2.dat", std::ios::binary) << "original progress";
    if (writtenSince) {
      testing::internal::CaptureStderr();
      const PcConfig loaded = LoadPcConfig(settings, original);
      testing::internal::GetCapturedStderr();
      ASSERT_TRUE(SavePcConfig(settings, loaded));
      EXPECT_EQ(FolderKeys(original), "[paths]\napk_path=" + (original / "QXV 14.0.1.apk").string() +
                                          "\nreadonly_files_dir=\nuserdata_dir=\nwork_bins_dir=\n");
    }

    const fs::path copy = root / "copy";
    CopyInstallation(original, copy);
    std::ofstream(copy / "userdata" / "doc" / "character.2.dat", std::ios::binary) << "copy progress";
    if (!writtenSince) fs::rename(original, root / "moved-away");

    ProgramResult r = Run(copy, {"--play", "--max-frames", "2"});
    if (writtenSince) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadStateFile(copy / "userdata" / "synthetic_state.txt")["renders"], "2") << r.err;
      EXPECT_FALSE(fs::exists(original / "userdata" / "synthetic_state.txt")) << "the copy played the original's";
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // Looking takes the copy's own folders; under another name than the
    // original, they are not called the gone folders' moved copies.
    std::vector<std::tuple<std::string, fs::path, std::string>> gone = {
        {"The user folder userdata_dir=" + (original / "userdata").string(), copy / "userdata", "userdata_dir"}};
    if (c.allPinned) {
      gone.emplace_back("The library folder work_bins_dir=" + libraries.string(),
                        copy / "work_bins" / "lib" / "arm64-v8a", "work_bins_dir");
    }
    for (const auto& [folder, own, key] : gone) {
      EXPECT_NE(r.err.find(folder + " is not there (moved or renamed?): put it back, or empty the Data folder field "
                                    "in Files & saves and press Save so the program looks for the folders of this "
                                    "layout again. Looking again takes " +
                           own.string() + ": if that folder is elsewhere now, close the program, set " + key +
                           " to its new place in the [paths] section of the settings file and start it again."),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(r.err.find("This installation holds"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(original)) << "the start remade the original's place";
  }
}

// A user folder pinned by hand inside the installation, the installation
// moved: the start names the folder that stands where the pinned one lay
// and how to choose it, since looking would take a new, empty one; chosen
// as it says, the game plays on those saves.
TEST_F(GameFoldersTest, AMovedInstallationNamesItsOwnFolderWhereAPinnedOneLay) {
  const fs::path old = temp_.path / "Zentoro";
  PlaceProgram(old);
  PlaceGameFiles(old);
  ASSERT_TRUE(SavePcConfig(old / "qxv_pc.ini", PinnedSettings("", "", "", old / "saves", "", false)));
  fs::create_directories(old / "saves" / "doc");
  std::ofstream(old / "saves" / "doc" / "character.2.dat", std::ios::binary) << "moved progress";
  const fs::path moved = temp_.path / "Games" / "Zentoro";
  fs::create_directories(moved.parent_path());
  fs::rename(old, moved);

  ProgramResult refused = Run(moved, {"--play", "--max-frames", "2"});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  const std::string named = "[QXV] The user folder userdata_dir=" + (old / "saves").string() +
                            " is not there (moved or renamed?): put it back, or empty the Data folder field in Files "
                            "& saves and press Save so the program looks for the folders of this layout again. This "
                            "installation holds " +
                            (moved / "saves").string() +
                            " where that folder lay: if it is that folder, moved along, close the program, set "
                            "userdata_dir=" +
                            (moved / "saves").string() +
                            " in the [paths] section of the settings file and start it again; looking again takes " +
                            (moved / "userdata").string() + " instead, a new, empty folder.\n";
  EXPECT_NE(refused.err.find(named), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(old)) << "the start remade the old place";
  EXPECT_FALSE(fs::exists(moved / "userdata"));

  // Chosen as the line says.
  std::string settings = ReadText(moved / "qxv_pc.ini");
  const std::string key = "userdata_dir=" + (old / "saves").string() + "\n";
  ASSERT_NE(settings.find(key), std::string::npos) << settings;
  settings.replace(settings.find(key), key.size(), "userdata_dir=" + (moved / "saves").string() + "\n");
  std::ofstream(moved / "qxv_pc.ini", std::ios::binary | std::ios::trunc) << settings;
  ProgramResult played = Run(moved, {"--play", "--max-frames", "2"});
  EXPECT_EQ(played.exit_code, 0) << played.err;
  EXPECT_EQ(ReadStateFile(moved / "saves" / "synthetic_state.txt")["renders"], "2") << played.err;
  EXPECT_EQ(ReadText(moved / "saves" / "doc" / "character.2.dat"), "moved progress");
  EXPECT_FALSE(fs::exists(moved / "userdata"));
}

// A user folder pinned outside the installation and then gone: on a disk
// unplugged since, or beside an installation whose parent folder moved.
// The start names where looking again leads (the installation's own
// userdata, holding other saves, or a new, empty one) and how to name the
// folder's new place, and never calls a folder of the same last name the
// installation's own. The key stays, so the folder, back or named anew, is
// played again.
TEST_F(GameFoldersTest, AGoneFolderOutsideTheInstallationIsToldWhereLookingLeads) {
  struct Case {
    const char* name;
    bool unplugged;  // else the folder lay beside the installation, whose parent moved
  };
  const Case cases[] = {{"a folder on an unplugged disk", true}, {"a folder beside, the parent moved", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = temp_.path / ("round" + std::to_string(round++));
    const fs::path before = root / "old";
    PlaceProgram(before / "Zentoro");
    PlaceGameFiles(before / "Zentoro");
    // Before the disk, the Default layout played on its own userdata.
    if (c.unplugged) {
      fs::create_directories(before / "Zentoro" / "userdata" / "doc");
      std::ofstream(before / "Zentoro" / "userdata" / "doc" / "character.2.dat", std::ios::binary)
          << "older progress";
    }
    const fs::path pinned = c.unplugged ? root / "media" / "usb" / "userdata" : before / "zsaves";
    ASSERT_TRUE(SavePcConfig(before / "Zentoro" / "qxv_pc.ini", PinnedSettings("", "", "", pinned, "", false)));
    fs::create_directories(pinned / "doc");
    std::ofstream(pinned / "doc" / "character.2.dat", std::ios::binary) << "pinned progress";
    fs::path program = before / "Zentoro";
    fs::path newPlace = pinned;
    if (c.unplugged) {
      fs::remove_all(root / "media" / "usb");
    } else {
      fs::rename(before, root / "new");
      program = root / "new" / "Zentoro";
      newPlace = root / "new" / "zsaves";
    }
    const fs::path looked = program / "userdata";

    ProgramResult refused = Run(program, {"--play", "--max-frames", "2"});
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    const std::string told =
        "[QXV] The user folder userdata_dir=" + pinned.string() +
        " is not there (moved or renamed?): put it back, or empty the Data folder field in Files & saves and press "
        "Save so the program looks for the folders of this layout again. Looking again takes " +
        looked.string() + (c.unplugged ? "" : ", a new, empty folder") +
        ": if that folder is elsewhere now, close the program, set userdata_dir to its new place in the [paths] "
        "section of the settings file and start it again.\n";
    EXPECT_NE(refused.err.find(told), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("This installation holds"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(pinned)) << "the start remade the gone folder";

    // The disk back, or the folder's new place named as the line says.
    if (c.unplugged) {
      fs::create_directories(pinned / "doc");
      std::ofstream(pinned / "doc" / "character.2.dat", std::ios::binary) << "pinned progress";
    } else {
      std::string settings = ReadText(program / "qxv_pc.ini");
      const std::string key = "userdata_dir=" + pinned.string() + "\n";
      ASSERT_NE(settings.find(key), std::string::npos) << settings;
      settings.replace(settings.find(key), key.size(), "userdata_dir=" + newPlace.string() + "\n");
      std::ofstream(program / "qxv_pc.ini", std::ios::binary | std::ios::trunc) << settings;
    }
    ProgramResult played = Run(program, {"--play", "--max-frames", "2"});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_EQ(ReadStateFile(newPlace / "synthetic_state.txt")["renders"], "2") << played.err;
    EXPECT_EQ(ReadText(newPlace / "doc" / "character.2.dat"), "pinned progress");
    EXPECT_FALSE(fs::exists(looked / "synthetic_state.txt")) << "the game played on the installation's own";
  }
}

// A user or library folder written by hand into the settings while a
// version is active: the version plays on its own folders, the start says
// so in one line naming the key and the folder used instead, and the key
// stays in the file through the next write, as the person wrote it.
TEST_F(GameFoldersTest, AFolderKeyAVersionDoesNotUseIsToldAndKept) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;  // "<elsewhere>" stands for an absolute folder outside the installation
    const char* own;    // below the version's folder
  };
  const Case cases[] = {
      {"a relative user folder", "userdata_dir", "mysaves", "userdata"},
      {"an absolute user folder elsewhere", "userdata_dir", "<elsewhere>", "userdata"},
      {"a library folder elsewhere", "work_bins_dir", "<elsewhere>", "work_bins/lib/arm64-v8a"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = temp_.path / ("round" + std::to_string(round++));
    const fs::path program = root / "program";
    const fs::path settings = program / "qxv_pc.ini";
    const std::string version = PlaceProgramWithAVersion(program).active_version;
    ASSERT_EQ(version, "QXV-v14.0.1");
    const fs::path elsewhere = root / "elsewhere" / "folder";
    const std::string value = std::string(c.value) == "<elsewhere>" ? elsewhere.string() : c.value;
    std::string text = ReadText(settings);
    const std::string empty = std::string(c.key) + "=\n";
    ASSERT_NE(text.find(empty), std::string::npos) << text;
    text.replace(text.find(empty), empty.size(), std::string(c.key) + "=" + value + "\n");
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;

    ProgramResult r = Run(program, {"--play", "--max-frames", "2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const fs::path own = program / "versions" / version / c.own;
    const std::string line = "[QXV] Warning: " + std::string(c.key) + "=" + value +
                             " in the settings file is not used: version QXV-v14.0.1 plays on its own folder " +
                             own.string() + ". The key stays in the file for the Default (legacy) layout.\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(ReadStateFile(program / "versions" / version / "userdata" / "synthetic_state.txt")["renders"], "2");
    EXPECT_FALSE(fs::exists(elsewhere)) << "the unused folder was made";
    EXPECT_FALSE(fs::exists(program / "mysaves"));

    // Written again, as the window's Save writes it.
    testing::internal::CaptureStderr();
    const PcConfig loaded = LoadPcConfig(settings, program);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(SavePcConfig(settings, loaded));
    EXPECT_NE(FolderKeys(program).find("\n" + std::string(c.key) + "=" + value + "\n"), std::string::npos)
        << FolderKeys(program);
  }
}

}  // namespace
