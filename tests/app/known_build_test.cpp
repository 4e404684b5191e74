/*
 * Tests the known-build support against a fixture library that GuestRig loads and links. It covers
 * patching instruction words at recorded offsets, recognising a build by its digest, printing and
 * reducing tier lists, tuning a device-settings object, and the layout and drift restores run
 * after each render. KnownBuildRig turns the fixture's exports into offsets from the load bias. It
 * also copies the four patch-site words into a table, so the patcher finds the words it expects.
 * Settings, Tiers and GuiObjects build objects in host memory and reach the adjuster through the
 * fixture's slots, each slot pointing at a holder that points at the object. Calls into the
 * fixture leave records that Records() reads back.
 */
#include "app/known_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "bionic/virtual_fs.h"
#include "config/pc_config.h"
#include "guest_rig.h"

namespace {

// The fixture loaded, with a known-build table and offsets that point at
// its sites and slots.
struct KnownBuildRig {
  // Load must come before Link and before any Export lookup. Each offset is an exported address
  // minus the load bias, so base + offset gives that address back.
  KnownBuildRig() {
    LoadedLibrary* lib = rig.Load(GuestFixture("known_build_sites"));
    rig.Link();
    base = lib->loadBias;
    offsets.compare_branch = rig.Export("kb_compare_site") - base;
    offsets.quality_move_a = rig.Export("kb_quality_a") - base;
    offsets.quality_move_b = rig.Export("kb_quality_b") - base;
    // The GUI patch site is the second 4-byte word of kb_gui_site, not its first.
    offsets.gui_set_branch = rig.Export("kb_gui_site") + 4 - base;
    // The skip-sleep range is fixed rather than taken from the fixture; the boot test expects base
    // + 0x100 and base + 0x180 back.
    offsets.skip_sleep_begin = 0x100;
    offsets.skip_sleep_end = 0x180;
    // The slots are consecutive 8-byte entries: index 0 screen, 1 layout, 2 settings, 3 view.
    // Slot(index) computes the same addresses, so Put(2, ...) fills the settings slot.
    uint64_t slots = rig.Export("kb_slots");
    offsets.screen_slot = slots - base;
    offsets.layout_slot = slots + 8 - base;
    offsets.settings_slot = slots + 16 - base;
    offsets.view_slot = slots + 24 - base;
    offsets.ready_byte = rig.Export("kb_ready_byte") - base;
    offsets.set_screen_size = rig.Export("kb_set_screen_size") - base;
    offsets.layout_resize_a = rig.Export("kb_layout_a") - base;
    offsets.layout_resize_b = rig.Export("kb_layout_b") - base;
    // Snapshots the word now at each site, in this order, so the table matches the loaded code.
    // patch_words[0] is the compare site, the entry PatchTable corrupts.
    for (uint64_t off :
         {offsets.compare_branch, offsets.quality_move_a, offsets.quality_move_b, offsets.gui_set_branch}) {
      uint32_t word = 0;
      std::memcpy(&word, reinterpret_cast<const void*>(base + off), 4);
      table.patch_words.push_back({off, word});
    }
  }
  // Export returns an absolute address, so Slot needs no base. Put stores the address of a holder,
  // not the object, so the holder must outlive every adjuster call.
  uint64_t Slot(int index) { return rig.Export("kb_slots") + 8 * static_cast<uint64_t>(index); }
  void Put(int index, uint64_t holder) { *reinterpret_cast<uint64_t*>(Slot(index)) = holder; }

  // Filled by reinterpreting the pointer kb_record returns, so its field order and padding must
  // match the fixture's records.
  struct Record {
    uint32_t which;
    uint64_t args[5];
  };
  // Asks the fixture for its record count, then for each record by index; an empty result means no
  // call was logged.
  std::vector<Record> Records() {
    std::vector<Record> out;
    uint64_t n = rig.Call("kb_record_count");
    for (uint64_t i = 0; i < n; ++i) out.push_back(*reinterpret_cast<const Record*>(rig.Call("kb_record", {i})));
    return out;
  }

  GuestRig rig;
  uint64_t base = 0;
  KnownBuildOffsets offsets;
  KnownBuildTable table;
};

// Each case uses a fresh rig, because patches stay in the loaded code. Unpatched, the compare and
// GUI sites answer 9 and the quality sites answer their third argument, 55. Patched, the compare
// and GUI sites answer 7 and the quality sites answer the preset's immediate: 3 gives 4, 2 gives
// 3, 1 gives 1, 0 gives 0.
TEST(KnownBuildTest, PatchTable) {
  struct Case {
    int quality;
    bool largeGui;
    bool wrongCompareWord;
    bool emptyTable;
    int written;
    uint64_t compare, qualityA, qualityB, gui;  // what the sites answer afterwards
  };
  const Case cases[] = {
      {3, true, false, false, 4, 7, 4, 4, 7},   // every patch; ultra's immediate is 4
      {2, false, false, false, 3, 7, 3, 3, 9},  // high is 3; the GUI branch stays
      {1, false, false, false, 3, 7, 1, 1, 9}, {0, true, false, false, 4, 7, 0, 0, 7},
      {3, true, true, false, 3, 9, 4, 4, 7},    // the compare word differs: left alone
      {3, true, false, true, 0, 9, 55, 55, 9},  // no table words: nothing written
  };
  for (const Case& c : cases) {
    KnownBuildRig k;
    // A single flipped bit makes the recorded compare word differ from memory. Only that site is
    // skipped, so 3 words are written instead of 4.
    if (c.wrongCompareWord) k.table.patch_words[0].word ^= 1;
    if (c.emptyTable) k.table.patch_words.clear();
    // The return value counts words written. Without largeGui the GUI branch is not written, so
    // the count drops to 3.
    EXPECT_EQ(ApplyKnownBuildPatches(k.base, k.table, k.offsets, c.quality, c.largeGui), c.written) << c.quality;
    EXPECT_EQ(k.rig.Call("kb_compare_site", {0}), c.compare) << c.quality;
    EXPECT_EQ(k.rig.Call("kb_quality_a", {0, 0, 55}), c.qualityA) << c.quality;
    EXPECT_EQ(k.rig.Call("kb_quality_b", {0, 0, 55}), c.qualityB) << c.quality;
    EXPECT_EQ(k.rig.Call("kb_gui_site", {0}), c.gui) << c.quality;
  }
}

// With preset 2 and largeGui false, three words are patched either way. The skip-sleep flag and
// its base-relative range are set only when menu frame rates are unlocked, and stay 0 otherwise.
TEST(KnownBuildTest, BootPreparationArmsSkipSleepOnlyWithUnlockedMenus) {
  for (bool unlock : {true, false}) {
    KnownBuildRig k;
    VirtualFs fs;
    BionicRuntime bionic(&k.rig.cpu, &k.rig.loader, &fs);
    PcConfig config;
    config.quality_preset = 2;
    config.unlock_menu_fps = unlock;
    EXPECT_EQ(PrepareKnownBuild(k.base, k.table, k.offsets, config, false, bionic), 3);
    EXPECT_EQ(bionic.skipSleep, unlock);
    EXPECT_EQ(bionic.skipSleepStart, unlock ? k.base + 0x100 : 0);
    EXPECT_EQ(bionic.skipSleepEnd, unlock ? k.base + 0x180 : 0);
  }
}

TEST(KnownBuildTest, RecognitionByDigest) {
  KnownBuildRig k;
  // The fixture is the first and only library loaded by the rig.
  const LoadedLibrary& lib = k.rig.loader.Libraries().front();
  KnownBuildTable stock;
  stock.stock_digest = lib.sha256;
  EXPECT_EQ(RecogniseBuild(lib.sha256, lib.path, stock), "stock-14.0.1");
  EXPECT_EQ(RecogniseBuild(lib.sha256, lib.path, KnownBuildTable{}), "unknown");
  // Probe words only count for a library of the real build's size.
  KnownBuildTable probe;
  probe.probe_words = k.table.patch_words;
  EXPECT_EQ(RecogniseBuild(lib.sha256, lib.path, probe), "unknown");
  EXPECT_TRUE(IsKnownBuildName("stock-14.0.1"));
  EXPECT_TRUE(IsKnownBuildName("patched-14.0.1"));
  EXPECT_FALSE(IsKnownBuildName("unknown"));
}

// A tier list in host memory: count, then pointers to tags and values.
struct Tiers {
  std::vector<int32_t> tags;
  std::vector<int32_t> values;
  // Writes the count as 4 bytes at offset, the tags pointer at +8 and the values pointer at +16. A
  // count of -1 uses tags.size(); an explicit count lets a test disagree with the lists. The
  // pointers aim into the vectors, so they must not grow afterwards.
  void Place(uint8_t* settings, uint64_t offset, int32_t count = -1) {
    int32_t n = count < 0 ? static_cast<int32_t>(tags.size()) : count;
    uint64_t t = reinterpret_cast<uint64_t>(tags.data());
    uint64_t v = reinterpret_cast<uint64_t>(values.data());
    std::memcpy(settings + offset, &n, 4);
    std::memcpy(settings + offset + 8, &t, 8);
    std::memcpy(settings + offset + 16, &v, 8);
  }
};

// Entries print as a tag letter and value, with 0 as A up to 7 as H and other tags as '?'. The
// last entry must carry tag 7 with value 0 and is not printed, else the text is "uninit". For
// example, {0, 2, 7} with {3, 1, 0} prints "A:3 C:1". A count of 1, an oversized count of 17, or
// pointers at a low address such as 0x8000 give "n/a".
TEST(KnownBuildTest, TierTextTable) {
  struct Case {
    std::vector<int32_t> tags, values;
    int32_t count;
    std::string text;
  };
  const Case cases[] = {
      {{0, 2, 7}, {3, 1, 0}, -1, "A:3 C:1"},
      {{7, 1, 7}, {9, 0, 0}, -1, "H:9 B:0"},
      {{8, 7}, {5, 0}, -1, "?:5"},
      {{-1, 5, 7}, {2, -4, 0}, -1, "?:2 F:-4"},
      {{0, 7}, {5, 1}, -1, "uninit"},
      {{0, 6}, {5, 0}, -1, "uninit"},
      {{7}, {0}, 1, "n/a"},
      {{0, 7}, {5, 0}, 17, "n/a"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> settings(0x200);
    Tiers t{c.tags, c.values};
    t.Place(settings.data(), 0x98, c.count);
    EXPECT_EQ(FormatSettingTiers(reinterpret_cast<uint64_t>(settings.data()), 0x98), c.text);
  }
  std::vector<uint8_t> settings(0x200);
  uint64_t low = 0x8000;
  int32_t two = 2;
  std::memcpy(settings.data() + 0x98, &two, 4);
  std::memcpy(settings.data() + 0x98 + 8, &low, 8);
  std::memcpy(settings.data() + 0x98 + 16, &low, 8);
  EXPECT_EQ(FormatSettingTiers(reinterpret_cast<uint64_t>(settings.data()), 0x98), "n/a");
}

// Without strong, {9, 5, 0} becomes {2, 0, 0} and {3, 5, 0} becomes {0, 0, 0}. With strong, only
// the first value goes to 0. If the closing tag-7 entry's value is not 0, nothing changes and
// false is returned.
TEST(KnownBuildTest, TierReductionTable) {
  struct Case {
    std::vector<int32_t> values;
    bool strong;
    std::vector<int32_t> after;
    bool usable;
  };
  const Case cases[] = {
      {{9, 5, 0}, false, {2, 0, 0}, true}, {{3, 5, 0}, false, {0, 0, 0}, true},
      {{9, 5, 0}, true, {0, 5, 0}, true},  {{6, 0}, false, {0, 0}, true},  // one tier: its value to 0
      {{9, 5, 1}, true, {9, 5, 1}, false},                                 // no terminator
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> settings(0x200);
    // Every tag is 1 except the last, which is set to the closing 7, so only the values differ
    // between cases.
    std::vector<int32_t> tags(c.values.size(), 1);
    tags.back() = 7;
    Tiers t{tags, c.values};
    t.Place(settings.data(), 0xC8);
    EXPECT_EQ(ReduceSettingTiers(reinterpret_cast<uint64_t>(settings.data()), 0xC8, c.strong), c.usable);
    EXPECT_EQ(t.values, c.after);
  }
}

// A device-settings object as the game keeps it.
struct Settings {
  // The stored numbers are the "before" side of the tuned lines below, for example 5 -> 2 and
  // 0.0100 -> 0.0020. Members initialise in declaration order before this body runs, so the four
  // Tiers already hold their lists when Place writes their pointers.
  Settings() : bytes(0x200) {
    Set<int32_t>(0x3C, 5);
    Set<int32_t>(0x40, 10);
    Set<int32_t>(0x44, 10);
    Set<int32_t>(0x48, 20);
    Set<float>(0x78, 0.01f);
    bytes[0x1E8] = 1;
    opp.Place(bytes.data(), 0x98);
    wheels.Place(bytes.data(), 0xC8);
    c.Place(bytes.data(), 0x128);
    d.Place(bytes.data(), 0x158);
  }
  template <typename T>
  void Set(size_t at, T v) {
    std::memcpy(&bytes[at], &v, sizeof v);
  }
  template <typename T>
  T Get(size_t at) const {
    T v;
    std::memcpy(&v, &bytes[at], sizeof v);
    return v;
  }
  uint64_t Address() { return reinterpret_cast<uint64_t>(bytes.data()); }
  std::vector<uint8_t> bytes;
  // The layout follows Place: opp is read at 0x98 and wheels at 0xC8.
  Tiers opp{{0, 2, 7}, {9, 5, 0}};
  Tiers wheels{{1, 7}, {3, 0}};
  Tiers c{{0, 1, 7}, {8, 8, 0}};
  Tiers d{{0, 1, 7}, {4, 4, 0}};
};

// Scales of 0.5, 1.5 and 2.0 are reset to 1.0, while 2.5 and 0.0 leave the whole object untouched,
// print nothing and record no address. High and Ultra also lower the numbers and reduce both
// lists, Ultra reducing opp the strong way and clearing the byte at 0x1E8. Medium changes only the
// scale. The one-tier wheels list always goes to 0 when reduced.
TEST(KnownBuildTest, DeviceSettingsTuningTable) {
  struct Case {
    int quality;
    float scale;
    bool tuned;
    int32_t threshold;
    int32_t capped[3];
    float coverage;
    uint8_t ultraByte;
    std::vector<int32_t> opp;
    const char* line;
  };
  const Case cases[] = {
      {2,
       2.0f,
       true,
       2,
       {8, 6, 12},
       0.002f,
       1,
       {2, 0, 0},
       "[QXV] DeviceSettings tuned (High): 3D_SCENE_SCALE 2.00->1.00, PIXEL_THRESHOLD 5->2, PROP_MIN_COVERAGE "
       "0.0100->0.0020, OPP_LOD [A:9 C:5] -> [A:2 C:0], WHEELS [B:0]\n"},
      {3,
       0.5f,
       true,
       1,
       {4, 3, 6},
       0.0005f,
       0,
       {0, 5, 0},
       "[QXV] DeviceSettings tuned (Ultra): 3D_SCENE_SCALE 0.50->1.00, PIXEL_THRESHOLD 5->1, PROP_MIN_COVERAGE "
       "0.0100->0.0005, OPP_LOD [A:9 C:5] -> [A:0 C:5], WHEELS [B:0]\n"},
      {1,
       1.5f,
       true,
       5,
       {10, 10, 20},
       0.01f,
       1,
       {9, 5, 0},
       "[QXV] DeviceSettings tuned (Medium): 3D_SCENE_SCALE 1.50->1.00, PIXEL_THRESHOLD 5->5, PROP_MIN_COVERAGE "
       "0.0100->0.0100, OPP_LOD [A:9 C:5] -> [A:9 C:5], WHEELS [B:3]\n"},
      {3, 2.5f, false, 5, {10, 10, 20}, 0.01f, 1, {9, 5, 0}, ""},
      {3, 0.0f, false, 5, {10, 10, 20}, 0.01f, 1, {9, 5, 0}, ""},
  };
  for (const Case& c : cases) {
    KnownBuildRig k;
    Settings s;
    s.Set<float>(0x74, c.scale);
    uint64_t holder = s.Address();
    // The settings slot gets the address of a local holder that holds the object's address, so the
    // holder must stay alive while the adjuster runs.
    k.Put(2, reinterpret_cast<uint64_t>(&holder));
    KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, c.quality);
    testing::internal::CaptureStdout();
    adjuster.TuneDeviceSettings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    // The ready byte is set whether or not the object was tuned.
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(k.rig.Export("kb_ready_byte")), 1);
    EXPECT_EQ(adjuster.LastTunedSettings(), c.tuned ? s.Address() : 0);
    EXPECT_EQ(s.Get<float>(0x74), c.tuned ? 1.0f : c.scale);
    EXPECT_EQ(s.Get<int32_t>(0x3C), c.threshold);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Get<int32_t>(0x40 + 4 * i), c.capped[i]) << i;
    EXPECT_EQ(s.Get<float>(0x78), c.coverage);
    EXPECT_EQ(s.bytes[0x1E8], c.ultraByte);
    EXPECT_EQ(s.opp.values, c.opp);
  }
}

// The adjuster remembers the last object it tuned. A second call on the same address leaves the
// object's later 1.75 alone, while a new address in the holder is tuned, giving exactly two
// printed lines.
TEST(KnownBuildTest, EachSettingsObjectIsTunedOnce) {
  KnownBuildRig k;
  Settings first;
  first.Set<float>(0x74, 2.0f);
  Settings second;
  second.Set<float>(0x74, 1.25f);
  uint64_t holder = first.Address();
  k.Put(2, reinterpret_cast<uint64_t>(&holder));
  KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, 3);
  testing::internal::CaptureStdout();
  adjuster.TuneDeviceSettings();
  first.Set<float>(0x74, 1.75f);
  adjuster.TuneDeviceSettings();
  EXPECT_EQ(first.Get<float>(0x74), 1.75f);
  holder = second.Address();
  adjuster.TuneDeviceSettings();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(second.Get<float>(0x74), 1.0f);
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 2u);
}

// Only the settings slot is filled, and its holder holds 0. The other slots keep the fixture's
// contents. After 600 frames the restore has ended without a single logged call.
TEST(KnownBuildTest, NullSlotsEndEveryStepSilently) {
  KnownBuildRig k;
  KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, 3);
  uint64_t emptyHolder = 0;
  k.Put(2, reinterpret_cast<uint64_t>(&emptyHolder));
  adjuster.TuneDeviceSettings();
  adjuster.StartLayoutRestore();
  for (int i = 0; i < 600; ++i) adjuster.AfterRender(1280, 720, false, 30 + i);
  EXPECT_FALSE(adjuster.LayoutRestorePending());
  EXPECT_TRUE(k.Records().empty());
}

// The GUI layout, the view and the screen size as the game keeps them.
struct GuiObjects {
  // The first 8 bytes of the layout and view point at class tables. Entries 0xA0 and 0xF8 in those
  // tables hold the fixture functions that log records 4 and 5. A nonzero value at layout 0xD0
  // lets the refresh call happen. The view's fields at 0x5A0 to 0x5B0 start nonzero so that
  // clearing them shows.
  explicit GuiObjects(KnownBuildRig& k) : layout(0x100), view(0x600), screen(0x10) {
    layoutTable[0xA0 / 8] = k.rig.Export("kb_layout_refresh");
    viewTable[0xF8 / 8] = k.rig.Export("kb_view_resize");
    Put(layout, 0, reinterpret_cast<uint64_t>(layoutTable));
    Put(view, 0, reinterpret_cast<uint64_t>(viewTable));
    Put<uint64_t>(layout, 0xD0, 1);
    Put<uint64_t>(view, 0x5A0, 11);
    Put<uint64_t>(view, 0x5A8, 12);
    Put<int32_t>(view, 0x5B0, 13);
    // holders[2] stays 0 and is never stored in a slot; the settings slot is not used by these
    // tests.
    holders[0] = reinterpret_cast<uint64_t>(screen.data());
    holders[1] = reinterpret_cast<uint64_t>(layout.data());
    holders[3] = reinterpret_cast<uint64_t>(view.data());
    k.Put(0, reinterpret_cast<uint64_t>(&holders[0]));
    k.Put(1, reinterpret_cast<uint64_t>(&holders[1]));
    k.Put(3, reinterpret_cast<uint64_t>(&holders[3]));
  }
  template <typename T>
  static void Put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
  }
  template <typename T>
  static T Get(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, &b[at], sizeof v);
    return v;
  }
  uint64_t Layout() { return reinterpret_cast<uint64_t>(layout.data()); }
  uint64_t View() { return reinterpret_cast<uint64_t>(view.data()); }
  uint64_t Screen() { return reinterpret_cast<uint64_t>(screen.data()); }
  std::vector<uint8_t> layout, view, screen;
  uint64_t layoutTable[32] = {};
  uint64_t viewTable[32] = {};
  uint64_t holders[4] = {};
};

// StartLayoutRestore captures the layout byte at 0x78 (5). While the layout width at offset 8
// differs from the render width of 1280, the restore waits and calls nothing. Once they match, it
// writes back 5, clears the view fields, calls the layout refresh with the layout and the view
// resize with (view, 0, 0, 1280, 720). Frames 12 and 13 are under the drift limit of 20.
TEST(KnownBuildTest, LayoutRestoreFinishesWhenTheLayoutReachesTheRenderWidth) {
  KnownBuildRig k;
  GuiObjects g(k);
  g.layout[0x78] = 5;
  GuiObjects::Put<int32_t>(g.layout, 8, 2048);
  KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, 3);
  adjuster.StartLayoutRestore();
  g.layout[0x78] = 0;  // the game's own change while the size settles
  adjuster.AfterRender(1280, 720, false, 12);
  EXPECT_TRUE(adjuster.LayoutRestorePending());
  EXPECT_TRUE(k.Records().empty());
  GuiObjects::Put<int32_t>(g.layout, 8, 1280);
  adjuster.AfterRender(1280, 720, false, 13);
  EXPECT_FALSE(adjuster.LayoutRestorePending());
  EXPECT_EQ(g.layout[0x78], 5);
  EXPECT_EQ(GuiObjects::Get<uint64_t>(g.view, 0x5A0), 0u);
  EXPECT_EQ(GuiObjects::Get<uint64_t>(g.view, 0x5A8), 0u);
  EXPECT_EQ(GuiObjects::Get<int32_t>(g.view, 0x5B0), 0);
  auto r = k.Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].which, 4u);
  EXPECT_EQ(r[0].args[0], g.Layout());
  EXPECT_EQ(r[1].which, 5u);
  const uint64_t viewArgs[] = {g.View(), 0, 0, 1280, 720};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[1].args[i], viewArgs[i]) << i;
}

// The width never reaches 1280. The 600th AfterRender ends the restore and still runs the
// finishing view resize, but no refresh call, because 0xD0 is 0. bootView true keeps drift
// restores out of the records.
TEST(KnownBuildTest, LayoutRestoreGivesUpAfterSixHundredFrames) {
  KnownBuildRig k;
  GuiObjects g(k);
  GuiObjects::Put<int32_t>(g.layout, 8, 999);
  GuiObjects::Put<uint64_t>(g.layout, 0xD0, 0);  // no refresh call then
  KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, 3);
  adjuster.StartLayoutRestore();
  for (int i = 0; i < 599; ++i) adjuster.AfterRender(1280, 720, true, i);
  EXPECT_TRUE(adjuster.LayoutRestorePending());
  adjuster.AfterRender(1280, 720, true, 599);
  EXPECT_FALSE(adjuster.LayoutRestorePending());
  auto r = k.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].which, 5u);
}

// With null class-table pointers the restore still finishes and still clears the view's fields;
// only the calls through the tables are skipped.
TEST(KnownBuildTest, LayoutRestoreLeavesObjectsWithoutClassTablesUncalled) {
  KnownBuildRig k;
  GuiObjects g(k);
  GuiObjects::Put<int32_t>(g.layout, 8, 1280);
  GuiObjects::Put<uint64_t>(g.layout, 0, 0);
  GuiObjects::Put<uint64_t>(g.layout, 0xD0, 0);
  GuiObjects::Put<uint64_t>(g.view, 0, 0);
  KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, 3);
  adjuster.StartLayoutRestore();
  adjuster.AfterRender(1280, 720, false, 13);
  EXPECT_FALSE(adjuster.LayoutRestorePending());
  EXPECT_EQ(GuiObjects::Get<uint64_t>(g.view, 0x5A0), 0u);
  EXPECT_EQ(GuiObjects::Get<int32_t>(g.view, 0x5B0), 0);
  EXPECT_TRUE(k.Records().empty());
}

// A restore needs a screen size (read at offsets 8 and 12) that differs from the render size, a
// frame above 20, no boot view and a nonzero screen width. A height alone differing, as in 700 vs
// 720, is enough. A restore sets the screen size (record 1), then makes records 2 and 3 with
// (layout, 0, 0, 1280, 720).
TEST(KnownBuildTest, DriftRestoreTable) {
  struct Case {
    int32_t screenW, screenH;
    bool bootView;
    int frame;
    bool restores;
  };
  const Case cases[] = {
      {1000, 600, false, 21, true},  {1000, 600, false, 20, false}, {1000, 600, true, 50, false},
      {1280, 720, false, 50, false}, {0, 600, false, 50, false},    {1280, 700, false, 50, true},
  };
  for (const Case& c : cases) {
    KnownBuildRig k;
    GuiObjects g(k);
    GuiObjects::Put<int32_t>(g.screen, 8, c.screenW);
    GuiObjects::Put<int32_t>(g.screen, 12, c.screenH);
    KnownBuildAdjuster adjuster(k.rig.cpu, k.base, k.offsets, 3);
    adjuster.AfterRender(1280, 720, c.bootView, c.frame);
    auto r = k.Records();
    if (!c.restores) {
      EXPECT_TRUE(r.empty()) << c.screenW << " @" << c.frame;
      continue;
    }
    ASSERT_EQ(r.size(), 3u);
    const uint64_t screenArgs[] = {g.Screen(), 1280, 720};
    EXPECT_EQ(r[0].which, 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[0].args[i], screenArgs[i]);
    const uint64_t layoutArgs[] = {g.Layout(), 0, 0, 1280, 720};
    for (int call = 1; call <= 2; ++call) {
      EXPECT_EQ(r[call].which, static_cast<uint32_t>(call + 1));
      for (int i = 0; i < 5; ++i) EXPECT_EQ(r[call].args[i], layoutArgs[i]);
    }
  }
}

}  // namespace
