/*
 * Tests for dropdown lists: PlaceDropdownList turns an anchor rectangle, row count, dpi and screen
 * height into padding, row height and a list rectangle placed below, above or clamped.
 * DropdownList wraps that geometry with a hover row and scroll offset. Its ButtonDown, ButtonUp,
 * Key, MouseMove, Wheel and FocusLost events drive it until done(), and result() is then the
 * chosen row or -1 for a cancel. The bool returns of MouseMove, Wheel and Key are checked too.
 */
#include "configurator/dropdown_list.h"

#include <gtest/gtest.h>

namespace {

// Builds n labels "row 0" to "row n-1"; the tests only use the count.
std::vector<std::string> Rows(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("row " + std::to_string(i));
  return out;
}

// At 96 dpi the pad is 4 and a row is 30; 144 dpi scales both by 1.5. The width is the larger of
// the anchor width and a minimum (140 at 96 dpi). The list starts a pad below the anchor: 100 + 30
// + 4 = 134.
TEST(DropdownGeometry, SizesAt96And144Dpi) {
  struct Case {
    uint32_t dpi;
    int anchor_width;
    int pad, row, width, height, y;
  } cases[] = {
      {96, 100, 4, 30, 140, 218, 134},  // 7 rows: 8 + 210
      {96, 216, 4, 30, 216, 218, 134},
      {144, 100, 6, 45, 210, 327, 136},  // 12 + 315
  };
  for (const Case &c : cases) {
    PixelRect anchor{540, 100, c.anchor_width, 30};
    DropdownGeometry g = PlaceDropdownList(anchor, 7, c.dpi, 2000);
    EXPECT_EQ(g.pad, c.pad) << c.dpi;
    EXPECT_EQ(g.row_height, c.row) << c.dpi;
    EXPECT_EQ(g.list.width, c.width) << c.dpi;
    EXPECT_EQ(g.list.height, c.height) << c.dpi;
    EXPECT_EQ(g.content_height, c.height) << c.dpi;
    EXPECT_EQ(g.list.x, 540) << c.dpi;
    EXPECT_EQ(g.list.y, c.y) << c.dpi;
  }
}

// 3 rows are 8 + 90 = 98 high, and 434 + 98 fits under 560. With 7 rows the list opens upward, a
// pad above the anchor. 14 rows fit neither below (134 + 428 > 450) nor above, so the list is
// pinned at y 0. 40 rows exceed the screen, so the list is cut to 560 while content_height keeps
// 1208.
TEST(DropdownGeometry, OpensUpwardNearTheBottom) {
  PixelRect anchor{352, 400, 244, 30};
  DropdownGeometry below = PlaceDropdownList(anchor, 3, 96, 560);  // 98 high: fits under
  EXPECT_EQ(below.list.y, 434);
  DropdownGeometry up = PlaceDropdownList(anchor, 7, 96, 560);  // 434 + 218 > 560
  EXPECT_EQ(up.list.y, 400 - 218 - 4);
  EXPECT_EQ(up.list.x, 352);
  PixelRect high{352, 100, 244, 30};
  DropdownGeometry clamped = PlaceDropdownList(high, 14, 96, 450);  // 428 high: neither below nor above
  EXPECT_EQ(clamped.list.y, 0);
  EXPECT_EQ(clamped.list.height, 428);
  DropdownGeometry tall = PlaceDropdownList(high, 40, 96, 560);
  EXPECT_EQ(tall.list.y, 0);
  EXPECT_EQ(tall.list.height, 560);
  EXPECT_EQ(tall.content_height, 8 + 1200);
}

// A divisor of 0 yields -1.
TEST(DropdownGeometry, MulDivRoundsHalfAway) {
  EXPECT_EQ(MulDiv(4, 144, 96), 6);
  EXPECT_EQ(MulDiv(5, 120, 96), 6);  // 6.25
  EXPECT_EQ(MulDiv(3, 120, 96), 4);  // 3.75
  EXPECT_EQ(MulDiv(1, 144, 96), 2);  // 1.5
  EXPECT_EQ(MulDiv(-1, 144, 96), -2);
  EXPECT_EQ(MulDiv(7, 1, 0), -1);
}

// Rows start at 84 + 4 = 88, so y 297 gives (297 - 88) / 30 = row 6. The top pad counts as row 0,
// while the bottom pad and anything from 302 (84 + 218) down give -1. x must lie in 100..299.
TEST(DropdownList, MarginClicksAndRows) {
  PixelRect anchor{100, 50, 200, 30};
  // List at y 84, rows from 88, 30 high, bottom margin 298-302.
  struct Case {
    int y;
    int row;
  } cases[] = {{84, 0}, {87, 0}, {88, 0}, {117, 0}, {118, 1}, {297, 6}, {298, -1}, {301, -1}, {302, -1}, {83, -1}};
  DropdownList list(Rows(7), 2, anchor, 96, 560);
  for (const Case &c : cases) EXPECT_EQ(list.RowAt(150, c.y), c.row) << c.y;
  EXPECT_EQ(list.RowAt(99, 150), -1);
  EXPECT_EQ(list.RowAt(300, 150), -1);
}

TEST(DropdownList, ClickOutcomes) {
  PixelRect anchor{100, 50, 200, 30};
  struct Case {
    const char *name;
    int down_x, down_y, up_x, up_y;
    bool done_after_down;
    int result;
  } cases[] = {
      {"row 3", 150, 190, 150, 190, false, 3},
      {"top margin is row 0", 150, 85, 150, 85, false, 0},
      {"bottom margin cancels", 150, 300, 150, 300, false, -1},
      {"press outside cancels", 20, 20, 150, 190, true, -1},
      {"release outside cancels", 150, 190, 400, 190, false, -1},
      {"release on another row takes it", 150, 100, 150, 250, false, 5},
  };
  // Each case uses a fresh list with row 2 selected. A press outside ends at once, and otherwise
  // the release point decides: y 250 gives (250 - 88) / 30 = row 5.
  for (const Case &c : cases) {
    DropdownList list(Rows(7), 2, anchor, 96, 560);
    EXPECT_EQ(list.hover(), 2) << c.name;
    list.ButtonDown(c.down_x, c.down_y);
    EXPECT_EQ(list.done(), c.done_after_down) << c.name;
    if (!list.done()) list.ButtonUp(c.up_x, c.up_y);
    EXPECT_TRUE(list.done()) << c.name;
    EXPECT_EQ(list.result(), c.result) << c.name;
  }
}

TEST(DropdownList, KeysFocusAndHover) {
  PixelRect anchor{100, 50, 200, 30};
  DropdownList list(Rows(4), 1, anchor, 96, 560);
  EXPECT_FALSE(list.Key(SDLK_RETURN));
  EXPECT_FALSE(list.done());
  // y 150 is row 2, so hover changes and the call returns true. y 155 is still row 2 and returns
  // false.
  EXPECT_TRUE(list.MouseMove(150, 150));
  EXPECT_EQ(list.hover(), 2);
  EXPECT_FALSE(list.MouseMove(150, 155));
  EXPECT_TRUE(list.MouseMove(10, 10));
  EXPECT_EQ(list.hover(), -1);
  EXPECT_TRUE(list.Key(SDLK_ESCAPE));
  EXPECT_TRUE(list.done());
  EXPECT_EQ(list.result(), -1);

  DropdownList other(Rows(4), 1, anchor, 96, 560);
  other.FocusLost();
  EXPECT_TRUE(other.done());
  EXPECT_EQ(other.result(), -1);
}

TEST(DropdownList, TallListScrollsWithTheWheel) {
  PixelRect anchor{100, 100, 200, 30};
  // The list is pinned at y 0 and cut to the screen height. Wheel(-2) scrolls down two rows (60).
  // y 10 is content 70, which is (70 - 4) / 30 = row 2. Scrolling clamps at 1208 - 300.
  DropdownList list(Rows(40), 0, anchor, 96, 300);
  EXPECT_EQ(list.geometry().list.height, 300);
  EXPECT_EQ(list.scroll(), 0);
  EXPECT_FALSE(list.Wheel(1));  // already at the top
  EXPECT_TRUE(list.Wheel(-2));
  EXPECT_EQ(list.scroll(), 60);
  EXPECT_EQ(list.RowAt(150, 10), 2);
  EXPECT_EQ(list.RowTop(2), 4);
  EXPECT_TRUE(list.Wheel(-100));
  EXPECT_EQ(list.scroll(), 8 + 1200 - 300);
  EXPECT_EQ(list.RowAt(150, 295), 39);
  EXPECT_EQ(list.RowAt(150, 299), -1);  // the bottom margin

  // Opening on row 39 scrolls just enough that its bottom meets the list's bottom.
  DropdownList atEnd(Rows(40), 39, anchor, 96, 300);
  EXPECT_EQ(atEnd.scroll(),
            4 + 39 * 30 + 30 - 300);  // the current row starts in view
  EXPECT_GE(atEnd.RowTop(39), 0);
  EXPECT_LE(atEnd.RowTop(39) + 30, 300);
}

}  // namespace
