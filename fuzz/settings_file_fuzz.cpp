// The settings reader over any file content. Properties: what was read holds
// no control character; writing it and reading that back gives the same
// record, with nothing left out and nothing refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_file.h"

namespace {

bool TextsFit(const PcConfig& c) {
  for (const std::string* text :
       {&c.key_throttle, &c.key_throttle_2, &c.key_brake, &c.key_brake_2, &c.key_left, &c.key_left_2, &c.key_right,
        &c.key_right_2, &c.key_camera, &c.key_camera_2, &c.key_rear_view, &c.key_rear_view_2, &c.key_confirm,
        &c.key_back, &c.key_pause, &c.key_pause_2, &c.active_version, &c.apk_path, &c.readonly_files_dir,
        &c.userdata_dir, &c.work_bins_dir, &c.skipped_update_version, &c.online_ca_file, &c.discord_app_id,
        &c.ui_theme}) {
    if (!SettingValueFits(*text)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const PcConfig first = ParsePcConfigText(text);
  if (!TextsFit(first)) __builtin_trap();
  if (first.fullscreen != (first.window_mode == 2) || first.borderless != (first.window_mode == 1) ||
      first.high_quality_preset != (first.quality_preset == 3)) {
    __builtin_trap();
  }
  std::vector<std::string> leftOut;
  const std::string written = FormatPcConfigText(first, &leftOut);
  if (!leftOut.empty()) __builtin_trap();
  std::vector<std::string> refused;
  const PcConfig second = ParsePcConfigText(written, &refused);
  if (!refused.empty() || !(second == first)) __builtin_trap();
  if (FormatPcConfigText(second) != written) __builtin_trap();
  return 0;
}
