/*
 * Does the extra work for a recognised game build: naming the build, patching instructions only
 * where the table's expected word is found, and, during play, editing the game's own objects
 * through guest loads and stores. Each object is reached through a slot at a fixed offset from the
 * load base. The slot points to a holder whose first word is the object. KnownBuildAdjuster keeps
 * the last tuned settings object so each one is tuned once. It also keeps a pending layout
 * restore, which AfterRender advances every frame until the layout width matches the render width
 * or a frame limit passes; finishing it calls the guest's refresh and resize functions.
 */
#include "app/known_build.h"

#include <algorithm>
#include <cstdio>

#include "bionic/bionic_runtime.h"
#include "config/pc_config.h"
#include "config/setting_names.h"
#include "gamefiles/game_build.h"
#include "guest/guest_cpu.h"
#include "guest/guest_memory.h"
#include "platform/verbose.h"

namespace {

// The names RecogniseBuild returns for the two builds, and the only names IsKnownBuildName
// accepts.
constexpr const char* kStockName = "stock-14.0.1";
constexpr const char* kVariantName = "patched-14.0.1";

using guest::Load;
using guest::Store;

// Byte offsets of fields in the device settings object; every access adds them to the object's
// address.
constexpr uint64_t kPixelThreshold = 0x3C;
// Start of three consecutive int32 fields, at +0, +4 and +8, which TuneDeviceSettings caps.
constexpr uint64_t kCappedSettings = 0x40;
constexpr uint64_t kSceneScale = 0x74;
constexpr uint64_t kPropMinCoverage = 0x78;
constexpr uint64_t kOppLod = 0x98;
constexpr uint64_t kWheels = 0xC8;
constexpr uint64_t kTierListC = 0x128;
constexpr uint64_t kTierListD = 0x158;
constexpr uint64_t kUltraClearedByte = 0x1E8;
// The four tier lists that TuneDeviceSettings lowers on presets 2 and 3, in this order.
constexpr uint64_t kTierLists[] = {kOppLod, kWheels, kTierListC, kTierListD};

// Offsets in the layout and view objects; kLayoutRefresh and kViewResize are read through
// ClassFunction, so they are slots in the function table, not fields.
constexpr uint64_t kLayoutWidth = 0x8;
constexpr uint64_t kLayoutByte = 0x78;
constexpr uint64_t kLayoutField = 0xD0;
constexpr uint64_t kLayoutRefresh = 0xA0;
constexpr uint64_t kViewFields[] = {0x5A0, 0x5A8};
constexpr uint64_t kViewField32 = 0x5B0;
constexpr uint64_t kViewResize = 0xF8;
// Frames AfterRender waits for the layout width to match before finishing the restore anyway.
constexpr int kLayoutRestoreLimit = 600;

// A tier list as read from guest memory: an int32 count, then pointers at +8 and +16 to parallel
// int32 arrays of tags and values.
struct TierList {
  int32_t count = 0;
  uint64_t tags = 0;
  uint64_t values = 0;
  bool present = false;  // count and pointers look right
  bool usable = false;   // ... and the terminator is in place
};

TierList ReadTierList(uint64_t settings, uint64_t offset) {
  TierList t;
  t.count = Load<int32_t>(settings + offset);
  t.tags = Load<uint64_t>(settings + offset + 8);
  t.values = Load<uint64_t>(settings + offset + 16);
  // Outside 2 to 16 entries, or with either pointer below 0x10000, the list counts as absent and
  // nothing is read through the pointers.
  t.present = t.count >= 2 && t.count <= 16 && t.tags >= 0x10000 && t.values >= 0x10000;
  if (!t.present) return t;
  // Byte offset of the last entry; count 3 gives 8. That entry must hold tag 7 and value 0 for the
  // list to be usable.
  uint64_t last = static_cast<uint64_t>(t.count - 1) * 4;
  t.usable = Load<int32_t>(t.tags + last) == 7 && Load<int32_t>(t.values + last) == 0;
  return t;
}

// An object's class function at `slot` of its function table; 0 when the
// object has no table yet.
uint64_t ClassFunction(uint64_t object, uint64_t slot) {
  uint64_t table = Load<uint64_t>(object);
  return table == 0 ? 0 : Load<uint64_t>(table + slot);
}

// Lowers the int32 to `cap` only when it is above it: 12 capped at 8 becomes 8, and 5 stays 5.
void CapAt(uint64_t address, int32_t cap) { Store<int32_t>(address, std::min(Load<int32_t>(address), cap)); }

}  // namespace

std::string RecogniseBuild(const std::string& sha256, const std::filesystem::path& libraryPath,
                           const KnownBuildTable& builds) {
  // The digest is checked before the probe, so a library matching both is named stock.
  if (IsStockDigest(sha256, builds)) return kStockName;
  if (ProbeGameLibraryVariant(libraryPath, builds)) return kVariantName;
  return "unknown";
}

bool IsKnownBuildName(const std::string& name) { return name == kStockName || name == kVariantName; }

uint32_t QualityImmediate(int qualityPreset) {
  static constexpr uint32_t kImmediates[] = {0, 1, 3, 4};
  // Presets outside 0-3 are clamped, so -1 gives 0 and 9 gives 4.
  return kImmediates[std::clamp(qualityPreset, 0, 3)];
}

int ApplyKnownBuildPatches(uint64_t base, const KnownBuildTable& builds, const KnownBuildOffsets& offsets,
                           int qualityPreset, bool largeGuiWithoutMedium) {
  // Each step of the immediate adds 32 to the word; preset 2 gives immediate 3 and the word
  // 0x52800001 + 96 = 0x52800061.
  uint32_t moveW1 = 0x52800001 + 32 * QualityImmediate(qualityPreset);
  struct Patch {
    uint64_t offset;
    uint32_t replacement;
    // False skips the patch without counting it; only the GUI branch depends on the caller.
    bool wanted;
  };
  const Patch patches[] = {
      {offsets.compare_branch, kNopWord, true},
      {offsets.quality_move_a, moveW1, true},
      {offsets.quality_move_b, moveW1, true},
      {offsets.gui_set_branch, kNopWord, largeGuiWithoutMedium},
  };
  int written = 0;
  for (const Patch& p : patches) {
    if (!p.wanted) continue;
    // The expected word is found by the patch's offset in the table; a missing entry or a
    // different word in memory skips the patch and leaves that place unwritten.
    auto expected = std::find_if(builds.patch_words.begin(), builds.patch_words.end(),
                                 [&](const KnownBuildWord& w) { return w.address == p.offset; });
    if (expected == builds.patch_words.end()) continue;
    if (Load<uint32_t>(base + p.offset) != expected->word) continue;
    Store<uint32_t>(base + p.offset, p.replacement);
    ++written;
  }
  return written;
}

int PrepareKnownBuild(uint64_t base, const KnownBuildTable& builds, const KnownBuildOffsets& offsets,
                      const PcConfig& config, bool largeGuiWithoutMedium, BionicRuntime& bionic) {
  int patched = ApplyKnownBuildPatches(base, builds, offsets, config.quality_preset, largeGuiWithoutMedium);
  if (config.unlock_menu_fps) {
    // Stored as absolute guest addresses (base plus offset), unlike the offsets in
    // KnownBuildOffsets.
    bionic.skipSleepStart = base + offsets.skip_sleep_begin;
    bionic.skipSleepEnd = base + offsets.skip_sleep_end;
    bionic.skipSleep = true;
  }
  return patched;
}

std::string FormatSettingTiers(uint64_t settings, uint64_t offset) {
  TierList t = ReadTierList(settings, offset);
  if (!t.present) return "n/a";
  if (!t.usable) return "uninit";
  std::string text;
  // The last entry is the terminator ReadTierList checked, so it is not printed; count 3 prints
  // two pairs such as "A:4 C:2".
  for (int32_t i = 0; i + 1 < t.count; ++i) {
    int32_t tag = Load<int32_t>(t.tags + 4 * static_cast<uint64_t>(i));
    int32_t value = Load<int32_t>(t.values + 4 * static_cast<uint64_t>(i));
    if (!text.empty()) text += ' ';
    // Tags 0-7 are the letters A-H.
    text += (tag >= 0 && tag <= 7) ? static_cast<char>('A' + tag) : '?';
    text += ':' + std::to_string(value);
  }
  return text;
}

bool ReduceSettingTiers(uint64_t settings, uint64_t offset, bool strong) {
  TierList t = ReadTierList(settings, offset);
  if (!t.usable) return false;
  // Strong, or a list with a single tier before the terminator, zeroes only the first value.
  // Otherwise the second value becomes 0 and the first becomes its quarter: 10 gives 2, and 3
  // gives 0 because a quarter below 1 becomes 0.
  if (strong || t.count == 2) {
    Store<int32_t>(t.values, 0);
    return true;
  }
  int32_t quarter = Load<int32_t>(t.values) / 4;
  Store<int32_t>(t.values + 4, 0);
  Store<int32_t>(t.values, quarter < 1 ? 0 : quarter);
  return true;
}

uint64_t KnownBuildAdjuster::ObjectInSlot(uint64_t slotOffset) const {
  // The slot holds a pointer to a holder whose first word is the object; a 0 at either step yields
  // 0.
  uint64_t holder = Load<uint64_t>(base_ + slotOffset);
  return holder == 0 ? 0 : Load<uint64_t>(holder);
}

void KnownBuildAdjuster::TuneDeviceSettings() {
  uint64_t ready = base_ + offsets_.ready_byte;
  // Done on every call, before the settings checks, so it happens even when nothing is tuned.
  if (Load<uint8_t>(ready) == 0) Store<uint8_t>(ready, 1);

  uint64_t s = ObjectInSlot(offsets_.settings_slot);
  // Each settings object is tuned once; a new address is tuned again.
  if (s == 0 || s == lastTunedSettings_) return;
  float oldScale = Load<float>(s + kSceneScale);
  // A scale outside (0, 2] is left for a later call, and so is NaN, which fails both comparisons;
  // lastTunedSettings_ stays unchanged, so the object is checked again next time.
  if (!(oldScale > 0.0f && oldScale <= 2.0f)) return;

  // The old values are kept only for the log line.
  int32_t oldThreshold = Load<int32_t>(s + kPixelThreshold);
  float oldCoverage = Load<float>(s + kPropMinCoverage);
  std::string oldOppLod = FormatSettingTiers(s, kOppLod);
  // The scale becomes 1 on every preset; the caps below apply only to presets 2 and 3, and 3 takes
  // the tighter limits.
  Store<float>(s + kSceneScale, 1.0f);

  if (quality_ == 2 || quality_ == 3) {
    bool ultra = quality_ == 3;
    if (ultra) {
      // Preset 3 sets the threshold to 1 even when it was lower; preset 2 only caps it at 2.
      Store<int32_t>(s + kPixelThreshold, 1);
    } else {
      CapAt(s + kPixelThreshold, 2);
    }
    CapAt(s + kCappedSettings, ultra ? 4 : 8);
    CapAt(s + kCappedSettings + 4, ultra ? 3 : 6);
    CapAt(s + kCappedSettings + 8, ultra ? 6 : 12);
    float coverage = ultra ? 0.0005f : 0.002f;
    // Coverage is only ever lowered, never raised.
    if (Load<float>(s + kPropMinCoverage) > coverage) Store<float>(s + kPropMinCoverage, coverage);
    if (ultra) Store<uint8_t>(s + kUltraClearedByte, 0);
    for (uint64_t list : kTierLists) ReduceSettingTiers(s, list, ultra);
  }

  std::printf(
      "[QXV] DeviceSettings tuned (%s): 3D_SCENE_SCALE %.2f->%.2f, PIXEL_THRESHOLD %d->%d, "
      "PROP_MIN_COVERAGE %.4f->%.4f, OPP_LOD [%s] -> [%s], WHEELS [%s]\n",
      QualityName(quality_), oldScale, Load<float>(s + kSceneScale), oldThreshold, Load<int32_t>(s + kPixelThreshold),
      oldCoverage, Load<float>(s + kPropMinCoverage), oldOppLod.c_str(), FormatSettingTiers(s, kOppLod).c_str(),
      FormatSettingTiers(s, kWheels).c_str());
  lastTunedSettings_ = s;
}

void KnownBuildAdjuster::StartLayoutRestore() {
  uint64_t layout = ObjectInSlot(offsets_.layout_slot);
  // Saved now so FinishLayoutRestore can put it back; 0 also means nothing was saved, so a saved 0
  // is never restored.
  savedLayoutByte_ = layout == 0 ? 0 : Load<uint8_t>(layout + kLayoutByte);
  layoutRestorePending_ = true;
  layoutRestoreFrames_ = 0;
}

void KnownBuildAdjuster::FinishLayoutRestore(int renderWidth, int renderHeight) {
  // Cleared first, so AfterRender goes on to its drift check in the same call.
  layoutRestorePending_ = false;
  uint64_t layout = ObjectInSlot(offsets_.layout_slot);
  if (layout != 0) {
    if (savedLayoutByte_ != 0) Store<uint8_t>(layout + kLayoutByte, savedLayoutByte_);
    // The class table is only looked at once the field says a refresh is due.
    uint64_t refresh = Load<uint64_t>(layout + kLayoutField) != 0 ? ClassFunction(layout, kLayoutRefresh) : 0;
    if (refresh != 0) cpu_.CallGuest(refresh, {layout});
  }
  uint64_t view = ObjectInSlot(offsets_.view_slot);
  if (view == 0) return;
  // The view's two 64-bit fields and one 32-bit field are zeroed before the resize call, which
  // gets the view, two zeros and the render size.
  for (uint64_t field : kViewFields) Store<uint64_t>(view + field, 0);
  Store<int32_t>(view + kViewField32, 0);
  uint64_t resize = ClassFunction(view, kViewResize);
  if (resize != 0) {
    cpu_.CallGuest(resize, {view, 0, 0, static_cast<uint64_t>(renderWidth), static_cast<uint64_t>(renderHeight)});
  }
}

void KnownBuildAdjuster::AfterRender(int renderWidth, int renderHeight, bool bootViewActive, int frameCounter) {
  if (layoutRestorePending_) {
    ++layoutRestoreFrames_;
    uint64_t layout = ObjectInSlot(offsets_.layout_slot);
    // Only the width is compared, not the height; after kLayoutRestoreLimit frames the restore
    // finishes even when the width never matched.
    bool settled = layout != 0 && Load<int32_t>(layout + kLayoutWidth) == renderWidth;
    if (settled || layoutRestoreFrames_ >= kLayoutRestoreLimit) FinishLayoutRestore(renderWidth, renderHeight);
  }
  // The drift check waits until the boot view has ended, no restore is pending and more than 20
  // frames have passed.
  if (bootViewActive || layoutRestorePending_ || frameCounter <= 20) return;
  uint64_t screen = ObjectInSlot(offsets_.screen_slot);
  uint64_t layout = ObjectInSlot(offsets_.layout_slot);
  if (screen == 0 || layout == 0) return;
  int32_t width = Load<int32_t>(screen + 8);
  int32_t height = Load<int32_t>(screen + 12);
  // A side below 1 is taken as not yet set; a size that already matches needs no calls.
  if (width < 1 || height < 1 || (width == renderWidth && height == renderHeight)) return;
  uint64_t w = static_cast<uint64_t>(renderWidth);
  uint64_t h = static_cast<uint64_t>(renderHeight);
  // Three guest calls at fixed offsets: the screen gets the render size, then the layout is
  // resized twice with origin 0,0.
  cpu_.CallGuest(base_ + offsets_.set_screen_size, {screen, w, h});
  cpu_.CallGuest(base_ + offsets_.layout_resize_a, {layout, 0, 0, w, h});
  cpu_.CallGuest(base_ + offsets_.layout_resize_b, {layout, 0, 0, w, h});
  if (IsVerboseLogging()) {
    std::printf("[QXV] Restored drifted GuiLayout %dx%d -> %dx%d\n", width, height, renderWidth, renderHeight);
  }
}
