/*
 * Checks VirtualFs, which maps guest Android paths to host paths under a read-only data root and a
 * writable user root. MapAndroidPath and NormalizePath turn a guest path into a relative one.
 * ResolveRead prefers a user copy, falls back to data, then to the user path. ResolveWrite always
 * targets the user root and creates parent folders, and ResolveDirectories lists the existing
 * folders with the user one first. An empty fs::path is the refusal result throughout, including
 * for any path that folds to a place outside both roots.
 */
#include "bionic/virtual_fs.h"

#include <gtest/gtest.h>


#include "tests/bionic/temp_roots.h"

namespace fs = std::filesystem;

namespace {

// The fixture provides temporary data and user folders and a fresh VirtualFs for every test.
class VirtualFsTest : public ::testing::Test {
 protected:
  // roots.InitFs is handed the VirtualFs before any test body resolves a path.
  void SetUp() override { roots.InitFs(vfs); }

  TempRoots roots;
  VirtualFs vfs;
};

// Prefix matching is case-sensitive, and it is applied after backslashes and runs of slashes are
// folded. "/storage/qxvx" is rejected because the prefix must end at a separator, yet
// "/storage/qxv_cache" maps into "cache/". App paths under "files/" keep only their tail. Other
// app folders keep their folder name, while the bare app folder is not mapped. Relative paths pass
// through unchanged, and empty, /proc, /system and drive-letter paths are rejected.
TEST(MapAndroidPathTest, Table) {
  struct Case {
    const char* guest;
    bool mapped;
    const char* rel;
  } cases[] = {
      {"/storage/qxv", true, ""},
      {"/storage/qxv/", true, ""},
      {"/storage/qxv/a.txt", true, "a.txt"},
      {"\\storage\\qxv\\a.txt", true, "a.txt"},
      {"//storage///qxv//a.txt", true, "a.txt"},
      {"/Storage/qxv/a.txt", false, ""},
      {"/storage/QXV/a.txt", false, ""},
      {"/storage/qxvx", false, ""},
      {"/storage/qxv_cache", true, "cache/"},
      {"/storage/qxv_cache/", true, "cache/"},
      {"/storage/qxv_cache/x", true, "cache/x"},
      {"/sdcard/Android/data/com.qo.games.qv_row/files/s/t", true, "s/t"},
      {"/storage/emulated/0/Android/data/com.qo.games.qv_row/files/a", true, "a"},
      {"/data/data/com.qo.games.qv_row/files/a", true, "a"},
      {"/data/user/0/com.qo.games.qv_row/files/a", true, "a"},
      {"/data/data/com.qo.games.qv_row/files", true, "files"},
      {"/data/data/com.qo.games.qv_row/cache/x", true, "cache/x"},
      {"/data/user/0/com.qo.games.qv_row/shared_prefs/p.xml", true, "shared_prefs/p.xml"},
      {"/data/data/com.qo.games.qv_row", false, ""},
      {"docs/readme.txt", true, "docs/readme.txt"},
      {"", false, ""},
      {"/proc/cpuinfo", false, ""},
      {"/system/fonts/x.ttf", false, ""},
      {"C:/games/x", false, ""},
  };
  for (const Case& c : cases) {
    // "unset" is compared only when the path maps, so the output for a rejected path is not pinned
    // down.
    std::string rel = "unset";
    EXPECT_EQ(MapAndroidPath(c.guest, &rel), c.mapped) << c.guest;
    if (c.mapped) {
      EXPECT_EQ(rel, c.rel) << c.guest;
    }
  }
}

TEST(NormalizePathTest, SlashesAndRuns) {
  // The source literal "\\\\" holds two backslashes, which collapse with their neighbours into a
  // single slash.
  EXPECT_EQ(NormalizePath("a\\\\b//c\\/d"), "a/b/c/d");
  EXPECT_EQ(NormalizePath("//"), "/");
  EXPECT_EQ(NormalizePath(""), "");
}

TEST_F(VirtualFsTest, InitWritesSynthesizedFilesAndFolders) {
  // The synthesized /proc text must match byte for byte, tabs included.
  EXPECT_EQ(ReadText(vfs.ProcFolder() / "cpuinfo"),
            "Processor\t: AArch64 Processor rev 0 (aarch64)\n"
            "processor\t: 0\n"
            "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32\n"
            "Hardware\t: Qualcomm Technologies, Inc SM8550\n");
  EXPECT_EQ(ReadText(vfs.ProcFolder() / "meminfo"),
            "MemTotal:        8388608 kB\n"
            "MemFree:         6291456 kB\n"
            "MemAvailable:    7340032 kB\n");
  // /proc reads resolve to the generated files in the proc folder rather than to the host's own.
  EXPECT_EQ(vfs.ResolveRead("/proc/cpuinfo"), vfs.ProcFolder() / "cpuinfo");
  EXPECT_EQ(vfs.ResolveRead("/proc/meminfo"), vfs.ProcFolder() / "meminfo");
  // The user root is expected to hold these four subfolders, and doc/manual.txt must contain
  // "seeded".
  for (const char* sub : {"cache", ".depot", "_proc", "doc"}) EXPECT_TRUE(fs::is_directory(roots.user / sub)) << sub;
  EXPECT_EQ(ReadText(roots.user / "doc" / "manual.txt"), "seeded");
}

// With an empty data path, ReadOnlyRoot stays empty and UserRoot is the weakly canonical user
// path. The proc files are still written. A missing file resolves to the user path, and a write
// makes its parent "a".
TEST_F(VirtualFsTest, InitWithoutDataFolder) {
  VirtualFs bare;
  fs::path user = roots.base / "only_user";
  bare.Init({}, user);
  EXPECT_TRUE(bare.ReadOnlyRoot().empty());
  EXPECT_EQ(bare.UserRoot(), fs::weakly_canonical(user));
  EXPECT_TRUE(fs::exists(bare.ProcFolder() / "cpuinfo"));
  EXPECT_EQ(bare.ResolveRead("/storage/qxv/none.txt"), bare.UserRoot() / "none.txt");
  EXPECT_EQ(bare.ResolveWrite("/storage/qxv/a/b.txt"), bare.UserRoot() / "a/b.txt");
  EXPECT_TRUE(fs::is_directory(bare.UserRoot() / "a"));
}

// A user copy shadows the data copy ("both.txt"), and a file neither root holds resolves to the
// user path. "sub/../data.txt" folds to a path that stays inside and finds the data file, while
// "../x" climbs out and is refused. Absolute host paths inside a root pass through as they are.
TEST_F(VirtualFsTest, ReadTable) {
  roots.Put(roots.data / "data.txt", "ro");
  roots.Put(roots.data / "both.txt", "ro");
  roots.Put(roots.user / "both.txt", "user");
  roots.Put(roots.user / "cache" / "c.bin", "c");
  struct Case {
    std::string guest;
    fs::path host;
  } cases[] = {
      {"/storage/qxv/data.txt", roots.data / "data.txt"},
      {"/storage/qxv/both.txt", roots.user / "both.txt"},
      {"\\storage\\qxv\\\\both.txt", roots.user / "both.txt"},
      {"/storage/qxv/missing.txt", roots.user / "missing.txt"},
      {"/storage/qxv", roots.user},
      {"/storage/qxv/", roots.user},
      {"/storage/qxv/sub/../data.txt", roots.data / "data.txt"},
      {"/storage/qxv/../x", fs::path()},
      {"/storage/qxv_cache/c.bin", roots.user / "cache/c.bin"},
      {"/data/data/com.qo.games.qv_row/cache/c.bin", roots.user / "cache/c.bin"},
      {"data.txt", roots.data / "data.txt"},
      {"/Storage/qxv/data.txt", fs::path()},
      {"/system/fonts/x.ttf", fs::path()},
      {"/proc/self/maps", fs::path()},
      {"/etc/passwd", fs::path()},
      {"", fs::path()},
      {(roots.data / "data.txt").string(), roots.data / "data.txt"},
      {(roots.user / "both.txt").string(), roots.user / "both.txt"},
      {(roots.user / ".." / "outside.txt").string(), fs::path()},
  };
  for (const Case& c : cases) EXPECT_EQ(vfs.ResolveRead(c.guest), c.host) << c.guest;
}

// Once a file is written at ResolveWrite's path, every later read sees that user copy. The data
// original keeps "original".
TEST_F(VirtualFsTest, UserFileShadowsReadOnlyFile) {
  roots.Put(roots.data / "save.dat", "original");
  EXPECT_EQ(vfs.ResolveRead("/storage/qxv/save.dat"), roots.data / "save.dat");
  roots.Put(vfs.ResolveWrite("/storage/qxv/save.dat"), "changed");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadText(vfs.ResolveRead("/storage/qxv/save.dat")), "changed");
  EXPECT_EQ(ReadText(roots.data / "save.dat"), "original");
}

// base.apk is looked up in order: a path set by SetApkPath that exists, then the bundled apk in
// the base folder, then the user path. A set path that does not exist is ignored. Writes always go
// to the user folder.
TEST_F(VirtualFsTest, BaseApkOrder) {
  EXPECT_EQ(vfs.ResolveRead("/storage/qxv/base.apk"), roots.user / "base.apk");
  roots.Put(roots.user / "base.apk", "user copy");
  EXPECT_EQ(vfs.ResolveRead("/storage/qxv/base.apk"), roots.user / "base.apk");
  roots.Put(roots.base / "QXV 14.0.1.apk", "bundled");
  EXPECT_EQ(vfs.ResolveRead("/storage/qxv/base.apk"), roots.base / "QXV 14.0.1.apk");
  vfs.SetApkPath(roots.base / "missing.apk");
  EXPECT_EQ(vfs.ResolveRead("/storage/qxv/base.apk"), roots.base / "QXV 14.0.1.apk");
  roots.Put(roots.base / "chosen.apk", "chosen");
  vfs.SetApkPath(roots.base / "chosen.apk");
  EXPECT_EQ(vfs.ResolveRead("/storage/qxv/base.apk"), roots.base / "chosen.apk");
  EXPECT_EQ(vfs.ResolveWrite("/storage/qxv/base.apk"), roots.user / "base.apk");
}

// The request asks for the 960x640 set. With only 480x320 present, that set is used. Once
// 2048x1536 also exists it wins, and its user copy beats its data copy. SetGuiAssetSet("480x320")
// moves that set to the front. An exact 960x640 file beats every fallback.
TEST_F(VirtualFsTest, GuiAssetFallbackOrder) {
  const std::string want = ".depot/gui_assets/960x640/ui/a.png";
  EXPECT_EQ(vfs.ResolveRead(want), roots.user / want);
  roots.Put(roots.data / ".depot/gui_assets/480x320/ui/a.png", "small");
  EXPECT_EQ(vfs.ResolveRead(want), roots.data / ".depot/gui_assets/480x320/ui/a.png");
  roots.Put(roots.data / ".depot/gui_assets/2048x1536/ui/a.png", "large");
  EXPECT_EQ(vfs.ResolveRead(want), roots.data / ".depot/gui_assets/2048x1536/ui/a.png");
  roots.Put(roots.user / ".depot/gui_assets/2048x1536/ui/a.png", "large user");
  EXPECT_EQ(vfs.ResolveRead(want), roots.user / ".depot/gui_assets/2048x1536/ui/a.png");
  vfs.SetGuiAssetSet("480x320");
  EXPECT_EQ(vfs.ResolveRead(want), roots.data / ".depot/gui_assets/480x320/ui/a.png");
  roots.Put(roots.data / ".depot/gui_assets/960x640/ui/a.png", "exact");
  EXPECT_EQ(vfs.ResolveRead(want), roots.data / want);

  // The same fallback applies to asset paths under apk/res/gui_assets.
  roots.Put(roots.data / "apk/res/gui_assets/2048x1536/b.png", "apk");
  EXPECT_EQ(vfs.ResolveRead("apk/res/gui_assets/960x640/b.png"), roots.data / "apk/res/gui_assets/2048x1536/b.png");
  // A folder that is not one of the three sets, or nothing after the set, gets no fallback.
  roots.Put(roots.data / "apk/res/gui_assets/2048x1536/c.png", "apk");
  // 1024x768 is not a known set, so the request gets no fallback and resolves to the plain user
  // path.
  EXPECT_EQ(vfs.ResolveRead("apk/res/gui_assets/1024x768/c.png"), roots.user / "apk/res/gui_assets/1024x768/c.png");
  EXPECT_EQ(vfs.ResolveRead("apk/res/gui_assets/960x640/"), roots.user / "apk/res/gui_assets/960x640/");
}

// Every accepted write lands in the user folder. "saves/../x" folds to user/x, while two ".."
// steps escape and are refused. /proc files readable elsewhere are refused for writing. A host
// path under the data root is redirected to the same relative place under the user root.
TEST_F(VirtualFsTest, WriteTable) {
  struct Case {
    std::string guest;
    fs::path host;
  } cases[] = {
      {"/storage/qxv/saves/a.sav", roots.user / "saves/a.sav"},
      {"\\storage\\qxv\\\\saves\\b.sav", roots.user / "saves/b.sav"},
      {"/storage/qxv/saves/../x", roots.user / "x"},
      {"/storage/qxv/saves/../../x", fs::path()},
      {"/storage/qxv_cache/y", roots.user / "cache/y"},
      {"/data/user/0/com.qo.games.qv_row/shared_prefs/p.xml", roots.user / "shared_prefs/p.xml"},
      {"rel/dir/z", roots.user / "rel/dir/z"},
      {"/proc/cpuinfo", fs::path()},
      {"/proc/meminfo", fs::path()},
      {"/system/x", fs::path()},
      {"/Storage/qxv/a", fs::path()},
      {"", fs::path()},
      {(roots.user / "direct" / "f").string(), roots.user / "direct" / "f"},
      {(roots.data / "deep" / "g").string(), roots.user / "deep" / "g"},
      {(roots.data / ".." / "escape").string(), fs::path()},
      {(roots.base / "user2" / "h").string(), fs::path()},
  };
  for (const Case& c : cases) {
    fs::path host = vfs.ResolveWrite(c.guest);
    EXPECT_EQ(host, c.host) << c.guest;
    if (!host.empty()) {
      // ResolveWrite must have created the parent folder of every accepted path.
      EXPECT_TRUE(fs::is_directory(host.parent_path())) << c.guest;
    }
  }
  // The redirected write did not create "deep" inside the data root.
  EXPECT_FALSE(fs::exists(roots.data / "deep"));
}

// A path that climbs back into the user folder through folders elsewhere
// resolves to the folded path, and no folder appears on the way.
TEST_F(VirtualFsTest, WriteThroughFoldersElsewhereCreatesNothingOutside) {
  // The two ".." steps fold elsewhere/made away, leaving the base folder's user/sub/x.txt, which
  // the test equates with the user root's sub/x.txt. Only the folded path's parent is created.
  fs::path elsewhere = roots.base / "elsewhere";
  std::string guest = (elsewhere / "made" / ".." / ".." / "user" / "sub" / "x.txt").string();
  EXPECT_EQ(vfs.ResolveWrite(guest), roots.user / "sub" / "x.txt");
  EXPECT_TRUE(fs::is_directory(roots.user / "sub"));
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_EQ(vfs.ResolveRead(guest), roots.user / "sub" / "x.txt");
  EXPECT_EQ(vfs.ResolveDirectories((elsewhere / ".." / "user" / "sub").string()),
            std::vector<fs::path>{roots.user / "sub"});
  // Here the folding ends at base/x.txt, outside both roots, so the write is refused and still
  // nothing is created.
  EXPECT_EQ(vfs.ResolveWrite((elsewhere / "made" / ".." / ".." / "x.txt").string()), fs::path());
  EXPECT_FALSE(fs::exists(elsewhere));
}

// Guest paths list the existing folders, user first and then data. Missing, escaping or unmapped
// paths list nothing. A host path into the data root lists only that folder, even though the user
// root also holds "levels".
TEST_F(VirtualFsTest, DirectoriesMergeUserFirst) {
  roots.Put(roots.data / "levels" / "a", "");
  roots.Put(roots.user / "levels" / "b", "");
  roots.Put(roots.data / "only_ro" / "c", "");
  EXPECT_EQ(vfs.ResolveDirectories("/storage/qxv/levels"),
            (std::vector<fs::path>{roots.user / "levels", roots.data / "levels"}));
  EXPECT_EQ(vfs.ResolveDirectories("/storage/qxv/only_ro"), std::vector<fs::path>{roots.data / "only_ro"});
  EXPECT_TRUE(vfs.ResolveDirectories("/storage/qxv/none").empty());
  EXPECT_TRUE(vfs.ResolveDirectories("/storage/qxv/../..").empty());
  EXPECT_TRUE(vfs.ResolveDirectories("/etc").empty());
  EXPECT_EQ(vfs.ResolveDirectories(roots.data.string() + "/levels"), std::vector<fs::path>{roots.data / "levels"});
}

}  // namespace
