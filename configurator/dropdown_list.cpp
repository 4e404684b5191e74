/*
 * Places a dropdown list at the screen's DPI and tracks its hover, scroll, choice and close state
 * as events arrive. PlaceDropdownList scales its DIP sizes through MulDiv. The DropdownList
 * constructor computes that geometry once and scrolls the current row into view. The event methods
 * then change hover_, scroll_, result_ and done_, and each reports whether a redraw is needed.
 */
#include "configurator/dropdown_list.h"

#include <algorithm>
#include <cstdlib>

// A zero denominator yields -1. Rounding example: MulDiv(30, 120, 96) is (3600 + 48) / 96 = 38, so
// 37.5 rounds up to 38.
int MulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(value) * numerator;
  int64_t half = std::llabs(denominator) / 2;
  bool negative = (product < 0) != (denominator < 0);
  int64_t q = (std::llabs(product) + half) / std::llabs(denominator);
  return static_cast<int>(negative ? -q : q);
}

DropdownGeometry PlaceDropdownList(const PixelRect &anchor, int rowCount, uint32_t dpi, int clientHeight) {
  int d = static_cast<int>(dpi);
  DropdownGeometry g;
  g.pad = MulDiv(4, d, 96);
  g.row_height = MulDiv(30, d, 96);
  g.content_height = 2 * g.pad + g.row_height * std::max(rowCount, 0);
  int gap = MulDiv(4, d, 96);
  g.list.x = anchor.x;
  g.list.width = std::max(anchor.width, MulDiv(140, d, 96));
  g.list.height = std::min(g.content_height, std::max(clientHeight, 0));
  g.list.y = anchor.bottom() + gap;
  // Flips above the anchor when the list would pass the client bottom, keeping the top at 0 or
  // below. Example at 96 dpi, with an anchor at y 400 and height 30, 5 rows and a client height of
  // 500: content 158, y 434 gives bottom 592, so y becomes 400 - 158 - 4 = 238.
  if (g.list.bottom() > clientHeight) g.list.y = std::max(anchor.y - g.list.height - gap, 0);
  return g;
}

DropdownList::DropdownList(std::vector<std::string> labels, int current, const PixelRect &anchor, uint32_t dpi,
                           int clientHeight)
    : labels_(std::move(labels)),
      current_(current),
      dpi_(dpi),
      geometry_(PlaceDropdownList(anchor, static_cast<int>(labels_.size()), dpi, clientHeight)),
      hover_(current) {
  // Open scrolled so that the current row is in view.
  if (current_ >= 0 && geometry_.row_height > 0) {
    // list.height never exceeds content_height, so this is at least 0; it is 0 when the whole list
    // fits.
    int maxScroll = geometry_.content_height - geometry_.list.height;
    // The scroll that puts the current row's bottom at the list's bottom edge. Example: pad 4, row
    // 30, list height 100, current 5 gives 4 + 150 + 30 - 100 = 84.
    int wanted = geometry_.pad + current_ * geometry_.row_height + geometry_.row_height - geometry_.list.height;
    scroll_ = std::clamp(wanted, 0, maxScroll);
  }
}

int DropdownList::RowTop(int row) const {
  return geometry_.list.y + geometry_.pad + row * geometry_.row_height - scroll_;
}

int DropdownList::RowAt(int x, int y) const {
  if (!geometry_.list.Contains(x, y) || geometry_.row_height <= 0) return -1;
  // Integer division truncates toward zero, so the top margin reads as row 0.
  int row = (y - geometry_.list.y + scroll_ - geometry_.pad) / geometry_.row_height;
  // Points in the bottom margin, below the last label, fall past the row count and give -1.
  return row >= 0 && row < static_cast<int>(labels_.size()) ? row : -1;
}

bool DropdownList::MouseMove(int x, int y) {
  int row = RowAt(x, y);
  if (row == hover_) return false;
  hover_ = row;
  return true;
}

bool DropdownList::ButtonDown(int x, int y) {
  // A press inside the list changes nothing; the choice is made on release. A press outside
  // dismisses the list with result -1.
  if (geometry_.list.Contains(x, y)) return false;
  done_ = true;
  return true;
}

bool DropdownList::ButtonUp(int x, int y) {
  int row = RowAt(x, y);
  // Only the first row released on is kept. A release outside every row still closes the list,
  // with no result.
  if (row >= 0 && result_ < 0) result_ = row;
  done_ = true;
  return true;
}

bool DropdownList::Key(SDL_Keycode key) {
  if (key != SDLK_ESCAPE) return false;
  done_ = true;
  return true;
}

bool DropdownList::FocusLost() {
  done_ = true;
  return true;
}

bool DropdownList::Wheel(int notches) {
  int maxScroll = std::max(geometry_.content_height - geometry_.list.height, 0);
  // Each notch moves one row height. Example: row 30 and 2 notches reduce scroll by 60, then the
  // value is clamped to [0, maxScroll].
  int scroll = std::clamp(scroll_ - notches * geometry_.row_height, 0, maxScroll);
  if (scroll == scroll_) return false;
  scroll_ = scroll;
  return true;
}
