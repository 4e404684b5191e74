// Paths holding a NUL byte: the system would read them only up to the NUL,
// so "<user>\0x/apk/res" would name "<user>". Every removal, rename,
// creation, copy and write of the game-file code refuses them.
#include "gamefiles/file_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/pc_config.h"
#include "fault_injection.h"
#include "game_fixtures.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/save_files.h"
#include "gamefiles/version_delete.h"
#include "refused_calls.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// `folder` followed by a NUL and more: what the system sees is `folder`.
fs::path WithNul(const fs::path& folder) { return fs::path(folder.string() + std::string("\0x", 2)); }

// Each case puts the NUL path in one argument and a real file in the other, so the missing source
// cannot be why the call is refused. The operation must return false with invalid_argument and
// leave the whole temporary tree, including folder/inside.txt, exactly as it was.
TEST(FileTree, OperationsRefusePathsHoldingNul) {
  struct Case {
    const char* label;
    // run returns true only on success; operations that report a ReplaceStage or nothing at all
    // have that turned into a bool inside their case.
    std::function<bool(const fs::path& nul, const fs::path& other, std::error_code& ec)> run;
  };
  const Case cases[] = {
      {"remove tree", [](const fs::path& n, const fs::path&, std::error_code& ec) { return RemoveTree(n, ec); }},
      {"remove", [](const fs::path& n, const fs::path&, std::error_code& ec) { return RemovePath(n, ec); }},
      {"rename from", [](const fs::path& n, const fs::path& o, std::error_code& ec) { return RenamePath(n, o, ec); }},
      {"rename to", [](const fs::path& n, const fs::path& o, std::error_code& ec) { return RenamePath(o, n, ec); }},
      {"create folders", [](const fs::path& n, const fs::path&, std::error_code& ec) { return CreateFolders(n, ec); }},
      {"create folder", [](const fs::path& n, const fs::path&, std::error_code& ec) { return CreateNewFolder(n, ec); }},
      {"copy from", [](const fs::path& n, const fs::path& o, std::error_code& ec) { return CopyFileOver(n, o, ec); }},
      {"copy to", [](const fs::path& n, const fs::path& o, std::error_code& ec) { return CopyFileOver(o, n, ec); }},
      {"fresh name",
       [](const fs::path& n, const fs::path& o, std::error_code& ec) {
         fs::path to;
         // The fresh name is sought in src, the folder of `other`, so only the NUL source can
         // cause a refusal.
         return RenameToFreshName(n, o.parent_path(), ".x", to, ec);
       }},
      {"replace contents",
       [](const fs::path& n, const fs::path&, std::error_code& ec) {
         // Appending "f" moves the NUL into the parent-folder part of the target, so the check has
         // to cover the whole path and not just the file name.
         return ReplaceFileContents(n / "f", {1, 2}, ec) == ReplaceStage::kDone;
       }},
      {"replace from copy",
       [](const fs::path& n, const fs::path& o, std::error_code& ec) {
         // Only kDone counts as success; stopping at any earlier stage is a refusal.
         return ReplaceFileFromCopy(o, n, ec) == ReplaceStage::kDone;
       }},
      {"copy tree",
       [](const fs::path& n, const fs::path& o, std::error_code& ec) {
         // No result is read from CopyFolderTree here, so success is judged from ec alone. The
         // source is the real src folder.
         CopyFolderTree(o.parent_path(), n, ec);
         return !ec;
       }},
  };
  for (const Case& c : cases) {
    // Each case gets its own temporary tree, so the effects of one operation cannot carry into the
    // next.
    TempFolder t;
    t.Put("folder/inside.txt", "kept");
    fs::path other = t.Put("src/other.txt", "other");
    // The listing is taken before the call, so any file created, removed or renamed under the
    // temporary root would change it.
    std::vector<std::string> before = TreeListing(t.path);
    std::error_code ec;
    // As the system sees it, WithNul(t.path / "folder") names a folder that exists. An operation
    // that ignored the NUL would remove, rename or write into real data.
    EXPECT_FALSE(c.run(WithNul(t.path / "folder"), other, ec)) << c.label;
    EXPECT_EQ(ec, std::errc::invalid_argument) << c.label;
    EXPECT_EQ(TreeListing(t.path), before) << c.label;
    EXPECT_EQ(TempFolder::Read(t.path / "folder" / "inside.txt"), "kept") << c.label;
  }
}

// Higher-level operations given a game folder with a NUL appended must leave the real folder
// untouched. The folder holds an asset list, saves, a v1 version and userdata, so each operation
// would find something to act on if it ignored the NUL.
TEST(FileTree, NulBytesInFoldersNeverReachTheSystem) {
  struct Case {
    const char* label;
    // Runs the operation with `nul` (the folder, a NUL, more) where a folder
    // path belongs.
    std::function<void(const fs::path& folder, const fs::path& nul, const fs::path& apk)> run;
  };
  const Case cases[] = {
      {"resource unpacking",
       [](const fs::path&, const fs::path& nul, const fs::path& apk) {
         std::string message;
         EXPECT_FALSE(PrepareApkResources(apk, {}, nul, message));
       }},
      {"installation",
       [](const fs::path&, const fs::path& nul, const fs::path& apk) {
         PcConfig cfg;
         std::string name;
         std::string message;
         EXPECT_FALSE(InstallVersionFromApk(apk, nul, cfg, name, message, StockTable()));
       }},
      {"version deletion",
       [](const fs::path&, const fs::path& nul, const fs::path&) {
         std::string message;
         // The result is not checked here; the unchanged listing alone shows that nothing was
         // deleted.
         DeleteVersionFolder(nul, "v1", {}, message);
       }},
      {"legacy deletion",
       [](const fs::path&, const fs::path& nul, const fs::path&) {
         std::string message;
         // The empty version name is the legacy case of the label; folder/userdata exists, so this
         // deletion has a real target.
         DeleteVersionFolder(nul, "", {}, message);
       }},
      {"save import",
       [](const fs::path& folder, const fs::path& nul, const fs::path&) {
         std::string message;
         // The save being imported is real and lies outside the folder; only the destination
         // carries the NUL.
         EXPECT_FALSE(ImportSaveFiles({folder.parent_path() / "pick" / "character.2.dat"}, nul, message));
       }},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // The APK carries an inner res/xR.zip archive, so the unpacking and installation cases have
    // content to work from.
    fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", ApkRecipe{.extra = {{"res/xR.zip", InnerArchive({})}}});
    t.Put("pick/character.2.dat", "picked");
    fs::path folder = t.path / "folder";
    // Each prepared file gives one case a target: the older asset list for unpacking, doc saves
    // for import, versions/v1 for version deletion and userdata for legacy deletion.
    t.Put("folder/apk/res/asset_list_base.txt", "older list");
    t.Put("folder/doc/character.2.dat", "save");
    t.Put("folder/versions/v1/userdata/doc/character.2.dat", "save");
    t.Put("folder/userdata/doc/character.2.dat", "save");
    // Only the game folder is listed; the APK and pick/ lie outside it, so reading them does not
    // affect the comparison.
    std::vector<std::string> before = TreeListing(folder);
    c.run(folder, WithNul(folder), apk);
    EXPECT_EQ(TreeListing(folder), before) << c.label;
  }
}

// Each case runs where the file system takes renameat2's flags, where it
// refuses them with EINVAL, as NFS and FUSE file systems do, and where the
// kernel has no renameat2 at all (ENOSYS).
TEST(FileTree, RenamesThatNeverReplaceWorkWhereRenameFlagsAreRefused) {
  struct Case {
    const char* label;
    const char* from;
    const char* to;
    // Whether RenameNoReplace must succeed; when it is false, the listing after the call must
    // equal `before`.
    bool renamed;
    std::vector<std::string> after;
  };
  // Listings are sorted and mark folders with a trailing slash. "taken.txt" sorts before "taken/"
  // because '.' (0x2E) is below '/' (0x2F), and the symlink appears as a plain entry.
  const std::vector<std::string> before = {"file.txt", "folder/",   "folder/inside.txt", "link",
                                           "taken.txt", "taken/", "taken/mine.txt"};
  const Case cases[] = {
      {"folder to a free name", "folder", "moved", true,
       {"file.txt", "link", "moved/", "moved/inside.txt", "taken.txt", "taken/", "taken/mine.txt"}},
      {"file to a free name", "file.txt", "moved.txt", true,
       {"folder/", "folder/inside.txt", "link", "moved.txt", "taken.txt", "taken/", "taken/mine.txt"}},
      {"link to a free name", "link", "moved-link", true,
       {"file.txt", "folder/", "folder/inside.txt", "moved-link", "taken.txt", "taken/", "taken/mine.txt"}},
      {"folder onto a folder", "folder", "taken", false, before},
      {"folder onto a file", "folder", "taken.txt", false, before},
      {"file onto a file", "file.txt", "taken.txt", false, before},
      {"file onto a folder", "file.txt", "taken", false, before},
  };
  // Zero runs the plain system call; EINVAL and ENOSYS are the two refusals RefuseRenameFlags is
  // asked to imitate.
  for (int refusal : {0, EINVAL, ENOSYS}) {
    for (const Case& c : cases) {
      std::string label = std::string(c.label) + (refusal != 0 ? ", flags refused: " + std::to_string(refusal) : "");
      TempFolder t;
      t.Put("file.txt", "file");
      t.Put("folder/inside.txt", "inside");
      t.Put("taken/mine.txt", "mine");
      t.Put("taken.txt", "mine too");
      fs::create_symlink("file.txt", t.path / "link");
      // The refusal is installed inside the lambda given to RunInChild, and only the returned
      // string comes back for checking.
      std::string outcome = fault_injection::RunInChild([&] {
        if (refusal != 0) {
          std::string skip = fault_injection::RefuseRenameFlags(refusal);
          // A non-empty string means the refusal could not be installed; it is returned as is and
          // becomes a skip below.
          if (!skip.empty()) return skip;
        }
        std::error_code ec;
        bool ok = RenameNoReplace(t.path / c.from, t.path / c.to, ec);
        return fault_injection::Outcome(ok, ec.message());
      });
      // An outcome beginning with kSkip skips the whole test, not just this case.
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      // Every refused rename must fail with file_exists, whether the target is a file or a folder
      // and whatever the flag support.
      std::string expected = c.renamed ? "Success" : std::make_error_code(std::errc::file_exists).message();
      EXPECT_EQ(outcome, fault_injection::Outcome(c.renamed, expected)) << label;
      EXPECT_EQ(TreeListing(t.path), c.after) << label;
      // Both occupants of the taken names keep their contents, so no fallback path overwrote them.
      EXPECT_EQ(TempFolder::Read(t.path / "taken.txt"), "mine too") << label;
      EXPECT_EQ(TempFolder::Read(t.path / "taken" / "mine.txt"), "mine") << label;
    }
  }
}

// With rename flags refused, RenameToFreshName must still pass over .a.old-1, which exists, and
// settle on .a.old-2 without disturbing the first.
TEST(FileTree, FreshNamesAreTakenWhereRenameFlagsAreRefused) {
  TempFolder t;
  t.Put("a/inside.txt", "a");
  t.Put(".a.old-1/mine.txt", "mine");
  std::string outcome = fault_injection::RunInChild([&] {
    std::string skip = fault_injection::RefuseRenameFlags();
    if (!skip.empty()) return skip;
    std::error_code ec;
    fs::path to;
    bool ok = RenameToFreshName(t.path / "a", t.path, ".a.old-", to, ec);
    // The filter itself: the one-step swap is refused as such a file system does.
    std::error_code swapEc;
    // Neither b nor c exists, and "Invalid argument" is expected back, which shows the flag
    // refusal was in force in the same child.
    ExchangePaths(t.path / "b", t.path / "c", swapEc);
    return fault_injection::Outcome(ok, to.filename().string() + " " + swapEc.message());
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  // The first half shows a name with suffix 2 was chosen because suffix 1 was taken; the second
  // half shows the refusal was active at the time.
  EXPECT_EQ(outcome, fault_injection::Outcome(true, ".a.old-2 Invalid argument"));
  EXPECT_EQ(TreeListing(t.path),
            (std::vector<std::string>{".a.old-1/", ".a.old-1/mine.txt", ".a.old-2/", ".a.old-2/inside.txt"}));
}

}  // namespace
