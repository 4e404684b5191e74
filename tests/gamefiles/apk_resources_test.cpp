/*
 * Exercises the step that unpacks the resource zip embedded in an APK into userdata/apk/res and
 * records the APK's identity in .apk_source.txt, so a later call with the same APK reports it up
 * to date. Fixtures build APKs with ZipBuilder and ApkRecipe, then call PrepareApkResources with
 * an APK path, a game data folder and a user folder, any of which may be empty, or call
 * ExtractInnerResourceZip on archive bytes directly. Many tests damage the archives or cut the
 * process short through fault_injection: they kill a child at each step, limit file size, fail
 * reads or copy an ext4 image as at a power cut, then check what the next call reports and leaves
 * on disk. Messages are compared whole, so their wording is part of the behaviour tested.
 */
#include "gamefiles/apk_resources.h"

#include <functional>

#include <gtest/gtest.h>

#include "allocation_watch.h"
#include "fault_injection.h"
#include "file_steps.h"
#include "game_fixtures.h"
#include "refused_calls.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// The two success messages that mean nothing was unpacked: either the user's copy matches the APK,
// or the game data folder already holds a copy that is used instead.
const char kUpToDate[] = "APK res/ up to date in userdata/apk/res.";
const char kGameCopy[] = "APK res/ present in game data folder.";

// Writes an APK from the default recipe plus one extra entry holding inner. The default name is
// the one the no-archive message says is looked for; other names reach the fallback search by
// size.
fs::path ApkWithInner(const fs::path& file, const std::vector<uint8_t>& inner, const std::string& name = "res/xR.zip") {
  ApkRecipe recipe;
  recipe.extra = {{name, inner}};
  return WriteApk(file, recipe);
}

// An inner archive of exactly `size` bytes, padded before its first entry.
std::vector<uint8_t> InnerArchiveOfSize(size_t size) {
  // Builds once unpadded to learn the base size, then pads the prefix by the difference, so size
  // must be at least that base; e.g. if the base were 150, size 100000 would add 99850 zero bytes.
  ZipBuilder z;
  z.AddStored("asset_list_base.txt", std::string("list"));
  size_t base = z.Build().size();
  z.prefix.assign(size - base, 0);
  return z.Build();
}

// Entries are placed under res/ unless already there: a leading slash is dropped, a backslash
// splits folders, and dots or a colon inside a name are kept. Of nine entries, six files are
// written; a/../b.txt is left out and reported, while the directory entry res/sub/ and the
// all-slash name create nothing and go unmentioned.
TEST(ApkResources, InnerNamesAreCleanedOrSkipped) {
  TempFolder t;
  ZipBuilder z;
  z.AddStored("res/keep.txt", std::string("keep"));
  z.AddStored("/lead.txt", std::string("lead"));
  z.AddStored("dir\\back.txt", std::string("back"));
  z.AddDeflated("other.txt", std::string("other"));
  z.AddStored("a/../b.txt", std::string("dots"));
  z.AddStored("a..b.txt", std::string("dots inside"));
  z.AddStored("c:x.txt", std::string("colon"));
  z.AddStored("res/sub/", std::string());
  z.AddStored("///", std::string());
  std::vector<uint8_t> inner = z.Build();
  uint64_t written = 0;
  std::string message;
  // Unpacks into t.path/apk; written counts the files written.
  ASSERT_TRUE(ExtractInnerResourceZip(inner.data(), inner.size(), t.path / "apk", written, message));
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(TreeListing(t.path / "apk"),
            (std::vector<std::string>{"res/", "res/a..b.txt", "res/c:x.txt", "res/dir/", "res/dir/back.txt",
                                      "res/keep.txt", "res/lead.txt", "res/other.txt"}));
  EXPECT_EQ(TempFolder::Read(t.path / "apk" / "res" / "other.txt"), "other");
  EXPECT_EQ(TempFolder::Read(t.path / "apk" / "res" / "c:x.txt"), "colon");
  EXPECT_EQ(message, "Left out 1 entry of the archive whose name leads out of its folder: a/../b.txt.");
}

// Each archive fails as a whole: written, preset to 9, must come back 0 and the target folder must
// hold nothing, even for oddMethod, whose res/keep.txt precedes the entry with the unread method.
TEST(ApkResources, InnerArchiveFailures) {
  TempFolder t;
  ZipBuilder hostile;
  hostile.AddStored("../x", std::string("x"));
  std::vector<uint8_t> onlyHostile = hostile.Build();
  ZipBuilder bounds;
  bounds.AddStored("a", std::string("a"));
  // Points the central directory 100000 bytes in, past the end of this small archive.
  bounds.directory_offset = 100000;
  std::vector<uint8_t> outOfBounds = bounds.Build();
  std::vector<uint8_t> junk(500, 'j');
  // A method the program does not read, after a file already written.
  ZipBuilder method;
  method.AddStored("res/keep.txt", std::string("keep"));
  // The message names method 12 as bzip2; the entry before it could otherwise be written.
  method.AddStored("odd.txt", std::string("odd")).method = 12;
  std::vector<uint8_t> oddMethod = method.Build();
  struct Case {
    const std::vector<uint8_t>* data;
    const char* message;
  };
  const Case cases[] = {
      {&onlyHostile,
       "Inner resource ZIP contained no extractable files. Left out 1 entry of the archive whose name leads out of "
       "its folder: ../x."},
      {&outOfBounds, "Inner resource ZIP Central Directory out of bounds: the archive places its directory past its end."},
      {&junk, "Inner resource ZIP is cut short or is not a ZIP archive."},
      {&oddMethod,
       "Inner resource ZIP cannot be read whole: odd.txt is compressed by a method the program does not read "
       "(method 12, bzip2); nothing was unpacked."},
  };
  for (const Case& c : cases) {
    uint64_t written = 9;
    std::string message;
    EXPECT_FALSE(ExtractInnerResourceZip(c.data->data(), c.data->size(), t.path / "out", written, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(TreeListing(t.path / "out"), std::vector<std::string>{}) << c.message;
  }
}

// Links are planted under the target before unpacking: a folder link and a file link leading
// outside, a folder link to apk2 whose path begins with the target's, and a dangling link. Entries
// through any of them are passed over rather than failing the call; only res/fine.txt is written,
// the outside files stay as they were and apk2 stays empty.
TEST(ApkResources, PlantedLinksGetNothingWrittenOutside) {
  TempFolder t;
  fs::create_directories(t.path / "apk" / "res");
  fs::create_directories(t.path / "outside");
  t.Put("outside/target.txt", "untouched");
  fs::create_directory_symlink(t.path / "outside", t.path / "apk" / "res" / "escape");
  fs::create_symlink(t.path / "outside" / "target.txt", t.path / "apk" / "res" / "linked.txt");
  // A sibling whose name begins with the root's name is still outside it.
  fs::create_directories(t.path / "apk2");
  fs::create_directory_symlink(t.path / "apk2", t.path / "apk" / "res" / "sibling");
  // A link to a file that does not exist yet would create it where it points.
  fs::create_symlink(t.path / "outside" / "created.txt", t.path / "apk" / "res" / "dangling.txt");
  ZipBuilder z;
  z.AddStored("res/dangling.txt", std::string("through the dangling link"));
  z.AddStored("res/sibling/planted.txt", std::string("through the link to a longer name"));
  z.AddStored("res/escape/planted.txt", std::string("through the folder link"));
  // Without the res/ prefix this name is placed under res/ too, so it also meets the folder link.
  z.AddStored("escape/second.txt", std::string("through the folder link, prefixed"));
  z.AddStored("res/linked.txt", std::string("through the file link"));
  z.AddStored("res/fine.txt", std::string("fine"));
  std::vector<uint8_t> inner = z.Build();
  uint64_t written = 0;
  std::string message;
  ASSERT_TRUE(ExtractInnerResourceZip(inner.data(), inner.size(), t.path / "apk", written, message));
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(TreeListing(t.path / "outside"), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(TempFolder::Read(t.path / "outside" / "target.txt"), "untouched");
  EXPECT_TRUE(fs::is_empty(t.path / "apk2"));
}

// InnerArchive adds asset_list_base.txt beside the given files, hence 3 files unpacked for 2
// given.
TEST(ApkResources, UnpackOnceThenUpToDateThenAgainAfterTheApkChanges) {
  TempFolder t;
  fs::path apk = ApkWithInner(t.path / "game.apk", InnerArchive({{"ui/a.png", "a"}, {"res/b.txt", "b"}}));
  fs::path user = t.path / "user";
  std::string message;
  ASSERT_TRUE(PrepareApkResources(apk, {}, user, message)) << message;
  EXPECT_EQ(message, "Unpacked 3 APK resource files from res/xR.zip into userdata/apk/res.");
  // The marker holds ApkIdentityText plus a newline; the identity starts with the file name and
  // size, and the write time counts too, since moving it 5 seconds forward with the size unchanged
  // makes the next call unpack again.
  EXPECT_EQ(TempFolder::Read(user / "apk" / ".apk_source.txt"), ApkIdentityText(apk) + "\n");
  EXPECT_EQ(ApkIdentityText(apk).rfind("game.apk|" + std::to_string(fs::file_size(apk)) + "|", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(user / "apk" / "res" / "ui" / "a.png"));

  ASSERT_TRUE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, kUpToDate);

  // Same size, new time.
  fs::last_write_time(apk, fs::last_write_time(apk) + std::chrono::seconds(5));
  // This leftover is gone after the new unpacking, so the old copy is replaced, not merged into.
  t.Put("user/apk/res/stale.txt", "from the previous unpacking");
  ASSERT_TRUE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, "Unpacked 3 APK resource files from res/xR.zip into userdata/apk/res.");
  EXPECT_FALSE(fs::exists(user / "apk" / "res" / "stale.txt"));

  // Rewriting the same path with one fewer file changes the size, so the APK is unpacked again: 2
  // files.
  ApkWithInner(apk, InnerArchive({{"ui/a.png", "a"}}));
  ASSERT_TRUE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, "Unpacked 2 APK resource files from res/xR.zip into userdata/apk/res.");
  ASSERT_TRUE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, kUpToDate);
  // With no APK path, an existing marked copy is accepted as already unpacked.
  ASSERT_TRUE(PrepareApkResources({}, {}, user, message));
  EXPECT_EQ(message, "APK res/ already unpacked in userdata/apk/res.");
}

// Without res/xR.zip, an inner archive at another name is taken only from 1,000,000 bytes up: at
// 999,999 none is found.
TEST(ApkResources, FallbackArchiveNeedsAMillionBytes) {
  struct Case {
    size_t size;
    bool found;
  };
  // A fresh folder for each size, so the two runs share nothing.
  for (const Case& c : {Case{1000000, true}, Case{999999, false}}) {
    TempFolder t;
    fs::path apk = ApkWithInner(t.path / "build.apk", InnerArchiveOfSize(c.size), "res/packed.zip");
    std::string message;
    EXPECT_EQ(PrepareApkResources(apk, {}, t.path / "user", message), c.found) << c.size;
    EXPECT_EQ(message, c.found ? "Unpacked 1 APK resource files from res/packed.zip into userdata/apk/res."
                               : "No embedded resource zip (res/xR.zip) found in APK build.apk.")
        << c.size;
  }
  TempFolder t;
  ApkRecipe recipe;
  // Among several candidates, res/large.zip is taken over the smaller res/small.zip and over
  // res/equal.zip of the same size; assets/huge.zip, though largest, is not taken.
  recipe.extra = {{"res/small.zip", InnerArchiveOfSize(1000001)}, {"res/large.zip", InnerArchiveOfSize(1000100)},
                {"res/equal.zip", InnerArchiveOfSize(1000100)}, {"assets/huge.zip", InnerArchiveOfSize(1200000)}};
  fs::path apk = WriteApk(t.path / "b.apk", recipe);
  std::string message;
  ASSERT_TRUE(PrepareApkResources(apk, {}, t.path / "user", message));
  EXPECT_EQ(message, "Unpacked 1 APK resource files from res/large.zip into userdata/apk/res.");
}

// The game data folder holds apk/res with an asset list and a .depot cache file. Both APKs hold
// the same inner archive, so whether the game copy fits is decided by the APK's file name. Once it
// fits, the user's unpacked copy and marker are removed and the game data is left as it is.
TEST(ApkResources, GameDataCopyIsUsedWhenItFits) {
  TempFolder t;
  t.Put("data/apk/res/asset_list_base.txt", "game list");
  t.Put("data/.depot/asset_list_base.txtCache.txt", "cache");
  std::vector<uint8_t> inner = InnerArchive({});
  fs::path fitting = ApkWithInner(t.path / "QXV 14.0.1.apk", inner);
  fs::path other = ApkWithInner(t.path / "custom.apk", inner);
  fs::path user = t.path / "user";

  std::string message;
  ASSERT_TRUE(PrepareApkResources(other, t.path / "data", user, message));
  EXPECT_EQ(message, "Unpacked 1 APK resource files from res/xR.zip into userdata/apk/res.");
  ASSERT_TRUE(PrepareApkResources(fitting, t.path / "data", user, message));
  EXPECT_EQ(message, kGameCopy);
  EXPECT_FALSE(fs::exists(user / "apk" / "res"));
  EXPECT_FALSE(fs::exists(user / "apk" / ".apk_source.txt"));
  EXPECT_EQ(TempFolder::Read(t.path / "data" / "apk" / "res" / "asset_list_base.txt"), "game list");

  // With no APK, or with no user folder, the game copy is still reported.
  ASSERT_TRUE(PrepareApkResources({}, t.path / "data", user, message));
  EXPECT_EQ(message, kGameCopy);
  ASSERT_TRUE(PrepareApkResources(other, t.path / "data", {}, message));
  EXPECT_EQ(message, kGameCopy);
}

// Clearing the user's copy once the game data's fits: a kill at any step
// never leaves a part of the copy that a later start takes as up to date.
TEST(ApkResources, AKillWhileTheUserCopyIsClearedNeverLeavesItUpToDate) {
  TempFolder apks;
  std::vector<uint8_t> inner = InnerArchive({{"ui/a.png", "a"}, {"ui/b.png", "b"}, {"ui/c.png", "c"}});
  fs::path fitting = ApkWithInner(apks.path / "QXV 14.0.1.apk", inner);
  fs::path other = ApkWithInner(apks.path / "custom.apk", inner);
  // Step n kills the child at its nth step; a run that ends before being killed means every cut
  // point was covered, which ends the loop. A fresh TempFolder per step starts each run from a
  // whole unpacked copy.
  for (int step = 1;; ++step) {
    std::string label = "step " + std::to_string(step);
    TempFolder t;
    t.Put("data/apk/res/asset_list_base.txt", "game list");
    t.Put("data/.depot/asset_list_base.txtCache.txt", "cache");
    fs::path user = t.path / "user";
    std::string message;
    ASSERT_TRUE(PrepareApkResources(other, t.path / "data", user, message)) << message;
    // The tree after a full unpacking, which each cut is compared against.
    const std::vector<std::string> whole = TreeListing(user / "apk" / "res");
    std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
      std::string clearMessage;
      return fault_injection::Outcome(PrepareApkResources(fitting, t.path / "data", user, clearMessage), clearMessage);
    });
    // A result starting with kSkip means fault injection is unavailable here.
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    // The other APK again: taken as up to date or unpacked anew, the copy
    // is whole.
    ASSERT_TRUE(PrepareApkResources(other, t.path / "data", user, message)) << label;
    EXPECT_EQ(TreeListing(user / "apk" / "res"), whole) << label << ": " << message;
    if (outcome != fault_injection::kKilled) break;
  }
}

// An unpacking killed at any step, after which the APK goes missing: the
// next start takes the user's copy as unpacked only when it is whole.
TEST(ApkResources, AnUnpackingCutShortIsNotTakenAsUnpackedOnceTheApkIsGone) {
  TempFolder apks;
  fs::path apk =
      ApkWithInner(apks.path / "game.apk", InnerArchive({{"ui/a.png", "a"}, {"ui/b.png", "b"}, {"ui/c.png", "c"}}));
  // The whole tree, taken from an unpacking in its own folder.
  std::vector<std::string> whole;
  {
    TempFolder t;
    std::string message;
    ASSERT_TRUE(PrepareApkResources(apk, {}, t.path / "user", message)) << message;
    whole = TreeListing(t.path / "user" / "apk" / "res");
  }
  int halfUnpacked = 0;
  for (int step = 1;; ++step) {
    std::string label = "step " + std::to_string(step);
    TempFolder t;
    fs::path user = t.path / "user";
    std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
      std::string message;
      return fault_injection::Outcome(PrepareApkResources(apk, {}, user, message), message);
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    // A cut that leaves the asset list without the whole tree is the case a check for the list
    // alone would take as finished; halfUnpacked counts such cuts so the final check proves at
    // least one occurred.
    const bool holdsList = fs::is_regular_file(user / "apk" / "res" / "asset_list_base.txt");
    const bool isWhole = TreeListing(user / "apk" / "res") == whole;
    if (holdsList && !isWhole) ++halfUnpacked;
    std::string message;
    // No APK and no game data: the copy can only be accepted as it stands or reported missing.
    bool ok = PrepareApkResources({}, {}, user, message);
    if (ok) {
      EXPECT_EQ(message, "APK res/ already unpacked in userdata/apk/res.") << label;
      EXPECT_TRUE(isWhole) << label << ": a part of the copy was taken as unpacked";
    } else {
      EXPECT_EQ(message, "Missing files/apk/res/ and no APK found to extract inner resource ZIP.") << label;
    }
    // An uncut run must leave a copy the next call accepts.
    if (outcome != fault_injection::kKilled) {
      EXPECT_TRUE(ok) << label << ": " << message;
      break;
    }
  }
  EXPECT_GT(halfUnpacked, 0) << "no cut left the asset list beside a part of the copy";
}

// The user folder is the game data folder: the game copy is reported and its files are neither
// cleared nor marked.
TEST(ApkResources, AUserFolderSharingTheGameDataNeverClearsIt) {
  TempFolder t;
  t.Put("data/apk/res/asset_list_base.txt", "game list");
  t.Put("data/apk/res/texture.bin", "read-only");
  fs::path apk = ApkWithInner(t.path / "custom.apk", InnerArchive({}));
  std::string message;
  ASSERT_TRUE(PrepareApkResources(apk, t.path / "data", t.path / "data", message));
  EXPECT_EQ(message, kGameCopy);
  EXPECT_EQ(TempFolder::Read(t.path / "data" / "apk" / "res" / "texture.bin"), "read-only");
  EXPECT_FALSE(fs::exists(t.path / "data" / "apk" / ".apk_source.txt"));
}

// Each APK here holds the default entries plus a broken res/xR.zip, or is no ZIP at all. Each must
// fail with its own message and leave neither apk/res nor the marker under the user folder; the
// game data folder nodata does not exist.
TEST(ApkResources, FailureMessages) {
  TempFolder t;
  ZipBuilder method;
  AddApkEntries(method, ApkRecipe{});
  method.AddStored("res/xR.zip", InnerArchive({})).method = 12;
  method.WriteTo(t.path / "method.apk");
  ZipBuilder header;
  AddApkEntries(header, ApkRecipe{});
  // A local header offset of 3 points the entry at bytes that hold no header.
  header.AddStored("res/xR.zip", InnerArchive({})).local_header_offset = 3;
  header.WriteTo(t.path / "header.apk");
  ZipBuilder inflate;
  AddApkEntries(inflate, ApkRecipe{});
  ZipBuilder::Entry& broken = inflate.AddDeflated("res/xR.zip", InnerArchive({}));
  // Every compressed byte is set to 0xFF so inflating fails.
  std::fill(broken.data.begin(), broken.data.end(), 0xFF);
  inflate.WriteTo(t.path / "inflate.apk");
  t.Put("junk.apk", std::string(100, 'j'));
  t.Put("tiny.apk", "PK");
  // The inner archive changed once zipped.
  ZipBuilder changed;
  AddApkEntries(changed, ApkRecipe{});
  // Flips one bit of the stored inner archive, which then no longer matches its recorded checksum.
  changed.AddStored("res/xR.zip", InnerArchive({})).data[10] ^= 1;
  changed.WriteTo(t.path / "changed.apk");
  // Inside the inner archive: its first entry changed once zipped (nothing
  // written yet), and the checksum or size recorded for its second (found
  // once the first was written).
  const auto withInner = [&](const char* file, const std::function<void(ZipBuilder&)>& damage) {
    ZipBuilder inner;
    inner.AddStored("asset_list_base.txt", std::string("asset list\n"));
    inner.AddDeflated("ui/menu.png", std::string("menu"));
    damage(inner);
    ApkWithInner(t.path / file, inner.Build());
  };
  withInner("first.apk", [](ZipBuilder& z) { z.entry(0).data[2] ^= 1; });
  withInner("second.apk", [](ZipBuilder& z) { z.entry(1).crc ^= 1; });
  withInner("sized.apk", [](ZipBuilder& z) { ++z.entry(1).uncompressed_size; });
  struct Case {
    const char* apk;  // nullptr: none
    bool user;
    const char* message;
  };
  // In the row for method.apk without a user folder, the missing folder is reported rather than
  // the archive's own fault.
  const Case cases[] = {
      {nullptr, true, "Missing files/apk/res/ and no APK found to extract inner resource ZIP."},
      {"method.apk", false, "No writable userdata_dir available for APK res/ extraction."},
      {"method.apk", true, "Unsupported ZIP compression method for res/xR.zip in method.apk"},
      {"header.apk", true, "Corrupt ZIP header for res/xR.zip in header.apk"},
      {"inflate.apk", true, "Failed inflating res/xR.zip in inflate.apk"},
      {"junk.apk", true, "Invalid APK: junk.apk is cut short or is not a ZIP archive."},
      {"tiny.apk", true, "Invalid APK: tiny.apk is cut short or is not a ZIP archive."},
      {"changed.apk", true, "Invalid APK: changed.apk is damaged: res/xR.zip does not match its checksum."},
      {"first.apk", true,
       "Inner resource ZIP res/xR.zip is damaged: asset_list_base.txt does not match its checksum; nothing was "
       "unpacked."},
      {"second.apk", true,
       "Inner resource ZIP res/xR.zip is damaged: ui/menu.png does not match its checksum; nothing was unpacked."},
      {"sized.apk", true,
       "Inner resource ZIP res/xR.zip is damaged: ui/menu.png is not the size the archive records; nothing was "
       "unpacked."},
  };
  for (const Case& c : cases) {
    std::string message;
    fs::path apk = c.apk ? t.path / c.apk : fs::path();
    // The empty path is passed where a row has no user folder.
    EXPECT_FALSE(PrepareApkResources(apk, t.path / "nodata", c.user ? t.path / "user" : fs::path(), message));
    EXPECT_EQ(message, c.message) << (c.apk ? c.apk : "no APK");
    // Nothing of the inner archive is left for a start to take.
    EXPECT_FALSE(fs::exists(t.path / "user" / "apk" / "res")) << (c.apk ? c.apk : "no APK");
    EXPECT_FALSE(fs::exists(t.path / "user" / "apk" / ".apk_source.txt")) << (c.apk ? c.apk : "no APK");
  }
}

// An APK or inner archive whose directory cannot be read whole is refused,
// though what is unpacked lies before what the directory loses: nothing is
// unpacked.
TEST(ApkResources, AnArchiveWhoseDirectoryIsNotReadWholeUnpacksNothing) {
  // cut overwrites the first byte of the last central directory record; otherwise the count is
  // rebuilt one short of the records listed. The APK's seven entries (the recipe's, res/xR.zip and
  // z.txt) and the inner archive's three give the counts in the messages.
  struct Case {
    const char* label;
    bool inner;  // the inner archive's directory, not the APK's
    bool cut;    // its last entry's signature broken, else its count one short
    const char* message;
  };
  const Case cases[] = {
      {"the APK's directory damaged", false, true,
       "Invalid APK: Central Directory damaged: game.apk lists 7 entries, but entry 7 cannot be read."},
      {"the APK's entries past its count", false, false,
       "Invalid APK: Central Directory damaged: game.apk counts 6 entries, but lists more."},
      {"the inner archive's directory damaged", true, true,
       "Inner resource ZIP Central Directory damaged: res/xR.zip lists 3 entries, but entry 3 cannot be read."},
      {"the inner archive's entries past its count", true, false,
       "Inner resource ZIP Central Directory damaged: res/xR.zip counts 2 entries, but lists more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    // Damages the last entry, after the ones unpacked.
    auto damaged = [&](ZipBuilder& z) {
      std::vector<uint8_t> bytes = z.Build();
      if (c.cut) {
        // Its first byte is the record's signature, so the last record no longer reads.
        bytes[z.layout().central_entries.back()] = 'X';
      } else {
        // Rebuilt with the count one short, so the directory lists one record more than it counts.
        z.total_entries = static_cast<uint16_t>(z.layout().central_entries.size() - 1);
        bytes = z.Build();
      }
      return bytes;
    };
    ZipBuilder inner;
    inner.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
    inner.AddDeflated("ui/menu.png", std::string("menu"));
    inner.AddDeflated("ui/back.png", std::string("back"));
    ZipBuilder apk;
    AddApkEntries(apk, ApkRecipe{});
    apk.AddStored("res/xR.zip", c.inner ? damaged(inner) : inner.Build());
    // With z.txt after res/xR.zip, the APK's damaged record is one that follows the inner archive.
    apk.AddStored("z.txt", std::string("after the resources"));
    // Only one of the two archives is damaged in each row.
    ZipBuilder::WriteFile(t.path / "game.apk", c.inner ? apk.Build() : damaged(apk));
    std::string message;
    EXPECT_FALSE(PrepareApkResources(t.path / "game.apk", {}, t.path / "user", message));
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(fs::exists(t.path / "user" / "apk" / "res"));
  }
}

// Sums regular file sizes under folder; the iterator's constructor throws if folder does not
// exist.
uint64_t BytesBelow(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// The child may write files of at most 256 KiB, so the 1 MiB big.bin fails with the system's "File
// too large" text; the asset list already written is removed with it, leaving apk empty. The next
// call, in the parent without the limit, unpacks both files.
TEST(ApkResources, AFailedWriteLeavesNoTornFileAndNoMarker) {
  TempFolder t;
  fs::path apk = ApkWithInner(t.path / "game.apk", InnerArchive({{"big.bin", std::string(1 << 20, 'z')}}));
  fs::path user = t.path / "user";
  std::string outcome = fault_injection::RunInChild([&] {
    fault_injection::LimitFileSize(256 * 1024);
    std::string message;
    bool ok = PrepareApkResources(apk, {}, user, message);
    return fault_injection::Outcome(ok, message);
  });
  EXPECT_EQ(outcome, fault_injection::Outcome(false, "Failed writing userdata/apk/res/big.bin: File too large"));
  // The asset list written before it is taken back with it.
  EXPECT_EQ(TreeListing(user / "apk"), std::vector<std::string>{});

  std::string message;
  ASSERT_TRUE(PrepareApkResources(apk, {}, user, message)) << message;
  EXPECT_EQ(message, "Unpacked 2 APK resource files from res/xR.zip into userdata/apk/res.");
  EXPECT_EQ(fs::file_size(user / "apk" / "res" / "big.bin"), 1u << 20);
}

// Many directory entries over one deflated block would write far more than
// the archive holds; nothing of such an archive is unpacked, not even the
// entries beside them, and the refusal is remembered like any archive fault.
TEST(ApkResources, EntriesRepeatingTheSameBytesAreRefused) {
  TempFolder t;
  ZipBuilder inner;
  inner.AddDeflated("res/big.bin", std::vector<uint8_t>(256 * 1024, 0));
  // Each of the 100 copies gets no data of its own and points at record offset 0, big.bin's, so
  // each claims 256 KiB from the same bytes: 101 × 262,144 = 26,476,544 bytes from an APK under 16
  // KiB.
  for (int i = 0; i < 100; ++i) {
    ZipBuilder::Entry& copy =
        inner.AddDeflated("res/copy" + std::to_string(i) + ".bin", std::vector<uint8_t>(256 * 1024, 0));
    copy.data.clear();
    copy.local_header_offset = 0;
  }
  inner.AddStored("asset_list_base.txt", std::string("asset list\n"));
  fs::path apk = ApkWithInner(t.path / "bomb.apk", inner.Build());
  ASSERT_LT(fs::file_size(apk), 16u * 1024);
  const std::string refused =
      "Inner resource ZIP res/xR.zip refused: its entries res/big.bin and res/copy0.bin overlap (they share bytes in "
      "the archive).";
  std::string message;
  EXPECT_FALSE(PrepareApkResources(apk, {}, t.path / "user", message));
  EXPECT_EQ(message, refused);
  // Only a little may be written below the user folder, far from the 25 MiB claimed.
  EXPECT_LT(BytesBelow(t.path / "user"), 64u * 1024);
  EXPECT_FALSE(fs::exists(t.path / "user" / "apk" / "res"));
  EXPECT_FALSE(fs::exists(t.path / "user" / "apk" / ".apk_source.txt"));
  // The second call answers from the remembered refusal, marked as not retried.
  EXPECT_FALSE(PrepareApkResources(apk, {}, t.path / "user", message));
  EXPECT_EQ(message, refused + " (not retried until the APK changes)");
}

// The APK itself: the inner archive listed three times, two entries over one
// record and a third of other bytes, is refused rather than the third taken.
TEST(ApkResources, AnApkWhoseEntriesOverlapIsRefused) {
  TempFolder t;
  ZipBuilder z;
  AddApkEntries(z, ApkRecipe{});
  z.AddStored("res/xR.zip", InnerArchive({{"ui/menu.png", "the real menu"}}));
  z.Build();
  // Build() is called first to learn the layout; then a second directory entry is added over the
  // last record, the real inner archive, and a third res/xR.zip with its own bytes follows.
  z.AddOverRecordOf(z.layout().local_headers.size() - 1, "res/xR.zip");
  z.AddStored("res/xR.zip", InnerArchive({{"ui/menu.png", "a menu smuggled in"}}));
  fs::path apk = t.path / "game.apk";
  z.WriteTo(apk);
  fs::path user = t.path / "user";
  std::string message;
  EXPECT_FALSE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message,
            "Refused APK game.apk for res/ extraction: its entries res/xR.zip and res/xR.zip overlap (they share bytes "
            "in the archive).");
  EXPECT_FALSE(fs::exists(user / "apk" / "res"));
  EXPECT_FALSE(fs::exists(user / "apk" / ".apk_source.txt"));
}

// A claim of about 2 GB over 2 MB of data is found untrue only once the data
// is inflated: inflated piece by piece, it is refused without ever taking
// memory for its claim.
TEST(ApkResources, TheInnerArchiveIsNotInflatedIntoItsClaim) {
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  TempFolder t;
  ZipBuilder inner;
  inner.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  // Stored at about 2 MiB, so the inner archive stays near that size once deflated into the APK.
  inner.AddStored("noise.bin", RandomLike(2 << 20, 8));
  ZipBuilder outer;
  AddApkEntries(outer, ApkRecipe{});
  ZipBuilder::Entry& packed = outer.AddDeflated("res/xR.zip", inner.Build());
  packed.uncompressed_size = packed.compressed_size * 1000;  // about 2 GB claimed
  outer.WriteTo(t.path / "claim.apk");
  std::string message;
  ResetAllocationWatch(64 << 20);
  bool ok = PrepareApkResources(t.path / "claim.apk", {}, t.path / "user", message);
  // Taken before the watch is reset; the refusal must come without any single allocation reaching
  // 8 MiB.
  size_t largest = LargestAllocation();
  ResetAllocationWatch();
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "Invalid APK: claim.apk is damaged: res/xR.zip is not the size the archive records.");
  EXPECT_LT(largest, 8u << 20);
}

// An inner archive that is not a ZIP fails, and the failure is remembered against the APK's
// identity. With size and time unchanged, the second call repeats it with the not-retried note,
// though the bytes would now fail differently; a time 5 seconds newer makes it try again and
// report the new fault.
TEST(ApkResources, AFailedInnerArchiveIsNotTriedAgainUntilTheApkChanges) {
  TempFolder t;
  ZipBuilder z;
  AddApkEntries(z, ApkRecipe{});
  z.AddStored("res/xR.zip", std::string(5000, 'g'));
  std::vector<uint8_t> bytes = z.Build();
  fs::path apk = t.path / "game.apk";
  ZipBuilder::WriteFile(apk, bytes);
  fs::path user = t.path / "user";
  const char kNoEnd[] = "Inner resource ZIP res/xR.zip is cut short or is not a ZIP archive.";
  std::string message;
  EXPECT_FALSE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, kNoEnd);

  // Damage the inner entry without changing the APK's size or time: a new
  // attempt would now fail differently.
  fs::file_time_type time = fs::last_write_time(apk);
  // Breaks the first byte of res/xR.zip's local header while keeping the file length the same.
  bytes[z.layout().local_headers.back()] = 'X';
  ZipBuilder::WriteFile(apk, bytes);
  // Restores the old write time so the identity looks unchanged.
  fs::last_write_time(apk, time);
  EXPECT_FALSE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, std::string(kNoEnd) + " (not retried until the APK changes)");

  fs::last_write_time(apk, time + std::chrono::seconds(5));
  EXPECT_FALSE(PrepareApkResources(apk, {}, user, message));
  EXPECT_EQ(message, "Corrupt ZIP header for res/xR.zip in game.apk");
}

// Each unpacked file by its name below userdata/apk/res and its size.
std::string ResourceSizes(const fs::path& user) {
  std::string text;
  for (const std::string& entry : TreeListing(user / "apk" / "res")) {
    if (entry.back() != '/') text += entry + "=" + std::to_string(fs::file_size(user / "apk" / "res" / entry)) + "\n";
  }
  return text;
}

// The unpacking runs on an ext4 image; the power is then cut (the image is
// copied as its device holds it) a moment later, after the journal has
// committed what was pending but before file data still in memory was
// written. The next start runs on the copy.
TEST(ApkResources, APowerCutNeverLeavesTheMarkerWithoutTheFiles) {
  TempFolder t;
  fs::path apk = ApkWithInner(t.path / "game.apk", InnerArchive({{"ui/a.png", std::string(20000, 'a')},
                                                                 {"res/b.txt", std::string(30000, 'b')}}));
  fs::path image = t.path / "disk.img";
  std::string skip = fault_injection::MakeExt4Image(image, 16 << 20);
  if (!skip.empty()) GTEST_SKIP() << skip;
  fs::path mounted = t.path / "mounted";
  fs::path after = t.path / "after";
  fs::create_directories(mounted);
  fs::create_directories(after);
  std::string outcome = fault_injection::RunInChild([&] {
    std::string skipped = fault_injection::EnterPrivateMountNamespace();
    if (skipped.empty()) skipped = fault_injection::MountExt4Image(image, mounted);
    if (!skipped.empty()) return skipped;
    std::string message;
    if (!PrepareApkResources(apk, {}, mounted / "user", message)) return "unpacking failed: " + message;
    // Anything else flushed meanwhile commits the journal: every name
    // changed so far, the marker's among them.
    std::ofstream(mounted / "other.txt") << "other";
    int fd = open((mounted / "other.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) return std::string("child died: no flush");
    close(fd);
    // The copy is what the disk holds at this moment; the second mount and call run on it.
    if (!fault_injection::CopyImageAsAtPowerCut(image, t.path / "cut.img")) return std::string("child died: no copy");
    skipped = fault_injection::MountExt4Image(t.path / "cut.img", after);
    if (!skipped.empty()) return skipped;
    bool ok = PrepareApkResources(apk, {}, after / "user", message);
    return fault_injection::Outcome(ok, message) + "\n" + ResourceSizes(after / "user");
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  // The marker must come only with full file data: the call reports up to date, and every file has
  // its full size, the asset list's 11 bytes included.
  EXPECT_EQ(outcome, fault_injection::Outcome(true, kUpToDate) +
                         "\nasset_list_base.txt=11\nb.txt=30000\nui/a.png=20000\n");
}

// Reads from one offset fail with EIO, as from a bad block: first of the
// inner archive's bytes in the APK, then of the copy the unpacking makes of
// it (its end record, read from 65,557 bytes before its end).
TEST(ApkResources, AReadErrorIsNotRememberedAsABrokenArchive) {
  struct Case {
    const char* label;
    bool deflated;
    bool copy;  // the copy's read fails, not the APK's
    const char* message;
  };
  const Case cases[] = {
      {"stored in the APK", false, false, "Failed reading res/xR.zip from APK game.apk: Input/output error."},
      {"deflated in the APK", true, false, "Failed reading res/xR.zip from APK game.apk: Input/output error."},
      {"the copy", false, true, "Inner resource ZIP res/xR.zip could not be read: Input/output error."},
  };
  for (const Case& c : cases) {
    TempFolder t;
    ZipBuilder z;
    AddApkEntries(z, ApkRecipe{});
    std::vector<uint8_t> inner = InnerArchiveOfSize(100000);
    if (c.deflated) {
      z.AddDeflated("res/xR.zip", inner);
    } else {
      z.AddStored("res/xR.zip", inner);
    }
    std::vector<uint8_t> bytes = z.Build();
    fs::path apk = t.path / "game.apk";
    ZipBuilder::WriteFile(apk, bytes);
    // For the copy, 100000 - 65557 = 34443 in the copy's bytes. For the APK, the offset skips the
    // fixed 30-byte local header and the 10-byte name res/xR.zip, which lands on the entry's data
    // when the header has no extra field.
    uint64_t offset = c.copy ? inner.size() - 65557 : z.layout().local_headers.back() + 30 + 10;
    fs::path user = t.path / "user";
    std::string outcome = fault_injection::RunInChild([&] {
      std::string skip = fault_injection::FailReadsAt(offset, EIO);
      if (!skip.empty()) return skip;
      std::string message;
      bool ok = PrepareApkResources(apk, {}, user, message);
      return fault_injection::Outcome(ok, message);
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, fault_injection::Outcome(false, c.message)) << c.label;
    // Unlike a refused archive, a read error is not written down as a failure, so nothing blocks
    // the next call.
    EXPECT_FALSE(fs::exists(user / "apk" / ".apk_failed.txt")) << c.label;

    // Once the disk reads again, the next start unpacks.
    std::string message;
    EXPECT_TRUE(PrepareApkResources(apk, {}, user, message)) << c.label;
    EXPECT_EQ(message, "Unpacked 1 APK resource files from res/xR.zip into userdata/apk/res.") << c.label;
  }
}

TEST(ApkResources, AKillAtAnyStepLeavesWhatTheNextStartCompletes) {
  TempFolder apks;
  fs::path older = ApkWithInner(apks.path / "old" / "game.apk", InnerArchive({{"ui/a.png", "old a"}}));
  fs::path newer = ApkWithInner(apks.path / "new" / "game.apk",
                                InnerArchive({{"ui/a.png", "new a"}, {"ui/b.png", std::string(5000, 'b')}}));
  for (int step = 1;; ++step) {
    std::string label = "step " + std::to_string(step);
    TempFolder t;
    fs::path user = t.path / "user";
    std::string message;
    ASSERT_TRUE(PrepareApkResources(older, {}, user, message)) << message;
    std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
      std::string newMessage;
      return fault_injection::Outcome(PrepareApkResources(newer, {}, user, newMessage), newMessage);
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    bool finished = outcome != fault_injection::kKilled;
    EXPECT_TRUE(PrepareApkResources(newer, {}, user, message)) << label;
    if (finished) {
      EXPECT_EQ(message, kUpToDate) << label;
    }
    EXPECT_EQ(TreeListing(user / "apk"),
              (std::vector<std::string>{".apk_source.txt", "res/", "res/asset_list_base.txt", "res/ui/",
                                        "res/ui/a.png", "res/ui/b.png"}))
        << label;
    EXPECT_EQ(TempFolder::Read(user / "apk" / "res" / "ui" / "a.png"), "new a") << label;
    EXPECT_EQ(fs::file_size(user / "apk" / "res" / "ui" / "b.png"), 5000u) << label;
    if (finished) break;
  }
}

}  // namespace
