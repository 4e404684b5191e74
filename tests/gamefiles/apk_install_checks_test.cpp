// What an install checks and tells: damaged libraries, a disk that fills
// during the install, two installs at once, links between versions and names
// no profile can hold.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "config/game_versions.h"
#include "fault_injection.h"
#include "game_fixtures.h"
#include "gamefiles/apk_install.h"
#include "gamefiles/apk_resources.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/game_data.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// The system's text for ENOSPC, which every message from a full disk must contain.
const std::string kNoSpace = std::strerror(ENOSPC);
// The version folder name that an install of the stock recipe produces and makes active.
const char kModVersion[] = "QXV-v14.0.1-Mod";

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An APK whose libZentoro.so entry is replaced by `bytes`, stored, with the
// CRC-32 and size of `recorded` in the directory.
fs::path ApkWithGameEntry(const fs::path& file, const std::string& bytes, const std::string& recorded) {
  ZipBuilder z;
  AddApkEntries(z, ApkRecipe{});
  // Entry 1 of the stock recipe is the game library.
  ZipBuilder::Entry& game = z.entry(1);
  // Method 0 is stored, so the reader takes `bytes` as they are, with no inflating to fail first.
  game.method = 0;
  game.data.assign(bytes.begin(), bytes.end());
  // The compressed size matches the real bytes while the uncompressed size and CRC-32 come from
  // `recorded`. Any difference between the two strings therefore shows up as a size or CRC
  // mismatch. For example, `bytes` = kOtherLibrary and `recorded` = kOtherLibrary + "tail" gives a
  // recorded size 4 bytes longer.
  game.compressed_size = static_cast<uint32_t>(bytes.size());
  game.uncompressed_size = static_cast<uint32_t>(recorded.size());
  game.crc = ZipBuilder::Crc32(ZipBuilder::Bytes(recorded));
  fs::create_directories(file.parent_path());
  z.WriteTo(file);
  return file;
}

TEST(ApkInstallChecks, ADamagedLibraryNeverReplacesAWorkingOne) {
  const std::string game = "lib/arm64-v8a/libZentoro.so";
  std::string flipped = kOtherLibrary;
  // One byte at kElfLibraryHeaders + 3 is XORed with 0x5A, so the file keeps its ELF headers but
  // no longer matches the CRC-32 recorded for the original.
  flipped[kElfLibraryHeaders + 3] ^= 0x5A;
  std::string x86 = kOtherLibrary;
  // Offset 18 is the low byte of the ELF e_machine field, and 62 is x86-64, so the file is still
  // an ELF library but for another machine.
  x86[18] = 62;
  struct Case {
    const char* label;
    std::string bytes;
    std::string recorded;
    std::string message;
  };
  // Each APK is named "QXV 14.0.1.apk", in a folder of its own.
  const std::string damaged = "Damaged library in APK QXV 14.0.1.apk: " + game;
  const Case cases[] = {
      {"empty", "", "", damaged + " (it is empty)."},
      {"flipped bytes", flipped, kOtherLibrary, damaged + " (its CRC-32 differs from the one the APK records)."},
      {"cut to 100 bytes, sizes matching", kOtherLibrary.substr(0, 100), kOtherLibrary.substr(0, 100),
       damaged + " (it is cut short: its headers reach past its end)."},
      {"size recorded longer", kOtherLibrary, kOtherLibrary + "tail",
       damaged + " (its size differs from the one the APK records)."},
      {"no library", "plain text", "plain text", damaged + " (it is no AArch64 ELF shared library)."},
      {"another machine", x86, x86, damaged + " (it is no AArch64 ELF shared library)."},
  };
  TempFolder t;
  // A working install first, so every refused APK can be checked against a version that must
  // survive it unchanged.
  fs::path working = WriteApk(t.path / "good" / "QXV 14.0.1.apk", ApkRecipe{});
  PcConfig cfg;
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(working, t.path, cfg, name, message, StockTable())) << message;
  // A snapshot of the installed libraries, which every later refusal must leave identical.
  const std::string before = LibraryState(t.path, name);
  std::vector<std::pair<fs::path, std::string>> apks;
  for (const Case& c : cases) {
    apks.emplace_back(ApkWithGameEntry(t.path / c.label / "QXV 14.0.1.apk", c.bytes, c.recorded), c.message);
  }
  // Two entries of one name, the second empty.
  ZipBuilder doubled;
  AddApkEntries(doubled, ApkRecipe{});
  // The second entry shares the game library's name and is empty; the install must refuse the
  // whole APK rather than pick one of the two.
  doubled.AddStored(game, std::string());
  doubled.WriteTo(t.path / "doubled.apk");
  apks.emplace_back(t.path / "doubled.apk", "Refused APK doubled.apk: it holds " + game + " more than once.");
  // The game library password-protected: its bytes are never taken.
  ZipBuilder locked;
  AddApkEntries(locked, ApkRecipe{});
  // Bit 0 of the general purpose flags marks an encrypted ZIP entry.
  locked.entry(1).flags = 1;
  locked.WriteTo(t.path / "locked.apk");
  apks.emplace_back(t.path / "locked.apk",
                    "Invalid APK: locked.apk is password-protected, which the program does not read.");

  for (const auto& [apk, expected] : apks) {
    // Each attempt starts from a copy of the working settings, so any field a refused install
    // changes shows up against `cfg`.
    PcConfig changed = cfg;
    std::string again;
    EXPECT_FALSE(InstallVersionFromApk(apk, t.path, changed, again, message, StockTable())) << apk;
    EXPECT_EQ(message, expected) << apk;
    EXPECT_EQ(LibraryState(t.path, name), before) << apk;
    EXPECT_EQ(changed.apk_path, cfg.apk_path) << apk;
    // A refused install must also clear the staging folder it may have made.
    EXPECT_FALSE(fs::exists(t.path / "versions" / ".staging")) << apk;
    ResolveGamePaths(changed, t.path);
    // The working version must still resolve and find its libraries after the refusal.
    EXPECT_TRUE(GetGameDataStatus(changed, FindBaseFolder(), StockTable()).libraries_present) << apk;
  }
}

// Fills the file system of `folder` until `leave` bytes are free.
void FillLeaving(const fs::path& folder, uint64_t leave) {
  struct statvfs info {};
  // If statvfs fails or the disk already has no more than `leave` free, nothing is written and the
  // test runs at whatever space there is.
  if (statvfs(folder.c_str(), &info) != 0) return;
  // f_bavail counts blocks free to unprivileged users and f_frsize is their size. For example, 300
  // blocks of 4096 bytes gives 1228800 bytes.
  uint64_t free = uint64_t{info.f_bavail} * info.f_frsize;
  if (free <= leave) return;
  std::vector<uint8_t> block(64 * 1024, 'f');
  int fd = open((folder / "filler").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
  // Writes 64 KiB blocks, with the last one cut to what is left, until `free - leave` bytes are
  // written or a write fails.
  for (uint64_t left = free - leave; fd >= 0 && left > 0;) {
    ssize_t n = write(fd, block.data(), std::min<uint64_t>(left, block.size()));
    // A zero or failed write ends the loop, so a disk that fills early stops the filling instead
    // of spinning.
    if (n <= 0) break;
    left -= static_cast<uint64_t>(n);
  }
  if (fd >= 0) close(fd);
}

// An install on a small file system filled to `leave` free bytes, checked
// from inside: a line saying how it ended, then a line per broken promise.
std::string InstallOnFullDisk(const fs::path& base, const fs::path& oldApk, const fs::path& newApk, uint64_t leave) {
  // A non-empty result means the mount could not be made; it is returned as the outcome, and the
  // caller skips on its kSkip prefix.
  std::string skip = fault_injection::MountSmallFileSystem(base, "3m");
  if (!skip.empty()) return skip;
  PcConfig cfg;
  std::string name;
  std::string message;
  // An empty `oldApk` tests a first install. Otherwise the old build is installed while the disk
  // still has room.
  if (!oldApk.empty() && !InstallVersionFromApk(oldApk, base, cfg, name, message, StockTable())) {
    return "old install failed: " + message;
  }
  // Settings and libraries are taken before the disk is filled; a failed install must leave both
  // as they were.
  const PcConfig before = cfg;
  const std::string oldLibraries = LibraryState(base, kModVersion);
  FillLeaving(base, leave);
  bool ok = InstallVersionFromApk(newApk, base, cfg, name, message, StockTable());
  fs::path userdata = base / "versions" / kModVersion / "userdata";
  std::string faults;
  auto check = [&](bool holds, const std::string& what) {
    // Each broken promise adds a line starting with "fault" plus the install's message; the caller
    // fails on any such line.
    if (!holds) faults += "\nfault: " + what + "\n" + message;
  };
  bool configKept = cfg.active_version == before.active_version && cfg.apk_path == before.apk_path &&
                    cfg.work_bins_dir == before.work_bins_dir && cfg.userdata_dir == before.userdata_dir;
  // A success must be complete: the resource marker names this APK, the asset list is unpacked,
  // and the new version is active.
  if (ok) {
    check(ReadFirstLine(userdata / "apk" / ".apk_source.txt") == ApkIdentityText(newApk), "marker");
    check(fs::is_regular_file(userdata / "apk" / "res" / "asset_list_base.txt"), "resources");
    check(cfg.active_version == kModVersion, "settings");
    return "installed" + faults;
  }
  // Every failure on the full disk must pass on the system's reason and keep all four settings
  // fields.
  check(Holds(message, kNoSpace), "the system's reason");
  check(configKept, "settings unchanged");
  // A message that does not mention resources means the library stage refused, so the old
  // libraries must be untouched.
  if (!Holds(message, "resources could not be made ready")) {
    check(LibraryState(base, kModVersion) == oldLibraries, "old libraries kept");
    return "libraries refused" + faults;
  }
  // A resource failure must name the folder, say what to free and tell whether the version was
  // added new or now holds new libraries.
  check(Holds(message, (userdata / "apk").string()), "the folder");
  check(Holds(message, "Free space on the drive that holds"), "what to free");
  check(Holds(message, oldApk.empty() ? "was added without its resources" : "now holds the new libraries"),
        "the version's state");
  // The next start unpacks them once there is room.
  fs::remove(base / "filler");
  std::string start;
  // The retry passes an empty second argument and must report that it unpacked.
  check(PrepareApkResources(newApk, "", userdata, start) && start.rfind("Unpacked ", 0) == 0, "retry: " + start);
  return "resources refused" + faults;
}

TEST(ApkInstallChecks, AnInstallWhoseResourcesFailOnAFullDiskDoesNotSayItFinished) {
  TempFolder t;
  std::vector<std::pair<std::string, std::string>> files;
  for (uint32_t i = 0; i < 6; ++i) {
    // Six 96 KiB files with different seeds, so the resource stage needs several steps of free
    // space to finish.
    std::vector<uint8_t> noise = RandomLike(96 * 1024, i + 1);
    files.emplace_back("pack" + std::to_string(i) + ".bin", std::string(noise.begin(), noise.end()));
  }
  ApkRecipe older;
  older.game_library = kOtherLibrary;
  older.extra = {{"res/xR.zip", InnerArchive({{"old.txt", "old"}})}};
  ApkRecipe newer;
  newer.game_library = ElfLibrary("yet another changed build of the game library");
  newer.extra = {{"res/xR.zip", InnerArchive(files)}};
  fs::path oldApk = WriteApk(t.path / "old" / "QXV 14.0.1.apk", older);
  fs::path newApk = WriteApk(t.path / "new" / "QXV 14.0.1.apk", newer);
  for (bool reinstall : {false, true}) {
    std::map<std::string, int> endings;
    // The free space rises in 96 KiB steps from 0 to 2208 KiB on a 3 MiB file system. Each level
    // uses a fresh base in its own child process, because the mount is made there.
    for (uint64_t level = 0; level < 24; ++level) {
      TempFolder base;
      std::string outcome = fault_injection::RunInChild(
          [&] { return InstallOnFullDisk(base.path, reinstall ? oldApk : fs::path(), newApk, level * 96 * 1024); });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      std::string label = (reinstall ? "reinstall, " : "new version, ") + std::to_string(level * 96) + " KiB free";
      // "failed" catches the old install failing; "fault" catches any broken promise.
      EXPECT_FALSE(Holds(outcome, "fault") || Holds(outcome, "failed")) << label << "\n" << outcome;
      // The first line of the outcome names the stage where the install ended, and it is tallied
      // per ending.
      ++endings[outcome.substr(0, outcome.find('\n'))];
    }
    // The levels reach every stage: the libraries, the resources, the end.
    EXPECT_GT(endings["libraries refused"], 0) << reinstall;
    EXPECT_GT(endings["resources refused"], 0) << reinstall;
    EXPECT_GT(endings["installed"], 0) << reinstall;
  }
}

TEST(ApkInstallChecks, FailureMessagesGiveTheSystemsReason) {
  TempFolder t;
  ApkRecipe big;
  // A 256 KiB library cannot fit on the 64 KiB file system, so writing it must fail with ENOSPC.
  big.game_library = NoiseLibrary(256 * 1024, 9);
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", big);
  struct Case {
    const char* label;
    bool readOnly;
    std::string message;
  };
  fs::path mount = t.path / "mount";
  fs::create_directories(mount);
  const Case cases[] = {
      {"full", false, "Disk write error while extracting libZentoro.so: " + kNoSpace},
      {"read-only", true,
       "Failed creating output directory: " + (mount / "out").string() + ": " + std::strerror(EROFS)},
  };
  for (const Case& c : cases) {
    // The mount and remount happen inside a child process, so they go away when the child ends.
    std::string outcome = fault_injection::RunInChild([&] {
      std::string skip = fault_injection::MountSmallFileSystem(mount, "64k");
      if (!skip.empty()) return skip;
      // The read-only case remounts the small file system read-only, so creating the output folder
      // itself fails with EROFS.
      if (c.readOnly && ::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return fault_injection::kSkip + "no read-only remount: " + std::strerror(errno);
      }
      std::string message;
      bool ok = ExtractApkLibraries(apk, mount / "out", message, StockTable());
      return fault_injection::Outcome(ok, message);
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, fault_injection::Outcome(false, c.message)) << c.label;
  }
}

TEST(ApkInstallChecks, TwoInstallsAtOnceNeverMixTheirLibraries) {
  TempFolder t;
  // Large libraries, so the two installs overlap for a while.
  auto apkWith = [&](const char* file, uint32_t seed, const std::u16string& version) {
    ApkRecipe recipe;
    // 4 << 20 is 4 MiB of noise per library.
    recipe.game_library = NoiseLibrary(4 << 20, seed);
    recipe.version = version;
    return WriteApk(t.path / file, recipe);
  };
  struct Install {
    fs::path apk;
    std::string version;
  };
  const Install sameA{apkWith("a.apk", 1, u"14.0.1"), kModVersion};
  const Install sameB{apkWith("b.apk", 2, u"14.0.1"), kModVersion};
  const Install other{apkWith("c.apk", 3, u"14.0.2"), "QXV-v14.0.2"};
  // What each APK installs when it runs alone.
  std::map<fs::path, std::string> alone;
  // Each APK's library state when installed alone into an empty base is what a concurrent install
  // must match whole.
  for (const Install& i : {sameA, sameB, other}) {
    TempFolder base;
    PcConfig cfg;
    std::string name;
    std::string message;
    ASSERT_TRUE(InstallVersionFromApk(i.apk, base.path, cfg, name, message, StockTable())) << message;
    ASSERT_EQ(name, i.version);
    alone[i.apk] = LibraryState(base.path, name);
  }
  for (int round = 0; round < 10; ++round) {
    // Even rounds race two builds of the same version; odd rounds race two different versions.
    const Install pair[] = {sameA, round % 2 == 0 ? sameB : other};
    TempFolder base;
    std::vector<std::function<std::string()>> bodies;
    for (const Install& i : pair) {
      // `i` is captured by copy so each body keeps its own install, while `base` is shared so both
      // write into one versions folder.
      bodies.push_back([&base, i] {
        PcConfig cfg;
        std::string name;
        std::string message;
        bool ok = InstallVersionFromApk(i.apk, base.path, cfg, name, message, StockTable());
        // Only the first line of the message is kept, which is enough to compare with the refusal
        // text.
        return fault_injection::Outcome(ok, message.substr(0, message.find('\n')));
      });
    }
    // Both bodies run at once in child processes; each outcome starts with "true\n" on success.
    std::vector<std::string> outcomes = fault_injection::RunInChildrenTogether(bodies);
    std::string label = "round " + std::to_string(round);
    const std::string refused = fault_injection::Outcome(
        false, "Another installation into " + (base.path / "versions").string() +
                   " is running. Try again once it has finished.");
    std::vector<std::string> installedStates;
    // Each install either succeeds or is refused with the exact "another installation is running"
    // message; no other failure passes.
    for (size_t k = 0; k < 2; ++k) {
      if (outcomes[k].rfind("true\n", 0) == 0) {
        installedStates.push_back(alone[pair[k].apk]);
      } else {
        EXPECT_EQ(outcomes[k], refused) << label;
      }
    }
    // At least one of the two must succeed, or the lock would refuse both.
    ASSERT_FALSE(installedStates.empty()) << label << "\n" << outcomes[0] << "\n" << outcomes[1];
    // Each version holds whole libraries of an install that said it worked
    // (the later of two into the same version).
    for (size_t k = 0; k < 2; ++k) {
      if (outcomes[k].rfind("true\n", 0) != 0) continue;
      std::string state = LibraryState(base.path, pair[k].version);
      bool whole = state == alone[pair[k].apk];
      // When both target one version and both succeed, the later one wins, so either build's whole
      // state is accepted, but never a mix.
      if (pair[0].version == pair[1].version) whole = whole || state == alone[pair[1 - k].apk];
      EXPECT_TRUE(whole) << label << ", install " << k;
    }
    // No staging folder may be left behind by either install.
    EXPECT_FALSE(fs::exists(base.path / "versions" / ".staging")) << label;
  }
}

TEST(ApkInstallChecks, AVersionLinkedToAnotherVersionIsNeverWrittenThrough) {
  struct Case {
    const char* link;    // below versions/QXV-v14.0.1
    const char* target;  // relative to the link's folder
  };
  const Case cases[] = {
      {"", "Other"},
      {"work_bins", "../Other/work_bins"},
      {"userdata", "../Other/userdata"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    t.Put("versions/Other/work_bins/lib/arm64-v8a/libZentoro.so", "other's library");
    t.Put("versions/Other/userdata/doc/character.2.dat", "other's save");
    t.Put("versions/Other/profile.ini", "apk_path=/other.apk\n");
    const std::vector<std::string> other = TreeListing(t.path / "versions" / "Other");
    fs::path version = t.path / "versions" / "QXV-v14.0.1";
    // An empty link field makes the version folder itself the link.
    fs::path link = *c.link ? version / c.link : version;
    fs::create_directories(link.parent_path());
    // The target is relative, so it resolves from the link's own folder into versions/Other.
    fs::create_directory_symlink(c.target, link);
    fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", ApkRecipe{});
    PcConfig cfg;
    std::string name;
    std::string message;
    EXPECT_FALSE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << c.link;
    EXPECT_EQ(message,
              "Refused unsafe version folder path: versions/QXV-v14.0.1 leads through a link into another folder of "
              "versions/. Remove the link and install again.")
        << c.link;
    // Other's listing, library and profile must be byte for byte as before: the refusal comes
    // before anything is written through the link.
    EXPECT_EQ(TreeListing(t.path / "versions" / "Other"), other) << c.link;
    EXPECT_EQ(TempFolder::Read(t.path / "versions/Other/work_bins/lib/arm64-v8a/libZentoro.so"), "other's library");
    EXPECT_EQ(TempFolder::Read(t.path / "versions/Other/profile.ini"), "apk_path=/other.apk\n") << c.link;
    EXPECT_FALSE(fs::exists(t.path / "versions" / ".staging")) << c.link;
  }
}

// Every path below `folder` with a file's bytes or a link's text, links not
// followed: what another version holds, to the byte.
std::string FolderState(const fs::path& folder) {
  std::string state;
  // Entries ending in '/' are folders and get no bytes. Links are tested with symlink_status, so
  // their target text is recorded and never followed.
  for (const std::string& entry : TreeListing(folder)) {
    fs::path p = folder / entry;
    state += entry;
    if (fs::is_symlink(fs::symlink_status(p))) {
      state += " -> " + fs::read_symlink(p).string();
    } else if (entry.back() != '/') {
      state += "=" + TempFolder::Read(p);
    }
    state += "\n";
  }
  return state;
}

TEST(ApkInstallChecks, AVersionLinkedToAnotherAtAnyDepthIsNeverWrittenThrough) {
  struct Case {
    const char* link;    // below versions/
    const char* target;  // relative to the link's folder
    bool refused;        // else the link is never written through and the install goes on
  };
  const Case cases[] = {
      // The resources, their marker and the archive's copy would go to Other.
      {"QXV-v14.0.1/userdata/apk", "../../Other/userdata/apk", true},
      // The same through a link that leaves versions/ and one that comes back.
      {"QXV-v14.0.1/userdata/apk", "../../../elsewhere/apk", true},
      // The download cache's record of its source would go to Other.
      {"QXV-v14.0.1/userdata/.depot", "../../Other/userdata/.depot", true},
      // Cleared as a link and made afresh, or swapped out whole.
      {"QXV-v14.0.1/userdata/apk/res", "../../../Other/userdata/apk/res", false},
      {"QXV-v14.0.1/work_bins/lib/arm64-v8a", "../../../Other/work_bins/lib/arm64-v8a", false},
      {".staging", "Other/work_bins/lib", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    TempFolder t;
    t.Put("versions/Other/work_bins/lib/arm64-v8a/libZentoro.so", "other's library");
    t.Put("versions/Other/userdata/doc/character.2.dat", "other's save");
    t.Put("versions/Other/userdata/apk/res/asset_list_base.txt", "other's asset list");
    t.Put("versions/Other/userdata/apk/res/ui/menu.png", "other's menu");
    t.Put("versions/Other/userdata/apk/.apk_source.txt", "other.apk|1|2\n");
    t.Put("versions/Other/userdata/.depot/texture.pvr", "other's download");
    t.Put("versions/Other/profile.ini", "apk_path=/other.apk\n");
    // "elsewhere" lies outside versions/ and leads back into Other/userdata; the second case
    // reaches Other through it.
    fs::create_directory_symlink(t.path / "versions" / "Other" / "userdata", t.path / "elsewhere");
    fs::create_directories(t.path / "data" / ".depot");
    const std::string other = FolderState(t.path / "versions" / "Other");
    fs::path link = t.path / "versions" / c.link;
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(c.target, link);
    ApkRecipe recipe;
    recipe.extra = {{"res/xR.zip", InnerArchive({{"ui/menu.png", "this build's menu"}})}};
    fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
    PcConfig cfg;
    // The read-only files folder gets a .depot folder of its own.
    cfg.readonly_files_dir = (t.path / "data").string();
    std::string name;
    std::string message;
    bool installed = InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable());
    // A refused install must leave no active version.
    if (c.refused) {
      EXPECT_FALSE(installed);
      EXPECT_EQ(message,
                "Refused unsafe version folder path: versions/QXV-v14.0.1 leads through a link into another folder "
                "of versions/. Remove the link and install again.");
      EXPECT_EQ(cfg.active_version, "");
    } else {
      // In these cases the link is cleared or swapped out, so the new menu and the stock library
      // land in this version and not in Other.
      EXPECT_TRUE(installed) << message;
      fs::path version = t.path / "versions" / "QXV-v14.0.1";
      EXPECT_EQ(TempFolder::Read(version / "userdata" / "apk" / "res" / "ui" / "menu.png"), "this build's menu");
      EXPECT_EQ(TempFolder::Read(version / "work_bins" / "lib" / "arm64-v8a" / "libZentoro.so"), kStockLibrary);
    }
    // In all six cases Other must be unchanged to the byte, link targets included.
    EXPECT_EQ(FolderState(t.path / "versions" / "Other"), other);
    // ExistsNoFollow also catches a .staging left behind as a link, whose target may be missing.
    EXPECT_FALSE(ExistsNoFollow(t.path / "versions" / ".staging"));
  }
}

// An APK listing entries over each other's bytes is none a build made, and
// which entry holds the library cannot be told: it is refused whole, never
// read around the pair.
TEST(ApkInstallChecks, AnApkWhoseEntriesOverlapIsRefused) {
  const std::string game = "lib/arm64-v8a/libZentoro.so";
  const std::string tessel = "lib/arm64-v8a/libTessel.so";
  auto overlapText = [](const std::string& a, const std::string& b) {
    return "Refused APK QXV 14.0.1.apk: its entries " + a + " and " + b + " overlap (they share bytes in the archive).";
  };
  struct Case {
    const char* label;
    // Each change adds entries to the stock recipe's APK, whose entry 1 is the game library.
    std::function<void(ZipBuilder&)> change;  // of an APK whose entry 1 is the game library
    std::string message;
  };
  const Case cases[] = {
      {"the game library three times, two over one record",
       [&](ZipBuilder& z) {
         // The game library is then named three times, two of them over entry 1's local record, so
         // the first overlap reported is of the game with itself.
         z.AddOverRecordOf(1, game);
         z.AddDeflated(game, kOtherLibrary);
       },
       overlapText(game, game)},
      {"another library over the game's record", [&](ZipBuilder& z) { z.AddOverRecordOf(1, tessel); },
       overlapText(game, tessel)},
      {"an asset over the game's record", [&](ZipBuilder& z) { z.AddOverRecordOf(1, "assets/data.bin"); },
       overlapText(game, "assets/data.bin")},
      {"a library whose record lies inside an asset's data",
       [&](ZipBuilder& z) {
         std::vector<uint8_t> record;
         // A hand-made local file header: the ZIP local header signature, then zero bytes up to
         // offset 26. Method 0 (stored) and the CRC-32 and sizes are zero there. The name length
         // and extra length at offsets 26 and 28 complete the 30-byte fixed header.
         AppendLe32(record, 0x04034b50);
         record.resize(26, 0);
         AppendLe16(record, static_cast<uint16_t>(tessel.size()));
         AppendLe16(record, 0);
         record.insert(record.end(), tessel.begin(), tessel.end());
         record.insert(record.end(), kOtherLibrary.begin(), kOtherLibrary.end());
         z.AddStored("assets/blob.bin", record);
         // Building lays the archive out, so the asset's header offset can be read before the
         // hidden entry is added.
         z.Build();  // the blob's data starts behind its header and name
         // The asset's data begins 30 bytes plus its name after its local header, and that is
         // where the hand-made record sits.
         size_t blob = z.layout().local_headers.back() + 30 + std::string("assets/blob.bin").size();
         // The library entry carries no bytes of its own; its directory record points into the
         // asset's data.
         ZipBuilder::Entry& hidden = z.AddStored(tessel, kOtherLibrary);
         hidden.data.clear();
         hidden.local_header_offset = static_cast<uint32_t>(blob);
       },
       overlapText("assets/blob.bin", tessel)},
  };
  TempFolder t;
  fs::path working = WriteApk(t.path / "good" / "QXV 14.0.1.apk", ApkRecipe{});
  PcConfig cfg;
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(working, t.path, cfg, name, message, StockTable())) << message;
  const std::string before = LibraryState(t.path, name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZipBuilder z;
    AddApkEntries(z, ApkRecipe{});
    c.change(z);
    fs::path apk = t.path / c.label / "QXV 14.0.1.apk";
    fs::create_directories(apk.parent_path());
    z.WriteTo(apk);
    std::string libraryMessage;
    // Library extraction alone must give the same refusal and make no output folder.
    EXPECT_FALSE(ExtractApkLibraries(apk, t.path / c.label / "out", libraryMessage, StockTable()));
    EXPECT_EQ(libraryMessage, c.message);
    EXPECT_FALSE(fs::exists(t.path / c.label / "out"));
    PcConfig changed = cfg;
    std::string again;
    // The full install must refuse with the same text and leave the working version's libraries
    // and settings as they were.
    EXPECT_FALSE(InstallVersionFromApk(apk, t.path, changed, again, message, StockTable()));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(LibraryState(t.path, name), before);
    EXPECT_EQ(changed.apk_path, cfg.apk_path);
    EXPECT_FALSE(fs::exists(t.path / "versions" / ".staging"));
  }
}

TEST(ApkInstallChecks, AnApkThatIsNotThereMakesNothing) {
  struct Case {
    const char* label;
    bool base_exists;
    const char* apk;  // below the test folder
  };
  const Case cases[] = {
      {"no base folder yet", false, "absent.apk"},
      {"an empty base folder", true, "absent.apk"},
      {"an APK in a folder that is not there", true, "gone/QXV 14.0.1.apk"},
      {"a folder where the APK should be", true, "folder.apk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    fs::path base = t.path / "base";
    if (c.base_exists) fs::create_directories(base);
    // folder.apk is always made as a folder, so the last case points at a directory where a file
    // is expected.
    fs::create_directories(t.path / "folder.apk");
    fs::path apk = t.path / c.apk;
    PcConfig cfg;
    std::string name;
    std::string message;
    EXPECT_FALSE(InstallVersionFromApk(apk, base, cfg, name, message, StockTable()));
    EXPECT_EQ(message, "APK file not found: " + apk.string());
    // A missing APK must not create the base folder, and an existing one must stay empty.
    EXPECT_EQ(fs::exists(base), c.base_exists);
    if (c.base_exists) {
      EXPECT_EQ(TreeListing(base), std::vector<std::string>{});
    }
    EXPECT_EQ(name, "");
    EXPECT_EQ(cfg.apk_path, "");
  }
}

TEST(ApkInstallChecks, AnApkNameWithALineBreakIsRefusedAndItsMarkerRoundTrips) {
  TempFolder t;
  ApkRecipe recipe;
  recipe.extra = {{"res/xR.zip", InnerArchive({{"ui/menu.png", "menu"}})}};
  // The APK's file name holds a line break.
  fs::path apk = WriteApk(t.path / "QXV\n14.0.1.apk", recipe);
  PcConfig cfg;
  std::string name;
  std::string message;
  // The refusal comes before any version folder is made or any setting is changed.
  EXPECT_FALSE(InstallVersionFromApk(apk, t.path / "base", cfg, name, message, StockTable()));
  EXPECT_EQ(message,
            "Refused APK path with a control character (such as a line break): rename the file or its folder and "
            "choose it again.");
  EXPECT_FALSE(fs::exists(t.path / "base" / "versions" / "QXV-v14.0.1"));
  EXPECT_EQ(cfg.apk_path, "");

  // A start handed such a path unpacks once, and then finds its marker.
  fs::path userdata = t.path / "userdata";
  // PrepareApkResources takes such a path anyway: the first call unpacks, and the second finds the
  // marker it wrote. So a marker holding a line break reads back equal.
  ASSERT_TRUE(PrepareApkResources(apk, "", userdata, message)) << message;
  EXPECT_EQ(message.rfind("Unpacked ", 0), 0u) << message;
  ASSERT_TRUE(PrepareApkResources(apk, "", userdata, message)) << message;
  EXPECT_EQ(message, "APK res/ up to date in userdata/apk/res.");
}

}  // namespace
