// The content of the configurator's five tabs.
#include "configurator/configurator_view.h"

namespace {

// Left edge of every card, 28 DIPs right of the 216-DIP side bar; with kCardWidth, the cards end
// at 772.
constexpr double kCardX = 244;
constexpr double kCardWidth = 528;
// A 44-DIP switch placed here ends at 756, 16 DIPs inside the card's right edge, the same inset
// the card dividers use.
constexpr double kSwitchX = 712;

// One credit row's three columns: the name, what it does, and its licence.
struct CreditRow {
  const char* name;
  const char* role;
  const char* licence;
};
// What this build is made of.
constexpr CreditRow kCredits[] = {
    {"Dynarmic", "ARM64 dynamic recompiler (CPU emulation)", "BSD-0 / MIT"},
    {"Mesa", "OpenGL ES 2.0 and EGL through libglvnd", "MIT"},
    {"SDL2", "Windowing, audio, keyboard & gamepad input", "zlib"},
    {"zlib", "APK, save backup & asset decompression", "zlib"},
    {"Cairo & Pango", "Settings window drawing, text & screenshots", "LGPL-2.1"},
    {"libcurl & OpenSSL", "Update checks & downloads over HTTPS", "curl/Apache"},
};

struct LabelValueRow {
  double x, y;
  const char* label;
  const char* value;
};
// Two columns at x 260 and 520, with rows 32 DIPs apart to match DrawLabelValue's height and the
// gamepad card's dividers at 468 and 500.
constexpr LabelValueRow kGamepadRows[] = {
    {260, 436, "Throttle", "A / Cross, RT / R2"}, {520, 436, "Camera", "LB / L1, Y / Triangle"},
    {260, 468, "Brake", "X / Square, LT / L2"},   {520, 468, "Look back", "RB / R1, B / Circle"},
    {260, 500, "Steer", "Left stick, D-Pad"},     {520, 500, "Pause", "Menu / Options"},
};

}  // namespace

void ConfiguratorView::DrawRowLabel(double x, double y, double width, double height, const std::string& text) {
  // The alternative theme uses the bold label font.
  DrawTextInRect(x, y, width, height, text, palette.alternative ? kBoldLabelFont : kLabelFont, palette.label);
}

// The version card's labels stay on one line and stop short of the field
// boxes at 352, as the UI font here runs wider.
void ConfiguratorView::DrawFilesRowLabel(double y, double height, const std::string& text) {
  // Centres a 20-high label in its row; a row at 92 that is 48 high puts the label at 106. The
  // width of 86 ends at 346.
  DrawRowLabel(260, y + (height - 20) / 2, 86, 20, text);
}

void ConfiguratorView::PaintDisplayTab() {
  const bool alt = palette.alternative;
  // Card 68..172; the divider at 120 splits it into two 52-high rows.
  DrawCard(kCardX, 68, kCardWidth, 104, {120});
  DrawRowLabel(260, 68, 160, 52, "Window mode");
  DrawSegmentedControl(kSmallBoldFont, 460, 78, 296, 32, {"Windowed", "Borderless", "Fullscreen"},
                       model_.config.window_mode, anim_window_mode.value, Control::kWindowMode);
  DrawRowLabel(260, 120, 160, 52, "Resolution");
  // At resolution index 6 the dropdown narrows to 132 and the width and height boxes follow. Each
  // box is drawn before its edit field, so the field's text lies on top.
  if (model_.resolution_index == 6) {
    DrawDropdownField(kLabelFont, 460, 130, 132, 32, ResolutionOptions[6].label, Control::kResolution);
    DrawFieldBox(602, 131, 64, 30);
    DrawTextInRect(668, 131, 12, 30, "x", kSmallFont, palette.hint);
    DrawFieldBox(676, 131, 64, 30);
    DrawTextInRect(744, 131, 20, 30, "px", kSmallFont, palette.hint);
    DrawEditField(kCustomWidthField);
    DrawEditField(kCustomHeightField);
  } else {
    // Any other index gets a 216-wide dropdown ending at 756.
    DrawDropdownField(kLabelFont, 540, 130, 216, 32, ResolutionOptions[model_.resolution_index].label,
                      Control::kResolution);
  }
  // Three 52-high rows between 188 and 344, split at 240 and 292.
  DrawCard(kCardX, 188, kCardWidth, 156, {240, 292});
  DrawRowLabel(260, 188, 200, 52, "V-Sync");
  DrawToggleSwitch(kSwitchX, 202, anim_vsync.value, Control::kVsync);
  DrawRowLabel(260, 240, 200, 52, "Frame rate cap");
  DrawDropdownField(kLabelFont, 580, 250, 176, 32, model_.FrameRateCapLabels()[model_.fps_cap_index],
                    Control::kFrameRateCap);
  // The third row holds a label at 298 and a hint line at 318 instead of one centred label.
  DrawRowLabel(260, 298, 240, 20, "Menu frame rate");
  DrawTextInRect(260, 318, 280, 18, "Remove the 30 FPS menu limit", kSmallFont, palette.hint);
  DrawToggleSwitch(kSwitchX, 306, anim_menu_fps.value, Control::kMenuFrameRate);
  const ColorRef captionColour = alt ? palette.text : palette.text_muted;
  // Shortcut hints sit under the card at 368, each key badge followed by its caption.
  DrawKeyHint(kMonoFont, 244, 368, 34, "F10");
  DrawTextInRect(286, 368, 148, 22, "Cycle window mode", kSmallFont, captionColour);
  DrawKeyHint(kMonoFont, 450, 368, 34, "F11");
  DrawTextInRect(492, 368, 160, 22, "Toggle fullscreen", kSmallFont, captionColour);
}

void ConfiguratorView::PaintGraphicsTab() {
  // Card 68..224, in three 52-high rows.
  DrawCard(kCardX, 68, kCardWidth, 156, {120, 172});
  DrawRowLabel(260, 68, 150, 52, "Quality");
  DrawSegmentedControl(kSmallBoldFont, 440, 78, 316, 32, {"Low", "Medium", "High", "Ultra"},
                       model_.config.quality_preset, anim_quality.value, Control::kQuality);
  DrawRowLabel(260, 120, 240, 52, "Render scale");
  DrawDropdownField(kLabelFont, 616, 130, 140, 32, model_.RenderScaleLabels()[model_.render_scale_index],
                    Control::kRenderScale);
  DrawRowLabel(260, 172, 240, 52, "Anisotropic filtering");
  DrawDropdownField(kLabelFont, 616, 182, 140, 32, model_.AnisotropyLabels()[model_.anisotropy_index],
                    Control::kAnisotropy);
  // Card 240..412: the first row is 52 high, and the two below are 60 to fit a hint line under
  // each label.
  DrawCard(kCardX, 240, kCardWidth, 172, {292, 352});
  DrawRowLabel(260, 240, 240, 52, "Verbose logs");
  DrawToggleSwitch(kSwitchX, 254, anim_verbose.value, Control::kVerboseLogs);
  DrawRowLabel(260, 300, 260, 20, "Online mode");
  DrawTextInRect(260, 322, 430, 18, "Allow internet access for private servers (Halcyra)", kSmallFont, palette.hint);
  DrawToggleSwitch(kSwitchX, 310, anim_online.value, Control::kOnlineMode);
  DrawRowLabel(260, 360, 260, 20, "Discord Rich Presence");
  DrawTextInRect(260, 382, 430, 18, "Show Zentoro PC Ruzo activity on your Discord profile", kSmallFont,
                 palette.hint);
  DrawToggleSwitch(kSwitchX, 370, anim_discord.value, Control::kDiscordPresence);
}

void ConfiguratorView::PaintControlsTab() {
  const bool alt = palette.alternative;
  const ColorRef headColour = alt ? palette.text : palette.text_secondary;
  DrawTextInRect(244, 58, 200, 20, "Keyboard", kSmallBoldFont, headColour);
  // Right-aligned: 680 + 92 ends at 772, the cards' right edge.
  DrawButton(kSmallFont, 680, 54, 92, 26, "Reset keys", Control::kResetKeys, 0, false, false);
  // A card with no dividers, holding both steering fields side by side.
  DrawCard(kCardX, 88, kCardWidth, 46, {});
  DrawRowLabel(260, 88, 168, 46, "Steering speed");
  DrawFieldBox(434, 96, 62, 30);
  DrawEditField(kSteerRampField);
  DrawRowLabel(520, 88, 168, 46, "Steering return");
  DrawFieldBox(694, 96, 62, 30);
  DrawEditField(kSteerReturnField);
  // The header strip is 144..172, followed by rows 33 DIPs apart from 172; the card, ending at
  // 404, has room for seven binding rows.
  DrawCard(kCardX, 144, kCardWidth, 260, {172, 205, 238, 271, 304, 337, 370});
  DrawTextInRect(260, 144, 136, 28, "Action", kSmallBoldFont, palette.hint);
  DrawTextInRect(408, 144, 166, 28, "Primary", kSmallBoldFont, palette.hint, TextFormat::kCentred);
  DrawTextInRect(588, 144, 166, 28, "Secondary", kSmallBoldFont, palette.hint, TextFormat::kCentred);
  // Each row has two slots, numbered 2 × r plus 1 for the secondary, so row 3's secondary is slot
  // 7. The slot equal to capture_slot shows the prompt instead of the binding.
  for (int r = 0; r < static_cast<int>(KeyBindingRows.size()); ++r) {
    const KeyBindingRow& row = KeyBindingRows[r];
    DrawRowLabel(260, 172 + 33 * r, 136, 33, row.label);
    for (int secondary = 0; secondary < 2; ++secondary) {
      const int slot = 2 * r + secondary;
      // A pointer to a member of the config, chosen by column, picks which bound key string is
      // shown.
      const std::string& bound = model_.config.*(secondary ? row.secondary : row.primary);
      const bool capturing = slot == model_.capture_slot;
      std::string text = capturing ? (secondary ? "Press key / Del" : "Press key...") : bound;
      const bool empty = !capturing && bound.empty();
      // An unbound slot shows a dash and, through `empty`, the hint colour.
      if (empty) text = "—";
      // Cells are 25 high at 176 + 33 × r, 4 DIPs below the top of their row.
      DrawKeyCell(kBoldMonoFont, secondary ? 588 : 408, 176 + 33 * r, 166, 25, text, Control::kKeyCell, slot, capturing,
                  empty);
    }
  }
  DrawTextInRect(244, 414, 140, 18, "Gamepad", kSmallBoldFont, headColour);
  DrawTextInRect(424, 414, 348, 18, "Xbox · PlayStation · Switch Pro", kSmallFont,
                 alt ? palette.text_secondary : palette.text_muted, TextFormat::kRight);
  DrawCard(kCardX, 436, kCardWidth, 96, {468, 500});
  for (const LabelValueRow& row : kGamepadRows) {
    // Labels are drawn in the hint colour and values in the label colour.
    DrawLabelValue(row.x, row.y, row.label, row.value, kSmallBoldFont, palette.hint, kSmallFont, palette.label);
  }
}

void ConfiguratorView::DrawFilesStatus(ColorRef colour) {
  constexpr double kX = 278, kY = 245, kWidth = 480, kHeight = 44;
  const std::string& whole = model_.data_status.status_text;
  // Fits the whole status into the box's pixel size. When the result equals MakeValidUtf8 of the
  // text, nothing was cut.
  const std::string fitted = FitWrappedText(paint_target_, Px(kWidth), Px(kHeight), whole, kSmallFont, Px(kSmallFont.size));
  if (fitted == MakeValidUtf8(whole)) {
    // The full text fits, so it is drawn as is and no click region is added.
    DrawTextInRect(kX, kY, kWidth, kHeight, whole, kSmallFont, colour);
    return;
  }
  // Too long for its lines: what to set comes first, and the whole text is a click away.
  const std::string& lead = model_.data_status.status_lead;
  // The lead, when set, goes before the whole text, so the fitted lines start with it.
  const std::string shown = lead.empty() ? whole : lead + " " + whole;
  // The region exists only when the text was cut, and it covers the whole status box.
  AddHitRegion(kX, kY, kWidth, kHeight, Control::kFilesStatus, 0);
  // Drawn from the top, so the visible lines begin at the lead.
  DrawTextInRect(kX, kY, kWidth, kHeight,
                 FitWrappedText(paint_target_, Px(kWidth), Px(kHeight), shown, kSmallFont, Px(kSmallFont.size)),
                 kSmallFont, colour, TextFormat::kTop);
}

void ConfiguratorView::PaintFilesTab() {
  const bool alt = palette.alternative;
  const ColorRef headColour = alt ? palette.text : palette.text_secondary;
  DrawTextInRect(244, 56, 528, 34,
                 "Each extracted QXV version stores its own userdata & work_bins inside versions/<name> so you can "
                 "switch versions without conflicts. Original files stay untouched.",
                 kSmallFont, headColour, TextFormat::kTop);
  // Card 92..294: three rows split at 140, 190 and 240, then the status row below 240.
  DrawCard(kCardX, 92, kCardWidth, 202, {140, 190, 240});
  DrawFilesRowLabel(92, 48, "Version");
  // A version listed in versions wins when version_index is in range; otherwise the configured
  // active_version name is used; with neither, the text stays "Default".
  std::string versionText = "Default";
  if (model_.version_index >= 0 && model_.version_index < static_cast<int>(model_.versions.size())) {
    versionText = model_.versions[model_.version_index].label;
  } else if (!model_.config.active_version.empty()) {
    versionText = model_.config.active_version;
  }
  DrawDropdownField(kLabelFont, 352, 101, 244, 30, versionText, Control::kVersion);
  DrawButton(kSmallFont, 604, 101, 70, 30, "Open", Control::kOpenVersionFolder, 0, false, false);
  DrawButton(kSmallFont, 682, 101, 74, 30, "Delete", Control::kDeleteVersion, 0, false, false);
  DrawFilesRowLabel(140, 50, "Android APK");
  DrawFieldBox(352, 150, 244, 30);
  DrawEditField(kApkPathField);
  DrawButton(kSmallFont, 604, 150, 70, 30, "Browse", Control::kBrowseApk, 0, false, false);
  DrawButton(kSmallBoldFont, 682, 150, 74, 30, "Extract", Control::kExtractApk, 0, false, false);
  DrawFilesRowLabel(190, 50, "Data folder");
  // Only one button follows, so the box widens to 324 and ends at 676.
  DrawFieldBox(352, 200, 324, 30);
  DrawEditField(kDataFolderField);
  DrawButton(kSmallFont, 684, 200, 72, 30, "Browse", Control::kBrowseDataFolder, 0, false, false);
  const bool ready = model_.ReadyToPlay();
  const ColorRef dot = ready ? (alt ? kLightRed : kStatusSuccess) : (alt ? kLightNavy : kStatusAttention);
  // A 7-DIP dot from (262, 263), level with the status box at 245..289.
  FillCircle(paint_target_, Px(262), Px(263), Px(7), ColorRefToArgb(dot));
  // The status text is shown in the label colour when ready and in the hint colour otherwise.
  DrawFilesStatus(ready ? palette.label : palette.hint);
  DrawTextInRect(244, 306, 160, 20, "Save data", kSmallBoldFont, headColour);
  // One save reads "1 file"; zero and every other count read "files".
  const std::string count =
      std::to_string(model_.data_status.save_count) + (model_.data_status.save_count == 1 ? " file" : " files");
  DrawTextInRect(444, 306, 328, 20, count, kMonoFont, alt ? palette.text_secondary : palette.text_muted,
                 TextFormat::kRight);
  DrawCard(kCardX, 330, kCardWidth, 124, {392});
  const std::string saveFolder = model_.SaveFolder().string();
  DrawTextInRect(260, 338, 496, 20, saveFolder, kMonoFont, palette.label, TextFormat::kPath);
  DrawTextInRect(260, 360, 496, 20, "Supports character.2.dat or .zip backups. Existing saves are backed up first.",
                 kSmallFont, palette.hint);
  // Three 160-wide buttons with 8-DIP gaps, spanning 260..756.
  DrawButton(kSmallBoldFont, 260, 406, 160, 34, "Import save", Control::kImportSave, 0, false, false);
  DrawButton(kSmallBoldFont, 428, 406, 160, 34, "Export save", Control::kExportSave, 0, false, false);
  DrawButton(kSmallFont, 596, 406, 160, 34, "Open folder", Control::kOpenSaveFolder, 0, false, false);
  DrawCard(kCardX, 468, kCardWidth, 62, {});
  DrawRowLabel(260, 477, 200, 20, "Updates");
  const bool updateFound = model_.UpdateFound();
  const ColorRef badgeColour = updateFound ? (alt ? kLightRed : kStatusAttention) : palette.hint;
  // An empty update_badge falls back to the current version with a "v" before it.
  const std::string badge = model_.update_badge.empty() ? "v" + model_.current_version : model_.update_badge;
  DrawTextInRect(260, 499, 224, 18, badge, kSmallFont, badgeColour);
  DrawTextInRect(492, 468, 88, 62, "Auto-update", kSmallFont, alt ? palette.label : palette.text_secondary,
                 TextFormat::kRight);
  DrawToggleSwitch(590, 487, anim_auto_update.value, Control::kAutoUpdate);
  // Checking takes precedence: while a check runs, the button reads "Checking..." even when an
  // update was found.
  const char* updateText = model_.checking_update ? "Checking..." : updateFound ? "Update" : "Check now";
  // The button takes the accent style only when an update is found.
  DrawButton(kSmallBoldFont, 656, 483, 100, 32, updateText, Control::kUpdateCard, 0, false, updateFound);
}

void ConfiguratorView::PaintAboutTab() {
  const bool alt = palette.alternative;
  DrawCard(kCardX, 68, kCardWidth, 126, {136});
  // The icon is drawn only when program_icon is loaded; the text is placed the same either way.
  if (program_icon) DrawTintedImage(program_icon.get(), 260, 82, 40, 40, 1.0);
  DrawTextInRect(312, 80, 444, 22, "Zentoro PC Ruzo  v" + model_.current_version, kHeaderFont, palette.label);
  DrawTextInRect(312, 104, 444, 18, "By the Zentoro PC Ruzo developers · an unofficial native Linux PC port",
                 kSmallFont, palette.hint);
  DrawButton(kSmallBoldFont, 260, 148, 244, 34, "GitHub Repository", Control::kProjectPage, 0, false, false);
  // The donation button uses the accent style.
  DrawButton(kSmallBoldFont, 512, 148, 244, 34, "Donate", Control::kDonation, 0, false, true);
  DrawTextInRect(244, 208, 240, 20, "Open-source credits", kSmallBoldFont, alt ? palette.text : palette.text_secondary);
  // Six 44-DIP rows from 234, split every 44 and ending at 498.
  DrawCard(kCardX, 234, kCardWidth, 264, {278, 322, 366, 410, 454});
  // The count of 6 matches kCredits' six rows. In each row the name sits at +4 and the role at
  // +23, and the licence is right-aligned in a box spanning the row's full 44 DIPs at 656..756.
  for (int j = 0; j < 6; ++j) {
    DrawTextInRect(260, 238 + 44 * j, 136, 20, kCredits[j].name, kBoldLabelFont, palette.label);
    DrawTextInRect(260, 257 + 44 * j, 396, 16, kCredits[j].role, kSmallFont, palette.hint);
    DrawTextInRect(656, 234 + 44 * j, 100, 44, kCredits[j].licence, kMonoFont, palette.hint, TextFormat::kRight);
  }
  // Footer line under the credits card, at 506.
  DrawTextInRect(244, 506, 528, 20,
                 "Zentoro is a trademark of its publisher; no publisher assets are included.",
                 kSmallFont, alt ? palette.text_secondary : palette.text_muted);
}
