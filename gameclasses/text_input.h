#pragma once
// The soft keyboard, cheat-code entry and the game's text fields over SDL
// text input: the state the game's Java calls set, the edits the entry code
// hands in while text input is active, and the reports to the game's entry
// points.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class CorvalisRuntime;

class TextInput {
 public:
  // The runtime (its VM, guest CPU, loader and activity) must outlive this.
  explicit TextInput(CorvalisRuntime& rt) : rt_(rt) {}
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // The entry code routes SDL events here while it is active.
  bool IsTextInputActive() const;
  void OnTextInput(const char* utf8);
  void OnKeyDown(int32_t keycode, uint16_t modifiers);
  void ApplyTextEdit();
  void FinishTextInput();
  void CancelTextInput();

  // Java bodies of MainActivity's text-input methods.
  void ShowKeyboardInput(uint64_t callback, int32_t maxLength, bool upperCase, bool alphanumeric,
                         bool alphanumericOrSpace, const std::string& initial);
  void ShowCheatInput(uint64_t callback, const std::string& initial);
  void HideKeyboardInput();
  bool IsKeyboardInputShown() const;
  uint64_t CreateTextField(uint64_t callback, const std::string& initial);
  void RemoveTextField(uint64_t field);
  // Java bodies of TextField's methods; `field` is the receiver.
  void ShowTextField(uint64_t field);
  void HideTextField();
  // Without a String argument nothing changes.
  void SetTextFieldText(uint64_t field, std::optional<uint64_t> text);
  void SetTextFieldActive(uint64_t field, bool on);

  // Copies of the state, for the event loop and tests.
  std::string KeyboardText() const;
  std::string TextFieldText() const;
  uint64_t TextFieldObject() const;
  bool IsSelectAll() const;

 private:
  struct State {
    bool keyboardShown = false;
    bool cheatInput = false;
    uint64_t keyboardCallback = 0;
    int32_t keyboardMaxLength = 0;
    bool keyboardUpperCase = false;
    bool keyboardAlphanumeric = false;
    bool keyboardAlphanumericOrSpace = false;
    std::string keyboardText;
    bool textFieldActive = false;
    uint64_t textFieldObject = 0;
    uint64_t textFieldCallback = 0;
    std::string textFieldText;
    bool selectAll = false;
  };
  // What an edit reports to the game once the lock is released.
  struct Report {
    const char* entry = nullptr;
    uint64_t object = 0;
    std::string text;
    uint64_t callback = 0;
  };

  std::string& TargetBuffer();
  void SendReport(const Report& report);
  // Stores `text` in a field's "text" with a global reference of its own,
  // releasing the one taken for the previous value.
  void StoreFieldText(uint64_t field, uint64_t text);
  // The same with a new String of `utf8`.
  void KeepFieldText(uint64_t field, const std::string& utf8);
  // Before `next` becomes the current field, the current one keeps the typed
  // text in its own "text".
  void LeaveCurrentField(uint64_t next);

  CorvalisRuntime& rt_;
  // Guards the state; never held across a guest call.
  mutable std::mutex lock_;
  State state_;
  // Each field's "text" String that the host holds a global reference on.
  std::unordered_map<uint64_t, uint64_t> heldFieldTexts_;
};
