/*
 * Turns SDL keyboard and controller events into calls on the game's controller natives.
 * HandleEvent records key levels per binding slot through SetKeyState, and axis and button values
 * per opened pad in gamepads_. Update runs HandOver once per frame and then ramps the steering
 * value. PushToGuest looks the natives up by name and connects or drops the virtual keyboard
 * device. It then sends only values that differ from the *Sent arrays, flushes queued pad
 * disconnects, announces new pads, and finally delivers the queued back-key events.
 * controllerActive_ is refreshed whenever a pad opens or closes or the keyboard device connects or
 * drops.
 */
#include "app/input_bridge.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"
#include "jvm/fake_jvm.h"

namespace {

// An axis within this distance of its last sent value is not sent again. The same value is the
// threshold HasActiveInput uses for steer and pedals.
constexpr float kChangeEpsilon = 0.0001f;
// With this dead zone, a stick value of 0.56 becomes (0.56 - 0.12) / 0.88 = 0.5.
constexpr float kStickDeadZone = 0.12f;
// Trigger values below this are reported as 0.
constexpr float kTriggerFloor = 0.05f;
// A trigger past this value also presses button 6 (left) or 7 (right).
constexpr float kTriggerButton = 0.25f;
// A raw stick value past ±0.5 presses that axis's direction button from kStickButtons, whatever
// the dead zone does.
constexpr float kStickButton = 0.5f;
// Marks an SDL button that is never forwarded, as with guide.
constexpr int kUnusedIndex = -1;

// When FakeJvm cannot find this class, PushToGuest skips every controller native and only delivers
// key events.
constexpr const char* kControllerClass = "com/corvalis/zentoro/ControllerManager";

// Guest button index for each SDL controller button up to the d-pad.
constexpr int kButtonFromSdl[] = {
    0,             // A
    1,             // B
    2,             // X
    3,             // Y
    12,            // back
    kUnusedIndex,  // guide
    13,            // start
    20,            // left stick click
    25,            // right stick click
    5,             // left shoulder
    4,             // right shoulder
    10,            // d-pad up
    11,            // d-pad down
    8,             // d-pad left
    9,             // d-pad right
};

// Direction buttons (below -0.5, above 0.5) of the four stick axes.
constexpr int kStickButtons[4][2] = {{16, 17}, {18, 19}, {21, 22}, {23, 24}};

// Checked before any name words, so SDL's own type decides the family when it is one of these.
struct FamilyByType {
  int type;
  const char* family;
};

constexpr FamilyByType kFamiliesByType[] = {
    {SDL_CONTROLLER_TYPE_XBOX360, "Xbox/XInput"},
    {SDL_CONTROLLER_TYPE_XBOXONE, "Xbox/XInput"},
    {SDL_CONTROLLER_TYPE_PS4, "DualShock 4"},
    {SDL_CONTROLLER_TYPE_PS5, "DualSense"},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, "Switch Pro"},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "Switch Pro"},
};

struct FamilyByWord {
  const char* word;
  const char* family;
};

// Rows are tried in order against the lowercased name, so a name containing both "switch" and
// "xbox" gives "Switch Pro".
constexpr FamilyByWord kFamiliesByWord[] = {
    {"dualsense", "DualSense"}, {"ps5", "DualSense"},      {"dualshock", "DualShock 4"},
    {"ps4", "DualShock 4"},     {"switch", "Switch Pro"},  {"pro controller", "Switch Pro"},
    {"xbox", "Xbox/XInput"},    {"xinput", "Xbox/XInput"},
};

// Buttons 0-13 of the keyboard controller from the levels of the key slots;
// a button that several slots drive is down while any of them is.
void KeyboardButtonsFromSlots(const KeyBindings& bindings, const bool* level, uint8_t* buttons) {
  // k holds the keycode of each slot and level holds whether each slot is down. Buttons 1, 5 and
  // 14 upward are never written, so they keep the caller's zeros.
  const int32_t* k = bindings.keys;
  auto either = [&](KeySlot a, KeySlot b) { return static_cast<uint8_t>(level[a] || level[b]); };
  // D-pad up and down follow only the slot whose key is the arrow itself. With the defaults, Up
  // sets buttons 7 and 10, while W sets button 7 alone.
  auto arrow = [&](KeySlot a, KeySlot b, int32_t key) {
    return static_cast<uint8_t>((k[a] == key && level[a]) || (k[b] == key && level[b]));
  };
  buttons[0] = level[kKeyConfirm];
  // Brake drives button 2 and also button 6, the index the left trigger presses on a pad.
  buttons[2] = buttons[6] = either(kKeyBrake, kKeyBrake2);
  buttons[3] = either(kKeyCamera, kKeyCamera2);
  buttons[4] = either(kKeyRearView, kKeyRearView2);
  buttons[7] = either(kKeyThrottle, kKeyThrottle2);
  buttons[8] = either(kKeyLeft, kKeyLeft2);
  buttons[9] = either(kKeyRight, kKeyRight2);
  buttons[10] = arrow(kKeyThrottle, kKeyThrottle2, SDLK_UP);
  buttons[11] = arrow(kKeyBrake, kKeyBrake2, SDLK_DOWN);
  buttons[12] = level[kKeySelect];
  buttons[13] = either(kKeyPause, kKeyPause2);
}

// Steps toward target without passing it: 0.9 toward 1 with step 0.2 gives 1.
float MoveToward(float value, float target, float step) {
  if (value < target) return std::min(value + step, target);
  return std::max(value - step, target);
}

}  // namespace

// Export addresses are resolved on every push; 0 means the native is absent, and Call then does
// nothing.
struct InputBridge::Natives {
  uint64_t env = 0;
  uint64_t controllerClass = 0;
  uint64_t connected = 0;
  uint64_t disconnected = 0;
  uint64_t joystick = 0;
  uint64_t button = 0;
  uint64_t keyPressed = 0;
  uint64_t keyReleased = 0;
  GuestCpu* cpu = nullptr;

  void Call(uint64_t entry, std::initializer_list<uint64_t> args) const {
    if (entry) cpu->CallGuest(entry, args);
  }
};

// The clamp matters because SDL's -32768 / 32767 is just below -1. Example: -0.56 with dead zone
// 0.12 gives -0.5.
float StickDeadzone(float value, float deadZone) {
  float magnitude = std::fabs(value);
  if (magnitude < deadZone) return 0.0f;
  float scaled = std::copysign((magnitude - deadZone) / (1.0f - deadZone), value);
  return std::clamp(scaled, -1.0f, 1.0f);
}

// Falls back to "Gamepad" when neither SDL's type nor any name word matches.
std::string GamepadFamilyFromName(const std::string& name, int controllerType) {
  for (const FamilyByType& row : kFamiliesByType) {
    if (row.type == controllerType) return row.family;
  }
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const FamilyByWord& row : kFamiliesByWord) {
    if (lower.find(row.word) != std::string::npos) return row.family;
  }
  return "Gamepad";
}

// Default bindings apply until InitGamepads resolves the configured ones.
InputBridge::InputBridge() : bindings_(DefaultKeyBindings()) {}

// Closes every opened controller through Shutdown.
InputBridge::~InputBridge() { Shutdown(); }

// The config copy supplies the steering rates used by Update. Joysticks that SDL does not treat as
// game controllers are skipped, and a later add event for an already open pad is dropped by
// OnGamepadAdded's instance-id check.
void InputBridge::InitGamepads(const PcConfig& config) {
  config_ = config;
  bindings_ = ResolveKeyBindings(config);
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_IsGameController(i)) OnGamepadAdded(i);
  }
}

void InputBridge::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // Repeats are ignored; otherwise a held back key would queue a new back-key event with every
      // repeat.
      if (!event.key.repeat) SetKeyState(event.key.keysym.sym, true);
      break;
    case SDL_KEYUP:
      SetKeyState(event.key.keysym.sym, false);
      break;
    case SDL_CONTROLLERAXISMOTION: {
      // Events from pads that are not in gamepads_ are dropped.
      auto it = gamepads_.find(event.caxis.which);
      int axis = event.caxis.axis;
      if (it == gamepads_.end() || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) break;
      GamepadState& pad = it->second;
      float v = static_cast<float>(event.caxis.value) / 32767.0f;
      // Axes 0-3 are the sticks. The rest are the triggers, clamped to [0, 1] because they only
      // travel one way.
      if (axis < 4) {
        pad.axes[axis] = StickDeadzone(v, kStickDeadZone);
        pad.buttons[kStickButtons[axis][0]] = v < -kStickButton;
        pad.buttons[kStickButtons[axis][1]] = v > kStickButton;
      } else {
        v = std::clamp(v, 0.0f, 1.0f);
        pad.axes[axis] = v < kTriggerFloor ? 0.0f : v;
        pad.buttons[axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 6 : 7] = v > kTriggerButton;
      }
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      auto it = gamepads_.find(event.cbutton.which);
      size_t button = event.cbutton.button;
      // Guide and any SDL button past d-pad right have no guest index.
      if (it == gamepads_.end() || button >= std::size(kButtonFromSdl) || kButtonFromSdl[button] == kUnusedIndex) {
        break;
      }
      it->second.buttons[kButtonFromSdl[button]] = event.type == SDL_CONTROLLERBUTTONDOWN;
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      OnGamepadAdded(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      OnGamepadRemoved(event.cdevice.which);
      break;
    default:
      break;
  }
}

// Keycode 0 is ignored because unbound slots hold 0. One key can drive several slots: with the
// defaults, Escape is both Back and Pause. A press counts as waiting only on the up-to-down edge.
void InputBridge::SetKeyState(int32_t keycode, bool pressed) {
  if (keycode == 0) return;
  for (int slot = 0; slot < kKeySlotCount; ++slot) {
    if (bindings_.keys[slot] != keycode) continue;
    if (pressed && !held_[slot]) ++pressesWaiting_[slot];
    held_[slot] = pressed;
  }
  KeyboardButtonsFromSlots(bindings_, held_, keyboardButtons_);
  // The back key is queued as Android key 4 on both press and release, separate from the
  // controller buttons.
  if (keycode == bindings_.keys[kKeyBack]) keyEvents_.emplace_back(kAndroidBackKey, pressed);
}

// Keeps each press visible for at least one frame. A tap released before the frame is handed down
// once and up on the next frame. Two taps inside one frame come out as down, up, down, up over
// four frames.
void InputBridge::HandOver() {
  for (int slot = 0; slot < kKeySlotCount; ++slot) {
    if (handed_[slot]) {
      // A press still waiting after one the game holds needs a release in between.
      handed_[slot] = held_[slot] && pressesWaiting_[slot] == 0;
    } else if (pressesWaiting_[slot] > 0) {
      handed_[slot] = true;
      --pressesWaiting_[slot];
    } else {
      // With no waiting press, the handed level simply follows the key.
      handed_[slot] = held_[slot];
    }
  }
  KeyboardButtonsFromSlots(bindings_, handed_, handedButtons_);
  // Tells PushToGuest this frame's keys are already handed over.
  handedSincePush_ = true;
}

// Target is -1, 0 or +1; holding left and right together gives 0. When reversing, the return rate
// adds to the ramp rate. With rates 3 and 5 and dt 0.1, steer -0.5 toward +1 moves by 0.8 to 0.3.
void InputBridge::Update(double dt) {
  HandOver();
  auto either = [&](KeySlot a, KeySlot b) { return handed_[a] || handed_[b]; };
  float step = static_cast<float>(std::clamp(dt, 0.0, 0.1));
  float target = (either(kKeyRight, kKeyRight2) ? 1.0f : 0.0f) - (either(kKeyLeft, kKeyLeft2) ? 1.0f : 0.0f);
  if (target != 0.0f) {
    float rate = config_.steer_ramp_rate;
    if (steer_ * target < 0.0f) rate += config_.steer_return_rate;
    steer_ = MoveToward(steer_, target, rate * step);
  } else {
    steer_ = MoveToward(steer_, 0.0f, config_.steer_return_rate * step);
  }
  // Pedals are on or off, with no ramp.
  throttle_ = either(kKeyThrottle, kKeyThrottle2) ? 1.0f : 0.0f;
  brake_ = either(kKeyBrake, kKeyBrake2) ? 1.0f : 0.0f;
}

// Looks only at keyboard values, held now or handed over; pads do not count.
bool InputBridge::HasActiveInput() const {
  if (std::fabs(steer_) > kChangeEpsilon || throttle_ > kChangeEpsilon || brake_ > kChangeEpsilon) return true;
  auto down = [](uint8_t b) { return b != 0; };
  return std::any_of(std::begin(keyboardButtons_), std::end(keyboardButtons_), down) ||
         std::any_of(std::begin(handedButtons_), std::end(handedButtons_), down);
}

// Only requests the drop; the disconnect itself happens on the next push.
void InputBridge::NoteTouchInput() {
  if (gamepads_.empty() && keyboardConnected_ && !HasActiveInput()) keyboardDropRequested_ = true;
}

// The *Sent arrays are left untouched, so the next push compares them against the zeros and sends
// every release.
void InputBridge::ResetInputState() {
  // Presses still waiting for a frame stay: each reaches the game with its release.
  std::fill(std::begin(held_), std::end(held_), false);
  std::fill(std::begin(handed_), std::end(handed_), false);
  steer_ = throttle_ = brake_ = 0.0f;
  std::fill(std::begin(keyboardButtons_), std::end(keyboardButtons_), 0);
  std::fill(std::begin(handedButtons_), std::end(handedButtons_), 0);
  for (auto& [id, pad] : gamepads_) {
    std::fill(std::begin(pad.axes), std::end(pad.axes), 0.0f);
    std::fill(std::begin(pad.buttons), std::end(pad.buttons), 0);
  }
}

// The sent value is recorded even when the native is absent, so an unchanged value is never
// retried. Button calls pass the 0 or 1 level before the button index.
void InputBridge::SendDevice(const Natives& n, int deviceId, const float* axes, float* axesSent, const uint8_t* buttons,
                             uint8_t* buttonsSent) {
  for (int axis = 0; axis < kInputAxisCount; ++axis) {
    if (std::fabs(axes[axis] - axesSent[axis]) <= kChangeEpsilon) continue;
    if (n.joystick) {
      n.cpu->CallGuestMixed(n.joystick,
                            {n.env, n.controllerClass, static_cast<uint64_t>(deviceId), static_cast<uint64_t>(axis)},
                            {axes[axis]});
    }
    axesSent[axis] = axes[axis];
  }
  for (int button = 0; button < kInputButtonCount; ++button) {
    if (buttons[button] == buttonsSent[button]) continue;
    n.Call(n.button, {n.env, n.controllerClass, static_cast<uint64_t>(deviceId), buttons[button] ? 1u : 0u,
                      static_cast<uint64_t>(button)});
    buttonsSent[button] = buttons[button];
  }
}

void InputBridge::PushToGuest(GuestCpu& cpu, ElfLoader& loader, FakeJvm& jvm, uint64_t activity) {
  Natives n;
  n.cpu = &cpu;
  n.env = jvm.Env();
  n.controllerClass = jvm.FindClassObject(kControllerClass);
  n.connected = loader.FindExport("Java_com_corvalis_zentoro_ControllerManager_ControllerConnectedJNI");
  n.disconnected = loader.FindExport("Java_com_corvalis_zentoro_ControllerManager_ControllerDisconnectedJNI");
  n.joystick = loader.FindExport("Java_com_corvalis_zentoro_ControllerManager_SetJoystickValueJNI");
  n.button = loader.FindExport("Java_com_corvalis_zentoro_ControllerManager_SetButtonValueJNI");
  n.keyPressed = loader.FindExport("Java_com_corvalis_zentoro_MainActivity_onKeyPressed");
  n.keyReleased = loader.FindExport("Java_com_corvalis_zentoro_MainActivity_onKeyReleased");

  // The drop comes first. A key pressed after the touch request makes the block below connect the
  // keyboard again in the same push.
  if (n.controllerClass != 0) {
    if (!handedSincePush_) HandOver();
    if (keyboardDropRequested_ && keyboardConnected_) {
      n.Call(n.disconnected, {n.env, n.controllerClass, static_cast<uint64_t>(kKeyboardDeviceId)});
      keyboardDropRequested_ = false;
      keyboardConnected_ = false;
      NoteControllerActive();
      // Zeroing the sent arrays means a later reconnect sends every nonzero value again.
      std::fill(std::begin(keyboardAxesSent_), std::end(keyboardAxesSent_), 0.0f);
      std::fill(std::begin(keyboardButtonsSent_), std::end(keyboardButtonsSent_), 0);
    }
    if (HasActiveInput()) {
      keyboardDropRequested_ = false;
      if (!keyboardConnected_) {
        if (n.connected) {
          uint64_t name = jvm.NewStringUtf8("PC Keyboard Controller");
          uint64_t descriptor = jvm.NewStringUtf8("pc-keyboard-virtual-0001");
          n.Call(n.connected,
                 {n.env, n.controllerClass, name, descriptor, static_cast<uint64_t>(kKeyboardDeviceId), 1023});
        }
        // Counted as connected even when the connect native is absent.
        keyboardConnected_ = true;
        NoteControllerActive();
      }
    }
    if (keyboardConnected_) {
      // Steer goes on axis 0, brake on 4 and throttle on 5, the slots a pad's left and right
      // triggers use. Buttons come from the hand-over, not from the keys held now.
      float axes[kInputAxisCount] = {steer_, 0, 0, 0, brake_, throttle_, 0, 0};
      SendDevice(n, kKeyboardDeviceId, axes, keyboardAxesSent_, handedButtons_, keyboardButtonsSent_);
    }
    // Removed pads are reported before new ones are announced. Device ids are never reused, so the
    // two cannot collide.
    for (int id : disconnectQueue_) n.Call(n.disconnected, {n.env, n.controllerClass, static_cast<uint64_t>(id)});
    disconnectQueue_.clear();
    for (auto& [instance, pad] : gamepads_) {
      if (!pad.announced) {
        if (n.connected) {
          uint64_t name = jvm.NewStringUtf8(pad.name);
          uint64_t descriptor = jvm.NewStringUtf8(pad.guid);
          n.Call(n.connected, {n.env, n.controllerClass, name, descriptor, static_cast<uint64_t>(pad.deviceId), 1023});
        }
        // Set even without a connect native, so announcing is not retried.
        pad.announced = true;
      }
      SendDevice(n, pad.deviceId, pad.axes, pad.axesSent, pad.buttons, pad.buttonsSent);
    }
  }
  // The next push without an Update will hand over again.
  handedSincePush_ = false;
  // While activity is 0, key events stay queued for a later push.
  if (activity != 0) {
    for (const auto& [code, pressed] : keyEvents_) {
      n.Call(pressed ? n.keyPressed : n.keyReleased, {n.env, activity, static_cast<uint64_t>(code)});
    }
    keyEvents_.clear();
  }
}

// deviceIndex is SDL's device index, while gamepads_ is keyed by instance id. A second open of the
// same pad, or an invalid id, closes the extra handle. Each pad gets the next device id from 2000
// upward.
void InputBridge::OnGamepadAdded(int deviceIndex) {
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) return;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  SDL_JoystickID id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
  if (id < 0 || gamepads_.count(id)) {
    SDL_GameControllerClose(controller);
    return;
  }
  GamepadState pad;
  pad.controller = controller;
  pad.instanceId = id;
  pad.deviceId = nextDeviceId_++;
  const char* name = SDL_GameControllerName(controller);
  pad.name = name && *name ? name : "PC Gamepad";
  char guid[65] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
  pad.guid = guid;
  pad.family = GamepadFamilyFromName(pad.name, SDL_GameControllerGetType(controller));
  std::printf("[INPUT] Gamepad connected: '%s' [%s] (devId=%d, guid=%s)\n", pad.name.c_str(), pad.family.c_str(),
              pad.deviceId, pad.guid.c_str());
  gamepads_.emplace(id, std::move(pad));
  NoteControllerActive();
}

// A pad the game never heard of is removed silently; only announced pads are queued for a
// disconnect.
void InputBridge::OnGamepadRemoved(SDL_JoystickID instanceId) {
  auto it = gamepads_.find(instanceId);
  if (it == gamepads_.end()) return;
  GamepadState& pad = it->second;
  std::printf("[INPUT] Gamepad disconnected: '%s' (devId=%d)\n", pad.name.c_str(), pad.deviceId);
  if (pad.announced) disconnectQueue_.push_back(pad.deviceId);
  SDL_GameControllerClose(pad.controller);
  gamepads_.erase(it);
  NoteControllerActive();
}

// The game is not told about these pads. Afterwards controllerActive_ reflects only the keyboard
// device.
void InputBridge::Shutdown() {
  for (auto& [id, pad] : gamepads_) SDL_GameControllerClose(pad.controller);
  gamepads_.clear();
  NoteControllerActive();
}

// The pointer stays valid until that pad is removed or Shutdown runs.
const GamepadState* InputBridge::FindGamepad(SDL_JoystickID instanceId) const {
  auto it = gamepads_.find(instanceId);
  return it == gamepads_.end() ? nullptr : &it->second;
}
