#pragma once
// The configurator's edit fields: one line of UTF-8 text with a caret, a
// selection, typing, the editing keys and the clipboard. Only the logic lives
// here; the window measures and draws, and hands in SDL's keys and text.
#include <SDL2/SDL_keycode.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string &text) = 0;
};

// SDL's clipboard (needs SDL's video part started).
class SdlClipboard : public Clipboard {
 public:
  std::string GetText() override;
  void SetText(const std::string &text) override;
};

struct TextFieldStyle {
  bool digits_only = false;  // typing and pasting keep the digits only
  bool centred = false;      // text centred in the box while it fits
};

class TextField {
 public:
  explicit TextField(TextFieldStyle style = {}) : style_(style) {}

  const std::string &text() const { return text_; }
  // Whether the text differs from what the last SetText showed.
  bool edited() const { return text_ != shown_; }
  // The text SetText was given, byte for byte (a file name that is not UTF-8
  // included), while the field is not edited; else what it shows.
  const std::string &value() const { return edited() ? text_ : given_; }
  const TextFieldStyle &style() const { return style_; }
  // Byte offsets, always on character boundaries.
  size_t caret() const { return caret_; }
  size_t anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }

  // Replaces the text (invalid UTF-8 mended), caret at the end, no selection.
  void SetText(std::string_view text);
  // Typed text (SDL_TEXTINPUT) over the selection; false when nothing of it
  // was accepted.
  bool InsertText(std::string_view text);
  // An editing key; false when the key is not one of the field's.
  bool HandleKey(SDL_Keycode key, uint16_t modifiers, Clipboard &clipboard);
  // Caret to `offset` (moved back onto a character boundary); `extend` keeps
  // the anchor, as a drag or Shift+click does.
  void PlaceCaret(size_t offset, bool extend);
  void SelectAll();

  // The character boundary nearest to `x`, where `prefixWidth(offset)` is the
  // drawn width of the text before `offset`.
  size_t OffsetAtX(double x, const std::function<double(size_t)> &prefixWidth) const;

  // Where the text starts inside a box `boxWidth` wide, relative to its left
  // edge, keeping the caret (at `caretX` within the text) visible. Remembers
  // the scroll for the next call.
  double TextOrigin(double caretX, double textWidth, double boxWidth) const;

 private:
  size_t PreviousBoundary(size_t offset) const;
  size_t NextBoundary(size_t offset) const;
  size_t PreviousWord(size_t offset) const;
  size_t NextWord(size_t offset) const;
  void MoveCaret(size_t offset, bool extend);
  void DeleteSelection();
  std::string Filter(std::string_view text) const;

  TextFieldStyle style_;
  std::string text_;
  std::string given_;  // the last SetText's own bytes
  std::string shown_;  // ... as the field showed them
  size_t caret_ = 0;
  size_t anchor_ = 0;
  mutable double scroll_ = 0;  // where the text was last drawn; drawing keeps it
};
