#pragma once
// What the program does only for a recognised game build: naming the build,
// patching a few instructions before relocation, and during play tuning the
// game's device settings to the quality preset and keeping its GUI layout at
// the render size. Every place is an offset from the game library's load
// base; the words expected there come from the known-build table.
#include <cstdint>
#include <filesystem>
#include <string>

#include "gamefiles/known_builds.h"

class BionicRuntime;
class GuestCpu;
struct PcConfig;

// Places inside the recognised build, from its load base.
struct KnownBuildOffsets {
  uint64_t compare_branch = 0x12AE40C;  // NOP'ed always
  uint64_t quality_move_a = 0x12AD664;  // MOV w1, #q
  uint64_t quality_move_b = 0x12ADBD4;  // MOV w1, #q
  uint64_t gui_set_branch = 0x10F8EDC;  // NOP'ed for 2048 assets without 960 ones
  uint64_t skip_sleep_begin = 0x12AF0D0;
  uint64_t skip_sleep_end = 0x12AF130;
  uint64_t screen_slot = 0x1F6DF18;
  uint64_t layout_slot = 0x1F6DF40;
  uint64_t settings_slot = 0x1F6DF48;
  uint64_t view_slot = 0x1F6DF50;
  uint64_t ready_byte = 0x1F894F8;
  uint64_t set_screen_size = 0x11C07A4;
  uint64_t layout_resize_a = 0x11C3260;
  uint64_t layout_resize_b = 0x11C32F4;
};

constexpr uint32_t kNopWord = 0xD503201F;

// "stock-14.0.1" for the table's digest, "patched-14.0.1" when the probe words
// match the library at `libraryPath`, else "unknown".
std::string RecogniseBuild(const std::string& sha256, const std::filesystem::path& libraryPath,
                           const KnownBuildTable& builds);
bool IsKnownBuildName(const std::string& name);

// The immediate the game's quality switch expects: 0, 1, 3, 4 for presets 0-3.
uint32_t QualityImmediate(int qualityPreset);

// Writes each patch whose place holds the word the table expects there; a
// place the table has no word for, or holding anything else, is left alone.
// Returns how many words were written.
int ApplyKnownBuildPatches(uint64_t base, const KnownBuildTable& builds, const KnownBuildOffsets& offsets,
                           int qualityPreset, bool largeGuiWithoutMedium);

// The boot's work on a recognised build before relocation: the patches, then
// the skip-sleep range when the menu frame rate is unlocked. Returns how many
// words were patched.
int PrepareKnownBuild(uint64_t base, const KnownBuildTable& builds, const KnownBuildOffsets& offsets,
                      const PcConfig& config, bool largeGuiWithoutMedium, BionicRuntime& bionic);

// "n/a", "uninit" or the tiers as "A<tag>:<value>" separated by spaces.
std::string FormatSettingTiers(uint64_t settings, uint64_t offset);
// Lowers a usable tier list: the first value to 0 when `strong` or when it is
// the only tier, else the second to 0 and the first to its quarter.
bool ReduceSettingTiers(uint64_t settings, uint64_t offset, bool strong);

// Per-frame work on a recognised build. Main thread only.
class KnownBuildAdjuster {
 public:
  KnownBuildAdjuster(GuestCpu& cpu, uint64_t base, const KnownBuildOffsets& offsets, int qualityPreset)
      : cpu_(cpu), base_(base), offsets_(offsets), quality_(qualityPreset) {}

  // Before the promotion check: marks the game ready and tunes a device
  // settings object it has not tuned yet.
  void TuneDeviceSettings();
  // At promotion and at every render-size change, before the game hears.
  void StartLayoutRestore();
  // After the game's frame; `frameCounter` is the count before this frame's
  // increment.
  void AfterRender(int renderWidth, int renderHeight, bool bootViewActive, int frameCounter);

  bool LayoutRestorePending() const { return layoutRestorePending_; }
  uint64_t LastTunedSettings() const { return lastTunedSettings_; }

 private:
  uint64_t ObjectInSlot(uint64_t slotOffset) const;
  void FinishLayoutRestore(int renderWidth, int renderHeight);

  GuestCpu& cpu_;
  uint64_t base_;
  KnownBuildOffsets offsets_;
  int quality_;
  uint64_t lastTunedSettings_ = 0;
  bool layoutRestorePending_ = false;
  int layoutRestoreFrames_ = 0;
  uint8_t savedLayoutByte_ = 0;
};
