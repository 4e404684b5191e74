/*
 * Checks the input rules of the bridge and key-binding code with table-driven cases. The cases
 * cover stick deadzone scaling, naming a gamepad family from its SDL controller type or device
 * name, parsing key names, and resolving bindings from a PcConfig. The InputBridge tests build a
 * bridge and call InitGamepads with a config first. They then feed key events through SetKeyState,
 * advance time with Update, and read back Steer, Throttle, Brake and KeyboardButtons.
 */
#include <gtest/gtest.h>

#include "app/input_bridge.h"
#include "app/key_bindings.h"

namespace {

TEST(InputRules, StickDeadzone) {
  struct Case {
    float value;
    float expected;
  };
  // With a deadzone of 0.12, values at or inside ±0.12 give 0 and the rest is rescaled: 0.56 gives
  // (0.56−0.12)/(1−0.12) = 0.44/0.88 = 0.5. Results beyond ±1, such as 1.5 or −1.00003, are
  // clamped to ±1.
  const Case cases[] = {
      {0.0f, 0.0f},    {0.1f, 0.0f}, {-0.11f, 0.0f}, {0.12f, 0.0f},      {0.56f, 0.5f},
      {-0.56f, -0.5f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {-1.00003f, -1.0f}, {1.5f, 1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(StickDeadzone(c.value, 0.12f), c.expected, 1e-6) << c.value;
}

TEST(InputRules, GamepadFamily) {
  struct Case {
    const char* name;
    int type;
    const char* family;
  };
  // A known SDL type wins over the name, so a PS5 type named "xbox pad" is DualSense. PS3, virtual
  // and unknown types fall back to matching the name regardless of case. A single Joy-Con or an
  // empty name gives the plain "Gamepad".
  const Case cases[] = {
      {"Anything", SDL_CONTROLLER_TYPE_XBOX360, "Xbox/XInput"},
      {"Anything", SDL_CONTROLLER_TYPE_XBOXONE, "Xbox/XInput"},
      {"Anything", SDL_CONTROLLER_TYPE_PS4, "DualShock 4"},
      {"xbox pad", SDL_CONTROLLER_TYPE_PS5, "DualSense"},
      {"Anything", SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, "Switch Pro"},
      {"Anything", SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "Switch Pro"},
      {"My Ps5 Pad", SDL_CONTROLLER_TYPE_UNKNOWN, "DualSense"},
      {"DUALSENSE Wireless", SDL_CONTROLLER_TYPE_VIRTUAL, "DualSense"},
      {"DualShock clone", SDL_CONTROLLER_TYPE_UNKNOWN, "DualShock 4"},
      {"generic PS4 pad", SDL_CONTROLLER_TYPE_PS3, "DualShock 4"},
      {"Nintendo Switch thing", SDL_CONTROLLER_TYPE_UNKNOWN, "Switch Pro"},
      {"Some Pro Controller", SDL_CONTROLLER_TYPE_UNKNOWN, "Switch Pro"},
      {"XInput Controller", SDL_CONTROLLER_TYPE_UNKNOWN, "Xbox/XInput"},
      {"Xbox Wireless", SDL_CONTROLLER_TYPE_UNKNOWN, "Xbox/XInput"},
      {"Joy-Con (L)", SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, "Gamepad"},
      {"", SDL_CONTROLLER_TYPE_UNKNOWN, "Gamepad"},
  };
  for (const Case& c : cases) EXPECT_EQ(GamepadFamilyFromName(c.name, c.type), c.family) << c.name;
}

TEST(InputRules, KeyNamesAndBindings) {
  EXPECT_EQ(KeyNameToKeycode("W", 5), SDLK_w);
  EXPECT_EQ(KeyNameToKeycode("Left Shift", 5), SDLK_LSHIFT);
  // The second argument is returned for empty or unknown names, and it defaults to 0.
  EXPECT_EQ(KeyNameToKeycode("", 5), 5);
  EXPECT_EQ(KeyNameToKeycode("NoSuchKey", 5), 5);
  EXPECT_EQ(KeyNameToKeycode("NoSuchKey"), 0);
  EXPECT_EQ(KeyNameToKeycode("Up"), SDLK_UP);

  const KeyBindings defaults = ResolveKeyBindings(PcConfig{});
  // Raw values are the SDL keycodes of the characters w, s, space, a, d, c, v, return, escape, p
  // and tab. Zeros are slots with no default binding.
  const int32_t expected[kKeySlotCount] = {119, SDLK_UP, 115, 32, 97, SDLK_LEFT, 100, SDLK_RIGHT, 99,
                                           0,   118,     0,   13, 27, 27,        112, 9};
  for (int i = 0; i < kKeySlotCount; ++i) EXPECT_EQ(defaults.keys[i], expected[i]) << i;

  PcConfig c;
  // An empty or unknown name in a primary slot falls back to that slot's default (W, S). In a
  // second slot such as throttle_2 or pause_2 it gives 0, leaving the slot unbound.
  c.key_throttle = "Bogus Key";
  c.key_throttle_2 = "Bogus Key";
  c.key_brake = "";
  c.key_camera_2 = "F1";
  c.key_confirm = "Keypad Enter";
  c.key_pause_2 = "";
  KeyBindings b = ResolveKeyBindings(c);
  EXPECT_EQ(b.keys[kKeyThrottle], SDLK_w);
  EXPECT_EQ(b.keys[kKeyThrottle2], 0);
  EXPECT_EQ(b.keys[kKeyBrake], SDLK_s);
  EXPECT_EQ(b.keys[kKeyCamera2], SDLK_F1);
  EXPECT_EQ(b.keys[kKeyConfirm], SDLK_KP_ENTER);
  EXPECT_EQ(b.keys[kKeyPause2], 0);
  // A slot the config does not touch keeps its default.
  EXPECT_EQ(b.keys[kKeySelect], SDLK_TAB);
}

TEST(InputRules, SteeringRampAndReturn) {
  InputBridge bridge;
  bridge.InitGamepads(PcConfig{});
  struct Step {
    int32_t key;
    bool pressed;
    double dt;
    float steer;
  };
  // The default ramp is 4.5 per second (0.1 s of D gives 0.45), and the return is 7 per second
  // (both keys held gives 0.675 − 7·0.05 = 0.325). The return stops at 0 rather than overshooting
  // (−0.3 + 0.7 ends at 0), and a negative dt leaves the steer unchanged.
  const Step steps[] = {
      {SDLK_d, true, 0.1, 0.45f},
      {0, false, 0.05, 0.675f},
      // A and D both held: no target, back toward 0 at the return rate.
      {SDLK_a, true, 0.05, 0.325f},
      // Only A: opposite sign, ramp plus return (11.5 per second) until 0 is passed.
      {SDLK_d, false, 0.02, 0.095f},
      {0, false, 0.01, -0.02f},
      // From the negative side only the ramp rate applies.
      {0, false, 0.1, -0.47f},
      // A frame of 0.5 s counts as 0.1 s.
      {0, false, 0.5, -0.92f},
      {0, false, 0.1, -1.0f},
      {0, false, 0.1, -1.0f},
      {SDLK_a, false, 0.1, -0.3f},
      {0, false, 0.1, 0.0f},
      {0, false, -1.0, 0.0f},
  };
  int n = 0;
  for (const Step& s : steps) {
    if (s.key) bridge.SetKeyState(s.key, s.pressed);
    bridge.Update(s.dt);
    EXPECT_NEAR(bridge.Steer(), s.steer, 1e-5) << "step " << n;
    ++n;
  }
}

TEST(InputRules, CustomRatesAndPedals) {
  PcConfig c;
  c.steer_ramp_rate = 2.0f;
  c.steer_return_rate = 10.0f;
  InputBridge bridge;
  bridge.InitGamepads(c);
  bridge.SetKeyState(SDLK_RIGHT, true);
  bridge.SetKeyState(SDLK_UP, true);
  bridge.SetKeyState(SDLK_SPACE, true);
  bridge.Update(0.1);
  EXPECT_NEAR(bridge.Steer(), 0.2f, 1e-6);
  EXPECT_EQ(bridge.Throttle(), 1.0f);
  EXPECT_EQ(bridge.Brake(), 1.0f);
  bridge.SetKeyState(SDLK_RIGHT, false);
  bridge.SetKeyState(SDLK_UP, false);
  bridge.Update(0.01);
  EXPECT_NEAR(bridge.Steer(), 0.1f, 1e-6);
  EXPECT_EQ(bridge.Throttle(), 0.0f);
  EXPECT_EQ(bridge.Brake(), 1.0f);
}

TEST(InputRules, KeysToButtons) {
  struct Press {
    int32_t key;
    bool pressed;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<int> down;
  };
  // One key can set several buttons (Up sets 7 and 10). A button stays down while any key bound to
  // it is held, so releasing S while Space is held keeps 2 and 6.
  const Case cases[] = {
      {"Up as second throttle", {{SDLK_UP, true}}, {7, 10}},
      {"W only", {{SDLK_w, true}}, {7}},
      {"W and Up, Up released", {{SDLK_w, true}, {SDLK_UP, true}, {SDLK_UP, false}}, {7}},
      {"both brakes, one released", {{SDLK_s, true}, {SDLK_SPACE, true}, {SDLK_s, false}}, {2, 6}},
      {"both brakes released", {{SDLK_s, true}, {SDLK_SPACE, true}, {SDLK_s, false}, {SDLK_SPACE, false}}, {}},
      {"left keys", {{SDLK_a, true}, {SDLK_LEFT, true}, {SDLK_a, false}}, {8}},
      {"right", {{SDLK_d, true}}, {9}},
      {"camera and rear view", {{SDLK_c, true}, {SDLK_v, true}}, {3, 4}},
      {"confirm", {{SDLK_RETURN, true}}, {0}},
      {"escape is pause", {{SDLK_ESCAPE, true}}, {13}},
      {"second pause", {{SDLK_p, true}}, {13}},
      {"tab", {{SDLK_TAB, true}}, {12}},
      {"unbound key", {{SDLK_F5, true}, {0, true}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputBridge bridge;
    bridge.InitGamepads(PcConfig{});
    for (const Press& p : c.presses) bridge.SetKeyState(p.key, p.pressed);
    std::vector<int> down;
    // Indices are collected in ascending order to match the sorted expected lists.
    for (int b = 0; b < kInputButtonCount; ++b) {
      if (bridge.KeyboardButtons()[b]) down.push_back(b);
    }
    EXPECT_EQ(down, c.down);
  }
}

TEST(InputRules, DownArrowAsBrakeKeySetsItsButton) {
  PcConfig c;
  c.key_brake_2 = "Down";
  InputBridge bridge;
  bridge.InitGamepads(c);
  bridge.SetKeyState(SDLK_DOWN, true);
  // The same pointer is read after the release, so the test expects it to reflect later
  // SetKeyState calls. Down bound as a brake also sets button 11, which the default brake keys do
  // not.
  const uint8_t* b = bridge.KeyboardButtons();
  EXPECT_TRUE(b[2] && b[6] && b[11]);
  bridge.SetKeyState(SDLK_DOWN, false);
  EXPECT_FALSE(b[2] || b[6] || b[11]);
}

// Any held key counts as active input, even a non-driving key like C. ResetInputState clears both
// held keys and steering.
TEST(InputRules, ActiveInputAndFocusLoss) {
  InputBridge bridge;
  bridge.InitGamepads(PcConfig{});
  EXPECT_FALSE(bridge.HasActiveInput());
  bridge.SetKeyState(SDLK_c, true);
  EXPECT_TRUE(bridge.HasActiveInput());
  bridge.SetKeyState(SDLK_c, false);
  bridge.SetKeyState(SDLK_d, true);
  bridge.Update(0.1);
  bridge.SetKeyState(SDLK_w, true);
  bridge.Update(0.1);
  EXPECT_TRUE(bridge.HasActiveInput());
  bridge.ResetInputState();
  EXPECT_FALSE(bridge.HasActiveInput());
  EXPECT_EQ(bridge.Steer(), 0.0f);
  // Held flags are gone too: the next update does not ramp again.
  bridge.Update(0.1);
  EXPECT_FALSE(bridge.HasActiveInput());
}

}  // namespace
