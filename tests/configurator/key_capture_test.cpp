// Key capture on the "Controls" tab: which slot a key lands in, what Delete
// and Backspace do, and that nothing reaches the settings file until saved.
#include <gtest/gtest.h>

#include "configurator_rig.h"

namespace {

TEST(KeyDisplayName, UsesSdlNamesThatRoundTrip) {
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
  EXPECT_EQ(KeyDisplayName(SDLK_UNKNOWN), "");
}

struct CaptureCase {
  const char* name;
  int slot;
  SDL_Keycode key;
  // Expected:
  bool taken;
  std::string PcConfig::*field;
  std::string value;
  std::string status;
  std::string key_back;
};

TEST(KeyCapture, KeysLandInTheArmedSlot) {
  const CaptureCase cases[] = {
      {"escape binds a primary", 0, SDLK_ESCAPE, true, &PcConfig::key_throttle, "Escape", "Throttle -> Escape",
       "Escape"},
      {"delete binds a primary", 2, SDLK_DELETE, true, &PcConfig::key_brake, "Delete", "Brake -> Delete", "Escape"},
      {"backspace binds a primary", 4, SDLK_BACKSPACE, true, &PcConfig::key_left, "Backspace",
       "Steer left -> Backspace", "Escape"},
      {"delete clears a secondary", 1, SDLK_DELETE, true, &PcConfig::key_throttle_2, "",
       "Throttle secondary cleared", "Escape"},
      {"backspace clears a secondary", 7, SDLK_BACKSPACE, true, &PcConfig::key_right_2, "",
       "Steer right secondary cleared", "Escape"},
      {"escape binds a secondary", 3, SDLK_ESCAPE, true, &PcConfig::key_brake_2, "Escape", "Brake (2nd) -> Escape",
       "Escape"},
      {"pause primary also sets back", 12, SDLK_p, true, &PcConfig::key_pause, "P", "Pause -> P", "P"},
      {"pause secondary leaves back", 13, SDLK_q, true, &PcConfig::key_pause_2, "Q", "Pause (2nd) -> Q", "Escape"},
      {"right shift", 8, SDLK_RSHIFT, true, &PcConfig::key_camera, "Right Shift", "Camera -> Right Shift", "Escape"},
      {"right ctrl", 9, SDLK_RCTRL, true, &PcConfig::key_camera_2, "Right Ctrl", "Camera (2nd) -> Right Ctrl",
       "Escape"},
      {"right alt", 10, SDLK_RALT, true, &PcConfig::key_rear_view, "Right Alt", "Look back -> Right Alt", "Escape"},
      {"f10", 11, SDLK_F10, true, &PcConfig::key_rear_view_2, "F10", "Look back (2nd) -> F10", "Escape"},
      {"tab arrives as a key", 6, SDLK_TAB, true, &PcConfig::key_right, "Tab", "Steer right -> Tab", "Escape"},
      {"unknown key leaves the slot armed", 0, SDLK_UNKNOWN, false, &PcConfig::key_throttle, "W",
       "Press a key to bind", "Escape"},
  };
  SettingsRig settings;
  StartVideo("dummy");
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfiguratorState s(settings.Options());
    s.base_folder = settings.folder.path;
    ASSERT_TRUE(s.CreateWindow());
    s.active_tab = 2;
    s.HandleConfiguratorCommand(14, c.slot);
    ASSERT_EQ(s.capture_slot, c.slot);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = c.key;
    s.HandleEvent(key);
    EXPECT_EQ(s.capture_slot, c.taken ? -1 : c.slot);
    EXPECT_EQ(s.config.*c.field, c.value);
    EXPECT_EQ(s.config.key_back, c.key_back);
    EXPECT_EQ(s.status_message, c.status);
    EXPECT_EQ(s.status_color, c.taken ? kStatusSuccess : kStatusAttention);
    // Nothing is written until "Save" or "Play".
    const PcConfig saved = LoadPcConfig(settings.path);
    EXPECT_EQ(saved.*c.field, PcConfig{}.*c.field);
    EXPECT_EQ(saved.key_back, "Escape");
  }
}

TEST(KeyCapture, ArmingPromptsAndClickingTheSameCellCancels) {
  SettingsRig settings;
  StartVideo("dummy");
  ConfiguratorState s(settings.Options());
  ASSERT_TRUE(s.CreateWindow());
  s.HandleConfiguratorCommand(14, 4);
  EXPECT_EQ(s.status_message, "Press a key to bind");
  EXPECT_EQ(s.status_color, kStatusAttention);
  s.HandleConfiguratorCommand(14, 5);
  EXPECT_EQ(s.capture_slot, 5);
  EXPECT_EQ(s.status_message, "Press key to bind · Del to clear");
  s.HandleConfiguratorCommand(14, 5);
  EXPECT_EQ(s.capture_slot, -1);
  EXPECT_EQ(s.status_message, "");
  // Another control ends the capture without a binding; the prompt stays.
  s.HandleConfiguratorCommand(14, 0);
  s.HandleConfiguratorCommand(9, 0);
  EXPECT_EQ(s.capture_slot, -1);
  EXPECT_EQ(s.config.key_throttle, "W");
  // Without an armed slot a key does nothing.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_x;
  s.HandleEvent(key);
  EXPECT_EQ(s.config.key_throttle, "W");
  EXPECT_FALSE(s.CaptureKey(SDLK_x));
}

}  // namespace
