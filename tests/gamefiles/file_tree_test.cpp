// Paths holding a NUL byte: the system would read them only up to the NUL,
// so "<user>\0x/apk/res" would name "<user>". Every removal, rename,
// creation, copy and write of the game-file code refuses them.
#include "gamefiles/file_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/pc_config.h"
#include "game_fixtures.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/save_files.h"
#include "gamefiles/version_delete.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// `folder` followed by a NUL and more: what the system sees is `folder`.
fs::path WithNul(const fs::path& folder) { return fs::path(folder.string() + std::string("\0x", 2)); }

TEST(FileTree, OperationsRefusePathsHoldingNul) {
  struct Case {
    const char* label;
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
         return RenameToFreshName(n, o.parent_path(), ".x", to, ec);
       }},
      {"replace contents",
       [](const fs::path& n, const fs::path&, std::error_code& ec) {
         return ReplaceFileContents(n / "f", {1, 2}, ec) == ReplaceStage::kDone;
       }},
      {"replace from copy",
       [](const fs::path& n, const fs::path& o, std::error_code& ec) {
         return ReplaceFileFromCopy(o, n, ec) == ReplaceStage::kDone;
       }},
      {"copy tree",
       [](const fs::path& n, const fs::path& o, std::error_code& ec) {
         CopyFolderTree(o.parent_path(), n, ec);
         return !ec;
       }},
  };
  for (const Case& c : cases) {
    TempFolder t;
    t.Put("folder/inside.txt", "kept");
    fs::path other = t.Put("src/other.txt", "other");
    std::vector<std::string> before = TreeListing(t.path);
    std::error_code ec;
    EXPECT_FALSE(c.run(WithNul(t.path / "folder"), other, ec)) << c.label;
    EXPECT_EQ(ec, std::errc::invalid_argument) << c.label;
    EXPECT_EQ(TreeListing(t.path), before) << c.label;
    EXPECT_EQ(TempFolder::Read(t.path / "folder" / "inside.txt"), "kept") << c.label;
  }
}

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
         DeleteVersionFolder(nul, "v1", {}, message);
       }},
      {"legacy deletion",
       [](const fs::path&, const fs::path& nul, const fs::path&) {
         std::string message;
         DeleteVersionFolder(nul, "", {}, message);
       }},
      {"save import",
       [](const fs::path& folder, const fs::path& nul, const fs::path&) {
         std::string message;
         EXPECT_FALSE(ImportSaveFiles({folder.parent_path() / "pick" / "character.2.dat"}, nul, message));
       }},
  };
  for (const Case& c : cases) {
    TempFolder t;
    fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", ApkSpec{.extra = {{"res/xR.zip", InnerArchive({})}}});
    t.Put("pick/character.2.dat", "picked");
    fs::path folder = t.path / "folder";
    t.Put("folder/apk/res/asset_list_base.txt", "older list");
    t.Put("folder/doc/character.2.dat", "save");
    t.Put("folder/versions/v1/userdata/doc/character.2.dat", "save");
    t.Put("folder/userdata/doc/character.2.dat", "save");
    std::vector<std::string> before = TreeListing(folder);
    c.run(folder, WithNul(folder), apk);
    EXPECT_EQ(TreeListing(folder), before) << c.label;
  }
}

}  // namespace
