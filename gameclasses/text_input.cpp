// Soft keyboard, cheat-code entry and the game's text fields over SDL text
// input: typed text and edit keys change a UTF-8 buffer, the game's filters
// and length limit apply, and the game hears about it through its exports.
#include <SDL.h>

#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/game_call.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/text_input.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "platform/verbose.h"

namespace {

// Names of functions the game exports, looked up in SendReport; kTextChangedEntry is also compared
// there by pointer to decide whether the game's answer carries replacement text.
constexpr const char* kKeyboardUpdateEntry = "Java_com_corvalis_zentoro_MainActivity_onKeyboardInputUpdate";
constexpr const char* kKeyboardDoneEntry = "Java_com_corvalis_zentoro_MainActivity_onKeyboardInputDone";
constexpr const char* kCheatDoneEntry = "Java_com_corvalis_zentoro_MainActivity_onCheatInputDone";
constexpr const char* kTextChangedEntry = "Java_com_corvalis_zentoro_TextField_onTextInputChanged";
// Byte limit for cheat entry, applied by CutWholeCharacters whenever ApplyTextEdit runs.
constexpr int32_t kCheatMaxLength = 256;

// The game's filters follow ASCII rules on unsigned bytes, whatever the locale.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Works byte by byte. alnum wins over alnumOrSpace; with either on, every non-ASCII byte is
// dropped, and with both off every byte passes. For "ab 1é", alnumOrSpace gives "ab 1" and alnum
// gives "ab1". upper changes only a to z.
std::string FilterKeyboardText(const std::string& text, bool alnum, bool alnumOrSpace, bool upper) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (alnum ? !IsAsciiAlnum(c) : alnumOrSpace && !IsAsciiAlnum(c) && !IsAsciiSpace(c)) continue;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Cuts to at most `limit` bytes without splitting a character.
void CutWholeCharacters(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t cut = limit;
  // At most three continuation bytes are stepped back over, the most a UTF-8 character has after
  // its lead, so a character crossing the limit is dropped whole. For "aé" (61 C3 A9) and limit 2,
  // text[2] is a continuation, cut becomes 1 and "a" remains.
  for (int k = 0; k < 3 && cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut])); ++k) --cut;
  text.resize(cut);
}

// Trailing continuation bytes go first, then the byte before them, so "aé" becomes "a"; an empty
// string stays empty.
void RemoveLastCharacter(std::string& text) {
  while (!text.empty() && IsContinuationByte(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) text.pop_back();
}

}  // namespace

// The keyboard buffer wins when both inputs are on. Call only with lock_ held, and use the
// returned reference only under that lock.
std::string& TextInput::TargetBuffer() { return state_.keyboardShown ? state_.keyboardText : state_.textFieldText; }

bool TextInput::IsTextInputActive() const {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.keyboardShown || state_.textFieldActive;
}

std::string TextInput::KeyboardText() const {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.keyboardText;
}

std::string TextInput::TextFieldText() const {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.textFieldText;
}

uint64_t TextInput::TextFieldObject() const {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.textFieldObject;
}

bool TextInput::IsSelectAll() const {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.selectAll;
}

void TextInput::OnTextInput(const char* utf8) {
  if (utf8 == nullptr || *utf8 == '\0') return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!state_.keyboardShown && !state_.textFieldActive) return;
    std::string& buffer = TargetBuffer();
    // After Ctrl+A, the next typed text replaces the buffer instead of being appended.
    if (state_.selectAll) {
      buffer.clear();
      state_.selectAll = false;
    }
    buffer += utf8;
  }
  // Runs after the lock is released, because ApplyTextEdit takes lock_ itself and one thread
  // cannot lock a std::mutex twice.
  ApplyTextEdit();
}

// Decides under the lock what follows and acts once the lock is released, since ApplyTextEdit and
// FinishTextInput lock again.
void TextInput::OnKeyDown(int32_t keycode, uint16_t modifiers) {
  enum class Then { Nothing, Apply, Finish };
  Then then = Then::Nothing;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!state_.keyboardShown && !state_.textFieldActive) return;
    std::string& buffer = TargetBuffer();
    if (ctrl && keycode == SDLK_a) {
      state_.selectAll = true;
    } else if (keycode == SDLK_BACKSPACE || keycode == SDLK_DELETE) {
      if (ctrl || state_.selectAll) {
        buffer.clear();
        state_.selectAll = false;
      } else if (keycode == SDLK_BACKSPACE) {
        RemoveLastCharacter(buffer);
      }
      // Delete without Ctrl or a selection removes nothing, yet the buffer still goes through
      // ApplyTextEdit.
      then = Then::Apply;
    } else if (ctrl && keycode == SDLK_v) {
      char* clip = SDL_GetClipboardText();
      // When SDL gives no clipboard text, the key is dropped without an edit.
      if (clip == nullptr) return;
      if (*clip != '\0') {
        if (state_.selectAll) {
          buffer.clear();
          state_.selectAll = false;
        }
        for (const char* p = clip; *p != '\0'; ++p) {
          // Line breaks are left out, so pasted text lands on one line.
          if (*p != '\r' && *p != '\n') buffer.push_back(*p);
        }
        then = Then::Apply;
      }
      SDL_free(clip);
    } else if (ctrl && keycode == SDLK_c) {
      SDL_SetClipboardText(buffer.c_str());
    } else if (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER || keycode == SDLK_ESCAPE) {
      // Escape delivers the text as Return does.
      state_.selectAll = false;
      then = Then::Finish;
    }
  }
  if (then == Then::Apply) ApplyTextEdit();
  if (then == Then::Finish) FinishTextInput();
}

// Keyboard text is filtered, cut to its limit and written back; text-field text is reported as it
// stands. The report is built under the lock and sent after it, because sending runs game code
// through GameCall and SendReport locks again.
void TextInput::ApplyTextEdit() {
  Report report;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (state_.keyboardShown) {
      std::string text = FilterKeyboardText(state_.keyboardText, state_.keyboardAlphanumeric,
                                            state_.keyboardAlphanumericOrSpace, state_.keyboardUpperCase);
      // A limit of zero or less means no limit.
      if (state_.keyboardMaxLength > 0) CutWholeCharacters(text, static_cast<size_t>(state_.keyboardMaxLength));
      state_.keyboardText = text;
      // Cheat entry sends no update reports; it reports only when finished.
      if (!state_.cheatInput && state_.keyboardCallback != 0) {
        report = {kKeyboardUpdateEntry, rt_.GetActivityObject(), text, state_.keyboardCallback};
      }
    } else if (state_.textFieldActive && state_.textFieldObject != 0 && state_.textFieldCallback != 0) {
      report = {kTextChangedEntry, state_.textFieldObject, state_.textFieldText, state_.textFieldCallback};
    }
  }
  SendReport(report);
}

// A keyboard shown over an active text field is finished first, and the field stays active; SDL
// text input keeps running while the other input still needs it. Only the keyboard path sends a
// done report, carrying the filtered keyboard text.
void TextInput::FinishTextInput() {
  Report report;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (state_.keyboardShown) {
      state_.keyboardShown = false;
      if (!state_.textFieldActive) SDL_StopTextInput();
      if (state_.keyboardCallback != 0) {
        report = {state_.cheatInput ? kCheatDoneEntry : kKeyboardDoneEntry, rt_.GetActivityObject(), state_.keyboardText,
                  state_.keyboardCallback};
      }
    } else if (state_.textFieldActive) {
      state_.textFieldActive = false;
      SDL_StopTextInput();
    }
  }
  SendReport(report);
}

// The active check and the finish take the lock separately, so the state may change between them.
void TextInput::CancelTextInput() {
  if (IsTextInputActive()) FinishTextInput();
}

// An empty report, or an entry the game does not export, sends nothing. Otherwise the game
// receives the activity or field object, a new string of the text, and the callback.
void TextInput::SendReport(const Report& report) {
  if (report.entry == nullptr) return;
  uint64_t entry = rt_.FindGameEntry(report.entry);
  if (entry == 0) return;
  GameCall call(rt_.Cpu(), rt_.Jvm());
  uint64_t answer = call.Run(entry, {report.object, call.NewString(report.text), report.callback});
  // Only text-changed calls are read back, and an answer of 0 leaves the host's copy of the text
  // as it is.
  if (report.entry != kTextChangedEntry || answer == 0) return;
  std::string text = call.AnswerText(answer);
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The answer replaces the buffer only while the same field is still current.
    if (state_.textFieldObject == report.object) {
      state_.textFieldText = std::move(text);
      return;
    }
  }
  // The game showed another field from inside the callback: the answer is
  // the text of the field it was asked about.
  KeepFieldText(report.object, text);
}

// Only the reference the host took is released: the game may have stored a
// String of its own in the field and hold it with a reference of its own.
void TextInput::StoreFieldText(uint64_t field, uint64_t text) {
  // A global reference is taken on the new string before it is stored, and the one held before is
  // released only after the lock is let go. A text of 0 clears the field and releases the old
  // string.
  FakeJvm& vm = rt_.Jvm();
  // Nothing is stored in a field object the VM no longer has.
  if (!vm.GetObject(field)) return;
  if (text != 0) vm.NewGlobalRef(text);
  vm.SetFieldValue(field, "text", JniVal::FromHandle(text));
  uint64_t released = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The entry starts at 0 for a field seen for the first time, so nothing is released then.
    uint64_t& held = heldFieldTexts_[field];
    released = held;
    held = text;
  }
  if (released != 0) vm.DeleteGlobalRef(released);
}

void TextInput::KeepFieldText(uint64_t field, const std::string& utf8) {
  FakeJvm& vm = rt_.Jvm();
  uint64_t text = vm.NewStringUtf8(utf8);
  StoreFieldText(field, text);
  // The field's global reference is the only one the host keeps.
  vm.DeleteLocalRef(text);
}

// Replaces every keyboard setting and the buffer. The initial text is filtered and cut only at the
// first edit, and showing sends no report.
void TextInput::ShowKeyboardInput(uint64_t callback, int32_t maxLength, bool upperCase, bool alphanumeric,
                                  bool alphanumericOrSpace, const std::string& initial) {
  std::lock_guard<std::mutex> lock(lock_);
  state_.keyboardCallback = callback;
  state_.keyboardMaxLength = maxLength;
  state_.keyboardUpperCase = upperCase;
  state_.keyboardAlphanumeric = alphanumeric;
  state_.keyboardAlphanumericOrSpace = alphanumericOrSpace;
  state_.keyboardText = initial;
  state_.cheatInput = false;
  state_.selectAll = false;
  state_.keyboardShown = true;
  SDL_StartTextInput();
  if (IsVerboseLogging()) {
    std::printf("[INPUT] showKeyboardInput(max=%d, upper=%d, alnum=%d, init='%s')\n", state_.keyboardMaxLength,
                state_.keyboardUpperCase ? 1 : 0, state_.keyboardAlphanumeric ? 1 : 0, initial.c_str());
  }
}

void TextInput::ShowCheatInput(uint64_t callback, const std::string& initial) {
  std::lock_guard<std::mutex> lock(lock_);
  state_.keyboardCallback = callback;
  state_.keyboardText = initial;
  state_.keyboardMaxLength = kCheatMaxLength;
  state_.keyboardUpperCase = false;
  state_.keyboardAlphanumeric = false;
  state_.keyboardAlphanumericOrSpace = false;
  state_.cheatInput = true;
  state_.keyboardShown = true;
  SDL_StartTextInput();
}

// Unlike FinishTextInput, hiding sends no report and leaves the keyboard text as it is.
void TextInput::HideKeyboardInput() {
  std::lock_guard<std::mutex> lock(lock_);
  state_.keyboardShown = false;
  if (!state_.textFieldActive) SDL_StopTextInput();
}

bool TextInput::IsKeyboardInputShown() const {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.keyboardShown;
}

// The field another one replaces keeps what was typed into it.
void TextInput::LeaveCurrentField(uint64_t next) {
  uint64_t current = 0;
  std::string typed;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (next == state_.textFieldObject) return;
    current = state_.textFieldObject;
    typed = state_.textFieldText;
  }
  // Saved outside the lock, since StoreFieldText takes lock_ itself.
  if (current != 0) KeepFieldText(current, typed);
}

// The new field is pinned and keeps its callback in callbackptr, which ShowTextField reads back.
// The new field becomes active at once, and the field it replaces keeps its typed text.
uint64_t TextInput::CreateTextField(uint64_t callback, const std::string& initial) {
  FakeJvm& vm = rt_.Jvm();
  uint64_t field = vm.NewObjectOfClass(CorvalisRuntime::kTextFieldClass, {});
  LeaveCurrentField(field);
  vm.PinObject(field);
  vm.SetFieldValue(field, "callbackptr", JniVal::FromLong(static_cast<int64_t>(callback)));
  KeepFieldText(field, initial);
  std::lock_guard<std::mutex> lock(lock_);
  state_.textFieldObject = field;
  state_.textFieldCallback = callback;
  state_.textFieldText = initial;
  state_.textFieldActive = true;
  SDL_StartTextInput();
  return field;
}

void TextInput::RemoveTextField(uint64_t field) {
  std::lock_guard<std::mutex> lock(lock_);
  // Only the current field can be removed; 0 or any other handle is ignored.
  if (field == 0 || field != state_.textFieldObject) return;
  state_.textFieldActive = false;
  state_.textFieldObject = 0;
  state_.textFieldCallback = 0;
  if (!state_.keyboardShown) SDL_StopTextInput();
}

// A field shown in place of another brings its own callback and text.
void TextInput::ShowTextField(uint64_t field) {
  FakeJvm& vm = rt_.Jvm();
  LeaveCurrentField(field);
  uint64_t callback = static_cast<uint64_t>(vm.GetFieldValue(field, "callbackptr").i);
  std::string text = vm.GetStringUtf8(static_cast<uint64_t>(vm.GetFieldValue(field, "text").i));
  std::lock_guard<std::mutex> lock(lock_);
  // Showing the current field again keeps the buffer, so text typed since the last store is not
  // replaced by the older copy held in the object.
  if (field != state_.textFieldObject) {
    state_.textFieldObject = field;
    state_.textFieldCallback = callback;
    state_.textFieldText = std::move(text);
  }
  state_.textFieldActive = true;
  SDL_StartTextInput();
}

// Hides whichever field is current, keeping its object and callback so that show can bring it
// back.
void TextInput::HideTextField() {
  std::lock_guard<std::mutex> lock(lock_);
  state_.textFieldActive = false;
  if (!state_.keyboardShown) SDL_StopTextInput();
}

void TextInput::SetTextFieldText(uint64_t field, std::optional<uint64_t> text) {
  if (!text) return;
  StoreFieldText(field, *text);
  std::string utf8 = rt_.Jvm().GetStringUtf8(*text);
  std::lock_guard<std::mutex> lock(lock_);
  // The object always gets the string, but the buffer changes only for the current field.
  if (field != 0 && field == state_.textFieldObject) state_.textFieldText = std::move(utf8);
}

void TextInput::SetTextFieldActive(uint64_t field, bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  if (field == 0 || field != state_.textFieldObject) return;
  state_.textFieldActive = on;
  if (on) {
    SDL_StartTextInput();
  } else if (!state_.keyboardShown) {
    SDL_StopTextInput();
  }
}

namespace gameclasses {

JavaClassInfo TextFieldClass(CorvalisRuntime& rt) {
  JavaClass c(CorvalisRuntime::kTextFieldClass, rt);
  // setVisible and setEnabled share this body, so either one turns the current field's input on or
  // off.
  auto setActive = [](CorvalisRuntime& rt, JavaSelf self, bool on) { rt.Text().SetTextFieldActive(self, on); };
  c.Instance({
      {"show", [](CorvalisRuntime& rt, JavaSelf self) { rt.Text().ShowTextField(self); }},
      {"hide", [](CorvalisRuntime& rt) { rt.Text().HideTextField(); }},
      {"setText",
       [](CorvalisRuntime& rt, JavaSelf self, std::optional<uint64_t> text) { rt.Text().SetTextFieldText(self, text); }},
      {"setHint", AnswerNothing()},
      {"setVisible", setActive},
      {"setEnabled", setActive},
      {"setTextColor", AnswerNothing()},
      {"setBackgroundColor", AnswerNothing()},
      {"setBounds", AnswerNothing()},
  });
  return std::move(c).Build();
}

}  // namespace gameclasses
