#include "configurator/configurator_state.h"

const std::array<KeyBindingRow, 7> KeyBindingRows = {{
    {"Throttle", &PcConfig::key_throttle, &PcConfig::key_throttle_2},
    {"Brake", &PcConfig::key_brake, &PcConfig::key_brake_2},
    {"Steer left", &PcConfig::key_left, &PcConfig::key_left_2},
    {"Steer right", &PcConfig::key_right, &PcConfig::key_right_2},
    {"Camera", &PcConfig::key_camera, &PcConfig::key_camera_2},
    {"Look back", &PcConfig::key_rear_view, &PcConfig::key_rear_view_2},
    {"Pause", &PcConfig::key_pause, &PcConfig::key_pause_2},
}};

const std::array<ResolutionOption, 7> ResolutionOptions = {{
    {"Auto-fit monitor", 0, 0},
    {"1280 x 720", 1280, 720},
    {"1366 x 768", 1366, 768},
    {"1600 x 900", 1600, 900},
    {"1920 x 1080", 1920, 1080},
    {"2560 x 1440", 2560, 1440},
    {"Custom", -1, -1},
}};

const std::array<FrameRateCapOption, 8> FrameRateCapOptions = {{
    {"Uncapped", 0},
    {"30 FPS", 30},
    {"60 FPS", 60},
    {"90 FPS", 90},
    {"120 FPS", 120},
    {"144 FPS", 144},
    {"165 FPS", 165},
    {"240 FPS", 240},
}};

const std::array<RenderScaleOption, 5> RenderScaleOptions = {{
    {"75%", 0.75f},
    {"100%", 1.0f},
    {"125%", 1.25f},
    {"150%", 1.5f},
    {"200%", 2.0f},
}};

const std::array<AnisotropyOption, 4> AnisotropyOptions = {{
    {"Off", 1},
    {"4x", 4},
    {"8x", 8},
    {"16x", 16},
}};

namespace {

void Animate(ConfiguratorState& s, AnimatedValue& value, float target) {
  value.target = target;
  s.StartAnimation();
}

}  // namespace

void ConfiguratorState::HandleConfiguratorCommand(int kind, int index) {
  if (capture_slot >= 0 && kind != 14) capture_slot = -1;
  struct SwitchRow {
    int kind;
    bool PcConfig::*field;
    AnimatedValue ConfiguratorState::*anim;
  };
  static constexpr SwitchRow kSwitches[] = {
      {9, &PcConfig::vsync, &ConfiguratorState::anim_vsync},
      {10, &PcConfig::unlock_menu_fps, &ConfiguratorState::anim_menu_fps},
      {11, &PcConfig::verbose_logs, &ConfiguratorState::anim_verbose},
      {12, &PcConfig::online_mode, &ConfiguratorState::anim_online},
      {13, &PcConfig::discord_rpc, &ConfiguratorState::anim_discord},
  };
  for (const SwitchRow& row : kSwitches) {
    if (row.kind != kind) continue;
    config.*row.field = !(config.*row.field);
    Animate(*this, this->*row.anim, config.*row.field ? 1.0f : 0.0f);
    SetStatusMessage("Unsaved changes", kStatusNeutral);
    return;
  }
  switch (kind) {
    case 1:
      if (index == active_tab || index < 0 || index > 4) return;
      ApplyEditedFields();
      active_tab = index;
      Animate(*this, anim_tab, static_cast<float>(index));
      ShowTabEditControls();
      return;
    case 2:
      config.window_mode = index;
      Animate(*this, anim_window_mode, static_cast<float>(index));
      SetStatusMessage("Unsaved changes", kStatusNeutral);
      return;
    case 3:
      config.quality_preset = index;
      Animate(*this, anim_quality, static_cast<float>(index));
      SetStatusMessage("Unsaved changes", kStatusNeutral);
      return;
    case 14:
      if (index == capture_slot) {
        capture_slot = -1;
        FocusField(-1);
        SetStatusMessage("", kStatusNeutral);
      } else if (index >= 0 && index <= 13) {
        capture_slot = index;
        FocusField(-1);
        SetStatusMessage(index % 2 == 0 ? "Press a key to bind" : "Press key to bind · Del to clear",
                         kStatusAttention);
      }
      return;
    case 25:
      if (release.ok && release.update_available) {
        OpenUpdatePopup(false);
      } else {
        StartUpdateCheck(true);
      }
      return;
    case 26:
      OpenUpdatePopup(false);
      return;
    default:
      HandleMoreCommands(kind, index);
      return;
  }
}
