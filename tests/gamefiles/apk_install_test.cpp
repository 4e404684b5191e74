/*
 * Tests installing a game version from an APK. `InstallVersionFromApk` extracts the ARM64
 * libraries into `versions/<name>/work_bins`, unpacks an inner resource ZIP into userdata, points
 * `PcConfig` at the version and writes its `profile.ini`; `ExtractApkLibraries` is also driven
 * alone for its error and build-detection messages. Each test builds its APKs with `ZipBuilder` or
 * `WriteApk` inside a fresh `TempFolder`. The `fault_injection` helpers run installs in child
 * processes that are killed at a chosen step, mounted on a tiny file system or blocked by
 * immutable files. They check that a cut or failed install leaves either the old or the new
 * libraries whole, and that `RestoreInterruptedLibrarySwap` and the next start clear or put back
 * the `.installing` and `.replaced` folders a swap leaves. Expected messages are mostly compared
 * whole, so any wording change in the installer must be mirrored here.
 */
#include "gamefiles/apk_install.h"

#include <gtest/gtest.h>

#include "config/game_versions.h"
#include "fault_injection.h"
#include "file_steps.h"
#include "game_fixtures.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/game_data.h"
#include "refused_calls.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// Ending of the report for a first install of QXV-v14.0.1. The tests append it after the resources
// line whenever the version name is QXV-v14.0.1 and no folder for it existed.
const char kSavedTail[] =
    "\n\nSaved to versions/QXV-v14.0.1/ (userdata & work_bins isolated)."
    "\nSwitch versions anytime using the Version selector in Files & saves.";

// Default recipe plus a `res/xR.zip` inner archive naming one file. The report for it counts 2
// unpacked resource files, so that count covers more than the single entry given here.
ApkRecipe StockWithResources() {
  ApkRecipe recipe;
  recipe.extra = {{"res/xR.zip", InnerArchive({{"ui/menu.png", "menu"}})}};
  return recipe;
}

// Runs once without and once with the optional library, so the reported count is 3 or 4 and the
// library folder listing gains `libTessel.so`.
TEST(ApkInstall, StockBuildWithAndWithoutTheOptionalLibrary) {
  for (bool tessel : {false, true}) {
    TempFolder t;
    fs::path base = t.path / "base";
    ApkRecipe recipe = StockWithResources();
    recipe.with_tessel = tessel;
    fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
    PcConfig cfg;
    std::string name;
    std::string message;
    // Streaming the message makes a failed install show its reason in the test output.
    ASSERT_TRUE(InstallVersionFromApk(apk, base, cfg, name, message, StockTable())) << message;
    EXPECT_EQ(name, "QXV-v14.0.1");
    EXPECT_EQ(message, std::string("Extracted ") + (tessel ? "4" : "3") +
                           " ARM64 libraries (QXV v14.0.1).\n"
                           "Unpacked 2 APK resource files from res/xR.zip into userdata/apk/res." +
                           kSavedTail);
    std::vector<std::string> libs = {"libZentoro.so", "libc++_shared.so", "libfmodex.so"};
    if (tessel) libs.push_back("libTessel.so");
    // Sorted byte-wise, `libTessel.so` (uppercase T) comes first; the equality below shows the
    // listing comes back in that same order.
    std::sort(libs.begin(), libs.end());
    EXPECT_EQ(TreeListing(LibraryFolder(base, name)), libs);
    EXPECT_EQ(TempFolder::Read(fs::path(LibraryFolder(base, name)) / "libZentoro.so"), kStockLibrary);
    // The staging folder under `versions` must be gone after a successful install.
    EXPECT_FALSE(fs::exists(base / "versions" / ".staging"));
    EXPECT_EQ(cfg.active_version, name);
    // The config's binaries folder is the library folder itself, not `work_bins` or its `lib`
    // parent.
    EXPECT_EQ(cfg.work_bins_dir, LibraryFolder(base, name));
    EXPECT_EQ(cfg.userdata_dir, (base / "versions" / name / "userdata").string());
    EXPECT_EQ(cfg.apk_path, apk.string());
    // A stock build stays offline, and the profile records that choice explicitly: `online_mode`
    // is present and false.
    EXPECT_FALSE(cfg.online_mode);
    EXPECT_TRUE(fs::is_regular_file(base / "versions" / name / "userdata" / "apk" / "res" / "ui" / "menu.png"));
    // The install also creates the empty `.depot` cache folder inside the version's userdata.
    EXPECT_TRUE(fs::is_directory(base / "versions" / name / "userdata" / ".depot"));
    const VersionProfile profile = ReadVersionProfileFile(base / "versions" / name / "profile.ini");
    EXPECT_EQ(profile.apk_path, apk.string());
    EXPECT_TRUE(profile.online_mode_present);
    EXPECT_FALSE(profile.online_mode);
  }
}

// With the default recipe, no optional library: `work_bins` holds `lib/arm64-v8a` and its three
// libraries, and the inner resource archive is not copied there.
TEST(ApkInstall, LibraryFolderHoldsOnlyTheLibraries) {
  TempFolder t;
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", StockWithResources());
  PcConfig cfg;
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  EXPECT_EQ(TreeListing(t.path / "versions" / name / "work_bins"),
            (std::vector<std::string>{"lib/", "lib/arm64-v8a/", "lib/arm64-v8a/libZentoro.so",
                                      "lib/arm64-v8a/libc++_shared.so", "lib/arm64-v8a/libfmodex.so"}));
}

// Dropping one required library fails the whole install. The message names every required library,
// not only the absent one.
TEST(ApkInstall, MissingRequiredLibraryInstallsNothing) {
  TempFolder t;
  ApkRecipe recipe = StockWithResources();
  recipe.with_fmodex = false;
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
  PcConfig cfg;
  cfg.active_version = "Before";
  PcConfig before = cfg;
  // `name` starts non-empty so the test sees the install clear it on failure.
  std::string name = "x";
  std::string message;
  EXPECT_FALSE(InstallVersionFromApk(apk, t.path / "base", cfg, name, message, StockTable()));
  EXPECT_EQ(message,
            "APK is missing required ARM64 libraries (lib/arm64-v8a/libZentoro.so, libc++_shared.so, libfmodex.so).");
  EXPECT_EQ(name, "");
  EXPECT_EQ(cfg.active_version, before.active_version);
  // Only an empty `versions/` folder is left, so the refusal comes after that folder is made but
  // before any version folder.
  EXPECT_EQ(TreeListing(t.path / "base"), std::vector<std::string>{"versions/"});
}

// An APK whose directory cannot be read whole is refused, though every
// library lies before what the directory loses: nothing is installed.
TEST(ApkInstall, AnApkWhoseDirectoryIsNotReadWholeInstallsNothing) {
  // Each case damages the APK after a clean build, through the builder's layout or by rebuilding
  // with changed fields.
  struct Case {
    const char* label;
    void (*damage)(ZipBuilder&, std::vector<uint8_t>&);
    const char* message;
  };
  // The fifth entry, lib/armeabi-v7a/libZentoro.so, follows the libraries.
  const Case cases[] = {
      {"damaged after the libraries",
       [](ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().central_entries[4]] = 'X'; },
       "Invalid APK: ZIP Central Directory damaged: QXV 14.0.1.apk lists 5 entries, but entry 5 cannot be read."},
      {"more entries than its count",
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         // The end record counts 4 while 5 entries are still written, so the count runs out before
         // the listing does.
         z.total_entries = 4;
         a = z.Build();
       },
       "Invalid APK: ZIP Central Directory damaged: QXV 14.0.1.apk counts 4 entries, but lists more."},
  };
  // The default recipe yields 5 entries, the count the first message reports.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    ZipBuilder z;
    AddApkEntries(z, ApkRecipe{});
    std::vector<uint8_t> archive = z.Build();
    // The first case overwrites the byte at the fifth central entry's recorded position in the
    // built bytes, so that entry no longer reads as a directory record.
    c.damage(z, archive);
    const fs::path apk = t.path / "QXV 14.0.1.apk";
    ZipBuilder::WriteFile(apk, archive);
    PcConfig cfg;
    std::string name = "x";
    std::string message;
    EXPECT_FALSE(InstallVersionFromApk(apk, t.path / "base", cfg, name, message, StockTable()));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(name, "");
    // The config was empty and stays empty: no version is made active.
    EXPECT_EQ(cfg.active_version, "");
    EXPECT_EQ(TreeListing(t.path / "base"), std::vector<std::string>{"versions/"});
  }
}

// An APK that Python's zipfile fills up to `entries`, as it writes archives
// past 65,535 entries: a ZIP64 end record, and 0xFFFF in the classic count.
// With `zip64At65535`, its threshold is one lower, so that exactly 65,535
// entries get the ZIP64 end record that 7z writes at that count.
::testing::AssertionResult FillApkByPython(const fs::path& apk, int entries, bool zip64At65535) {
  // The base APK is written first so Python only appends to it.
  ZipBuilder z;
  AddApkEntries(z, ApkRecipe{});
  z.WriteTo(apk);
  // Entries already present are subtracted. For example, with the 5 entries of the default recipe,
  // 65,535 entries means 65,530 filler files.
  const int filler = entries - static_cast<int>(z.layout().central_entries.size());
  // Arguments are the APK path, the filler count and "1" or "0"; "1" lowers zipfile's ZIP64
  // threshold by one. Every filler is an empty file under `assets/`.
  const int status = RunProgram(
      // Added in memory: the same archive, without a write to the disk for
      // each entry.
      {"python3", "-c",
       "import io, sys, zipfile\n"
       "if sys.argv[3] == '1': zipfile.ZIP_FILECOUNT_LIMIT -= 1\n"
       "buffer = io.BytesIO(open(sys.argv[1], 'rb').read())\n"
       "with zipfile.ZipFile(buffer, 'a') as z:\n"
       "  for i in range(int(sys.argv[2])): z.writestr('assets/' + str(i), b'')\n"
       "open(sys.argv[1], 'wb').write(buffer.getvalue())\n",
       apk.string(), std::to_string(filler), zip64At65535 ? "1" : "0"});
  // A missing `python3` or a script error fails the assertion with the exit status rather than
  // letting a test run on a half-written APK.
  if (status != 0) return ::testing::AssertionFailure() << "python3 exited with " << status;
  return ::testing::AssertionSuccess();
}

// ZIP64 records whose values fit the reader are read; past them the APK is
// refused as a ZIP64 archive, by name.
TEST(ApkInstall, AnApkWithZip64RecordsIsReadWithinTheLimits) {
  // `entries` is the total count in the finished APK, filler included.
  struct Case {
    const char* label;
    int entries;
    bool zip64At65535;
    const char* message;  // the start of it
  };
  // The first case must install; the second must be refused by its entry count, one past the
  // reader's limit.
  const Case cases[] = {
      {"65,535 entries with a ZIP64 end record, as 7z writes them", 65535, true,
       "Extracted 3 ARM64 libraries (QXV v14.0.1)."},
      {"65,536 entries, as Python writes them", 65536, false,
       "Invalid APK: QXV 14.0.1.apk is a ZIP64 archive of 65,536 entries, more than the program reads (at most "
       "65,535)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    const fs::path apk = t.path / "QXV 14.0.1.apk";
    ASSERT_TRUE(FillApkByPython(apk, c.entries, c.zip64At65535));
    PcConfig cfg;
    std::string name;
    std::string message;
    // Whether the install should succeed is read off the expected message: only the success case
    // starts with "Extracted".
    const bool installs = std::string(c.message).rfind("Extracted", 0) == 0;
    EXPECT_EQ(InstallVersionFromApk(apk, t.path / "base", cfg, name, message, StockTable()), installs);
    // Only the expected prefix is compared, since the success report goes on past it.
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
    EXPECT_EQ(name, installs ? "QXV-v14.0.1" : "");
    // The game library exists exactly when the install is expected to succeed, so a refusal writes
    // no libraries.
    EXPECT_EQ(fs::is_regular_file(fs::path(LibraryFolder(t.path / "base", "QXV-v14.0.1")) / "libZentoro.so"),
              installs);
  }
}

// The report says when the APK's resources were not unpacked, and why, in
// the line that tells of them when they are.
TEST(ApkInstall, TheReportSaysWhyTheResourcesWereNotUnpacked) {
  // Every inner archive below replaces `res/xR.zip` in an otherwise default APK.
  const std::vector<uint8_t> good = InnerArchive({{"ui/menu.png", "menu"}});
  // Half of a valid archive's bytes: the end record is lost, so it reads as cut short.
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() / 2);
  // Two entries under a count of 1, the inner counterpart of the APK case above.
  ZipBuilder counted;
  counted.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  counted.AddDeflated("ui/menu.png", std::string("menu"));
  counted.total_entries = 1;
  // The byte at the second central entry's recorded position is overwritten after the build.
  ZipBuilder damaged;
  damaged.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  damaged.AddDeflated("ui/menu.png", std::string("menu"));
  std::vector<uint8_t> damagedBytes = damaged.Build();
  damagedBytes[damaged.layout().central_entries[1]] = 'X';
  // One stored entry whose 32-bit size is saturated at 0xFFFFFFFF, with a ZIP64 field giving 5 <<
  // 30 bytes (5 GiB), past what the reader takes.
  ZipBuilder large;
  large.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  ZipBuilder::Entry& huge = large.AddStored("ui/movie.bin", std::string("movie"));
  huge.uncompressed_size = 0xFFFFFFFF;
  huge.central_extra = ZipBuilder::Zip64Field(5ull << 30);
  // An archive from `zip -fz`, which forces ZIP64 records; the last case expects it to unpack
  // normally.
  const std::string fz = TempFolder::Read(fs::path(QXV_ZIP_SAMPLES_DIR) / "zip_fz.zip");
  // The menu, after the asset list, changed once zipped: the asset list
  // is written before the menu is found damaged.
  ZipBuilder changed;
  // Stored, not deflated, so the bit flipped in the menu's data reaches the file unchanged and
  // only its checksum can catch it.
  changed.AddStored("asset_list_base.txt", std::string("asset list\n"));
  changed.AddStored("ui/menu.png", std::string("menu")).data[1] ^= 1;
  ZipBuilder resized;
  resized.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  // The recorded uncompressed size becomes one more than the data, 4 bytes recorded as 5.
  ++resized.AddDeflated("ui/menu.png", std::string("menu")).uncompressed_size;
  // Only `../x.png` leaves its folder. `a..b.png` and `c:d.png` are unpacked, which with the asset
  // list makes the count of 3.
  ZipBuilder names;
  names.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  names.AddStored("../x.png", std::string("out of the folder"));
  names.AddStored("a..b.png", std::string("dots inside a name"));
  names.AddStored("c:d.png", std::string("a colon"));
  // `inner` is the whole `res/xR.zip` payload for a case.
  struct Case {
    const char* label;
    std::vector<uint8_t> inner;
    std::string line;  // after the libraries' line
  };
  const Case cases[] = {
      {"its count below its entries", counted.Build(),
       "The APK's resources were not unpacked: Inner resource ZIP Central Directory damaged: res/xR.zip counts 1 "
       "entry, but lists more."},
      {"its directory damaged", damagedBytes,
       "The APK's resources were not unpacked: Inner resource ZIP Central Directory damaged: res/xR.zip lists 2 "
       "entries, but entry 2 cannot be read."},
      {"an entry changed once zipped", changed.Build(),
       "The APK's resources were not unpacked: Inner resource ZIP res/xR.zip is damaged: ui/menu.png does not match "
       "its checksum; nothing was unpacked."},
      {"an entry's recorded size changed", resized.Build(),
       "The APK's resources were not unpacked: Inner resource ZIP res/xR.zip is damaged: ui/menu.png is not the size "
       "the archive records; nothing was unpacked."},
      {"names with two dots or a colon", names.Build(),
       "Unpacked 3 APK resource files from res/xR.zip into userdata/apk/res. Left out 1 entry of res/xR.zip whose "
       "name leads out of its folder: ../x.png."},
      {"a ZIP64 archive with a file of 5 GiB", large.Build(),
       "The APK's resources were not unpacked: Inner resource ZIP res/xR.zip is a ZIP64 archive with data at 4 GiB "
       "or beyond, which the program does not read."},
      {"cut short", cut,
       "The APK's resources were not unpacked: Inner resource ZIP res/xR.zip is cut short or is not a ZIP archive."},
      {"made by zip -fz, with ZIP64 records", ZipBuilder::Bytes(fz),
       "Unpacked 3 APK resource files from res/xR.zip into userdata/apk/res."},
  };
  // Each case gets a fresh folder, so what one case unpacks cannot be seen by the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    ApkRecipe recipe;
    recipe.extra = {{"res/xR.zip", c.inner}};
    const fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
    PcConfig cfg;
    std::string name;
    std::string message;
    // Every case installs: a bad resource archive is reported in the message but never fails the
    // install of the libraries.
    ASSERT_TRUE(InstallVersionFromApk(apk, t.path / "base", cfg, name, message, StockTable())) << message;
    EXPECT_EQ(message, "Extracted 3 ARM64 libraries (QXV v14.0.1).\n" + c.line + kSavedTail);
    // Unpacked whole, or nothing of it is left.
    const bool unpacked = c.line.rfind("Unpacked ", 0) == 0;
    // `userdata/apk` exists in every case, whether or not the resources were unpacked.
    const fs::path resources = t.path / "base" / "versions" / name / "userdata" / "apk";
    ASSERT_TRUE(fs::is_directory(resources));
    EXPECT_EQ(fs::exists(resources / "res"), unpacked);
    // The source marker is written only alongside a full unpack, so its presence tells a complete
    // unpack from none.
    EXPECT_EQ(fs::exists(resources / ".apk_source.txt"), unpacked);
  }
}

// Drives `ExtractApkLibraries` directly, with an output folder instead of a version, to pin each
// failure message.
TEST(ApkInstall, ExtractionMessages) {
  TempFolder t;
  // Builds the default entries, applies one change, and writes the result under the given name in
  // the shared folder.
  auto apkWith = [&](const std::string& file, void (*change)(ZipBuilder&)) {
    ZipBuilder z;
    AddApkEntries(z, ApkRecipe{});
    change(z);
    z.WriteTo(t.path / file);
    return t.path / file;
  };
  // Entry 2 is libc++_shared.so, entry 3 libfmodex.so (stored).
  fs::path method = apkWith("method.apk", [](ZipBuilder& z) { z.entry(3).method = 12; });
  // An offset of 1 points inside the archive's first bytes, where no local header begins.
  fs::path header = apkWith("header.apk", [](ZipBuilder& z) { z.entry(2).local_header_offset = 1; });
  fs::path payload = apkWith("payload.apk", [](ZipBuilder& z) {
    // Sizes of 1 GiB run far past the end of the small archive, so the payload bounds check fails
    // before any read.
    z.entry(3).compressed_size = z.entry(3).uncompressed_size = 1u << 30;
  });
  fs::path inflate = apkWith("inflate.apk", [](ZipBuilder& z) {
    // Deflated data made entirely of 0xFF bytes fails inside zlib rather than in the ZIP checks.
    std::fill(z.entry(2).data.begin(), z.entry(2).data.end(), 0xFF);
  });
  // A directory offset of 1 GiB lies past the end of the file.
  fs::path bounds = apkWith("bounds.apk", [](ZipBuilder& z) { z.directory_offset = 1u << 30; });
  // 300 bytes with no end record, and a 2-byte file below any ZIP's minimum, both read as not a
  // ZIP.
  t.Put("junk.apk", std::string(300, 'j'));
  t.Put("tiny.apk", "PK");
  fs::path good = WriteApk(t.path / "good.apk", ApkRecipe{});
  // A plain file in the output path makes directory creation fail; the message carries the
  // system's error text.
  t.Put("blocked", "a file where the output folder should be");
  // A directory named like a library makes writing that library fail.
  fs::create_directories(t.path / "taken" / "libZentoro.so");
  struct Case {
    fs::path apk;
    fs::path out;
    std::string message;
  };
  const fs::path out = t.path / "out";
  const Case cases[] = {
      {t.path / "absent.apk", out, "APK file not found: " + (t.path / "absent.apk").string()},
      {t.path / "tiny.apk", out, "Invalid APK: tiny.apk is cut short or is not a ZIP archive."},
      {t.path / "junk.apk", out, "Invalid APK: junk.apk is cut short or is not a ZIP archive."},
      {bounds, out, "Invalid APK: Central Directory extends past EOF: bounds.apk places its directory past its end."},
      {method, out, "Unsupported ZIP compression method (12) for lib/arm64-v8a/libfmodex.so in method.apk."},
      {header, out, "Corrupt ZIP local file header for lib/arm64-v8a/libc++_shared.so in header.apk."},
      {payload, out, "Corrupt ZIP payload bounds for lib/arm64-v8a/libfmodex.so in payload.apk."},
      {inflate, out, "zlib inflate failed for lib/arm64-v8a/libc++_shared.so in inflate.apk."},
      {good, t.path / "blocked" / "lib",
       "Failed creating output directory: " + (t.path / "blocked" / "lib").string() + ": Not a directory"},
      {good, t.path / "taken", "Could not write " + (t.path / "taken" / "libZentoro.so").string() + ": Is a directory"},
  };
  // Every case must fail, and the message must match whole.
  for (const Case& c : cases) {
    std::string message;
    EXPECT_FALSE(ExtractApkLibraries(c.apk, c.out, message, StockTable())) << c.apk;
    EXPECT_EQ(message, c.message) << c.apk;
  }
}

TEST(ApkInstall, BuildEndings) {
  TempFolder t;
  // The probe library is the probe head padded with zero bytes up to `kProbeLibrarySize`, so only
  // its head tells it apart.
  std::string probe(reinterpret_cast<const char*>(ProbeLibraryHead().data()), ProbeLibraryHead().size());
  probe.resize(kProbeLibrarySize);
  struct Case {
    std::string library;
    std::string ending;
  };
  const Case cases[] = {
      {kStockLibrary, " ARM64 libraries (QXV v14.0.1)."},
      {kServerLibrary,
       " ARM64 libraries (Halcyra detected).\nNo separate game data folder is required \xE2\x80\x94 assets can download "
       "automatically in Online mode."},
      {probe, " ARM64 libraries (modded QXV v14.0.1 build)."},
      {kOtherLibrary, " ARM64 libraries (custom/other QXV version)."},
  };
  // The same APK path and output folder are rewritten for each case, and `ProbeTable` is used so
  // the probe library is recognised.
  for (const Case& c : cases) {
    ApkRecipe recipe;
    recipe.game_library = c.library;
    fs::path apk = WriteApk(t.path / "b.apk", recipe);
    std::string message;
    ASSERT_TRUE(ExtractApkLibraries(apk, t.path / "out", message, ProbeTable())) << message;
    EXPECT_EQ(message, "Extracted 3" + c.ending);
  }
}

// Installs the same build twice into one base, with the optional library the first time only.
TEST(ApkInstall, SameBuildTwiceReplacesLibrariesAndKeepsUserData) {
  TempFolder t;
  ApkRecipe recipe = StockWithResources();
  recipe.with_tessel = true;
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
  PcConfig cfg;
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  // A save file written between installs must survive the second one.
  t.Put("versions/QXV-v14.0.1/userdata/doc/character.2.dat", "progress");
  // Set only after the first install, so finding it in the profile shows the second install saved
  // the config's data folder.
  cfg.readonly_files_dir = (t.path / "data").string();

  // The rewritten APK lacks the optional library, so a kept `libTessel.so` would show the old
  // folder was merged, not replaced.
  recipe.with_tessel = false;
  WriteApk(apk, recipe);
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  EXPECT_EQ(message.rfind("Extracted 3 ARM64 libraries (QXV v14.0.1).", 0), 0u) << message;
  // Told as a replacement that kept the saves, not as a new install.
  EXPECT_NE(message.find("\n\nReplaced the libraries of versions/QXV-v14.0.1/; its saves and the rest of its "
                         "userdata were kept.\nSwitch versions"),
            std::string::npos)
      << message;
  // The first-install wording must not appear at all.
  EXPECT_EQ(message.find("Saved to versions/"), std::string::npos) << message;
  EXPECT_EQ(TreeListing(LibraryFolder(t.path, name)),
            (std::vector<std::string>{"libZentoro.so", "libc++_shared.so", "libfmodex.so"}));
  EXPECT_EQ(TempFolder::Read(t.path / "versions" / name / "userdata" / "doc" / "character.2.dat"), "progress");
  std::vector<std::string> versions;
  // Only the version folder may remain under `versions`; any leftover staging folder would also
  // appear in this listing.
  for (const auto& e : fs::directory_iterator(t.path / "versions")) versions.push_back(e.path().filename().string());
  EXPECT_EQ(versions, std::vector<std::string>{"QXV-v14.0.1"});
  EXPECT_FALSE(fs::exists(t.path / "versions" / ".staging"));
  EXPECT_EQ(ReadVersionProfileFile(t.path / "versions" / name / "profile.ini").readonly_files_dir,
            (t.path / "data").string());
}

// A private-server build gets its own version name, drops the game data folder and turns online
// mode on.
TEST(ApkInstall, PrivateServerBuildGoesOnline) {
  TempFolder t;
  ApkRecipe recipe;
  recipe.game_library = kServerLibrary;
  fs::path apk = WriteApk(t.path / "server.apk", recipe);
  PcConfig cfg;
  // The previously active version has no folder yet; the install still writes its profile before
  // switching away.
  cfg.active_version = "QXV-v14.0.1";
  cfg.readonly_files_dir = (t.path / "data").string();
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  EXPECT_EQ(name, "Halcyra");
  EXPECT_EQ(cfg.active_version, "Halcyra");
  EXPECT_EQ(cfg.readonly_files_dir, "");
  EXPECT_TRUE(cfg.online_mode);
  // The version left behind got its profile first.
  EXPECT_TRUE(fs::is_regular_file(t.path / "versions" / "QXV-v14.0.1" / "profile.ini"));

  // A version that already has a profile keeps its game data folder.
  TempFolder again;
  // The existing profile says offline, yet the server build comes out online; its data folder is
  // kept and its APK path updated.
  again.Put("versions/Halcyra/profile.ini", "apk_path=x.apk\nreadonly_files_dir=/kept/data\nonline_mode=false\n");
  PcConfig other;
  ASSERT_TRUE(InstallVersionFromApk(apk, again.path, other, name, message, StockTable())) << message;
  EXPECT_EQ(other.readonly_files_dir, "/kept/data");
  EXPECT_TRUE(other.online_mode);
  EXPECT_EQ(other.apk_path, apk.string());
}

// Three recording failures are set up; the install must still succeed and name each one in its
// message.
TEST(ApkInstall, WhatTheInstallCouldNotRecordIsToldInItsMessage) {
  TempFolder t;
  // Declared after `t`, so it is destroyed before the temporary folder is removed.
  fault_injection::ImmutableCleanup cleanup(t.path);
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", StockWithResources());
  fs::path version = t.path / "versions" / "QXV-v14.0.1";
  // Folders where the profiles must go, and a cache of other data that cannot be cleared.
  fs::create_directories(version / "profile.ini");
  fs::create_directories(t.path / "versions" / "Older" / "profile.ini");
  fs::create_directories(t.path / "data" / ".depot");
  // The cache names another data folder than the configured one, so the install tries to clear it
  // as stale.
  t.Put("versions/QXV-v14.0.1/userdata/.depot/.depot_source.txt", "/other/data\n");
  t.Put("versions/QXV-v14.0.1/userdata/.depot/stuck.pak", "asset");
  // Only file systems that support the immutable flag can run this test.
  if (!fault_injection::SetImmutable(version / "userdata" / ".depot" / "stuck.pak", true)) {
    GTEST_SKIP() << "no immutable files here";
  }
  PcConfig cfg;
  // The version being left is `Older`, whose profile write also fails.
  cfg.active_version = "Older";
  cfg.readonly_files_dir = (t.path / "data").string();
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  EXPECT_NE(message.find("\nThe profile of versions/Older was not saved: cannot write " +
                         (t.path / "versions/Older/profile.ini").string() + ": Is a directory."),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("\nThe profile of versions/QXV-v14.0.1 was not saved: cannot write " +
                         (version / "profile.ini").string() + ": Is a directory."),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("\nCould not clear stale userdata/.depot cache from previous QXV data/version: "
                         "Operation not permitted."),
            std::string::npos)
      << message;
}

// A first install succeeds; a second one is then made to fail and must leave the first untouched.
TEST(ApkInstall, FailedCopyOverAWorkingVersionLeavesItIntact) {
  TempFolder t;
  ApkRecipe recipe;
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
  PcConfig cfg;
  std::string name;
  std::string message;
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  fs::path lib = t.path / "versions" / name / "work_bins" / "lib";
  std::vector<std::string> working = TreeListing(lib / "arm64-v8a");
  std::string workingRuntime = TempFolder::Read(lib / "arm64-v8a" / "libc++_shared.so");

  // A plain file at the `.installing` path blocks moving the new libraries into place, which fails
  // with "File exists".
  t.Put((lib / ".arm64-v8a.installing").lexically_relative(t.path).string(), "not a folder");
  PcConfig before = cfg;
  cfg.active_version = "Other";
  // Both configs get the same active version, so an unchanged config shows the failed install
  // wrote nothing to it.
  before.active_version = "Other";
  ASSERT_FALSE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable()));
  EXPECT_EQ(message, "Failed moving extracted library into versions/QXV-v14.0.1: File exists");
  EXPECT_EQ(TreeListing(lib / "arm64-v8a"), working);
  EXPECT_EQ(TempFolder::Read(lib / "arm64-v8a" / "libc++_shared.so"), workingRuntime);
  EXPECT_EQ(cfg.active_version, before.active_version);
  EXPECT_EQ(cfg.work_bins_dir, before.work_bins_dir);
  EXPECT_FALSE(fs::exists(t.path / "versions" / ".staging"));
  // No put-aside folder may be left behind after the failure.
  EXPECT_FALSE(fs::exists(lib / ".arm64-v8a.replaced"));

  // A folder left by an interrupted install is cleared and the install goes on.
  fs::remove(lib / ".arm64-v8a.installing");
  // A half-filled `.installing` folder, unlike the file above, is removed and the install goes
  // ahead.
  t.Put((lib / ".arm64-v8a.installing" / "half.so").lexically_relative(t.path).string(), "partial");
  ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
  // Only the new `arm64-v8a` folder remains in `lib`, with no swap leftovers.
  EXPECT_EQ(TreeListing(lib), (std::vector<std::string>{"arm64-v8a/", "arm64-v8a/libZentoro.so",
                                                         "arm64-v8a/libc++_shared.so", "arm64-v8a/libfmodex.so"}));
}

// A start while an install fills the new library folder leaves it alone:
// the install holds the folder that both sit in.
TEST(ApkInstall, AStartDuringAnInstallLeavesItsFoldersAlone) {
  TempFolder t;
  fs::path lib = t.path / "work_bins" / "lib";
  // The old library folder and a half-built new one sit side by side, as during an install.
  t.Put("work_bins/lib/arm64-v8a/libZentoro.so", "old");
  t.Put("work_bins/lib/.arm64-v8a.installing/libZentoro.so", "half of new");
  const std::vector<std::string> during = TreeListing(lib);
  {
    // Held for the inner block only, standing in for an install in progress.
    FolderLock install(lib, FolderLock::kWait);
    // With the lock held, the restore must change nothing.
    RestoreInterruptedLibrarySwap(lib / "arm64-v8a");
    EXPECT_EQ(TreeListing(lib), during);
  }
  // Once no install runs, what one left is cleared.
  RestoreInterruptedLibrarySwap(lib / "arm64-v8a");
  EXPECT_EQ(TreeListing(lib), (std::vector<std::string>{"arm64-v8a/", "arm64-v8a/libZentoro.so"}));
}

// The version folder is a symlink to a folder outside `versions`.
TEST(ApkInstall, VersionFolderLinkedOutsideIsRefused) {
  TempFolder t;
  fs::create_directories(t.path / "versions");
  fs::create_directories(t.path / "elsewhere");
  fs::create_directory_symlink(t.path / "elsewhere", t.path / "versions" / "QXV-v14.0.1");
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", ApkRecipe{});
  PcConfig cfg;
  std::string name;
  std::string message;
  EXPECT_FALSE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable()));
  EXPECT_EQ(message, "Refused unsafe version folder path.");
  // Nothing may be written through the link.
  EXPECT_TRUE(fs::is_empty(t.path / "elsewhere"));
  EXPECT_FALSE(fs::exists(t.path / "versions" / ".staging"));
}

TEST(ApkInstall, AFailedInstallOfANewVersionLeavesNoVersionFolder) {
  // The base folder is a file system with room for the staged libraries but
  // not for their copy into the version.
  TempFolder t;
  ApkRecipe recipe;
  // A 40 KiB game library, large against the 64k file system mounted below; it is not the stock
  // library, so the version is named with the Mod suffix.
  recipe.game_library = NoiseLibrary(40 * 1024, 6);
  fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
  fs::path base = t.path / "base";
  fs::create_directories(base);
  // The mount happens inside a child process, and the outcome returns as text.
  std::string outcome = fault_injection::RunInChild([&] {
    std::string skip = fault_injection::MountSmallFileSystem(base, "64k");
    // A non-empty string means the mount could not be made, and it is passed up as a skip.
    if (!skip.empty()) return skip;
    PcConfig cfg;
    std::string name;
    std::string message;
    bool ok = InstallVersionFromApk(apk, base, cfg, name, message, StockTable());
    // Only the message up to its first colon is kept, leaving out the system's error text.
    std::string text = (ok ? "true\n" : "false\n") + message.substr(0, message.find(':')) + "\n";
    for (const std::string& entry : TreeListing(base)) text += entry + "\n";
    for (const GameVersionEntry& v : ListInstalledVersions(base)) text += "listed " + v.label + "\n";
    return text;
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  // The failure leaves only an empty `versions/` folder, and no version is listed.
  EXPECT_EQ(outcome, "false\nFailed moving extracted library into versions/QXV-v14.0.1-Mod\nversions/\n");
}

// The start-up's look at the selected version.
GameDataStatus NextStart(const fs::path& base, const std::string& name) {
  // A fresh config holding only the version name, resolved against the base as at start-up.
  PcConfig cfg;
  cfg.active_version = name;
  ResolveGamePaths(cfg, base);
  return GetGameDataStatus(cfg, FindBaseFolder(), StockTable());
}

TEST(ApkInstall, ALibraryFolderLeftAsideIsPutBackNotDeleted) {
  struct Case {
    const char* label;
    bool install;  // the next install, which fails, instead of the next start
  };
  // The same cut swap is recovered once by the next start and once by a failing next install.
  for (const Case& c : {Case{"next start", false}, Case{"next install", true}}) {
    TempFolder t;
    ApkRecipe recipe;
    recipe.with_tessel = true;
    fs::path apk = WriteApk(t.path / "QXV 14.0.1.apk", recipe);
    PcConfig cfg;
    std::string name;
    std::string message;
    ASSERT_TRUE(InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable())) << message;
    // The library state after the good install, which recovery must bring back exactly.
    std::string working = LibraryState(t.path, name);
    // A swap cut between its two renames, where the file system cannot swap
    // in one step: the old folder put aside, the new one not yet in place.
    fs::path lib = fs::path(LibraryFolder(t.path, name)).parent_path();
    // Renaming the live folder aside and creating a new one by hand reproduces the cut between the
    // swap's two renames.
    fs::rename(lib / "arm64-v8a", lib / ".arm64-v8a.replaced");
    fs::create_directories(lib / ".arm64-v8a.installing");
    t.Put((lib / ".arm64-v8a.installing" / "libZentoro.so").lexically_relative(t.path).string(), "new");
    if (c.install) {
      // A folder that cannot be cleared away, where the new libraries would
      // be put together, makes the install fail.
      fs::create_directories(lib / ".arm64-v8a.installing" / "held");
      fs::path stuck = lib / ".arm64-v8a.installing" / "held" / "stuck";
      t.Put(stuck.lexically_relative(t.path).string(), "x");
      // Scoped to this branch; it is destroyed after the flag is lifted just below.
      fault_injection::ImmutableCleanup cleanup(t.path);
      if (!fault_injection::SetImmutable(stuck, true)) GTEST_SKIP() << "no immutable files here";
      std::string again;
      EXPECT_FALSE(InstallVersionFromApk(apk, t.path, cfg, again, message, StockTable())) << c.label;
      // Lifting the flag and removing the folder leaves only what the install restored for the
      // comparison.
      fault_injection::SetImmutable(stuck, false);
      fs::remove_all(lib / ".arm64-v8a.installing");
    } else {
      // Checking the libraries at start-up is what puts the aside folder back in this case.
      EXPECT_TRUE(NextStart(t.path, name).libraries_present) << c.label;
    }
    // In both cases the put-aside folder is back in place unchanged, not deleted.
    EXPECT_EQ(LibraryState(t.path, name), working) << c.label;
  }
}

const std::string kNewerLibrary = ElfLibrary("yet another changed build of the game library");

// Old and new libraries of one version ("QXV-v14.0.1-Mod"), told apart by
// every byte and by their number.
struct Reinstall {
  fs::path old_apk;
  fs::path new_apk;
};

// Both APKs install as `QXV-v14.0.1-Mod`; the old one has four libraries, the new one three.
Reinstall WriteReinstallApks(const fs::path& folder) {
  ApkRecipe older;
  older.game_library = kOtherLibrary;
  older.with_tessel = true;
  ApkRecipe newer;
  newer.game_library = kNewerLibrary;
  return {WriteApk(folder / "old" / "QXV 14.0.1.apk", older), WriteApk(folder / "new" / "QXV 14.0.1.apk", newer)};
}

// Kills the reinstall at step 1, 2 and so on until a run finishes unkilled.
TEST(ApkInstall, AKillAtAnyStepOfAReinstallLeavesTheOldOrTheNewLibraries) {
  TempFolder apks;
  Reinstall r = WriteReinstallApks(apks.path);
  std::string oldState;
  std::string newState;
  // The second pass refuses rename flags in the child, as on a file system that cannot swap
  // folders in one step.
  for (bool refused : {false, true}) {
    for (int step = 1;; ++step) {
      std::string label = "step " + std::to_string(step) + (refused ? ", flags refused" : "");
      TempFolder t;
      PcConfig cfg;
      std::string name;
      std::string message;
      // Every step starts from a fresh install of the old APK.
      ASSERT_TRUE(InstallVersionFromApk(r.old_apk, t.path, cfg, name, message, StockTable())) << message;
      ASSERT_EQ(name, "QXV-v14.0.1-Mod");
      // Recorded once, from the first step; every old install is expected to be identical.
      if (oldState.empty()) oldState = LibraryState(t.path, name);
      std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
        if (refused) {
          std::string skip = fault_injection::RefuseRenameFlags();
          if (!skip.empty()) return skip;
        }
        std::string newName;
        std::string newMessage;
        bool ok = InstallVersionFromApk(r.new_apk, t.path, cfg, newName, newMessage, StockTable());
        // Only the first line of the message is compared, since the rest of the report is not
        // under test here.
        return fault_injection::Outcome(ok, newMessage.substr(0, newMessage.find('\n')));
      });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      // Whatever step the kill hit, the next start must find libraries for the version.
      EXPECT_TRUE(NextStart(t.path, name).libraries_present) << label;
      std::string state = LibraryState(t.path, name);
      // An unkilled run is the last step: its state must be new and match the first finished run's
      // state.
      if (outcome != fault_injection::kKilled) {
        EXPECT_EQ(outcome, fault_injection::Outcome(true, "Extracted 3 ARM64 libraries (custom/other QXV version)."))
            << label;
        EXPECT_NE(state, oldState) << label;
        if (newState.empty()) newState = state;
        EXPECT_EQ(state, newState) << label;
        break;
      }
      // In the first pass no run has finished yet, so a changed state is checked by its files. In
      // the second pass, `newState` from the first pass is compared directly.
      if (state != oldState && !newState.empty()) {
        EXPECT_EQ(state, newState) << label;
      } else if (state != oldState) {
        // Before the first run that finished, a new state is checked by its
        // files: the three new libraries and nothing else.
        EXPECT_EQ(state.find("libTessel.so"), std::string::npos) << label << "\n" << state;
        EXPECT_NE(state.find("arm64-v8a/libZentoro.so=" + kNewerLibrary + "\n"), std::string::npos)
            << label << "\n" << state;
        // Matches any `.arm64-v8a.installing` or `.arm64-v8a.replaced` leftover.
        EXPECT_EQ(state.find("arm64-v8a."), std::string::npos) << label << "\n" << state;
      }
    }
  }
}

TEST(ApkInstall, AKillAtAnyStepOfANewVersionLeavesItWholeOrAbsent) {
  TempFolder apks;
  fs::path apk = WriteApk(apks.path / "QXV 14.0.1.apk", ApkRecipe{});
  std::string whole;
  for (bool refused : {false, true}) {
    for (int step = 1;; ++step) {
      std::string label = "step " + std::to_string(step) + (refused ? ", flags refused" : "");
      TempFolder t;
      // An existing version with an empty profile and no libraries, listed alongside the new one.
      t.Put("versions/Older/profile.ini", "");
      std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
        if (refused) {
          std::string skip = fault_injection::RefuseRenameFlags();
          if (!skip.empty()) return skip;
        }
        PcConfig cfg;
        std::string name;
        std::string message;
        bool ok = InstallVersionFromApk(apk, t.path, cfg, name, message, StockTable());
        return fault_injection::Outcome(ok, name);
      });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      std::vector<std::string> listed;
      for (const GameVersionEntry& v : ListInstalledVersions(t.path)) {
        listed.push_back(v.label);
        // `Older` has no libraries, so only the new version is held to having them.
        if (v.label != "Older") {
          EXPECT_TRUE(v.libraries_present) << label;
        }
      }
      if (outcome != fault_injection::kKilled) {
        EXPECT_EQ(outcome, fault_injection::Outcome(true, "QXV-v14.0.1")) << label;
        // Set by the run that finishes, proving the install can complete.
        whole = LibraryState(t.path, "QXV-v14.0.1");
      }
      // A second listed version must be whole: exactly the three stock libraries with their bytes.
      if (listed.size() == 2) {
        EXPECT_EQ(listed, (std::vector<std::string>{"Older", "QXV-v14.0.1"})) << label;
        std::string state = LibraryState(t.path, "QXV-v14.0.1");
        EXPECT_EQ(state,
                  "arm64-v8a/\narm64-v8a/libZentoro.so=" + kStockLibrary +
                      "\narm64-v8a/libc++_shared.so=" + ElfLibrary("c++ runtime") +
                      "\narm64-v8a/libfmodex.so=" + ElfLibrary("sound library") + "\n")
            << label;
      } else {
        EXPECT_EQ(listed, std::vector<std::string>{"Older"}) << label;
        // When the new version is not listed, its folder must not exist at all, not even
        // half-built.
        EXPECT_FALSE(fs::exists(t.path / "versions" / "QXV-v14.0.1")) << label;
      }
      // The step loop ends at the first run the kill did not reach.
      if (outcome != fault_injection::kKilled) break;
    }
  }
  // At least one run in each pass finished, so the loops did not end by skipping alone.
  EXPECT_FALSE(whole.empty());
}

}  // namespace
