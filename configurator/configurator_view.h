#pragma once
// How the configurator looks: the painting of the whole client area from the
// model, the clickable regions that painting leaves behind, the drawing
// primitives, the colours and pictures, and the animated positions of the
// controls. It draws into any Cairo context; the window shows the result.
#include <cairo/cairo.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configurator/configurator_controls.h"
#include "configurator/configurator_model.h"
#include "configurator/dropdown_list.h"
#include "configurator/embedded_assets.h"
#include "configurator/theme_palette.h"
#include "configurator/ui_text.h"

struct AnimatedValue {
  float value = 0;
  float velocity = 0;
  float target = 0;
  void Snap(float v) { value = target = v, velocity = 0; }
};

// One step of a critically damped spring; false when it has settled.
bool SpringStep(AnimatedValue& v, float dt, float period);

// A clickable area in client pixels, half-open on the right and bottom.
struct HitRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  Control kind = Control::kNone;
  int index = 0;
};

// One text as the last paint drew it (DIP rectangle), for tests and checks.
struct DrawnText {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
  ColorRef colour = 0;
};

inline constexpr std::array<const char*, 5> kTabLabels = {"Display", "Graphics", "Controls", "Files & saves", "About"};

// The fonts of the window, sizes at 96 DPI.
inline constexpr UiFont kTitleFont{20, true, false};
inline constexpr UiFont kHeaderFont{15, true, false};
inline constexpr UiFont kLabelFont{13.5, false, false};
inline constexpr UiFont kBoldLabelFont{13.5, true, false};
inline constexpr UiFont kSmallFont{12, false, false};
inline constexpr UiFont kSmallBoldFont{12.5, true, false};
inline constexpr UiFont kMonoFont{12, false, true};
inline constexpr UiFont kBoldMonoFont{12.5, true, true};

// Client size in DIP for the palette.
int ClientHeightDip(const ThemePalette& palette);
inline constexpr int kClientWidthDip = 800;

// The vector icon of tab `tab` centred at (cx, cy) in pixels, scale `s`.
void DrawTabIcon(cairo_t* cr, int tab, double cx, double cy, double s, ColorRef colour, ColorRef background);

class ConfiguratorView {
 public:
  // Colours from the model's theme; the pictures come with LoadPictures.
  explicit ConfiguratorView(const ConfiguratorModel& model);

  // Setup (configurator_view.cpp).
  void LoadPictures();
  void SelectPalette();
  // Every animated value at the position the model's state gives it.
  void SyncAnimatedValues();
  // Every animated value heading for the position the model's state gives it.
  void RetargetAnimatedValues();
  // One step of every spring; false when none moved.
  bool StepSprings(float dt);

  // Painting (configurator_paint.cpp): draws the client area into `cr`,
  // which is `width` x `height` pixels, and rebuilds the hit regions.
  void PaintConfigurator(cairo_t* cr, int width, int height);
  const HitRegion* HitTestControl(int x, int y) const;
  HitRegion FindHitRegion(Control kind, int index) const;
  void AddHitRegion(double x, double y, double width, double height, Control kind, int index);
  bool IsHovered(Control kind, int index) const { return hover_kind == kind && hover_index == index; }
  bool IsPressed(Control kind, int index) const { return pressed_kind == kind && pressed_index == index; }
  double Px(double dip) const { return dip * dpi / 96.0; }

  // Edit fields and the open dropdown list (configurator_fields.cpp).
  // The visible field whose box holds the client point, or -1.
  int FieldAt(int x, int y) const;
  // The text offset in `field` nearest to client x.
  size_t FieldOffsetAt(EditField field, int x) const;
  int ClientHeight() const;

  uint32_t dpi = 96;
  ThemePalette palette;
  SurfacePtr side_picture, corner_icon, program_icon;
  AnimatedValue anim_tab, anim_window_mode, anim_quality;
  AnimatedValue anim_vsync, anim_menu_fps, anim_verbose, anim_online, anim_discord, anim_auto_update;
  AnimatedValue anim_press, anim_picture;
  Control hover_kind = Control::kNone;
  int hover_index = -1;
  Control pressed_kind = Control::kNone;
  int pressed_index = -1;
  std::vector<HitRegion> hit_regions;
  std::vector<DrawnText> drawn_texts;
  int focused_field = -1;
  std::optional<DropdownList> open_list;  // while a dropdown is open

 private:
  // The status of the game files on "Files & saves".
  void DrawFilesStatus(ColorRef colour);
  void PaintDisplayTab();
  void PaintGraphicsTab();
  void PaintControlsTab();
  void PaintFilesTab();
  void PaintAboutTab();
  // A row label: the label font (bold in the light theme) in `label`.
  void DrawRowLabel(double x, double y, double width, double height, const std::string& text);
  void DrawFilesRowLabel(double y, double height, const std::string& text);
  void DrawEditField(EditField field);
  void PaintDropdownList(cairo_t* cr);

  // Primitives (configurator_primitives.cpp), positions in DIP.
  void DrawTextInRect(double x, double y, double width, double height, const std::string& text, const UiFont& font,
                      ColorRef colour, TextFormat format = TextFormat::kNear, uint8_t alpha = 255);
  void DrawButton(const UiFont& font, double x, double y, double width, double height, const std::string& text,
                  Control kind, int index, bool primary, bool accent);
  void DrawDropdownField(const UiFont& font, double x, double y, double width, double height, const std::string& text,
                         Control kind);
  void DrawCard(double x, double y, double width, double height, const std::vector<double>& dividers);
  void DrawFieldBox(double x, double y, double width, double height);
  void DrawKeyCell(const UiFont& font, double x, double y, double width, double height, const std::string& text,
                   Control kind, int index, bool capturing, bool empty);
  void DrawKeyHint(const UiFont& font, double x, double y, double width, const std::string& text);
  void DrawSegmentedControl(const UiFont& font, double x, double y, double width, double height,
                            const std::vector<std::string>& labels, int selected, float position, Control kind);
  void DrawToggleSwitch(double x, double y, float position, Control kind);
  void DrawTintedImage(cairo_surface_t* image, double x, double y, double width, double height, double opacity);
  void DrawLabelValue(double x, double y, const std::string& label, const std::string& value, const UiFont& labelFont,
                      ColorRef labelColour, const UiFont& valueFont, ColorRef valueColour);

  const ConfiguratorModel& model_;
  cairo_t* paint_target_ = nullptr;  // set while a paint runs
};
