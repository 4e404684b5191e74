/*
 * Implements a one-line UTF-8 edit field. Incoming text is cut to its first line, invalid bytes
 * are mended and, for digit fields, all but digits dropped. Caret and anchor are byte offsets kept
 * on character boundaries; keys move them, and edits go through DeleteSelection and InsertText.
 * Measuring is left to the caller's prefix-width callback, and TextOrigin keeps a scroll between
 * draws.
 */
#include "configurator/text_field.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t ValidSequenceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  uint32_t min = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0)
    len = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0)
    len = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0)
    len = 4, min = 0x10000;
  else
    return 0;
  if (i + len > s.size()) return 0;
  // The lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if (!IsContinuation(d)) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms, code points past U+10FFFF and surrogates; C0 80 decodes to 0, under
  // the two-byte minimum, so it gives 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string MendUtf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = ValidSequenceLength(s, i);
    if (len == 0) {
      // Only the one bad byte is replaced, so the byte after it is tried as a fresh sequence
      // start.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// A field holds one line: a pasted text ends at its first line break.
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

bool IsWordByte(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; }

}  // namespace

std::string SdlClipboard::GetText() {
  char *text = SDL_GetClipboardText();
  std::string out = text != nullptr ? text : "";
  SDL_free(text);
  return out;
}

void SdlClipboard::SetText(const std::string &text) { SDL_SetClipboardText(text.c_str()); }

void TextField::SetText(std::string_view text) {
  given_ = text;
  // given_ keeps the raw bytes and shown_ the filtered copy, so value() can hand back the raw
  // bytes until an edit makes text_ differ.
  text_ = shown_ = Filter(text);
  caret_ = anchor_ = text_.size();
  scroll_ = 0;
}

std::string TextField::Filter(std::string_view text) const {
  std::string mended = MendUtf8(FirstLine(text));
  if (!style_.digits_only) return mended;
  std::string digits;
  for (char c : mended) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

bool TextField::InsertText(std::string_view text) {
  std::string accepted = Filter(text);
  // Nothing acceptable, such as a letter in a digits-only field, leaves the selection in place.
  if (accepted.empty()) return false;
  DeleteSelection();
  text_.insert(caret_, accepted);
  caret_ += accepted.size();
  anchor_ = caret_;
  return true;
}

void TextField::DeleteSelection() {
  size_t start = SelectionStart();
  text_.erase(start, SelectionEnd() - start);
  caret_ = anchor_ = start;
}

size_t TextField::PreviousBoundary(size_t offset) const {
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && IsContinuation(static_cast<unsigned char>(text_[offset]))) --offset;
  return offset;
}

size_t TextField::NextBoundary(size_t offset) const {
  if (offset >= text_.size()) return text_.size();
  ++offset;
  while (offset < text_.size() && IsContinuation(static_cast<unsigned char>(text_[offset]))) ++offset;
  return offset;
}

// Skips the gap first, then the word, so from the end of "foo  bar" it lands at 5, the start of
// bar.
size_t TextField::PreviousWord(size_t offset) const {
  while (offset > 0 && !IsWordByte(static_cast<unsigned char>(text_[offset - 1]))) --offset;
  // Bytes of other characters count as word bytes, so this stops on a boundary.
  while (offset > 0 && IsWordByte(static_cast<unsigned char>(text_[offset - 1]))) --offset;
  return offset;
}

// Past the rest of this word, then the gap, so from 0 in "foo bar" it lands at 4.
size_t TextField::NextWord(size_t offset) const {
  while (offset < text_.size() && IsWordByte(static_cast<unsigned char>(text_[offset]))) ++offset;
  while (offset < text_.size() && !IsWordByte(static_cast<unsigned char>(text_[offset]))) ++offset;
  return offset;
}

void TextField::MoveCaret(size_t offset, bool extend) {
  caret_ = offset;
  if (!extend) anchor_ = offset;
}

void TextField::PlaceCaret(size_t offset, bool extend) {
  // Clamped first; an offset inside a multibyte character then moves back to its lead byte.
  offset = std::min(offset, text_.size());
  while (offset > 0 && offset < text_.size() && IsContinuation(static_cast<unsigned char>(text_[offset]))) --offset;
  MoveCaret(offset, extend);
}

void TextField::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

bool TextField::HandleKey(SDL_Keycode key, uint16_t modifiers, Clipboard &clipboard) {
  bool shift = (modifiers & KMOD_SHIFT) != 0;
  bool ctrl = (modifiers & KMOD_CTRL) != 0;
  switch (key) {
    case SDLK_LEFT:
      // With a selection and no Shift, Left collapses it to its start instead of moving.
      if (HasSelection() && !shift)
        MoveCaret(SelectionStart(), false);
      else
        MoveCaret(ctrl ? PreviousWord(caret_) : PreviousBoundary(caret_), shift);
      return true;
    case SDLK_RIGHT:
      if (HasSelection() && !shift)
        MoveCaret(SelectionEnd(), false);
      else
        MoveCaret(ctrl ? NextWord(caret_) : NextBoundary(caret_), shift);
      return true;
    case SDLK_HOME:
      MoveCaret(0, shift);
      return true;
    case SDLK_END:
      MoveCaret(text_.size(), shift);
      return true;
    case SDLK_BACKSPACE:
      // Widening the empty selection by one character or word lets DeleteSelection do the removal;
      // at offset 0 nothing is removed.
      if (!HasSelection()) anchor_ = ctrl ? PreviousWord(caret_) : PreviousBoundary(caret_);
      DeleteSelection();
      return true;
    case SDLK_DELETE:
      // Shift+Delete cuts: it copies the selection before deleting it, and deletes nothing when
      // there is none.
      if (shift && !ctrl) {
        if (HasSelection()) clipboard.SetText(text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()));
      } else if (!HasSelection()) {
        anchor_ = ctrl ? NextWord(caret_) : NextBoundary(caret_);
      }
      DeleteSelection();
      return true;
    case SDLK_INSERT:
      if (ctrl && HasSelection()) clipboard.SetText(text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()));
      if (shift) InsertText(clipboard.GetText());
      // Consumed only with Ctrl (copy) or Shift (paste).
      return ctrl || shift;
    default:
      break;
  }
  // The letter shortcuts need Ctrl without Shift; Ctrl+Shift+C and the like go back to the caller.
  if (!ctrl || shift) return false;
  switch (key) {
    case SDLK_a:
      SelectAll();
      return true;
    case SDLK_c:
    case SDLK_x:
      if (HasSelection()) {
        clipboard.SetText(text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()));
        if (key == SDLK_x) DeleteSelection();
      }
      return true;
    case SDLK_v:
      InsertText(clipboard.GetText());
      return true;
    default:
      return false;
  }
}

size_t TextField::OffsetAtX(double x, const std::function<double(size_t)> &prefixWidth) const {
  size_t best = 0;
  double bestDistance = std::fabs(x - prefixWidth(0));
  // Tries every boundary in turn, one prefixWidth call each; on equal distances the earlier offset
  // wins.
  for (size_t offset = 0; offset < text_.size();) {
    offset = NextBoundary(offset);
    double distance = std::fabs(x - prefixWidth(offset));
    if (distance < bestDistance) {
      best = offset;
      bestDistance = distance;
    }
  }
  return best;
}

double TextField::TextOrigin(double caretX, double textWidth, double boxWidth) const {
  if (textWidth <= boxWidth) {
    scroll_ = 0;
    return style_.centred ? (boxWidth - textWidth) / 2 : 0;
  }
  // Scrolls only as far as needed: box 100, text 300, caret at 250 and scroll 0 give scroll 150
  // and origin -150, putting the caret on the right edge.
  if (caretX - scroll_ > boxWidth) scroll_ = caretX - boxWidth;
  if (caretX < scroll_) scroll_ = caretX;
  scroll_ = std::clamp(scroll_, 0.0, textWidth - boxWidth);
  return -scroll_;
}
