/*
 * Checks the host's text entry for the game's keyboard prompt, cheat prompt and TextField objects.
 * Each test opens an entry through a game-facing method, replays text and key events in order
 * through `Run` into `runtime.Text()`, and then checks three things: the runtime's text state,
 * SDL's text-input flag, and the callback records the rig captured. A record holds the entry kind,
 * the env, an object in `a1`, the String in `a2`, the callback value in `a3`, and the text. Field
 * texts are read back with the guest's get_field call, the way the game would read them. Every
 * String handed to a callback must be released once the callback returns.
 */
#include <gtest/gtest.h>

#include "game_class_rig.h"
#include "platform/verbose.h"

namespace {

constexpr const char* kTextField = "com/corvalis/zentoro/TextField";
// Multi-byte UTF-8 characters used to show that length limits and backspace work on whole
// characters, not single bytes.
constexpr const char* kE = "\xC3\xA9";              // é, two bytes
constexpr const char* kSmile = "\xF0\x9F\x98\x80";  // four bytes

// One input event: a non-null `text` is typed text; otherwise it is a key press with modifiers.
struct Step {
  const char* text;  // nullptr: a key press
  int32_t key;
  uint16_t mods;
};
Step T(const char* text) { return {text, 0, 0}; }
Step K(int32_t key, uint16_t mods = 0) { return {nullptr, key, mods}; }

struct TextInput : ::testing::Test {
  GameClassRig g;

  // Opens the keyboard prompt with this argument order: callback value, maximum length, upper-case
  // flag, alphanumeric flag, alphanumeric-or-space flag, initial text.
  void ShowKeyboard(uint64_t cb, int32_t max, bool upper, bool alnum, bool alnumOrSpace, const std::string& init) {
    g.Activity("showKeyboardInput", "(JIZZZLjava/lang/String;)V", 'V',
               {cb, JInt(max), upper, alnum, alnumOrSpace, g.Str(init)});
  }
  // Returns the handle of the new TextField object, which also becomes the current field.
  uint64_t CreateField(uint64_t cb, const std::string& init) {
    return g.Activity("createTextField", "(JLjava/lang/String;)Lcom/corvalis/zentoro/TextField;", 'L',
                      {cb, g.Str(init)});
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.text != nullptr) {
        g.runtime.Text().OnTextInput(s.text);
      } else {
        g.runtime.Text().OnKeyDown(s.key, s.mods);
      }
    }
  }
  // Collects, in call order, the texts of the records of one entry kind. Each text is cut to its
  // recorded length.
  std::vector<std::string> Texts(int entry) {
    std::vector<std::string> texts;
    for (const EntryRecord& r : g.Records()) {
      if (r.entry == entry) texts.emplace_back(r.text, static_cast<size_t>(r.textLength));
    }
    return texts;
  }
  // Every String the host handed to a callback is gone once the callback returned.
  void ExpectCallbackStringsReleased() {
    // `a2` is the String the host passed to the callback.
    for (const EntryRecord& r : g.Records()) EXPECT_FALSE(g.Alive(r.a2)) << r.entry;
  }
  std::string FieldText(uint64_t field) {
    double unused = 0;
    uint64_t handle = g.rig.Call(
        "get_field", {g.jvm.Env(), reinterpret_cast<uint64_t>(kTextField), field, reinterpret_cast<uint64_t>("text"),
                      reinterpret_cast<uint64_t>("Ljava/lang/String;"), reinterpret_cast<uint64_t>(&unused)});
    return g.Text(handle);
  }
};

// Each case opens the keyboard with callback value 0x5151 and lists the text reported after every
// event. A rejected character still produces a report. For example, with limit 3 and upper case
// plus alphanumeric on, "a" reports "A", "-" reports "A" again, and "1" after "ABC" reports "ABC".
// A limit of 2 bytes takes é as a whole but drops "x"+é whole. Initial text alone is never
// reported, and keys that make no edit report nothing.
TEST_F(TextInput, KeyboardSequences) {
  struct Case {
    const char* label;
    int32_t max;
    bool upper, alnum, alnumOrSpace;
    const char* initial;
    std::vector<Step> steps;
    std::vector<std::string> updates;
    std::string final;
  };
  const std::string e = kE;
  const Case cases[] = {
      {"filters and limit",
       3,
       true,
       true,
       false,
       "",
       {T("a"), T("-"), T("b"), T(" "), T("c"), T("1")},
       {"A", "A", "AB", "AB", "ABC", "ABC"},
       "ABC"},
      {"alnum or space keeps the space",
       0,
       false,
       false,
       true,
       "",
       {T("a"), T(" "), T("b"), T("!")},
       {"a", "a ", "a b", "a b"},
       "a b"},
      {"alnum drops the space", 0, false, true, false, "", {T("a"), T(" "), T("b")}, {"a", "a", "ab"}, "ab"},
      {"ascii rules: accented bytes are not letters", 0, true, true, false, "", {T("x"), T(kE)}, {"X", "X"}, "X"},
      {"upper case leaves accented bytes alone", 0, true, false, false, "", {T(kE), T("q")}, {e, e + "Q"}, e + "Q"},
      {"limit keeps a whole two-byte letter", 2, false, false, false, "", {T(kE), T("x")}, {e, e}, e},
      {"limit never splits a letter", 2, false, false, false, "", {T("x"), T(kE)}, {"x", "x"}, "x"},
      {"limit never splits a four-byte character", 5, false, false, false, "ab", {T(kSmile)}, {"ab"}, "ab"},
      {"backspace removes a whole character",
       0,
       false,
       false,
       false,
       "",
       {T("a"), T(kE), K(SDLK_BACKSPACE)},
       {"a", "a" + e, "a"},
       "a"},
      {"backspace on empty still reports", 0, false, false, false, "", {K(SDLK_BACKSPACE)}, {""}, ""},
      {"delete alone removes nothing", 0, false, false, false, "ab", {K(SDLK_DELETE)}, {"ab"}, "ab"},
      {"ctrl+backspace empties", 0, false, false, false, "abc", {K(SDLK_BACKSPACE, KMOD_LCTRL)}, {""}, ""},
      {"select all then type replaces", 0, false, false, false, "old", {K(SDLK_a, KMOD_RCTRL), T("z")}, {"z"}, "z"},
      {"select all then delete empties",
       0,
       false,
       false,
       false,
       "old",
       {K(SDLK_a, KMOD_CTRL), K(SDLK_DELETE)},
       {""},
       ""},
      {"plain a is no edit key", 0, false, false, false, "k", {K(SDLK_a), K(SDLK_F1)}, {}, "k"},
      {"initial text is kept until an edit", 0, false, false, false, "start", {T("!")}, {"start!"}, "start!"},
  };
  // Records are reset per case so that `Texts` sees only this case's callbacks.
  for (const Case& c : cases) {
    g.ResetRecords();
    ShowKeyboard(0x5151, c.max, c.upper, c.alnum, c.alnumOrSpace, c.initial);
    Run(c.steps);
    EXPECT_EQ(Texts(kKeyboardUpdate), c.updates) << c.label;
    EXPECT_EQ(g.runtime.Text().KeyboardText(), c.final) << c.label;
    // Every callback gets the rig's env, the activity object in `a1`, and the value given at open
    // time in `a3`.
    for (const EntryRecord& r : g.Records()) {
      EXPECT_EQ(r.env, g.jvm.Env()) << c.label;
      EXPECT_EQ(r.a1, g.runtime.GetActivityObject()) << c.label;
      EXPECT_EQ(r.a3, 0x5151u) << c.label;
    }
    ExpectCallbackStringsReleased();
  }
}

// Ctrl+A then Ctrl+C copies the whole text, leaves select-all on, and reports nothing. A paste
// drops CR and LF, so "li\r\nne2\nx" becomes "line2x". Pasting while select-all is on replaces the
// text and clears select-all, and a second paste appends. An empty clipboard under select-all
// changes nothing and adds no report.
TEST_F(TextInput, ClipboardCopyAndPaste) {
  ShowKeyboard(7, 0, false, false, false, "abc");
  Run({K(SDLK_a, KMOD_LCTRL), K(SDLK_c, KMOD_LCTRL)});
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "abc");
  SDL_free(clip);
  EXPECT_TRUE(g.runtime.Text().IsSelectAll());
  EXPECT_TRUE(g.Records().empty());

  SDL_SetClipboardText("li\r\nne2\nx");
  Run({K(SDLK_v, KMOD_LCTRL)});
  EXPECT_EQ(g.runtime.Text().KeyboardText(), "line2x");
  EXPECT_FALSE(g.runtime.Text().IsSelectAll());
  Run({K(SDLK_v, KMOD_RCTRL)});
  EXPECT_EQ(g.runtime.Text().KeyboardText(), "line2xline2x");
  EXPECT_EQ(Texts(kKeyboardUpdate), (std::vector<std::string>{"line2x", "line2xline2x"}));

  SDL_SetClipboardText("");
  Run({K(SDLK_a, KMOD_LCTRL), K(SDLK_v, KMOD_LCTRL)});
  EXPECT_EQ(g.runtime.Text().KeyboardText(), "line2xline2x");
  EXPECT_EQ(Texts(kKeyboardUpdate).size(), 2u);
}

// Escape, Return and keypad Enter, shifted or not, all close the prompt. Each ends text input in
// both the runtime and SDL and clears select-all. Each hands over the typed "hi" once as a done
// record, escape included. With callback value 0, no record is made at all.
TEST_F(TextInput, EndingKeysDeliverTheText) {
  struct Case {
    const char* label;
    Step key;
    uint64_t callback;
  };
  const Case cases[] = {
      {"escape", K(SDLK_ESCAPE), 0x42},
      {"return", K(SDLK_RETURN), 0x42},
      {"keypad enter with shift", K(SDLK_KP_ENTER, KMOD_LSHIFT), 0x42},
      {"escape without callback", K(SDLK_ESCAPE), 0},
  };
  for (const Case& c : cases) {
    g.ResetRecords();
    ShowKeyboard(c.callback, 0, false, false, false, "");
    EXPECT_TRUE(SDL_IsTextInputActive()) << c.label;
    Run({T("hi"), K(SDLK_a, KMOD_LCTRL), c.key});
    EXPECT_FALSE(g.runtime.Text().IsTextInputActive()) << c.label;
    EXPECT_FALSE(SDL_IsTextInputActive()) << c.label;
    EXPECT_FALSE(g.runtime.Text().IsSelectAll()) << c.label;
    EXPECT_EQ(g.Activity("isKeyboardInputShown", "()Z", 'Z'), 0u) << c.label;
    if (c.callback != 0) {
      EXPECT_EQ(Texts(kKeyboardDone), std::vector<std::string>{"hi"}) << c.label;
    } else {
      EXPECT_TRUE(g.Records().empty()) << c.label;
    }
    ExpectCallbackStringsReleased();
  }
}

// The cheat prompt never sends update reports and caps its text at 256 bytes. A 300-byte input is
// cut to 256. After 255 "b" bytes, a two-byte é would make 257, so it is dropped whole. The one
// callback is a cheat-done record that carries the prompt's value 0x77.
TEST_F(TextInput, CheatEntryNeverUpdatesAndCutsAt256Bytes) {
  g.Activity("showCheatInput", "(JLjava/lang/String;)V", 'V', {0x77, g.Str("go")});
  EXPECT_EQ(g.Activity("isKeyboardInputShown", "()Z", 'Z'), 1u);
  std::string many(300, 'a');
  Run({T(many.c_str())});
  EXPECT_EQ(g.runtime.Text().KeyboardText().size(), 256u);
  Run({K(SDLK_a, KMOD_LCTRL), T(std::string(255, 'b').c_str()), T(kE)});
  EXPECT_EQ(g.runtime.Text().KeyboardText(), std::string(255, 'b'));
  Run({K(SDLK_RETURN)});
  EXPECT_TRUE(Texts(kKeyboardUpdate).empty());
  auto done = Texts(kCheatDone);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], std::string(255, 'b'));
  EXPECT_EQ(g.Records()[0].a3, 0x77u);
  EXPECT_TRUE(Texts(kKeyboardDone).empty());
}

// With no prompt or field open, text, keys, a null text and a cancel all leave the state empty and
// make no callback.
TEST_F(TextInput, NothingHappensWhileNothingIsOpen) {
  EXPECT_FALSE(g.runtime.Text().IsTextInputActive());
  Run({T("x"), K(SDLK_a, KMOD_LCTRL), K(SDLK_RETURN), K(SDLK_BACKSPACE)});
  g.runtime.Text().OnTextInput(nullptr);
  g.runtime.Text().CancelTextInput();
  EXPECT_FALSE(g.runtime.Text().IsSelectAll());
  EXPECT_EQ(g.runtime.Text().KeyboardText(), "");
  EXPECT_TRUE(g.Records().empty());
}

// The verbose line shows the maximum length, the upper and alnum flags and the initial text, but
// not the alnum-or-space flag.
TEST_F(TextInput, VerboseLineOfShowKeyboardInput) {
  SetVerboseLogging(true);
  testing::internal::CaptureStdout();
  ShowKeyboard(1, 12, true, false, true, "name");
  std::string out = testing::internal::GetCapturedStdout();
  SetVerboseLogging(false);
  EXPECT_EQ(out, "[INPUT] showKeyboardInput(max=12, upper=1, alnum=0, init='name')\n");
}

// Each typed character reports the field's whole text to the game, with the field in `a1` and the
// callback value in `a3`. After the callback, the field holds the game's answer for mode 1, or the
// reported text for modes 0 and 2. The final check starts from "ANSWERz": 7 bytes plus 300 typed
// ones, since fields have no limit or filter.
TEST_F(TextInput, TextFieldReportsAndTakesTheGamesAnswer) {
  uint64_t field = CreateField(0x99, "in");
  ASSERT_NE(field, 0u);
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_TRUE(g.runtime.Text().IsTextInputActive());
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), field);
  struct Case {
    int mode;
    const char* answer;
    const char* typed;
    const char* reported;
    const char* after;
  };
  const Case cases[] = {
      {0, "", "x", "inx", "inx"},
      {1, "ANSWER", "y", "inxy", "ANSWER"},
      {2, "", "z", "ANSWERz", "ANSWERz"},
  };
  for (const Case& c : cases) {
    g.ResetRecords();
    g.SetAnswer(c.mode, c.answer);
    Run({T(c.typed)});
    auto records = g.Records();
    ASSERT_EQ(records.size(), 1u) << c.mode;
    EXPECT_EQ(records[0].entry, kTextChanged);
    EXPECT_EQ(records[0].env, g.jvm.Env());
    EXPECT_EQ(records[0].a1, field);
    EXPECT_STREQ(records[0].text, c.reported);
    EXPECT_EQ(records[0].a3, 0x99u);
    EXPECT_EQ(g.runtime.Text().TextFieldText(), c.after) << c.mode;
    ExpectCallbackStringsReleased();
  }
  // The text field text is neither filtered nor limited.
  g.SetAnswer(0);
  Run({T(std::string(300, 'q').c_str())});
  EXPECT_EQ(g.runtime.Text().TextFieldText().size(), 7u + 300u);
}

// Return ends text input for a field without calling the game, and the field stays current.
TEST_F(TextInput, ReturnDeactivatesAFieldWithoutAGuestCall) {
  uint64_t field = CreateField(0x99, "a");
  g.ResetRecords();
  Run({K(SDLK_RETURN)});
  EXPECT_FALSE(g.runtime.Text().IsTextInputActive());
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_TRUE(g.Records().empty());
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), field);
}

// A field with callback 0 still stores edits, including backspace, but reports nothing.
TEST_F(TextInput, FieldWithoutCallbackStoresButDoesNotReport) {
  CreateField(0, "");
  Run({T("ab"), K(SDLK_BACKSPACE)});
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "a");
  EXPECT_TRUE(g.Records().empty());
}

// Creating b makes it current, so "!" is reported for b with its own callback value. Showing a
// makes it current with its own text, so "?" is reported for a. Each record carries the pointer
// and text of the field that was edited.
TEST_F(TextInput, TwoFieldsEachReportWithTheirOwnPointerAndText) {
  uint64_t a = CreateField(0xA, "first");
  uint64_t b = CreateField(0xB, "second");
  Run({T("!")});
  g.Instance(kTextField, a, "show", "()V", 'V');
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), a);
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "first");
  Run({T("?")});
  g.Instance(kTextField, a, "show", "()V", 'V');
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "first?");
  auto records = g.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].a1, b);
  EXPECT_EQ(records[0].a3, 0xBu);
  EXPECT_STREQ(records[0].text, "second!");
  EXPECT_EQ(records[1].a1, a);
  EXPECT_EQ(records[1].a3, 0xAu);
  EXPECT_STREQ(records[1].text, "first?");
}

// Showing another field, or creating one, first writes the typed text back into the current
// field's Java "text" field. Showing a field later loads that stored text again.
TEST_F(TextInput, AFieldShownInPlaceOfAnotherLeavesItWhatWasTypedIntoIt) {
  uint64_t a = CreateField(0, "first");
  uint64_t b = CreateField(0, "second");
  Run({T("!")});
  g.Instance(kTextField, a, "show", "()V", 'V');
  EXPECT_EQ(FieldText(b), "second!");
  Run({T("?")});
  g.Instance(kTextField, b, "show", "()V", 'V');
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "second!");
  EXPECT_EQ(FieldText(a), "first?");
  g.Instance(kTextField, a, "show", "()V", 'V');
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "first?");
  // A field created while another is current leaves it its text as well.
  Run({T("#")});
  CreateField(0, "third");
  EXPECT_EQ(FieldText(a), "first?#");
  g.Instance(kTextField, a, "show", "()V", 'V');
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "first?#");
}

// The game's mode-3 answer is aimed at a, and it runs inside b's callback. After the callback, a
// is current with its own text, and b's stored text is the answer. So the answer lands on the
// field named in the callback, not on whichever field is current.
TEST_F(TextInput, TheGamesAnswerGoesToTheFieldItWasAskedAbout) {
  uint64_t a = CreateField(0xA, "first");
  uint64_t b = CreateField(0xB, "second");
  g.SetAnswer(3, "ANSWER", a);
  Run({T("!")});
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].a1, b);
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), a);
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "first");
  EXPECT_EQ(FieldText(b), "ANSWER");
  ExpectCallbackStringsReleased();
}

// While the keyboard prompt is shown it takes typed text instead of the field. Hiding the prompt
// leaves the field's text input active, and the field receives text again.
TEST_F(TextInput, KeyboardTakesTypedTextWhileAFieldIsActive) {
  CreateField(0x99, "field");
  ShowKeyboard(0x5, 0, false, false, false, "");
  Run({T("k")});
  EXPECT_EQ(g.runtime.Text().KeyboardText(), "k");
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "field");
  g.Activity("hideKeyboardInput", "()V", 'V');
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_TRUE(g.runtime.Text().IsTextInputActive());
  Run({T("f")});
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "fieldf");
}

// removeTextField, setVisible and setEnabled on a TextField that is not current leave the current
// field alone. On the current field, visibility and enabled state switch text input off and on.
// The look setters leave it active, and removal clears the current field to 0.
TEST_F(TextInput, FieldMethodsActOnlyOnTheCurrentField) {
  uint64_t field = CreateField(0x1, "a");
  uint64_t other = g.jvm.NewObjectOfClass(kTextField, {});
  g.Activity("removeTextField", "(Lcom/corvalis/zentoro/TextField;)V", 'V', {other});
  g.Instance(kTextField, other, "setVisible", "(Z)V", 'V', {0});
  g.Instance(kTextField, other, "setEnabled", "(Z)V", 'V', {0});
  EXPECT_TRUE(g.runtime.Text().IsTextInputActive());
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), field);

  g.Instance(kTextField, field, "setVisible", "(Z)V", 'V', {0});
  EXPECT_FALSE(g.runtime.Text().IsTextInputActive());
  EXPECT_FALSE(SDL_IsTextInputActive());
  g.Instance(kTextField, field, "setEnabled", "(Z)V", 'V', {1});
  EXPECT_TRUE(g.runtime.Text().IsTextInputActive());
  EXPECT_TRUE(SDL_IsTextInputActive());
  g.Instance(kTextField, field, "hide", "()V", 'V');
  EXPECT_FALSE(g.runtime.Text().IsTextInputActive());
  g.Instance(kTextField, field, "show", "()V", 'V');
  EXPECT_TRUE(g.runtime.Text().IsTextInputActive());
  for (const char* name : {"setHint", "setTextColor", "setBackgroundColor", "setBounds"}) {
    g.Instance(kTextField, field, name, "(I)V", 'V', {3});
  }
  EXPECT_TRUE(g.runtime.Text().IsTextInputActive());
  g.Activity("removeTextField", "(Lcom/corvalis/zentoro/TextField;)V", 'V', {field});
  EXPECT_FALSE(g.runtime.Text().IsTextInputActive());
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), 0u);
}

// The host holds its own reference to each stored text, so the game deleting its local references
// does not free it. The same holds for the field object. setText takes a new reference to the
// replacement and drops the host's reference to the old text. setText without an argument changes
// nothing.
TEST_F(TextInput, StoredTextsSurviveTheGamesReferenceDeletes) {
  uint64_t field = CreateField(0x1, "initial");
  // The game reads the field's text and deletes its reference, twice.
  for (int k = 0; k < 2; ++k) {
    double unused = 0;
    uint64_t text = g.rig.Call(
        "get_field", {g.jvm.Env(), reinterpret_cast<uint64_t>(kTextField), field, reinterpret_cast<uint64_t>("text"),
                      reinterpret_cast<uint64_t>("Ljava/lang/String;"), reinterpret_cast<uint64_t>(&unused)});
    g.rig.Call("delete_local", {g.jvm.Env(), text});
  }
  EXPECT_EQ(FieldText(field), "initial");
  // The field's stored value is the String handle, held in the `i` member.
  uint64_t first = static_cast<uint64_t>(g.jvm.GetFieldValue(field, "text").i);

  uint64_t replacement = g.Str("replaced");
  g.Instance(kTextField, field, "setText", "(Ljava/lang/String;)V", 'V', {replacement});
  g.rig.Call("delete_local", {g.jvm.Env(), replacement});
  EXPECT_TRUE(g.Alive(replacement));
  EXPECT_EQ(FieldText(field), "replaced");
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "replaced");
  EXPECT_FALSE(g.Alive(first));  // the previous text lost the host's reference

  g.Instance(kTextField, field, "setText", "()V", 'V');
  EXPECT_EQ(FieldText(field), "replaced");
  g.rig.Call("delete_local", {g.jvm.Env(), field});
  EXPECT_TRUE(g.Alive(field));
}

// The game stores its own String in the field and keeps it. The next setText drops only the
// reference the host took, so the game's String stays alive with its text.
TEST_F(TextInput, AStringTheGameStoredAndKeepsOutlivesTheNextSetText) {
  uint64_t field = CreateField(0, "first");
  uint64_t kept = g.rig.Call("keep_in_field", g.jvm.Env(), kTextField, field, "text", "the game's own");
  ASSERT_TRUE(g.Alive(kept));
  g.Instance(kTextField, field, "setText", "(Ljava/lang/String;)V", 'V', {g.Str("second")});
  EXPECT_TRUE(g.Alive(kept));
  EXPECT_EQ(g.Text(kept), "the game's own");
  EXPECT_EQ(FieldText(field), "second");
}

// setText on a field that is not current changes only that field's stored text. Showing that field
// loads the new text, and typing then reports it with that field's pointer and callback value.
TEST_F(TextInput, SetTextOnAnotherFieldLeavesTheCurrentText) {
  uint64_t other = CreateField(0x2, "other");
  CreateField(0x3, "third");
  g.Instance(kTextField, other, "setText", "(Ljava/lang/String;)V", 'V', {g.Str("changed")});
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "third");
  EXPECT_EQ(FieldText(other), "changed");
  g.Instance(kTextField, other, "show", "()V", 'V');
  EXPECT_EQ(g.runtime.Text().TextFieldObject(), other);
  EXPECT_EQ(g.runtime.Text().TextFieldText(), "changed");
  g.ResetRecords();
  Run({T("!")});
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].a1, other);
  EXPECT_EQ(records[0].a3, 0x2u);
  EXPECT_STREQ(records[0].text, "changed!");
}

}  // namespace
