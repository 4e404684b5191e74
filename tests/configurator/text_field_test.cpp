/*
 * Drives TextField through key presses, typed text and clipboard keys, then checks its text, caret
 * and anchor, which are byte offsets into UTF-8 text. FakeClipboard stands in for the system
 * clipboard, so copy, cut and paste are checked by reading or seeding its one string. Other cases
 * check four things: mending of invalid UTF-8, value() keeping the original bytes until an edit,
 * mapping a click's x to a character boundary, and where the text is drawn so the caret stays in
 * view.
 */
#include "configurator/text_field.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {

// Holds the clipboard as a plain string: SetText replaces it and GetText hands it back, so a test
// can seed a paste or read what a copy wrote.
class FakeClipboard : public Clipboard {
 public:
  std::string GetText() override { return text; }
  void SetText(const std::string &t) override { text = t; }
  std::string text;
};

// One key press: an SDL key code and the modifier mask passed to HandleKey.
struct KeyStep {
  SDL_Keycode key;
  uint16_t mod;
};

// One row of the editing table: the starting text, the keys pressed in order, text typed after
// them (empty for none), and the text, caret and anchor expected at the end. Equal caret and
// anchor mean nothing is selected.
struct EditCase {
  const char *name;
  const char *start;
  std::vector<KeyStep> keys;
  const char *typed;
  const char *text;
  size_t caret;
  size_t anchor;
};

TEST(TextField, EditingKeysTable) {
  // Worked rows: in "C:/games/data" Ctrl+Left stops at 9, the start of "data", so the slash ends a
  // word; in "one two" Ctrl+Backspace removes "two" but keeps the space, leaving the caret at 4;
  // Shift+Home moves only the caret to 0 and leaves the anchor at 4, where the selection began.
  const uint16_t S = KMOD_LSHIFT;
  const uint16_t C = KMOD_LCTRL;
  // "é" is two bytes, "€" three.
  const EditCase cases[] = {
      {"type at end", "ab", {}, "c", "abc", 3, 3},
      {"backspace", "abc", {{SDLK_BACKSPACE, 0}}, "", "ab", 2, 2},
      {"backspace a two-byte character", "a\xC3\xA9", {{SDLK_BACKSPACE, 0}}, "", "a", 1, 1},
      {"left over a three-byte character",
       "\xE2\x82\xAC"
       "x",
       {{SDLK_END, 0}, {SDLK_LEFT, 0}, {SDLK_LEFT, 0}},
       "",
       "\xE2\x82\xAC"
       "x",
       0,
       0},
      {"home then delete", "abc", {{SDLK_HOME, 0}, {SDLK_DELETE, 0}}, "", "bc", 0, 0},
      {"delete at end does nothing", "abc", {{SDLK_DELETE, 0}}, "", "abc", 3, 3},
      {"backspace at start does nothing", "abc", {{SDLK_HOME, 0}, {SDLK_BACKSPACE, 0}}, "", "abc", 0, 0},
      {"shift+home selects", "abcd", {{SDLK_HOME, S}}, "", "abcd", 0, 4},
      {"typing replaces the selection", "abcd", {{SDLK_LEFT, S}, {SDLK_LEFT, S}}, "X", "abX", 3, 3},
      {"left collapses a selection to its start",
       "abcd",
       {{SDLK_LEFT, S}, {SDLK_LEFT, S}, {SDLK_LEFT, 0}},
       "",
       "abcd",
       2,
       2},
      {"right collapses a selection to its end", "abcd", {{SDLK_HOME, S}, {SDLK_RIGHT, 0}}, "", "abcd", 4, 4},
      {"ctrl+a then delete", "abcd", {{SDLK_a, C}, {SDLK_DELETE, 0}}, "", "", 0, 0},
      {"ctrl+left jumps a word", "C:/games/data", {{SDLK_LEFT, C}}, "", "C:/games/data", 9, 9},
      {"ctrl+backspace removes a word", "one two", {{SDLK_BACKSPACE, C}}, "", "one ", 4, 4},
      {"ctrl+right jumps to the next word", "one two", {{SDLK_HOME, 0}, {SDLK_RIGHT, C}}, "", "one two", 4, 4},
      {"end", "abc", {{SDLK_HOME, 0}, {SDLK_END, 0}}, "", "abc", 3, 3},
  };
  for (const EditCase &c : cases) {
    // A fresh field and clipboard for each row keep one row's selection from leaking into the
    // next.
    TextField field;
    FakeClipboard clip;
    field.SetText(c.start);
    // Every key in the table is one HandleKey must claim; the row name is streamed so a failure
    // names its row.
    for (const KeyStep &k : c.keys) EXPECT_TRUE(field.HandleKey(k.key, k.mod, clip)) << c.name;
    // Typing runs only for a non-empty string, after all keys, so it can replace a selection they
    // built.
    if (*c.typed != '\0') {
      EXPECT_TRUE(field.InsertText(c.typed)) << c.name;
    }
    EXPECT_EQ(field.text(), c.text) << c.name;
    EXPECT_EQ(field.caret(), c.caret) << c.name;
    EXPECT_EQ(field.anchor(), c.anchor) << c.name;
  }
}

TEST(TextField, ClipboardKeys) {
  TextField field;
  FakeClipboard clip;
  // Selects bytes 6 to 11, "world": the first call places the caret without extending, the second
  // extends to the end.
  field.SetText("hello world");
  field.PlaceCaret(6, false);
  field.PlaceCaret(11, true);
  EXPECT_TRUE(field.HandleKey(SDLK_c, KMOD_LCTRL, clip));
  EXPECT_EQ(clip.text, "world");
  EXPECT_EQ(field.text(), "hello world");
  EXPECT_TRUE(field.HandleKey(SDLK_x, KMOD_RCTRL, clip));
  EXPECT_EQ(field.text(), "hello ");
  clip.text = "there\nsecond line";
  // Only the part before the line break is pasted, so "there" lands where the cut left the caret.
  EXPECT_TRUE(field.HandleKey(SDLK_v, KMOD_LCTRL, clip));
  EXPECT_EQ(field.text(), "hello there");
  field.SelectAll();
  EXPECT_TRUE(field.HandleKey(SDLK_INSERT, KMOD_LCTRL, clip));
  EXPECT_EQ(clip.text, "hello there");
  EXPECT_TRUE(field.HandleKey(SDLK_DELETE, KMOD_LSHIFT, clip));  // cut
  EXPECT_EQ(field.text(), "");
  EXPECT_TRUE(field.HandleKey(SDLK_INSERT, KMOD_LSHIFT, clip));  // paste
  EXPECT_EQ(field.text(), "hello there");
  // Keys the field has no use for return false, leaving them to the caller.
  EXPECT_FALSE(field.HandleKey(SDLK_q, KMOD_LCTRL, clip));
  EXPECT_FALSE(field.HandleKey(SDLK_TAB, 0, clip));
  EXPECT_FALSE(field.HandleKey(SDLK_RETURN, 0, clip));
}

TEST(TextField, DigitsOnly) {
  TextField field(TextFieldStyle{true, true});
  FakeClipboard clip;
  // SetText itself drops non-digits here, so "12a34" becomes "1234".
  field.SetText("12a34");
  EXPECT_EQ(field.text(), "1234");
  EXPECT_FALSE(field.InsertText("x"));
  EXPECT_FALSE(field.InsertText("-"));
  EXPECT_TRUE(field.InsertText("5"));
  EXPECT_EQ(field.text(), "12345");
  clip.text = "1e3";
  field.SelectAll();
  // Pasting "1e3" over the whole of "12345" keeps only its digits, leaving "13"; the paste of
  // "abc" below has no digits and leaves the text as it was.
  field.HandleKey(SDLK_v, KMOD_LCTRL, clip);
  EXPECT_EQ(field.text(), "13");
  clip.text = "abc";
  field.HandleKey(SDLK_v, KMOD_LCTRL, clip);
  EXPECT_EQ(field.text(), "13");
}

TEST(TextField, InvalidUtf8IsMended) {
  // The literals are split so the hex escape before b does not take in the letter b, which is
  // itself a hex digit.
  TextField field;
  field.SetText(
      "a\xFF"
      "b\xC3");
  EXPECT_EQ(field.text(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  field.PlaceCaret(2, false);  // inside the replacement character
  // The replacement begins at offset 1, right after "a", so offset 2 inside it snaps back to 1.
  EXPECT_EQ(field.caret(), 1u);
}

// A name that is not UTF-8 shows mended and is given back as it was until
// the text shown changes.
TEST(TextField, AnUneditedFieldGivesBackTheBytesItWasGiven) {
  const std::string given = "/games/caf\xE9.apk";
  const std::string shown = "/games/caf\xEF\xBF\xBD.apk";
  FakeClipboard clip;
  TextField field;
  field.SetText(given);
  EXPECT_FALSE(field.edited());
  EXPECT_EQ(field.text(), shown);
  // value() returns the bytes given to SetText as long as the text still equals what SetText
  // showed; deleting and retyping the same k makes the field unedited again.
  EXPECT_EQ(field.value(), given);
  field.HandleKey(SDLK_END, 0, clip);  // moving the caret edits nothing
  EXPECT_EQ(field.value(), given);
  field.HandleKey(SDLK_BACKSPACE, 0, clip);
  EXPECT_TRUE(field.edited());
  EXPECT_EQ(field.value(), "/games/caf\xEF\xBF\xBD.ap");
  field.InsertText("k");  // the same text again
  EXPECT_FALSE(field.edited());
  EXPECT_EQ(field.value(), given);
  field.SetText("/other.apk");
  EXPECT_EQ(field.value(), "/other.apk");
}

TEST(TextField, CaretFromClick) {
  TextField field;
  field.SetText(
      "ab\xC3\xA9"
      "d");  // widths: a 10, b 10, é 10, d 10
  // Pixel x of each byte offset; offset 3 falls inside the two-byte é, so its 25 is never a
  // boundary to return.
  auto width = [](size_t offset) {
    const double table[] = {0, 10, 20, 25, 30, 40};
    return table[offset];
  };
  struct Case {
    double x;
    size_t offset;
  } cases[] = {{-5, 0}, {4, 0}, {6, 1}, {24, 2}, {26, 4}, {36, 5}, {100, 5}};
  for (const Case &c : cases) EXPECT_EQ(field.OffsetAtX(c.x, width), c.offset) << c.x;
}

TEST(TextField, OriginKeepsTheCaretVisible) {
  TextField centred(TextFieldStyle{false, true});
  EXPECT_DOUBLE_EQ(centred.TextOrigin(10, 40, 100), 30);
  TextField plain;
  // The expected values fit caret x, text width and visible width: centred text that fits starts
  // at (100 - 40) / 2 = 30, and 100 - 250 = -150 puts the caret at the right edge. The next call
  // keeps -150 because 200 - 150 = 50 is still in view, so the origin depends on the previous
  // call; a caret at 20 would sit at -130, so the origin moves to -20.
  EXPECT_DOUBLE_EQ(plain.TextOrigin(10, 40, 100), 0);
  EXPECT_DOUBLE_EQ(plain.TextOrigin(250, 300, 100),
                   -150);  // caret at the right edge
  EXPECT_DOUBLE_EQ(plain.TextOrigin(200, 300, 100),
                   -150);  // still visible: no jump
  EXPECT_DOUBLE_EQ(plain.TextOrigin(20, 300, 100),
                   -20);  // back to the left edge
  EXPECT_DOUBLE_EQ(plain.TextOrigin(300, 300, 100), -200);
}

}  // namespace
