#pragma once
// The list that opens under a dropdown field: an overlay inside the
// configurator's own window, with its geometry as pure rules and its mouse
// and key handling as a small state machine. The window draws it and feeds
// it events while it is open; it ends on a choice, Escape, a click outside
// or loss of focus.
#include <SDL2/SDL_keycode.h>

#include <cstdint>
#include <string>
#include <vector>

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool Contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
};

// value x numerator / denominator rounded half away from zero, in 64 bits.
int MulDiv(int value, int numerator, int denominator);

struct DropdownGeometry {
  PixelRect list;  // the visible list in client pixels
  int pad = 0;     // margin above the first row and below the last
  int row_height = 0;
  int content_height = 0;  // all rows with both margins; above list.height the list scrolls
};

// Below the anchor, 4 DIP apart, at least 140 DIP wide; upward when it would
// pass the client area's bottom, never above its top; clipped to the client
// height (then it scrolls). The left edge stays the anchor's.
DropdownGeometry PlaceDropdownList(const PixelRect &anchor, int rowCount, uint32_t dpi, int clientHeight);

class DropdownList {
 public:
  DropdownList(std::vector<std::string> labels, int current, const PixelRect &anchor, uint32_t dpi, int clientHeight);

  const std::vector<std::string> &labels() const { return labels_; }
  const DropdownGeometry &geometry() const { return geometry_; }
  uint32_t dpi() const { return dpi_; }
  int current() const { return current_; }
  int hover() const { return hover_; }
  int scroll() const { return scroll_; }
  bool done() const { return done_; }
  // The chosen row, -1 while none is chosen or after a dismissal.
  int result() const { return result_; }

  // The row under client point (x, y); the top margin belongs to row 0, the
  // bottom margin to none.
  int RowAt(int x, int y) const;
  // Top of row `row` in client pixels, scroll applied.
  int RowTop(int row) const;

  // Each returns true when the list must be drawn again.
  bool MouseMove(int x, int y);
  bool ButtonDown(int x, int y);
  bool ButtonUp(int x, int y);
  bool Key(SDL_Keycode key);
  bool FocusLost();
  // Positive `notches` scroll up, as SDL reports the wheel.
  bool Wheel(int notches);

 private:
  std::vector<std::string> labels_;
  int current_;
  uint32_t dpi_;
  DropdownGeometry geometry_;
  int hover_;
  int scroll_ = 0;
  int result_ = -1;
  bool done_ = false;
};
