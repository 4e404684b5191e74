// The configurator view's colours, pictures and springs: every animated
// position follows what the model holds.
#include <algorithm>
#include <cmath>

#include "configurator/configurator_view.h"
#include "configurator/ui_window.h"

int ClientHeightDip(const ThemePalette& palette) { return palette.alternative ? 608 : 560; }

// Closed-form step of a critically damped spring, with d as the offset from the target. Once both
// offset and speed are tiny it snaps exactly onto the target and reports settled, which lets the
// animation timer stop.
bool SpringStep(AnimatedValue& v, float dt, float period) {
  const float d = v.value - v.target;
  if (std::fabs(d) < 8e-4f && std::fabs(v.velocity) < 0.004f) {
    v.value = v.target;
    v.velocity = 0;
    return false;
  }
  // The period is floored at 0.05 s, so omega never exceeds about 125.7. Example: period 0.18
  // gives omega ≈ 34.9, and with dt 0.012, e ≈ 0.658.
  const float omega = 2.0f * static_cast<float>(M_PI) / std::max(period, 0.05f);
  const float e = std::exp(-omega * dt);
  const float k = omega * d + v.velocity;
  v.velocity = (v.velocity - k * omega * dt) * e;
  // Worked from rest with d = 1, omega 34.9 and dt 0.012: k = 34.9, velocity becomes about -9.6,
  // and the offset becomes (0.419 + 1) × 0.658 ≈ 0.933.
  v.value = (k * dt + d) * e + v.target;
  return true;
}

ConfiguratorView::ConfiguratorView(const ConfiguratorModel& model) : model_(model) {
  // The palette is chosen before the animated values are placed, both from the model's current
  // config.
  SelectPalette();
  SyncAnimatedValues();
}

void ConfiguratorView::LoadPictures() {
  const EmbeddedAsset side = SidePicturePng();
  const EmbeddedAsset corner = CornerPicturePng();
  const EmbeddedAsset icon = ProgramIconPng();
  // Each picture is decoded from bytes embedded in the program, so no file is read at run time.
  side_picture = LoadBitmapFromMemory(side.data, side.size);
  corner_icon = LoadBitmapFromMemory(corner.data, corner.size);
  program_icon = LoadBitmapFromMemory(icon.data, icon.size);
}

void ConfiguratorView::SelectPalette() { palette = SelectThemePalette(IsAlternativeTheme(model_.config.ui_theme)); }

int ConfiguratorView::ClientHeight() const { return DipToPixels(ClientHeightDip(palette), dpi); }

void ConfiguratorView::SyncAnimatedValues() {
  RetargetAnimatedValues();
  for (AnimatedValue* v : {&anim_tab, &anim_window_mode, &anim_quality, &anim_vsync, &anim_menu_fps, &anim_verbose,
                           &anim_online, &anim_discord, &anim_auto_update}) {
    // Snap puts value and target together and zeroes velocity, so nothing animates afterwards.
    v->Snap(v->target);
  }
  // Press and picture rest at 1.0: ButtonDown aims anim_press at 0.97, and ButtonUp aims it back
  // at 1.0.
  anim_press.Snap(1.0f);
  anim_picture.Snap(1.0f);
}

void ConfiguratorView::RetargetAnimatedValues() {
  const PcConfig& c = model_.config;
  // Enums become their numeric index and booleans become 0 or 1, so a spring can slide between
  // positions.
  anim_tab.target = static_cast<float>(model_.active_tab);
  anim_window_mode.target = static_cast<float>(c.window_mode);
  anim_quality.target = static_cast<float>(c.quality_preset);
  anim_vsync.target = c.vsync ? 1.0f : 0.0f;
  anim_menu_fps.target = c.unlock_menu_fps ? 1.0f : 0.0f;
  anim_verbose.target = c.verbose_logs ? 1.0f : 0.0f;
  anim_online.target = c.online_mode ? 1.0f : 0.0f;
  anim_discord.target = c.discord_rpc ? 1.0f : 0.0f;
  anim_auto_update.target = c.auto_install_updates ? 1.0f : 0.0f;
}

bool ConfiguratorView::StepSprings(float dt) {
  struct Spring {
    AnimatedValue* value;
    float period;
  };
  const Spring springs[] = {
      {&anim_tab, 0.22f},      {&anim_window_mode, 0.22f}, {&anim_quality, 0.22f},    {&anim_vsync, 0.18f},
      {&anim_menu_fps, 0.18f}, {&anim_verbose, 0.18f},     {&anim_online, 0.18f},     {&anim_discord, 0.18f},
      {&anim_auto_update, 0.18f}, {&anim_press, 0.14f},    {&anim_picture, 0.18f},
  };
  bool moved = false;
  // Keeping SpringStep on the left of || makes every spring step even after one has already moved.
  // Reversed, the short-circuit would freeze the rest.
  for (const Spring& s : springs) moved = SpringStep(*s.value, dt, s.period) || moved;
  return moved;
}
