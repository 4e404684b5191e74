/*
 * Tests how InputBridge turns keyboard keys, SDL virtual gamepads and raw controller events into
 * calls to the guest's controller and key natives. Each test feeds events or key states to the
 * bridge, runs Update where timing matters, then PushToGuest. PushToGuest calls the input_natives
 * fixture through the guest CPU and a FakeJvm that holds the ControllerManager class. Push copies
 * the fixture's record array back to the host and clears it, so each frame's calls are checked
 * alone. The tests cover call order, device ids (keyboard 1000, pads from 2000), axis and button
 * codes, and what ControllerActiveHook answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/input_bridge.h"
#include "guest_rig.h"
#include "jvm/fake_jvm.h"

namespace {

// Same numbering as the guest fixture's kinds, compared against RecordedCall::kind.
enum Kind : uint32_t { kConnected = 1, kDisconnected, kJoystick, kButton, kKeyPressed, kKeyReleased };

// One call as the guest fixture records it.
struct RecordedCall {
  // Must mirror the guest's struct Call field for field, because Push memcpy's the guest array
  // into a vector of these.
  uint32_t kind;
  float value;
  uint64_t args[6];
};

// A recognisable activity handle; the key tests check that it arrives as args[1] of the key
// natives.
constexpr uint64_t kActivity = 0x5A5A;

class InputPushTest : public ::testing::Test {
 protected:
  // The game-controller subsystem is needed for virtual joysticks. Registering ControllerManager
  // lets the bridge reach the controller natives, and DrainEvents hands the bridge any events
  // queued by startup.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    rig.Load(GuestFixture("input_natives"));
    rig.Link();
    JavaClassInfo info;
    info.name = "com/corvalis/zentoro/ControllerManager";
    controllerClass = jvm.AddClass(info);
    bridge.InitGamepads(PcConfig{});
    DrainEvents();
  }

  // Detaches virtual joysticks from the highest index down, so each removal does not shift indexes
  // still to be visited.
  void TearDown() override {
    bridge.Shutdown();
    for (int index = SDL_NumJoysticks() - 1; index >= 0; --index) {
      if (SDL_JoystickIsVirtual(index)) SDL_JoystickDetachVirtual(index);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  // Runs one push, reads back exactly the calls it made, then clears the fixture so the next Push
  // sees only its own frame. Every native must have received the fake JVM's env as its first
  // argument.
  std::vector<RecordedCall> Push(uint64_t activity = kActivity) {
    bridge.PushToGuest(rig.cpu, rig.loader, jvm, activity);
    uint32_t count = static_cast<uint32_t>(rig.Call("recorded_count"));
    std::vector<RecordedCall> calls(count);
    if (count)
      std::memcpy(calls.data(), reinterpret_cast<const void*>(rig.Call("recorded_calls")),
                  count * sizeof(RecordedCall));
    rig.Call("clear_calls");
    for (const RecordedCall& c : calls) EXPECT_EQ(c.args[0], jvm.Env());
    return calls;
  }

  // Feeds SDL's pending events to the bridge.
  void DrainEvents() {
    // Updates controller state first, so virtual axis and button changes are queued as events
    // before polling.
    SDL_GameControllerUpdate();
    SDL_Event event;
    while (SDL_PollEvent(&event)) bridge.HandleEvent(event);
  }

  // Typing the joystick as a game controller with every standard axis and button lets SDL treat it
  // as a controller. Returns the device index, not the instance id.
  int AttachVirtualPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }

  // Builds a synthetic axis event; because which is set freely, tests can aim it at an instance id
  // with no device.
  static SDL_Event AxisEvent(SDL_JoystickID id, int axis, int16_t value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = id;
    e.caxis.axis = static_cast<uint8_t>(axis);
    e.caxis.value = value;
    return e;
  }

  static SDL_Event ButtonEvent(SDL_JoystickID id, int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = id;
    e.cbutton.button = static_cast<uint8_t>(button);
    return e;
  }

  // repeat marks an auto-repeat key-down, which the bridge is expected to ignore.
  static SDL_Event KeyEvent(SDL_Keycode key, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    return e;
  }

  GuestRig rig;
  // jvm is built from rig.cpu, which works because members are initialised in declaration order
  // and rig comes first.
  FakeJvm jvm{rig.cpu};
  uint64_t controllerClass = 0;
  InputBridge bridge;
};

// Collects (button, pressed) pairs from SetButtonValueJNI calls for one device id (args[2]), in
// call order.
std::vector<std::pair<int, int>> Buttons(const std::vector<RecordedCall>& calls, int device) {
  std::vector<std::pair<int, int>> out;
  for (const RecordedCall& c : calls) {
    if (c.kind == kButton && static_cast<int>(c.args[2]) == device) {
      out.emplace_back(static_cast<int>(c.args[4]), static_cast<int>(c.args[3]));
    }
  }
  return out;
}

// Collects (axis, value) pairs from SetJoystickValueJNI calls for one device id, in call order.
std::vector<std::pair<int, float>> Axes(const std::vector<RecordedCall>& calls, int device) {
  std::vector<std::pair<int, float>> out;
  for (const RecordedCall& c : calls) {
    if (c.kind == kJoystick && static_cast<int>(c.args[2]) == device) {
      out.emplace_back(static_cast<int>(c.args[3]), c.value);
    }
  }
  return out;
}

TEST_F(InputPushTest, IdleFramesCallNothing) {
  EXPECT_TRUE(Push().empty());
  EXPECT_FALSE(bridge.ControllerActiveHook());
}

// With D and Up held for 0.1 s, the first push connects keyboard device 1000, then sends axis 0 at
// 0.45, axis 5 at 1.0 and buttons 7, 9 and 10. After another 0.1 s, axis 0 reads 0.9, so steering
// ramps with elapsed time.
TEST_F(InputPushTest, KeyboardControllerConnectsAndSendsChanges) {
  bridge.HandleEvent(KeyEvent(SDLK_d, true));
  bridge.HandleEvent(KeyEvent(SDLK_UP, true));
  bridge.Update(0.1);
  std::vector<RecordedCall> calls = Push();
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, kConnected);
  EXPECT_EQ(calls[0].args[1], controllerClass);
  EXPECT_EQ(jvm.GetStringUtf8(calls[0].args[2]), "PC Keyboard Controller");
  EXPECT_EQ(jvm.GetStringUtf8(calls[0].args[3]), "pc-keyboard-virtual-0001");
  EXPECT_EQ(calls[0].args[4], 1000u);
  EXPECT_EQ(calls[0].args[5], 1023u);
  EXPECT_TRUE(bridge.ControllerActiveHook());
  auto axes = Axes(calls, 1000);
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(axes[0].first, 0);
  EXPECT_NEAR(axes[0].second, 0.45f, 1e-6);
  EXPECT_EQ(axes[1], (std::pair<int, float>{5, 1.0f}));
  EXPECT_EQ(Buttons(calls, 1000), (std::vector<std::pair<int, int>>{{7, 1}, {9, 1}, {10, 1}}));

  // Only what changed goes out; a repeat is ignored.
  bridge.HandleEvent(KeyEvent(SDLK_UP, true, true));
  bridge.HandleEvent(KeyEvent(SDLK_UP, false));
  bridge.Update(0.1);
  calls = Push();
  axes = Axes(calls, 1000);
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_NEAR(axes[0].second, 0.9f, 1e-6);
  EXPECT_EQ(axes[1], (std::pair<int, float>{5, 0.0f}));
  EXPECT_EQ(Buttons(calls, 1000), (std::vector<std::pair<int, int>>{{7, 0}, {10, 0}}));
  EXPECT_EQ(calls.size(), 4u);
}

// With activity 0 the key natives are held back, yet the controller button 13 for Escape still
// goes out. Once an activity is passed, both the pending press and the release arrive with key
// code 4.
TEST_F(InputPushTest, BackKeyReachesTheActivity) {
  bridge.HandleEvent(KeyEvent(SDLK_ESCAPE, true));
  // Without an activity the key events wait.
  std::vector<RecordedCall> calls = Push(0);
  for (const RecordedCall& c : calls) EXPECT_NE(c.kind, kKeyPressed);
  EXPECT_EQ(Buttons(calls, 1000), (std::vector<std::pair<int, int>>{{13, 1}}));
  bridge.HandleEvent(KeyEvent(SDLK_ESCAPE, false));
  calls = Push();
  std::vector<std::pair<uint32_t, uint64_t>> keys;
  for (const RecordedCall& c : calls) {
    if (c.kind == kKeyPressed || c.kind == kKeyReleased) {
      EXPECT_EQ(c.args[1], kActivity);
      keys.emplace_back(c.kind, c.args[2]);
    }
  }
  EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint64_t>>{{kKeyPressed, 4}, {kKeyReleased, 4}}));
}

// A touch while a key is held keeps the keyboard controller. A touch after every key is released
// disconnects device 1000. The next key press reconnects it, and the first frame after that is
// connect plus button 3.
TEST_F(InputPushTest, KeyboardControllerDropsOnTouchAndComesBack) {
  bridge.SetKeyState(SDLK_c, true);
  Push();
  // Touch while a key is held: the keyboard stays.
  bridge.NoteTouchInput();
  EXPECT_TRUE(Push().empty());
  bridge.SetKeyState(SDLK_c, false);
  Push();
  bridge.NoteTouchInput();
  std::vector<RecordedCall> calls = Push();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, kDisconnected);
  EXPECT_EQ(calls[0].args[2], 1000u);
  EXPECT_FALSE(bridge.ControllerActiveHook());
  EXPECT_TRUE(Push().empty());

  bridge.SetKeyState(SDLK_c, true);
  calls = Push();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, kConnected);
  EXPECT_EQ(Buttons(calls, 1000), (std::vector<std::pair<int, int>>{{3, 1}}));
}

// The game asks from its own threads while the main thread connects and
// drops the keyboard controller (a data race here shows under the thread
// sanitizer).
TEST_F(InputPushTest, ControllerQueryFromAnotherThreadFollowsTheMainThread) {
  // The asker thread queries the hook without stopping while the main thread connects and drops
  // the keyboard controller 50 times.
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    while (!stop.load()) bridge.ControllerActiveHook();
  });
  for (int round = 0; round < 50; ++round) {
    bridge.SetKeyState(SDLK_c, true);
    Push();
    EXPECT_TRUE(bridge.ControllerActiveHook());
    bridge.SetKeyState(SDLK_c, false);
    Push();
    bridge.NoteTouchInput();
    Push();
    EXPECT_FALSE(bridge.ControllerActiveHook());
  }
  stop = true;
  asker.join();
}

// ResetInputState releases the held W, so the next frame sends axis 5 back to 0 and button 7 up.
TEST_F(InputPushTest, FocusLossReportsReleases) {
  bridge.SetKeyState(SDLK_w, true);
  bridge.Update(0.016);
  Push();
  bridge.ResetInputState();
  bridge.Update(0.016);
  std::vector<RecordedCall> calls = Push();
  EXPECT_EQ(Axes(calls, 1000), (std::vector<std::pair<int, float>>{{5, 0.0f}}));
  EXPECT_EQ(Buttons(calls, 1000), (std::vector<std::pair<int, int>>{{7, 0}}));
}

// Taps pressed and released between two frames must not vanish. Each tap becomes a down frame
// followed by an up frame. For example, three Return taps give 1,0,1,0,1,0 over six frames and
// then nothing. A tap followed by a hold gives 1,0,1 and then no further change.
TEST_F(InputPushTest, TapsBetweenTwoFramesReachTheGameEachWithItsRelease) {
  struct Case {
    const char* name;
    std::vector<SDL_Keycode> taps;  // each pressed and released before the next frame
    bool held;                      // the key is pressed again and held after the taps
    int button;
    int axis;  // -1: none
    // What the frames after the taps send on the button: 1 down, 0 up, -1 nothing.
    std::vector<int> frames;
  };
  const Case cases[] = {
      {"one tap of confirm", {SDLK_RETURN}, false, 0, -1, {1, 0, -1}},
      {"three taps of confirm", {SDLK_RETURN, SDLK_RETURN, SDLK_RETURN}, false, 0, -1, {1, 0, 1, 0, 1, 0, -1}},
      {"two taps of throttle", {SDLK_w, SDLK_w}, false, 7, 5, {1, 0, 1, 0, -1}},
      {"a tap of brake, then held", {SDLK_s}, true, 6, 4, {1, 0, 1, -1, -1}},
      {"held only", {}, true, 3, -1, {1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bridge per case keeps held state from leaking between cases, while all cases share the
    // same rig and JVM.
    InputBridge fresh;
    fresh.InitGamepads(PcConfig{});
    for (SDL_Keycode key : c.taps) {
      fresh.HandleEvent(KeyEvent(key, true));
      fresh.HandleEvent(KeyEvent(key, false));
    }
    // C stands in as the held key for the case with no taps.
    SDL_Keycode heldKey = c.taps.empty() ? SDLK_c : c.taps[0];
    if (c.held) fresh.HandleEvent(KeyEvent(heldKey, true));
    std::vector<int> sent;
    for (size_t frame = 0; frame < c.frames.size(); ++frame) {
      fresh.Update(0.016);
      fresh.PushToGuest(rig.cpu, rig.loader, jvm, kActivity);
      uint32_t count = static_cast<uint32_t>(rig.Call("recorded_count"));
      std::vector<RecordedCall> calls(count);
      if (count) {
        std::memcpy(calls.data(), reinterpret_cast<const void*>(rig.Call("recorded_calls")),
                    count * sizeof(RecordedCall));
      }
      rig.Call("clear_calls");
      int value = -1;
      for (const auto& [button, pressed] : Buttons(calls, 1000)) {
        if (button == c.button) value = pressed;
      }
      sent.push_back(value);
      // Whenever the button is sent, a paired axis must carry the same value in the same frame:
      // 1.0 with down and 0.0 with up.
      if (c.axis >= 0 && value >= 0) {
        std::vector<std::pair<int, float>> axes = Axes(calls, 1000);
        auto it = std::find_if(axes.begin(), axes.end(), [&](const auto& a) { return a.first == c.axis; });
        ASSERT_NE(it, axes.end()) << "frame " << frame;
        EXPECT_EQ(it->second, static_cast<float>(value)) << "frame " << frame;
      }
    }
    EXPECT_EQ(sent, c.frames);
  }
}

// The bare FakeJvm has no ControllerManager class, so only the key native is called, for Escape.
// Pushing again with the class present sends the still-held state, starting with a connect.
TEST_F(InputPushTest, NothingReachesControllerNativesWithoutTheClass) {
  GuestCpu& cpu = rig.cpu;
  FakeJvm bare{cpu};
  bridge.SetKeyState(SDLK_ESCAPE, true);
  bridge.PushToGuest(rig.cpu, rig.loader, bare, kActivity);
  uint32_t count = static_cast<uint32_t>(rig.Call("recorded_count"));
  ASSERT_EQ(count, 1u);
  RecordedCall only;
  std::memcpy(&only, reinterpret_cast<const void*>(rig.Call("recorded_calls")), sizeof only);
  EXPECT_EQ(only.kind, kKeyPressed);
  rig.Call("clear_calls");
  // Once the class exists the held state is sent.
  std::vector<RecordedCall> calls = Push();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].kind, kConnected);
}

// Pads get device ids 2000 and 2001 in attach order, and a pad named "Virtual PS5 Pad" is classed
// as DualSense. Each connect carries a 32-character descriptor string. Stdout is captured to check
// the connect and disconnect log lines.
TEST_F(InputPushTest, VirtualControllersGetDeviceIdsAndSendValues) {
  testing::internal::CaptureStdout();
  int first = AttachVirtualPad("Virtual PS5 Pad");
  DrainEvents();
  int second = AttachVirtualPad("Second Pad");
  DrainEvents();
  SDL_JoystickID firstId = SDL_JoystickGetDeviceInstanceID(first);
  SDL_JoystickID secondId = SDL_JoystickGetDeviceInstanceID(second);
  ASSERT_EQ(bridge.GamepadCount(), 2u);
  const GamepadState* pad = bridge.FindGamepad(firstId);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->deviceId, 2000);
  EXPECT_EQ(pad->family, "DualSense");
  EXPECT_EQ(bridge.FindGamepad(secondId)->deviceId, 2001);
  EXPECT_TRUE(bridge.ControllerActiveHook());

  std::vector<RecordedCall> calls = Push();
  std::vector<uint64_t> announced;
  for (const RecordedCall& c : calls) {
    if (c.kind != kConnected) continue;
    announced.push_back(c.args[4]);
    EXPECT_EQ(c.args[5], 1023u);
    EXPECT_EQ(jvm.GetStringUtf8(c.args[3]).size(), 32u);
  }
  std::sort(announced.begin(), announced.end());
  EXPECT_EQ(announced, (std::vector<uint64_t>{2000, 2001}));

  // A real stick movement through SDL's own events.
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(firstId);
  ASSERT_NE(joystick, nullptr);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1), 0);
  DrainEvents();
  calls = Push();
  // A maps to button 0; holding the left stick fully left also raises button 16, just as the case
  // table below pairs stick directions with buttons 19, 21 and 24.
  EXPECT_EQ(Axes(calls, 2000), (std::vector<std::pair<int, float>>{{0, -1.0f}}));
  EXPECT_EQ(Buttons(calls, 2000), (std::vector<std::pair<int, int>>{{0, 1}, {16, 1}}));

  // Unplug and replug the first: reported gone, back with a new id.
  SDL_JoystickDetachVirtual(first);
  DrainEvents();
  EXPECT_EQ(bridge.GamepadCount(), 1u);
  calls = Push();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].kind, kDisconnected);
  EXPECT_EQ(calls[0].args[2], 2000u);
  int again = AttachVirtualPad("Virtual PS5 Pad");
  DrainEvents();
  const GamepadState* replugged = bridge.FindGamepad(SDL_JoystickGetDeviceInstanceID(again));
  ASSERT_NE(replugged, nullptr);
  EXPECT_EQ(replugged->deviceId, 2002);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[INPUT] Gamepad connected: 'Virtual PS5 Pad' [DualSense] (devId=2000, guid="), std::string::npos)
      << log;
  EXPECT_NE(log.find("[INPUT] Gamepad disconnected: 'Virtual PS5 Pad' (devId=2000)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(devId=2002, guid="), std::string::npos) << log;
}

// Each case pushes one frame and checks only device 2000. 3277 on a stick and 1311 on a trigger
// send nothing. 18350 on a stick arrives as 0.5, so stick values past the dead zone are rescaled.
// 9830 on the right trigger arrives as 0.3 with button 7, while 6554 on the left trigger moves
// axis 4 with no button.
TEST_F(InputPushTest, SticksTriggersAndButtonsOfAController) {
  int index = AttachVirtualPad("Pad");
  DrainEvents();
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  Push();
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<std::pair<int, float>> axes;
    std::vector<std::pair<int, int>> buttons;
  };
  const Case cases[] = {
      {"stick inside the dead zone", {AxisEvent(id, SDL_CONTROLLER_AXIS_LEFTY, 3277)}, {}, {}},
      {"stick past the dead zone", {AxisEvent(id, SDL_CONTROLLER_AXIS_LEFTY, 18350)}, {{1, 0.5f}}, {{19, 1}}},
      {"stick full left", {AxisEvent(id, SDL_CONTROLLER_AXIS_RIGHTX, -32768)}, {{2, -1.0f}}, {{21, 1}}},
      {"stick back", {AxisEvent(id, SDL_CONTROLLER_AXIS_RIGHTX, 0)}, {{2, 0.0f}}, {{21, 0}}},
      {"right stick y", {AxisEvent(id, SDL_CONTROLLER_AXIS_RIGHTY, 32767)}, {{3, 1.0f}}, {{24, 1}}},
      {"trigger below the floor", {AxisEvent(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1311)}, {}, {}},
      {"trigger pressed", {AxisEvent(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 9830)}, {{5, 0.3f}}, {{7, 1}}},
      {"left trigger light", {AxisEvent(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 6554)}, {{4, 0.2f}}, {}},
      {"shoulders and sticks",
       {ButtonEvent(id, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_LEFTSTICK, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_RIGHTSTICK, true)},
       {},
       {{4, 1}, {5, 1}, {20, 1}, {25, 1}}},
      {"face buttons, back and start",
       {ButtonEvent(id, SDL_CONTROLLER_BUTTON_B, true), ButtonEvent(id, SDL_CONTROLLER_BUTTON_X, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_Y, true), ButtonEvent(id, SDL_CONTROLLER_BUTTON_BACK, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_START, true)},
       {},
       {{1, 1}, {2, 1}, {3, 1}, {12, 1}, {13, 1}}},
      {"d-pad",
       {ButtonEvent(id, SDL_CONTROLLER_BUTTON_DPAD_UP, true), ButtonEvent(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true)},
       {},
       {{8, 1}, {9, 1}, {10, 1}, {11, 1}}},
      {"guide and beyond the d-pad are ignored",
       {ButtonEvent(id, SDL_CONTROLLER_BUTTON_GUIDE, true), ButtonEvent(id, SDL_CONTROLLER_BUTTON_MISC1, true),
        ButtonEvent(id, SDL_CONTROLLER_BUTTON_PADDLE1, true)},
       {},
       {}},
      {"unknown controller ignored", {AxisEvent(id + 100, SDL_CONTROLLER_AXIS_LEFTX, 32767)}, {}, {}},
      {"button released", {ButtonEvent(id, SDL_CONTROLLER_BUTTON_B, false)}, {}, {{1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const SDL_Event& e : c.events) bridge.HandleEvent(e);
    std::vector<RecordedCall> calls = Push();
    auto axes = Axes(calls, 2000);
    ASSERT_EQ(axes.size(), c.axes.size());
    for (size_t i = 0; i < axes.size(); ++i) {
      EXPECT_EQ(axes[i].first, c.axes[i].first);
      EXPECT_NEAR(axes[i].second, c.axes[i].second, 1e-3);
    }
    EXPECT_EQ(Buttons(calls, 2000), c.buttons);
  }
  // Focus loss releases the controller too.
  bridge.ResetInputState();
  std::vector<RecordedCall> calls = Push();
  // Releases exactly what the cases left active: axes 1, 3, 4 and 5 (axis 2 already returned to
  // 0), and 15 buttons: 19, 24, 7, 4, 5, 20, 25, 2, 3, 12, 13, 8, 9, 10 and 11 (button 1 was
  // already released).
  EXPECT_EQ(Axes(calls, 2000).size(), 4u);
  EXPECT_EQ(Buttons(calls, 2000).size(), 15u);
}

// There is no SetUp here: no SDL subsystem is started and no fixture is loaded until the test does
// so.
class PartialNativesTest : public ::testing::Test {
 protected:
  GuestRig rig;
  FakeJvm jvm{rig.cpu};
};

TEST_F(PartialNativesTest, MissingNativesAreSkipped) {
  rig.Load(GuestFixture("input_partial"));
  rig.Link();
  JavaClassInfo info;
  info.name = "com/corvalis/zentoro/ControllerManager";
  jvm.AddClass(info);
  InputBridge bridge;
  bridge.InitGamepads(PcConfig{});
  bridge.SetKeyState(SDLK_RETURN, true);
  bridge.SetKeyState(SDLK_ESCAPE, true);
  bridge.SetKeyState(SDLK_d, true);
  bridge.Update(0.1);
  bridge.PushToGuest(rig.cpu, rig.loader, jvm, kActivity);
  // input_partial exports only SetButtonValueJNI, so the connect, joystick and key calls are
  // skipped. Return, D and Escape still reach buttons 0, 9 and 13, giving the mask 0x2201, and the
  // hook reports a controller even though no connect native exists.
  EXPECT_EQ(rig.Call("pressed_buttons"), (1u << 0) | (1u << 9) | (1u << 13));
  EXPECT_TRUE(bridge.ControllerActiveHook());
}

}  // namespace
