// Soft keyboard, cheat-code entry and the game's text fields over SDL text
// input: typed text and edit keys change a UTF-8 buffer, the game's filters
// and length limit apply, and the game hears about it through its exports.
#include <SDL.h>

#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/game_call.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"
#include "platform/verbose.h"

namespace {

using gameclasses::Args;

constexpr const char* kKeyboardUpdateEntry = "Java_com_corvalis_zentoro_MainActivity_onKeyboardInputUpdate";
constexpr const char* kKeyboardDoneEntry = "Java_com_corvalis_zentoro_MainActivity_onKeyboardInputDone";
constexpr const char* kCheatDoneEntry = "Java_com_corvalis_zentoro_MainActivity_onCheatInputDone";
constexpr const char* kTextChangedEntry = "Java_com_corvalis_zentoro_TextField_onTextInputChanged";
constexpr int32_t kCheatMaxLength = 256;

// The game's filters follow ASCII rules on unsigned bytes, whatever the locale.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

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
  for (int k = 0; k < 3 && cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut])); ++k) --cut;
  text.resize(cut);
}

void RemoveLastCharacter(std::string& text) {
  while (!text.empty() && IsContinuationByte(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) text.pop_back();
}

}  // namespace

std::string& CorvalisRuntime::TargetBuffer() { return text_.keyboardShown ? text_.keyboardText : text_.textFieldText; }

bool CorvalisRuntime::IsTextInputActive() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return text_.keyboardShown || text_.textFieldActive;
}

std::string CorvalisRuntime::KeyboardText() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return text_.keyboardText;
}

std::string CorvalisRuntime::TextFieldText() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return text_.textFieldText;
}

uint64_t CorvalisRuntime::TextFieldObject() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return text_.textFieldObject;
}

bool CorvalisRuntime::IsSelectAll() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return text_.selectAll;
}

void CorvalisRuntime::OnTextInput(const char* utf8) {
  if (utf8 == nullptr || *utf8 == '\0') return;
  {
    std::lock_guard<std::mutex> lock(textLock_);
    if (!text_.keyboardShown && !text_.textFieldActive) return;
    std::string& buffer = TargetBuffer();
    if (text_.selectAll) {
      buffer.clear();
      text_.selectAll = false;
    }
    buffer += utf8;
  }
  ApplyTextEdit();
}

void CorvalisRuntime::OnKeyDown(int32_t keycode, uint16_t modifiers) {
  enum class Then { Nothing, Apply, Finish };
  Then then = Then::Nothing;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  {
    std::lock_guard<std::mutex> lock(textLock_);
    if (!text_.keyboardShown && !text_.textFieldActive) return;
    std::string& buffer = TargetBuffer();
    if (ctrl && keycode == SDLK_a) {
      text_.selectAll = true;
    } else if (keycode == SDLK_BACKSPACE || keycode == SDLK_DELETE) {
      if (ctrl || text_.selectAll) {
        buffer.clear();
        text_.selectAll = false;
      } else if (keycode == SDLK_BACKSPACE) {
        RemoveLastCharacter(buffer);
      }
      then = Then::Apply;
    } else if (ctrl && keycode == SDLK_v) {
      char* clip = SDL_GetClipboardText();
      if (clip == nullptr) return;
      if (*clip != '\0') {
        if (text_.selectAll) {
          buffer.clear();
          text_.selectAll = false;
        }
        for (const char* p = clip; *p != '\0'; ++p) {
          if (*p != '\r' && *p != '\n') buffer.push_back(*p);
        }
        then = Then::Apply;
      }
      SDL_free(clip);
    } else if (ctrl && keycode == SDLK_c) {
      SDL_SetClipboardText(buffer.c_str());
    } else if (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER || keycode == SDLK_ESCAPE) {
      // Escape delivers the text as Return does.
      text_.selectAll = false;
      then = Then::Finish;
    }
  }
  if (then == Then::Apply) ApplyTextEdit();
  if (then == Then::Finish) FinishTextInput();
}

void CorvalisRuntime::ApplyTextEdit() {
  TextReport report;
  {
    std::lock_guard<std::mutex> lock(textLock_);
    if (text_.keyboardShown) {
      std::string text = FilterKeyboardText(text_.keyboardText, text_.keyboardAlphanumeric,
                                            text_.keyboardAlphanumericOrSpace, text_.keyboardUpperCase);
      if (text_.keyboardMaxLength > 0) CutWholeCharacters(text, static_cast<size_t>(text_.keyboardMaxLength));
      text_.keyboardText = text;
      if (!text_.cheatInput && text_.keyboardCallback != 0) {
        report = {kKeyboardUpdateEntry, GetActivityObject(), text, text_.keyboardCallback};
      }
    } else if (text_.textFieldActive && text_.textFieldObject != 0 && text_.textFieldCallback != 0) {
      report = {kTextChangedEntry, text_.textFieldObject, text_.textFieldText, text_.textFieldCallback};
    }
  }
  ReportText(report);
}

void CorvalisRuntime::FinishTextInput() {
  TextReport report;
  {
    std::lock_guard<std::mutex> lock(textLock_);
    if (text_.keyboardShown) {
      text_.keyboardShown = false;
      if (!text_.textFieldActive) SDL_StopTextInput();
      if (text_.keyboardCallback != 0) {
        report = {text_.cheatInput ? kCheatDoneEntry : kKeyboardDoneEntry, GetActivityObject(), text_.keyboardText,
                  text_.keyboardCallback};
      }
    } else if (text_.textFieldActive) {
      text_.textFieldActive = false;
      SDL_StopTextInput();
    }
  }
  ReportText(report);
}

void CorvalisRuntime::CancelTextInput() {
  if (IsTextInputActive()) FinishTextInput();
}

void CorvalisRuntime::ReportText(const TextReport& report) {
  if (report.entry == nullptr) return;
  uint64_t entry = FindGameEntry(report.entry);
  if (entry == 0) return;
  GameCall call(*cpu_, *jvm_);
  uint64_t answer = call.Run(entry, {report.object, call.NewString(report.text), report.callback});
  if (report.entry != kTextChangedEntry || answer == 0) return;
  std::string text = call.AnswerText(answer);
  {
    std::lock_guard<std::mutex> lock(textLock_);
    if (text_.textFieldObject == report.object) {
      text_.textFieldText = std::move(text);
      return;
    }
  }
  // The game showed another field from inside the callback: the answer is
  // the text of the field it was asked about.
  KeepFieldText(report.object, text);
}

// Only the reference the host took is released: the game may have stored a
// String of its own in the field and hold it with a reference of its own.
void CorvalisRuntime::StoreFieldText(uint64_t field, uint64_t text) {
  if (!jvm_->GetObject(field)) return;
  if (text != 0) jvm_->NewGlobalRef(text);
  jvm_->SetFieldValue(field, "text", JniVal::FromHandle(text));
  uint64_t released = 0;
  {
    std::lock_guard<std::mutex> lock(textLock_);
    uint64_t& held = heldFieldTexts_[field];
    released = held;
    held = text;
  }
  if (released != 0) jvm_->DeleteGlobalRef(released);
}

void CorvalisRuntime::KeepFieldText(uint64_t field, const std::string& utf8) {
  uint64_t text = jvm_->NewStringUtf8(utf8);
  StoreFieldText(field, text);
  // The field's global reference is the only one the host keeps.
  jvm_->DeleteLocalRef(text);
}

JniVal CorvalisRuntime::ShowKeyboardInput(const Args& args) {
  using namespace gameclasses;
  std::string initial = StringArg(*jvm_, args, 5);
  std::lock_guard<std::mutex> lock(textLock_);
  text_.keyboardCallback = static_cast<uint64_t>(IntegerArg(args, 0));
  text_.keyboardMaxLength = Int32Arg(args, 1);
  text_.keyboardUpperCase = BoolArg(args, 2);
  text_.keyboardAlphanumeric = BoolArg(args, 3);
  text_.keyboardAlphanumericOrSpace = BoolArg(args, 4);
  text_.keyboardText = initial;
  text_.cheatInput = false;
  text_.selectAll = false;
  text_.keyboardShown = true;
  SDL_StartTextInput();
  if (IsVerboseLogging()) {
    std::printf("[INPUT] showKeyboardInput(max=%d, upper=%d, alnum=%d, init='%s')\n", text_.keyboardMaxLength,
                text_.keyboardUpperCase ? 1 : 0, text_.keyboardAlphanumeric ? 1 : 0, initial.c_str());
  }
  return Nothing();
}

JniVal CorvalisRuntime::ShowCheatInput(const Args& args) {
  using namespace gameclasses;
  std::string initial = StringArg(*jvm_, args, 1);
  std::lock_guard<std::mutex> lock(textLock_);
  text_.keyboardCallback = static_cast<uint64_t>(IntegerArg(args, 0));
  text_.keyboardText = initial;
  text_.keyboardMaxLength = kCheatMaxLength;
  text_.keyboardUpperCase = false;
  text_.keyboardAlphanumeric = false;
  text_.keyboardAlphanumericOrSpace = false;
  text_.cheatInput = true;
  text_.keyboardShown = true;
  SDL_StartTextInput();
  return Nothing();
}

JniVal CorvalisRuntime::HideKeyboardInput() {
  std::lock_guard<std::mutex> lock(textLock_);
  text_.keyboardShown = false;
  if (!text_.textFieldActive) SDL_StopTextInput();
  return gameclasses::Nothing();
}

JniVal CorvalisRuntime::IsKeyboardInputShown() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return gameclasses::Bool(text_.keyboardShown);
}

// The field another one replaces keeps what was typed into it.
void CorvalisRuntime::LeaveCurrentField(uint64_t next) {
  uint64_t current = 0;
  std::string typed;
  {
    std::lock_guard<std::mutex> lock(textLock_);
    if (next == text_.textFieldObject) return;
    current = text_.textFieldObject;
    typed = text_.textFieldText;
  }
  if (current != 0) KeepFieldText(current, typed);
}

JniVal CorvalisRuntime::CreateTextField(const Args& args) {
  using namespace gameclasses;
  uint64_t callback = static_cast<uint64_t>(IntegerArg(args, 0));
  std::string initial = StringArg(*jvm_, args, 1);
  uint64_t field = jvm_->NewObjectOfClass(kTextFieldClass, {});
  LeaveCurrentField(field);
  jvm_->PinObject(field);
  jvm_->SetFieldValue(field, "callbackptr", JniVal::FromLong(static_cast<int64_t>(callback)));
  KeepFieldText(field, initial);
  std::lock_guard<std::mutex> lock(textLock_);
  text_.textFieldObject = field;
  text_.textFieldCallback = callback;
  text_.textFieldText = initial;
  text_.textFieldActive = true;
  SDL_StartTextInput();
  return JniVal::FromHandle(field);
}

JniVal CorvalisRuntime::RemoveTextField(const Args& args) {
  uint64_t field = static_cast<uint64_t>(gameclasses::IntegerArg(args, 0));
  std::lock_guard<std::mutex> lock(textLock_);
  if (field == 0 || field != text_.textFieldObject) return gameclasses::Nothing();
  text_.textFieldActive = false;
  text_.textFieldObject = 0;
  text_.textFieldCallback = 0;
  if (!text_.keyboardShown) SDL_StopTextInput();
  return gameclasses::Nothing();
}

// A field shown in place of another brings its own callback and text.
JniVal CorvalisRuntime::ShowTextField(uint64_t field) {
  LeaveCurrentField(field);
  uint64_t callback = static_cast<uint64_t>(jvm_->GetFieldValue(field, "callbackptr").i);
  std::string text = jvm_->GetStringUtf8(static_cast<uint64_t>(jvm_->GetFieldValue(field, "text").i));
  std::lock_guard<std::mutex> lock(textLock_);
  if (field != text_.textFieldObject) {
    text_.textFieldObject = field;
    text_.textFieldCallback = callback;
    text_.textFieldText = std::move(text);
  }
  text_.textFieldActive = true;
  SDL_StartTextInput();
  return gameclasses::Nothing();
}

JniVal CorvalisRuntime::HideTextField() {
  std::lock_guard<std::mutex> lock(textLock_);
  text_.textFieldActive = false;
  if (!text_.keyboardShown) SDL_StopTextInput();
  return gameclasses::Nothing();
}

JniVal CorvalisRuntime::SetTextFieldText(uint64_t field, const Args& args) {
  if (args.empty()) return gameclasses::Nothing();
  uint64_t text = static_cast<uint64_t>(args[0].i);
  StoreFieldText(field, text);
  std::string utf8 = jvm_->GetStringUtf8(text);
  std::lock_guard<std::mutex> lock(textLock_);
  if (field != 0 && field == text_.textFieldObject) text_.textFieldText = std::move(utf8);
  return gameclasses::Nothing();
}

JniVal CorvalisRuntime::SetTextFieldActive(uint64_t field, const Args& args) {
  bool on = gameclasses::BoolArg(args, 0);
  std::lock_guard<std::mutex> lock(textLock_);
  if (field == 0 || field != text_.textFieldObject) return gameclasses::Nothing();
  text_.textFieldActive = on;
  if (on) {
    SDL_StartTextInput();
  } else if (!text_.keyboardShown) {
    SDL_StopTextInput();
  }
  return gameclasses::Nothing();
}

namespace gameclasses {

JavaClassInfo TextFieldClass(CorvalisRuntime& rt) {
  JavaClassInfo c;
  c.name = CorvalisRuntime::kTextFieldClass;
  CorvalisRuntime* r = &rt;
  AddMethods(c.name, c.instanceMethods,
             {
                 {"show", [r](FakeJvm&, uint64_t self, const Args&) { return r->ShowTextField(self); }},
                 {"hide", [r](FakeJvm&, uint64_t, const Args&) { return r->HideTextField(); }},
                 {"setText", [r](FakeJvm&, uint64_t self, const Args& a) { return r->SetTextFieldText(self, a); }},
                 {"setHint", AnswerNothing()},
                 {"setVisible", [r](FakeJvm&, uint64_t self, const Args& a) { return r->SetTextFieldActive(self, a); }},
                 {"setEnabled", [r](FakeJvm&, uint64_t self, const Args& a) { return r->SetTextFieldActive(self, a); }},
                 {"setTextColor", AnswerNothing()},
                 {"setBackgroundColor", AnswerNothing()},
                 {"setBounds", AnswerNothing()},
             });
  return c;
}

}  // namespace gameclasses
