// Key capture on the "Controls" tab: which slot a key lands in, what Delete
// and Backspace do, and that nothing reaches the settings file until saved.
#include <gtest/gtest.h>

#include "configurator_rig.h"

namespace {

// Each name must map back through SDL_GetKeyFromName to the same key, since bindings are stored as
// names and read back that way.
TEST(KeyDisplayName, UsesSdlNamesThatRoundTrip) {
  // Key names come from SDL, so the dummy video driver is started first.
  StartVideo("dummy");
  struct Case {
    SDL_Keycode key;
    const char* name;
  };
  const Case cases[] = {
      {SDLK_a, "A"},           {SDLK_z, "Z"},           {SDLK_0, "0"},
      {SDLK_9, "9"},           {SDLK_F1, "F1"},         {SDLK_F10, "F10"},
      {SDLK_F12, "F12"},       {SDLK_BACKSPACE, "Backspace"}, {SDLK_TAB, "Tab"},
      {SDLK_RETURN, "Return"}, {SDLK_LSHIFT, "Left Shift"},   {SDLK_RSHIFT, "Right Shift"},
      {SDLK_LCTRL, "Left Ctrl"}, {SDLK_RCTRL, "Right Ctrl"},  {SDLK_LALT, "Left Alt"},
      {SDLK_RALT, "Right Alt"},  {SDLK_ESCAPE, "Escape"},     {SDLK_SPACE, "Space"},
      {SDLK_LEFT, "Left"},     {SDLK_UP, "Up"},         {SDLK_RIGHT, "Right"},
      {SDLK_DOWN, "Down"},     {SDLK_DELETE, "Delete"}, {SDLK_SEMICOLON, ";"},
      {SDLK_EQUALS, "="},      {SDLK_COMMA, ","},       {SDLK_MINUS, "-"},
      {SDLK_PERIOD, "."},      {SDLK_SLASH, "/"},       {SDLK_LEFTBRACKET, "["},
      {SDLK_BACKSLASH, "\\"},  {SDLK_RIGHTBRACKET, "]"}, {SDLK_QUOTE, "'"},
      {SDLK_KP_5, "Keypad 5"}, {SDLK_PAUSE, "Pause"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyDisplayName(c.key), c.name);
    EXPECT_EQ(SDL_GetKeyFromName(KeyDisplayName(c.key).c_str()), c.key);
  }
  // An unknown key has no name, and that empty name is what capture treats as "no key".
  EXPECT_EQ(KeyDisplayName(SDLK_UNKNOWN), "");
}

// Every name a key capture can bind: the names of all scancodes' keys and of
// the character keys a layout may send.
std::vector<std::string> CapturableKeyNames() {
  std::vector<SDL_Keycode> keys;
  // Both the layout's key and the scancode's own keycode are collected, so keys that a layout
  // remaps are covered too.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    keys.push_back(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc)));
    keys.push_back(SDL_SCANCODE_TO_KEYCODE(sc));
  }
  // Then every ASCII code from 1 up, including control codes, whose names the filter below may
  // reject.
  for (SDL_Keycode c = 1; c < 0x80; ++c) keys.push_back(c);
  // A few code points above ASCII, for character keys on non-English layouts.
  for (SDL_Keycode c : {0xE9, 0xB2, 0xA7, 0x20AC, 0x3B1}) keys.push_back(c);
  std::vector<std::string> names;
  for (SDL_Keycode k : keys) {
    std::string name = KeyDisplayName(k);
    // Only names that SettingValueFits accepts are kept; the rest are the ones capture refuses.
    if (!name.empty() && SettingValueFits(name)) names.push_back(name);
  }
  return names;
}

TEST(KeyDisplayName, EveryCapturableNameSurvivesTheSettingsFile) {
  StartVideo("dummy");
  const std::vector<std::string> names = CapturableKeyNames();
  // A lower count would mean SDL returned few names, and the round trip below would prove little.
  ASSERT_GT(names.size(), 200u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    PcConfig c;
    // The same name goes into primaries and secondaries of several actions, so any field whose
    // writing or reading differs is caught.
    c.key_throttle = name;
    c.key_throttle_2 = name;
    c.key_pause = name;
    c.key_back = name;
    std::vector<std::string> leftOut;
    // The text is written and parsed in memory. Nothing may be left out of the text, and the
    // result must equal the original config.
    const PcConfig read = ParsePcConfigText(FormatPcConfigText(c, &leftOut));
    EXPECT_TRUE(leftOut.empty());
    EXPECT_EQ(read, c);
  }
}

// A key whose name can't be stored is refused with a failure status. The slot stays armed (still
// 0) and the default "W" stays, so the next key (";") binds at once.
TEST(KeyCapture, AKeyNamedByAControlCharacterIsRefused) {
  SettingsRig settings;
  StartVideo("dummy");
  ConfiguratorState s(settings.Options());
  ASSERT_TRUE(s.CreateWindow());
  s.model.active_tab = 2;
  s.HandleConfiguratorCommand(Control::kKeyCell, 0);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = 0x01;
  s.HandleEvent(key);
  EXPECT_EQ(s.model.capture_slot, 0);
  EXPECT_EQ(s.model.config.key_throttle, "W");
  EXPECT_EQ(s.model.status_message, "Throttle: this key cannot be stored, press another");
  EXPECT_EQ(s.model.status_color, kStatusFailure);
  key.key.keysym.sym = SDLK_SEMICOLON;
  s.HandleEvent(key);
  EXPECT_EQ(s.model.capture_slot, -1);
  EXPECT_EQ(s.model.config.key_throttle, ";");
}

// ";" and "#" are the comment characters the test name refers to. Binding them and reloading the
// saved file shows that they are stored as values, not read as comments.
TEST(KeyCapture, BindingsWithCommentCharactersSaveAndReload) {
  SettingsRig settings;
  StartVideo("dummy");
  ConfiguratorState s(settings.Options());
  s.model.base_folder = settings.folder.path;
  ASSERT_TRUE(s.CreateWindow());
  s.model.active_tab = 2;
  // Slot 2n is row n's primary and slot 2n+1 its secondary: 0 is Throttle, 3 is Brake (2nd), 5 is
  // Steer left (2nd), and 12 is the Pause primary.
  const std::pair<int, SDL_Keycode> presses[] = {{0, SDLK_SEMICOLON}, {3, SDLK_KP_HASH}, {5, SDLK_MINUS},
                                                 {12, SDLK_HASH}};
  for (const auto& [slot, key] : presses) {
    s.HandleConfiguratorCommand(Control::kKeyCell, slot);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    s.HandleEvent(event);
  }
  s.HandleConfiguratorCommand(Control::kSave, 0);
  EXPECT_EQ(s.model.status_message, "Saved");
  const PcConfig saved = LoadPcConfig(settings.path, settings.folder.path);
  EXPECT_EQ(saved.key_throttle, ";");
  EXPECT_EQ(saved.key_brake_2, "Keypad #");
  EXPECT_EQ(saved.key_left_2, "-");
  EXPECT_EQ(saved.key_pause, "#");
  // key_back follows the Pause primary, so binding slot 12 to "#" set it too.
  EXPECT_EQ(saved.key_back, "#");
}

// One key press into an armed slot. taken says whether the slot was released (capture_slot back to
// -1) or left armed for another key.
struct CaptureCase {
  const char* name;
  int slot;
  SDL_Keycode key;
  // Expected:
  bool taken;
  // A pointer to the PcConfig member the slot edits, read both from the live model and from the
  // saved file.
  std::string PcConfig::*field;
  std::string value;
  std::string status;
  ColorRef status_color;
  // Expected Back key afterwards. Every row expects the default "Escape" except the Pause primary,
  // which carries Back along.
  std::string key_back;
};

TEST(KeyCapture, KeysLandInTheArmedSlot) {
  const ColorRef ok = kStatusSuccess;
  const ColorRef note = kStatusAttention;
  const ColorRef refused = kStatusFailure;
  // Delete and Backspace bind as keys on a primary but clear a secondary. F10 and F11 are refused
  // because the game window uses them. A key already used by another action is still bound, with
  // an attention-coloured note naming that action.
  const CaptureCase cases[] = {
      {"escape binds a primary", 0, SDLK_ESCAPE, true, &PcConfig::key_throttle, "Escape",
       "Throttle -> Escape (Escape also drives Pause)", note, "Escape"},
      {"delete binds a primary", 2, SDLK_DELETE, true, &PcConfig::key_brake, "Delete", "Brake -> Delete", ok,
       "Escape"},
      {"backspace binds a primary", 4, SDLK_BACKSPACE, true, &PcConfig::key_left, "Backspace",
       "Steer left -> Backspace", ok, "Escape"},
      {"delete clears a secondary", 1, SDLK_DELETE, true, &PcConfig::key_throttle_2, "",
       "Throttle secondary cleared", ok, "Escape"},
      {"backspace clears a secondary", 7, SDLK_BACKSPACE, true, &PcConfig::key_right_2, "",
       "Steer right secondary cleared", ok, "Escape"},
      {"escape binds a secondary", 3, SDLK_ESCAPE, true, &PcConfig::key_brake_2, "Escape",
       "Brake (2nd) -> Escape (Escape also drives Pause)", note, "Escape"},
      {"pause primary also sets back", 12, SDLK_p, true, &PcConfig::key_pause, "P", "Pause -> P", ok, "P"},
      {"pause secondary leaves back", 13, SDLK_q, true, &PcConfig::key_pause_2, "Q", "Pause (2nd) -> Q", ok,
       "Escape"},
      {"right shift", 8, SDLK_RSHIFT, true, &PcConfig::key_camera, "Right Shift", "Camera -> Right Shift", ok,
       "Escape"},
      {"right ctrl", 9, SDLK_RCTRL, true, &PcConfig::key_camera_2, "Right Ctrl", "Camera (2nd) -> Right Ctrl", ok,
       "Escape"},
      {"right alt", 10, SDLK_RALT, true, &PcConfig::key_rear_view, "Right Alt", "Look back -> Right Alt", ok,
       "Escape"},
      {"f10 is the window's", 11, SDLK_F10, false, &PcConfig::key_rear_view_2, "",
       "Look back (2nd): F10 cycles the game window's mode, press another", refused, "Escape"},
      {"f11 is the window's", 8, SDLK_F11, false, &PcConfig::key_camera, "C",
       "Camera: F11 toggles the game window's fullscreen, press another", refused, "Escape"},
      {"a key of another action", 2, SDLK_w, true, &PcConfig::key_brake, "W", "Brake -> W (W also drives Throttle)",
       note, "Escape"},
      {"a second key of another action", 9, SDLK_UP, true, &PcConfig::key_camera_2, "Up",
       "Camera (2nd) -> Up (Up also drives Throttle)", note, "Escape"},
      {"the confirm key", 8, SDLK_RETURN, true, &PcConfig::key_camera, "Return",
       "Camera -> Return (Return also drives Confirm)", note, "Escape"},
      {"tab arrives as a key", 6, SDLK_TAB, true, &PcConfig::key_right, "Tab",
       "Steer right -> Tab (Tab also drives Select)", note, "Escape"},
      {"the other key of its own action", 1, SDLK_w, true, &PcConfig::key_throttle_2, "W", "Throttle (2nd) -> W", ok,
       "Escape"},
      {"unknown key leaves the slot armed", 0, SDLK_UNKNOWN, false, &PcConfig::key_throttle, "W",
       "Press a key to bind", note, "Escape"},
  };
  // One settings file serves every case. Since no case saves, each reload still finds the
  // defaults.
  SettingsRig settings;
  StartVideo("dummy");
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per case, so no binding or armed slot leaks from the previous row.
    ConfiguratorState s(settings.Options());
    s.model.base_folder = settings.folder.path;
    ASSERT_TRUE(s.CreateWindow());
    s.model.active_tab = 2;
    s.HandleConfiguratorCommand(Control::kKeyCell, c.slot);
    ASSERT_EQ(s.model.capture_slot, c.slot);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = c.key;
    s.HandleEvent(key);
    EXPECT_EQ(s.model.capture_slot, c.taken ? -1 : c.slot);
    EXPECT_EQ(s.model.config.*c.field, c.value);
    EXPECT_EQ(s.model.config.key_back, c.key_back);
    EXPECT_EQ(s.model.status_message, c.status);
    EXPECT_EQ(s.model.status_color, c.status_color);
    // Nothing is written until "Save" or "Play".
    const PcConfig saved = LoadPcConfig(settings.path);
    // Comparing with a default PcConfig works because the rig wrote the defaults and nothing has
    // been saved since.
    EXPECT_EQ(saved.*c.field, PcConfig{}.*c.field);
    EXPECT_EQ(saved.key_back, "Escape");
  }
}

// The prompt depends on the slot: primary slot 4 gets the plain prompt, while secondary slot 5
// also mentions Del to clear. A second click on the armed cell disarms it and clears the status.
TEST(KeyCapture, ArmingPromptsAndClickingTheSameCellCancels) {
  SettingsRig settings;
  StartVideo("dummy");
  ConfiguratorState s(settings.Options());
  ASSERT_TRUE(s.CreateWindow());
  s.HandleConfiguratorCommand(Control::kKeyCell, 4);
  EXPECT_EQ(s.model.status_message, "Press a key to bind");
  EXPECT_EQ(s.model.status_color, kStatusAttention);
  s.HandleConfiguratorCommand(Control::kKeyCell, 5);
  EXPECT_EQ(s.model.capture_slot, 5);
  EXPECT_EQ(s.model.status_message, "Press key to bind · Del to clear");
  s.HandleConfiguratorCommand(Control::kKeyCell, 5);
  EXPECT_EQ(s.model.capture_slot, -1);
  EXPECT_EQ(s.model.status_message, "");
  // Another control ends the capture without a binding; the prompt stays.
  s.HandleConfiguratorCommand(Control::kKeyCell, 0);
  // Any other control ends the capture. Here it is the vsync control, and no key gets bound.
  s.HandleConfiguratorCommand(Control::kVsync, 0);
  EXPECT_EQ(s.model.capture_slot, -1);
  EXPECT_EQ(s.model.config.key_throttle, "W");
  // Without an armed slot a key does nothing.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_x;
  s.HandleEvent(key);
  EXPECT_EQ(s.model.config.key_throttle, "W");
  // CaptureKey reports false when no slot is armed, which is why the key above left the binding as
  // it was.
  EXPECT_FALSE(s.CaptureKey(SDLK_x));
}

}  // namespace
