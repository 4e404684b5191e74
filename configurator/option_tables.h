#pragma once
// The rows behind the configurator's four option dropdowns and the key rows
// of the "Controls" tab, and how a settings record picks its rows.
#include <span>
#include <string>

#include "config/pc_config.h"

struct ResolutionOption {
  const char *label;
  int width;  // -1: typed into the custom fields
  int height;
};
struct IntOption {
  const char *label;
  int value;
};
struct ScaleOption {
  const char *label;
  float value;
};
struct KeyBindingRow {
  const char *label;
  std::string PcConfig::*primary;
  std::string PcConfig::*secondary;
};

inline constexpr int kCustomResolutionRow = 6;

std::span<const ResolutionOption> ResolutionOptions();
std::span<const IntOption> FrameRateCapOptions();
std::span<const ScaleOption> RenderScaleOptions();
std::span<const IntOption> AnisotropyOptions();
std::span<const KeyBindingRow> KeyBindingRows();

// The first of rows 0-5 with the record's size, else the custom row.
int ResolutionIndexFor(int width, int height);
// The first row with the cap, else 0.
int FrameRateCapIndexFor(int fpsCap);
// The nearest scale; on a tie the smaller one.
int RenderScaleIndexFor(float scale);
// The first level at least as high, else the last row.
int AnisotropyIndexFor(int anisotropy);
