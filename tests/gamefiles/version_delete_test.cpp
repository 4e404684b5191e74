/*
 * Exercises DeleteVersionFolder and its helpers on throwaway trees built by TempFolder. Each test
 * lays out versions/<name>/userdata and work_bins, or the legacy pair at the base, then calls the
 * deletion and checks the returned bool, the exact message and what TreeListing shows is left on
 * disk. Refusals are checked as closely as removals: links out of versions/, a game data folder
 * inside the target, and saves held by a running game or its lock. Several tests run the deletion
 * in a child process through fault_injection helpers, which refuse rename flags, kill the child at
 * each step or act at a chosen file step, and then check what ListInstalledVersions reports.
 */
#include "gamefiles/version_delete.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "config/game_versions.h"
#include "fault_injection.h"
#include "file_steps.h"
#include "game_fixtures.h"
#include "game_holding_saves.h"
#include "gamefiles/save_files.h"
#include "gamefiles/saves_game_lock.h"
#include "refused_calls.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// The refusal texts are compared verbatim, so any rewording in the deletion code must be mirrored
// here.
const char kRefusedData[] = "Refused to delete read-only game data folder.";
const char kRefusedPath[] = "Refused unsafe version folder path.";

// "My Build!" is reduced to the folder name My-Build both when nothing exists, which still
// succeeds with an "already absent" message, and when the folder exists. The neighbouring Other
// folder must survive untouched.
TEST(VersionDelete, AbsentAndSanitisedNames) {
  TempFolder t;
  std::string message;
  // An empty game data path protects nothing, as the first removal-target case below shows for an
  // empty protected folder.
  EXPECT_TRUE(DeleteVersionFolder(t.path, "My Build!", {}, message));
  EXPECT_EQ(message, "Version folder 'My-Build' is already absent.");

  t.Put("versions/My-Build/userdata/doc/character.2.dat", "save");
  t.Put("versions/My-Build/work_bins/lib/arm64-v8a/libZentoro.so", "lib");
  t.Put("versions/Other/profile.ini", "online_mode=true\n");
  EXPECT_TRUE(DeleteVersionFolder(t.path, "My Build!", {}, message));
  EXPECT_EQ(message, "Deleted version folder versions/My-Build (userdata & work_bins).");
  EXPECT_EQ(TreeListing(t.path / "versions"), (std::vector<std::string>{"Other/", "Other/profile.ini"}));
}

// Both links sit inside versions/ but lead out of it. Y points into versions2, whose name begins
// with "versions" as a string, so a plain comparison of path prefixes would not be enough to
// refuse it.
TEST(VersionDelete, LinksOutOfTheVersionsFolderAreRefused) {
  TempFolder t;
  t.Put("outside/precious.txt", "keep");
  t.Put("versions2/Y/precious.txt", "keep too");
  fs::create_directories(t.path / "versions");
  fs::create_directory_symlink(t.path / "outside", t.path / "versions" / "Linked");
  fs::create_directory_symlink(t.path / "versions2" / "Y", t.path / "versions" / "Y");
  for (const char* name : {"Linked", "Y"}) {
    std::string message;
    EXPECT_FALSE(DeleteVersionFolder(t.path, name, {}, message)) << name;
    EXPECT_EQ(message, kRefusedPath) << name;
    // The link itself is still there, so the refusal came before anything was removed.
    EXPECT_TRUE(fs::is_symlink(t.path / "versions" / name)) << name;
  }
  EXPECT_EQ(TempFolder::Read(t.path / "outside" / "precious.txt"), "keep");
  EXPECT_EQ(TempFolder::Read(t.path / "versions2" / "Y" / "precious.txt"), "keep too");
}

// The game data folder blocks the deletion when it is the version folder or lies inside it. A-2
// checks that a sibling whose name merely starts with "A" is not taken as being inside versions/A.
TEST(VersionDelete, GameDataFolderIsProtected) {
  struct Case {
    const char* label;
    const char* data;  // relative to the test folder
    bool deleted;
  };
  const Case cases[] = {
      {"game data is the version folder", "versions/A", false},
      {"game data inside the version folder", "versions/A/userdata/com.qo.games.qv_row/files", false},
      {"game data in a sibling with a longer name", "versions/A-2/files", true},
      {"game data elsewhere", "data", true},
  };
  // Each case gets a fresh TempFolder, because a case that succeeds removes versions/A.
  for (const Case& c : cases) {
    TempFolder t;
    t.Put("versions/A/userdata/com.qo.games.qv_row/files/.depot/pack", "asset");
    t.Put("versions/A-2/files/.depot/pack", "asset");
    t.Put("data/.depot/pack", "asset");
    std::string message;
    EXPECT_EQ(DeleteVersionFolder(t.path, "A", t.path / c.data, message), c.deleted) << c.label;
    EXPECT_EQ(message, c.deleted ? "Deleted version folder versions/A (userdata & work_bins)." : kRefusedData)
        << c.label;
    EXPECT_EQ(fs::exists(t.path / "versions" / "A"), !c.deleted) << c.label;
    EXPECT_TRUE(fs::exists(t.path / "versions" / "A-2" / "files" / ".depot" / "pack")) << c.label;
  }
}

// Links inside the tree are unlinked, not followed. The folder link and the file link go with
// versions/A, while the files they point at stay.
TEST(VersionDelete, LinksInsideTheTreeAreRemovedAsLinks) {
  TempFolder t;
  t.Put("outside/keep/file.txt", "stays");
  t.Put("outside/single.txt", "stays too");
  t.Put("versions/A/userdata/doc/character.2.dat", "save");
  fs::create_directory_symlink(t.path / "outside" / "keep", t.path / "versions" / "A" / "userdata" / "folder-link");
  fs::create_symlink(t.path / "outside" / "single.txt", t.path / "versions" / "A" / "userdata" / "file-link");
  std::string message;
  ASSERT_TRUE(DeleteVersionFolder(t.path, "A", {}, message)) << message;
  // exists() on symlink_status looks at the entry itself, so a leftover dangling link would also
  // fail this check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.path / "versions" / "A")));
  EXPECT_EQ(TempFolder::Read(t.path / "outside" / "keep" / "file.txt"), "stays");
  EXPECT_EQ(TempFolder::Read(t.path / "outside" / "single.txt"), "stays too");
}

// An empty version name selects the legacy userdata and work_bins pair at the base. Only those two
// exact names go: work_bins2 and the versions tree are kept.
TEST(VersionDelete, LegacyPair) {
  TempFolder t;
  std::string message;
  EXPECT_TRUE(DeleteVersionFolder(t.path, "", {}, message));
  EXPECT_EQ(message, "userdata and work_bins folders are already absent.");

  t.Put("userdata/doc/character.2.dat", "save");
  t.Put("work_bins/lib/arm64-v8a/libZentoro.so", "lib");
  t.Put("work_bins2/keep.txt", "neighbour");
  t.Put("versions/A/profile.ini", "");
  EXPECT_TRUE(DeleteVersionFolder(t.path, "", {}, message));
  EXPECT_EQ(message, "Deleted userdata and work_bins folders cleanly.");
  EXPECT_EQ(TreeListing(t.path), (std::vector<std::string>{"versions/", "versions/A/", "versions/A/profile.ini",
                                                            "work_bins2/", "work_bins2/keep.txt"}));
}

// With the game data at or inside the legacy userdata, the call is refused and names that userdata
// path. Yet the test expects work_bins to be gone while userdata stays, so the two legacy folders
// are handled one at a time and the refusal covers only userdata.
TEST(VersionDelete, LegacyPairWithTheGameDataInTheUserFolder) {
  for (const char* data : {"userdata", "userdata/com.qo.games.qv_row/files"}) {
    TempFolder t;
    t.Put("userdata/com.qo.games.qv_row/files/.depot/pack", "asset");
    t.Put("work_bins/lib/arm64-v8a/libZentoro.so", "lib");
    std::string message;
    EXPECT_FALSE(DeleteVersionFolder(t.path, "", t.path / data, message)) << data;
    EXPECT_EQ(message, "Refused unsafe userdata path: " + (t.path / "userdata").string()) << data;
    EXPECT_TRUE(fs::exists(t.path / "userdata" / "com.qo.games.qv_row" / "files" / ".depot" / "pack")) << data;
    EXPECT_FALSE(fs::exists(t.path / "work_bins")) << data;
  }
}

// A game running on saves that would go keeps them, whichever way it
// reached them; once it has ended the deletion goes ahead.
TEST(VersionDelete, SavesAGameRunsOnAreNotDeleted) {
  // refused is the tail of the expected message, which differs between a version and the legacy
  // pair.
  struct Case {
    const char* label;
    const char* version;   // empty: the legacy folders
    const char* gameUser;  // the game's user folder, relative to the base
    const char* doc;       // the saves the refusal names
    const char* refused;
  };
  const Case cases[] = {
      {"the version's own game", "v1", "versions/v1/userdata", "versions/v1/userdata/doc",
       "; the version is not deleted. Close the game, then try again."},
      {"a game whose doc links to the version's", "v1", "mine", "versions/v1/userdata/doc",
       "; the version is not deleted. Close the game, then try again."},
      {"the legacy folders' game", "", "userdata", "userdata/doc",
       "; userdata and work_bins are not deleted. Close the game, then try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    // top is "versions/v1/" for a version and empty for the legacy pair, so the same relative
    // paths serve both layouts.
    const std::string top = *c.version ? std::string("versions/") + c.version + "/" : "";
    t.Put(top + "userdata/doc/character.2.dat", "progress");
    t.Put(top + "work_bins/lib/arm64-v8a/libZentoro.so", "code");
    t.Put("versions/other/userdata/doc/character.2.dat", "other progress");
    // Here the game runs from mine/, but mine/doc is a link to the version's doc. The expected
    // message still names the version's doc, so the holder is found through the link.
    if (std::string(c.gameUser) == "mine") {
      fs::create_directories(t.path / "mine");
      fs::create_directory_symlink(t.path / "versions" / "v1" / "userdata" / "doc", t.path / "mine" / "doc");
    }
    // held() must be true before the deletion runs; otherwise the expected refusal, which carries
    // game.pid(), could not be checked.
    GameHoldingSaves game(t.path / c.gameUser);
    ASSERT_TRUE(game.held());
    // The listing taken here must match the one after the refusal: nothing at all, not even
    // work_bins, may be removed.
    const std::vector<std::string> before = TreeListing(t.path);
    std::string message;
    EXPECT_FALSE(DeleteVersionFolder(t.path, c.version, {}, message));
    EXPECT_EQ(message, "A game is running on the saves in " + (t.path / c.doc).string() + " (process " +
                           std::to_string(game.pid()) + ")" + c.refused);
    EXPECT_EQ(TreeListing(t.path), before);

    // Once the game is killed, the same call succeeds, and the other version's save is still
    // intact.
    game.Kill();
    EXPECT_TRUE(DeleteVersionFolder(t.path, c.version, {}, message)) << message;
    EXPECT_FALSE(fs::exists(t.path / top / "userdata"));
    EXPECT_FALSE(fs::exists(t.path / top / "work_bins"));
    EXPECT_EQ(TempFolder::Read(t.path / "versions/other/userdata/doc/character.2.dat"), "other progress");
  }
}

// From a library folder, DeleteVersionData looks upward for a work_bins folder. From
// .../a/b/c/libs, work_bins is four levels up, so only libs goes and other.txt stays. From
// near/work_bins/lib/arm64-v8a it is two levels up, so the whole of work_bins goes and near stays.
TEST(VersionDelete, WorkBinsSearchStopsAfterThreeLevels) {
  TempFolder t;
  t.Put("work_bins/a/b/c/libs/libZentoro.so", "lib");
  t.Put("work_bins/a/b/c/other.txt", "kept");
  t.Put("near/work_bins/lib/arm64-v8a/libZentoro.so", "lib");
  std::string message;
  EXPECT_TRUE(DeleteVersionData({}, t.path / "work_bins" / "a" / "b" / "c" / "libs", {}, message));
  EXPECT_FALSE(fs::exists(t.path / "work_bins" / "a" / "b" / "c" / "libs"));
  EXPECT_TRUE(fs::exists(t.path / "work_bins" / "a" / "b" / "c" / "other.txt"));
  EXPECT_TRUE(DeleteVersionData({}, t.path / "near" / "work_bins" / "lib" / "arm64-v8a", {}, message));
  EXPECT_TRUE(fs::is_directory(t.path / "near"));
  EXPECT_FALSE(fs::exists(t.path / "near" / "work_bins"));
}

// An empty target and the root are refused, and so is a target that is or contains the protected
// folder. Siblings in either direction pass, as does a target inside the protected folder. A
// target spelled with ".." that names the protected folder is refused.
TEST(VersionDelete, SafeRemovalTargets) {
  TempFolder t;
  fs::create_directories(t.path / "a" / "inner");
  fs::create_directories(t.path / "a2");
  struct Case {
    fs::path protectedDir;
    fs::path target;
    bool safe;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{}, "/", false},
      {{}, t.path / "a", true},
      {t.path / "a", t.path / "a", false},
      {t.path / "a" / "inner", t.path / "a", false},
      {t.path / "a2", t.path / "a", true},
      {t.path / "a", t.path / "a2", true},
      {t.path / "a", t.path / "a" / "inner", true},
      {t.path / "a", t.path / "a" / ".." / "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeRemovalTarget(c.protectedDir, c.target), c.safe) << c.protectedDir << " / " << c.target;
  }
}

// An immutable file makes the removal stop partway. The messages show that what remains has been
// moved under a hidden ".deleting-1" name. The listings show that A no longer appears in the
// version case, and that the legacy "Default (legacy)" entry no longer appears in the legacy case.
TEST(VersionDelete, ARemovalThatStopsHalfwayLeavesNoHalfVersionListed) {
  struct Case {
    const char* label;
    const char* name;
    const char* stuck;  // an immutable file inside the deleted tree
    std::string message;  // with {base} for the base folder
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"version", "A", "versions/A/work_bins/lib/arm64-v8a/libZentoro.so",
       "Could not delete version 'A': Operation not permitted. What remains of it is in versions/.A.deleting-1.",
       {"B", "Default (legacy)"}},
      {"legacy", "", "work_bins/lib/arm64-v8a/libZentoro.so",
       "Could not remove work_bins: Operation not permitted. What remains of it is in {base}/.work_bins.deleting-1.",
       {"A", "B"}},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // Declared after the TempFolder, so it is destroyed before it.
    fault_injection::ImmutableCleanup cleanup(t.path);
    for (const char* folder : {"versions/A/", "versions/B/", ""}) {
      t.Put(std::string(folder) + "userdata/doc/character.2.dat", "save");
      t.Put(std::string(folder) + "work_bins/lib/arm64-v8a/libZentoro.so", "lib");
    }
    // Where SetImmutable cannot set the flag on this filesystem, the test is skipped rather than
    // failed.
    if (!fault_injection::SetImmutable(t.path / c.stuck, true)) GTEST_SKIP() << "no immutable files here";
    std::string message;
    EXPECT_FALSE(DeleteVersionFolder(t.path, c.name, {}, message)) << c.label;
    std::string expected = c.message;
    // 6 is the length of "{base}". The legacy remains sit in the base folder, whose path is only
    // known at run time.
    if (expected.find("{base}") != std::string::npos) expected.replace(expected.find("{base}"), 6, t.path.string());
    EXPECT_EQ(message, expected) << c.label;
    std::vector<std::string> listed;
    for (const GameVersionEntry& v : ListInstalledVersions(t.path)) listed.push_back(v.label);
    EXPECT_EQ(listed, c.listed) << c.label;
  }
}

// The deletion runs in a child where rename flags are refused, so the refusal does not affect the
// test process. The deletion must still succeed, leaving exactly the folders listed. In the legacy
// case only userdata exists, and it is still reported as deleted cleanly.
TEST(VersionDelete, WorksWhereRenameFlagsAreRefused) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"v1", "Deleted version folder versions/v1 (userdata & work_bins).",
       {"userdata/", "userdata/doc/", "userdata/doc/character.2.dat", "versions/", "versions/v2/",
        "versions/v2/profile.ini"}},
      {"", "Deleted userdata and work_bins folders cleanly.",
       {"versions/", "versions/v1/", "versions/v1/userdata/", "versions/v1/userdata/doc/",
        "versions/v1/userdata/doc/character.2.dat", "versions/v2/", "versions/v2/profile.ini"}},
  };
  for (const Case& c : cases) {
    TempFolder t;
    t.Put("versions/v1/userdata/doc/character.2.dat", "save");
    t.Put("versions/v2/profile.ini", "");
    t.Put("userdata/doc/character.2.dat", "legacy save");
    std::string outcome = fault_injection::RunInChild([&] {
      std::string skip = fault_injection::RefuseRenameFlags();
      if (!skip.empty()) return skip;
      std::string message;
      bool ok = DeleteVersionFolder(t.path, c.name, {}, message);
      return fault_injection::Outcome(ok, message);
    });
    // An outcome starting with kSkip means the child could not refuse the flags here.
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, fault_injection::Outcome(true, c.message)) << c.name;
    EXPECT_EQ(TreeListing(t.path), c.left) << c.name;
  }
}

// The child is killed at step 1, 2, 3 and so on until a run finishes unkilled, both with and
// without rename flags. After each kill, the next listing must show A either whole with the
// original tree, or gone with only B left. So the listing must sweep away any partly removed
// remains.
TEST(VersionDelete, AKillAtAnyStepLeavesTheVersionWholeOrGoneAtTheNextListing) {
  for (bool refused : {false, true}) {
    for (int step = 1;; ++step) {
      std::string label = "step " + std::to_string(step) + (refused ? ", flags refused" : "");
      TempFolder t;
      t.Put("versions/A/userdata/doc/character.2.dat", "save");
      t.Put("versions/A/work_bins/lib/arm64-v8a/libZentoro.so", "lib");
      t.Put("versions/A/profile.ini", "online_mode=true\n");
      t.Put("versions/B/profile.ini", "");
      std::vector<std::string> whole = TreeListing(t.path);
      std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
        if (refused) {
          std::string skip = fault_injection::RefuseRenameFlags();
          if (!skip.empty()) return skip;
        }
        std::string message;
        return fault_injection::Outcome(DeleteVersionFolder(t.path, "A", {}, message), message);
      });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      std::vector<std::string> listed;
      for (const GameVersionEntry& v : ListInstalledVersions(t.path)) listed.push_back(v.label);
      // A sorts before B, so when A is still listed it is the first label.
      if (listed.front() == "A") {
        EXPECT_EQ(TreeListing(t.path), whole) << label;
      } else {
        EXPECT_EQ(TreeListing(t.path), (std::vector<std::string>{"versions/", "versions/B/", "versions/B/profile.ini"}))
            << label;
      }
      // The first step count the child survives ends the loop, and that run must have succeeded.
      if (outcome != fault_injection::kKilled) {
        EXPECT_EQ(outcome, fault_injection::Outcome(true, "Deleted version folder versions/A (userdata & work_bins)."))
            << label;
        break;
      }
    }
  }
}

// While a deletion holds its look at the saves it removes, a game that starts
// on them is told that a deletion is running, and by which process, not that
// a game is running without one.
TEST(VersionDelete, AStartDuringADeletionIsToldThatADeletionRuns) {
  // The first step the watcher sees that does not touch the lock file counts as the removal
  // itself. At that point the parent tries to start a game on the same saves and must be refused
  // with a message naming the deleting process.
  for (const std::string version : {"v1", ""}) {
    SCOPED_TRACE(version.empty() ? "the legacy folders" : "a version");
    TempFolder t;
    const std::string top = version.empty() ? "" : "versions/" + version + "/";
    t.Put(top + "userdata/doc/character.2.dat", "progress");
    t.Put(top + "work_bins/lib/arm64-v8a/libZentoro.so", "code");
    const fs::path userdata = t.path / top / "userdata";
    const fs::path doc = userdata / "doc";
    {
      // A game ran on the saves before: its lock file is there.
      SavesInUse earlier;
      std::string message;
      ASSERT_TRUE(earlier.Take(userdata, message)) << message;
    }
    const std::string lockFile = SavesGameLockFile(doc).string();
    std::string told;
    bool refused = false;
    const std::string outcome = fault_injection::RunInChildWatchingSteps(
        [&] {
          std::string message;
          const bool ok = DeleteVersionFolder(t.path, version, {}, message);
          // The child returns "ok", its pid and the message on separate lines, so the parent can
          // read the pid back.
          return std::to_string(ok) + "\n" + std::to_string(getpid()) + "\n" + message;
        },
        [&](const fault_injection::FileStep& step) {
          // The first step of the removal itself, the look being held.
          const bool onLock = std::find(step.paths.begin(), step.paths.end(), lockFile) != step.paths.end();
          // told.empty() limits the start attempt to one, made at the first step that qualifies.
          if (!onLock && told.empty()) {
            SavesInUse start;
            refused = !start.Take(userdata, told);
          }
          return true;
        });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    ASSERT_TRUE(outcome.starts_with("1\n")) << outcome;
    // The text after "1\n" up to the next newline is the deleting child's pid.
    const std::string deleter = outcome.substr(2, outcome.find('\n', 2) - 2);
    EXPECT_TRUE(refused);
    EXPECT_EQ(told, "A deletion of the version that holds the saves in " + doc.string() + " is running (process " +
                        deleter + "); the game does not start on saves being deleted. Start it once the deletion "
                                  "has ended.");
    EXPECT_FALSE(fs::exists(userdata));
  }
}

}  // namespace
