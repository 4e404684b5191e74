// The frame of the configurator's picture: the side bar with its tabs, the
// launch area, the content header and the theme button; and the hit regions
// that painting leaves behind.
#include <cmath>

#include "configurator/configurator_view.h"
#include "configurator/ui_window.h"

namespace {

// Where the launch area's parts go in each theme.
struct LaunchLayout {
  // Each four-number entry is x, y, width and height in DIPs, as passed on to DrawButton or
  // DrawTextInRect.
  double update[4];
  // Two end points, x0, y0, x1, y1; the y values are rounded to whole pixels when the line is
  // stroked.
  double separator[4];
  // The dot's top-left corner and size, as FillCircle takes them; the default 7-DIP dot at y 447
  // spans 447..454, level with the ready text at 440..462.
  double dot[3];
  double ready[4];
  double play[4];
  double save[4];
  double reset[4];
};
// The default theme stacks the launch area at the foot of the 216-DIP side bar, with every part
// starting at x 16.
constexpr LaunchLayout kDefaultLaunch = {
    {16, 388, 184, 28}, {16, 428, 200, 428}, {20, 447, 7}, {35, 440, 165, 22},
    {16, 470, 184, 38}, {16, 516, 88, 28},   {112, 516, 88, 28},
};
// The alternative theme keeps only the update button in the side bar. The separator spans the
// content column from 244 to 772, and Play (658 + 114 = 772), Save and Reset run right to left
// from that edge with 8-DIP gaps.
constexpr LaunchLayout kAlternativeLaunch = {
    {16, 254, 184, 26}, {244, 544, 772, 544}, {246, 572, 8}, {262, 560, 210, 32},
    {658, 558, 114, 34}, {566, 558, 84, 34},  {474, 558, 84, 34},
};

// Strokes whatever path the caller built, with the line width, cap and join already set on cr; the
// stroke consumes the path.
void StrokeIconPath(cairo_t* cr, ColorRef colour) {
  SetSourceArgb(cr, ColorRefToArgb(colour));
  cairo_stroke(cr);
}

// Starts a new path so that segments left on cr are not stroked again with this line.
void IconLine(cairo_t* cr, double x0, double y0, double x1, double y1, ColorRef colour) {
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  StrokeIconPath(cr, colour);
}

void IconDot(cairo_t* cr, double x, double y, double d, ColorRef colour) {
  FillCircle(cr, x, y, d, ColorRefToArgb(colour));
}

}  // namespace

// The far edges are converted from x + width and y + height rather than from the size. A region
// that starts where another ends therefore gets the same pixel edge, and rounding opens no gap
// between them. Regions are kept in paint order.
void ConfiguratorView::AddHitRegion(double x, double y, double width, double height, Control kind, int index) {
  hit_regions.push_back({DipToPixels(x, dpi), DipToPixels(y, dpi), DipToPixels(x + width, dpi),
                         DipToPixels(y + height, dpi), kind, index});
}

// Edges are half-open, so a pixel on a shared edge belongs to one region only; where regions
// overlap, the one added first wins. The pointer refers into hit_regions and stops being valid
// once that vector is cleared or grows.
const HitRegion* ConfiguratorView::HitTestControl(int x, int y) const {
  for (const HitRegion& r : hit_regions) {
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return &r;
  }
  return nullptr;
}

// Returns the first region matching both kind and index, or a value-initialised region when none
// was painted.
HitRegion ConfiguratorView::FindHitRegion(Control kind, int index) const {
  for (const HitRegion& r : hit_regions) {
    if (r.kind == kind && r.index == index) return r;
  }
  return {};
}

// The vector icon of one tab, centred at (cx, cy) in pixels.
void DrawTabIcon(cairo_t* cr, int tab, double cx, double cy, double s, ColorRef colour, ColorRef background) {
  // Save and restore keep this icon's line width, cap and join from reaching later drawing.
  cairo_save(cr);
  // Every size below is in DIPs times s, so the line width grows with the dpi along with the
  // shapes.
  cairo_set_line_width(cr, 1.5 * s);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (tab) {
    // A rounded 14 by 9.5 rectangle above a 6-wide base line, joined to it by a short stem.
    case 0:
      cairo_new_path(cr);
      AddRoundedRectPath(cr, cx - 7 * s, cy - 5.5 * s, 14 * s, 9.5 * s, 2 * s);
      StrokeIconPath(cr, colour);
      IconLine(cr, cx - 3 * s, cy + 6.5 * s, cx + 3 * s, cy + 6.5 * s, colour);
      IconLine(cr, cx, cy + 4 * s, cx, cy + 6.5 * s, colour);
      break;
    case 1: {
      for (double dy : {-4.0, 0.0, 4.0}) IconLine(cr, cx - 6.5 * s, cy + dy * s, cx + 6.5 * s, cy + dy * s, colour);
      // Top-left offsets of three knob dots, one per line: {1, -6} covers 1..5 across and -6..-2
      // down, so its ring centres at (3, -4) on the top line.
      const double knobs[3][2] = {{1, -6}, {-4.5, -2}, {0.5, 2}};
      for (const auto& k : knobs) {
        // The dot in the background colour hides the line under the knob, so the ring drawn next
        // looks hollow rather than crossed.
        IconDot(cr, cx + k[0] * s, cy + k[1] * s, 4 * s, background);
        cairo_new_path(cr);
        cairo_arc(cr, cx + (k[0] + 2) * s, cy + (k[1] + 2) * s, 2 * s, 0, 2 * M_PI);
        StrokeIconPath(cr, colour);
      }
      break;
    }
    case 2:
      cairo_new_path(cr);
      // A pill outline with a small cross on the left and two dots on the right.
      AddRoundedRectPath(cr, cx - 7.5 * s, cy - 4.5 * s, 15 * s, 9 * s, 4 * s);
      StrokeIconPath(cr, colour);
      IconLine(cr, cx - 4.5 * s, cy, cx - 1.5 * s, cy, colour);
      IconLine(cr, cx - 3 * s, cy - 1.5 * s, cx - 3 * s, cy + 1.5 * s, colour);
      IconDot(cr, cx + 2.2 * s, cy - 1.8 * s, 1.8 * s, colour);
      IconDot(cr, cx + 4.2 * s, cy + 0.2 * s, 1.8 * s, colour);
      break;
    case 3: {
      // Six corners of one closed outline whose top edge steps up for a tab at the left.
      const double points[6][2] = {{-7, -5}, {-2, -5}, {-0.5, -3}, {7, -3}, {7, 5.5}, {-7, 5.5}};
      cairo_new_path(cr);
      cairo_move_to(cr, cx + points[0][0] * s, cy + points[0][1] * s);
      for (int i = 1; i < 6; ++i) cairo_line_to(cr, cx + points[i][0] * s, cy + points[i][1] * s);
      cairo_close_path(cr);
      StrokeIconPath(cr, colour);
      break;
    }
    // Tab 4 and any other index: a circle with a dot above a short vertical bar.
    default:
      cairo_new_path(cr);
      cairo_arc(cr, cx, cy, 6.8 * s, 0, 2 * M_PI);
      StrokeIconPath(cr, colour);
      IconDot(cr, cx - s, cy - 4 * s, 2 * s, colour);
      IconLine(cr, cx, cy - 0.6 * s, cx, cy + 3.8 * s, colour);
      break;
  }
  cairo_restore(cr);
}

void ConfiguratorView::PaintConfigurator(cairo_t* cr, int width, int height) {
  // A zero-sized paint returns before clearing, so the hit regions and texts of the last paint
  // stay in force.
  if (width <= 0 || height <= 0) return;
  // Both lists are rebuilt by each paint, so hit testing answers only for controls this paint
  // drew.
  hit_regions.clear();
  drawn_texts.clear();
  // The Draw* members draw into paint_target_. Once it is reset to null at the end, DrawTextInRect
  // only records text and DrawTintedImage does nothing.
  paint_target_ = cr;
  const bool alt = palette.alternative;
  // Scale for the tab icons, which take pixel sizes; at 144 dpi s is 1.5.
  const double s = dpi / 96.0;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  SetSourceArgb(cr, ColorRefToArgb(palette.window_bg));
  cairo_paint(cr);

  // Side bar.
  SetSourceArgb(cr, ColorRefToArgb(palette.sidebar));
  cairo_rectangle(cr, 0, 0, Px(216), height);
  cairo_fill(cr);
  const double dividerWidth = alt ? 2.0 : 1.0;
  const uint32_t dividerColour = ColorRefToArgb(palette.divider, palette.divider_alpha);
  SetSourceArgb(cr, dividerColour);
  // The divider's x is rounded to a whole pixel, so a 1-pixel fill covers one column instead of
  // blending across two.
  cairo_rectangle(cr, std::round(Px(216)), 0, dividerWidth, height);
  cairo_fill(cr);
  if (program_icon) DrawTintedImage(program_icon.get(), 20, 18, 40, 40, 1.0);
  DrawTextInRect(72, 18, 132, 22, "Zentoro", kHeaderFont, palette.text);
  DrawTextInRect(72, 40, 132, 18, "v" + model_.current_version, kMonoFont, palette.text_muted);
  // Tab rows sit at 74 + 35 × i, and anim_tab.value between two indices slides the highlight; 1.5,
  // for example, puts it at y 126.5.
  const double selY = 74 + 35 * anim_tab.value;
  FillRoundedRect(cr, Px(12), Px(selY), Px(192), Px(32), Px(8), ColorRefToArgb(palette.tab_selected_bg));
  if (!alt) StrokeRoundedRect(cr, Px(12), Px(selY), Px(192), Px(32), Px(8), 1.0, ColorRefToArgb(palette.outline, 22));
  // A 3 by 18 accent bar at selY + 7, centred in the 32-high row (7 + 18 + 7).
  FillRoundedRect(cr, Px(12), Px(selY + 7), Px(3), Px(18), Px(1.5), ColorRefToArgb(palette.tab_accent));
  for (int i = 0; i < 5; ++i) {
    const double t = 74 + 35 * i;
    // Every tab gets its hit region, whether or not it is hovered or active.
    AddHitRegion(12, t, 192, 32, Control::kTab, i);
    const bool active = i == model_.active_tab;
    const bool hovered = IsHovered(Control::kTab, i);
    // The active tab already has the selection fill, so only an inactive tab gets the hover fill.
    if (hovered && !active) {
      FillRoundedRect(cr, Px(12), Px(t), Px(192), Px(32), Px(8), ColorRefToArgb(palette.tab_hover_bg));
    }
    const ColorRef iconColour = active ? palette.tab_selected_fg : hovered ? (alt ? kLightRed : palette.text)
                                                                           : (alt ? kLightNavy : palette.text_muted);
    // The colour behind the icon, which tab icon 1 uses to hide the lines under its knobs.
    const ColorRef iconBackground = active ? palette.tab_selected_bg : hovered ? palette.tab_hover_bg : palette.sidebar;
    DrawTabIcon(cr, i, Px(32), Px(t + 16), s, iconColour, iconBackground);
    if (active) {
      DrawTextInRect(50, t, 148, 32, kTabLabels[i], kBoldLabelFont, palette.tab_selected_fg);
    } else {
      const ColorRef labelColour =
          hovered ? (alt ? kLightRed : palette.text) : (alt ? kLightNavy : palette.text_secondary);
      DrawTextInRect(50, t, 148, 32, kTabLabels[i], kLabelFont, labelColour);
    }
  }

  // Launch area.
  const LaunchLayout& launch = alt ? kAlternativeLaunch : kDefaultLaunch;
  const bool ready = model_.ReadyToPlay();
  if (model_.UpdateFound()) {
    DrawButton(kSmallBoldFont, launch.update[0], launch.update[1], launch.update[2], launch.update[3],
               "Update v" + model_.release.latest_version, Control::kSidebarUpdate, 0, false, true);
  }
  if (alt && side_picture) {
    // The region is registered before drawing, with the unscaled rectangle, so hover and clicks
    // use the picture's resting size.
    AddHitRegion(42, 290, 132, 310, Control::kSidePicture, 0);
    cairo_save(cr);
    const double scale = anim_picture.value;
    // The scale is about (108, 600), the centre of the picture's bottom edge (42 + 132 / 2, 290 +
    // 310), so the picture grows upward and sideways from where it stands. Within 0.001 of 1, no
    // transform is applied.
    if (std::fabs(scale - 1.0) > 0.001) {
      cairo_translate(cr, Px(108), Px(600));
      cairo_scale(cr, scale, scale);
      cairo_translate(cr, -Px(108), -Px(600));
    }
    DrawTintedImage(side_picture.get(), 42, 290, 132, 310, 1.0);
    cairo_restore(cr);
  }
  cairo_new_path(cr);
  // Rounding y and adding half the line width puts the stroke exactly over whole pixel rows; with
  // width 1, a line at n + 0.5 covers row n alone.
  cairo_move_to(cr, Px(launch.separator[0]), std::round(Px(launch.separator[1])) + 0.5 * dividerWidth);
  cairo_line_to(cr, Px(launch.separator[2]), std::round(Px(launch.separator[3])) + 0.5 * dividerWidth);
  cairo_set_line_width(cr, dividerWidth);
  SetSourceArgb(cr, dividerColour);
  cairo_stroke(cr);
  // The dot's colour pairs the theme with ReadyToPlay. The text beside it reads the same flag, so
  // both change together.
  const ColorRef dotColour = alt ? (ready ? kLightRed : kLightMagenta) : (ready ? kStatusSuccess : kStatusAttention);
  FillCircle(cr, Px(launch.dot[0]), Px(launch.dot[1]), Px(launch.dot[2]), ColorRefToArgb(dotColour));
  DrawTextInRect(launch.ready[0], launch.ready[1], launch.ready[2], launch.ready[3],
                 ready ? "Ready to launch" : "Game files needed", alt ? kSmallBoldFont : kSmallFont,
                 alt ? palette.text : palette.text_secondary);
  DrawButton(kBoldLabelFont, launch.play[0], launch.play[1], launch.play[2], launch.play[3], "Play", Control::kPlay, 0,
             true, false);
  DrawButton(kSmallFont, launch.save[0], launch.save[1], launch.save[2], launch.save[3], "Save", Control::kSave, 0,
             false, false);
  DrawButton(kSmallFont, launch.reset[0], launch.reset[1], launch.reset[2], launch.reset[3], "Reset", Control::kReset,
             0, false, false);

  // Content header.
  DrawTextInRect(244, 22, 260, 28, kTabLabels[model_.active_tab], kTitleFont, palette.text);
  if (!model_.status_message.empty()) {
    // In the alternative theme a neutral status colour is replaced by kLightRed; other status
    // colours are shown as set.
    const ColorRef colour = alt && model_.status_color == kStatusNeutral ? kLightRed : model_.status_color;
    DrawTextInRect(484, 24, 288, 24, model_.status_message, kSmallBoldFont, colour, TextFormat::kRight);
  }
  // Tab 4, and any out-of-range active_tab, paints the about tab.
  switch (model_.active_tab) {
    case 0:
      PaintDisplayTab();
      break;
    case 1:
      PaintGraphicsTab();
      break;
    case 2:
      PaintControlsTab();
      break;
    case 3:
      PaintFilesTab();
      break;
    default:
      PaintAboutTab();
      break;
  }

  // Theme button.
  if (corner_icon) {
    // The alternative theme's launch row reaches down to y 592, so the button moves from 532 to
    // 580 and sits right of Play's edge at 772.
    const double top = alt ? 580 : 532;
    // The 25-DIP region is 2 DIPs larger on each side than the 21-DIP icon drawn at (775, top +
    // 2).
    AddHitRegion(773, top, 25, 25, Control::kThemeButton, 0);
    const double opacity = IsHovered(Control::kThemeButton, 0) ? 0.92 : alt ? 0.34 : 0.22;
    DrawTintedImage(corner_icon.get(), 775, top + 2, 21, 21, opacity);
  }
  // The open list is painted after everything else, so it lies on top.
  if (open_list) PaintDropdownList(cr);
  paint_target_ = nullptr;
}
