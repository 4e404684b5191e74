#pragma once
// Keyboard and game controllers as the game's Android controllers: the
// keyboard drives a virtual "PC Keyboard Controller" whose steering ramps like
// an analogue stick; SDL game controllers become further devices. Changes
// reach the game through its ControllerManager natives, the back key through
// the activity's key natives. Main thread only.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/key_bindings.h"
#include "config/pc_config.h"

class ElfLoader;
class FakeJvm;
class GuestCpu;

constexpr int kInputAxisCount = 8;
constexpr int kInputButtonCount = 26;
constexpr int kKeyboardDeviceId = 1000;
constexpr int kFirstGamepadDeviceId = 2000;
constexpr int kAndroidBackKey = 4;

// 0 inside the dead zone; outside it the rest of the travel rescaled to
// reach 1, clamped to [-1, 1].
float StickDeadzone(float value, float deadZone);

// The controller family shown in logs: by SDL's controller type first, then
// by words in the name.
std::string GamepadFamilyFromName(const std::string& name, int controllerType);

struct GamepadState {
  SDL_GameController* controller = nullptr;
  SDL_JoystickID instanceId = -1;
  int deviceId = 0;
  std::string name;
  std::string guid;
  std::string family;
  bool announced = false;
  float axes[kInputAxisCount] = {};
  float axesSent[kInputAxisCount] = {};
  uint8_t buttons[kInputButtonCount] = {};
  uint8_t buttonsSent[kInputButtonCount] = {};
};

class InputBridge {
 public:
  InputBridge();
  ~InputBridge();
  InputBridge(const InputBridge&) = delete;
  InputBridge& operator=(const InputBridge&) = delete;

  // Takes the settings (key names, steering rates) and opens every game
  // controller already plugged in.
  void InitGamepads(const PcConfig& config);
  void HandleEvent(const SDL_Event& event);
  void SetKeyState(int32_t keycode, bool pressed);
  // Hands the keys over for this frame (a key pressed since the last frame
  // counts as down once even when it is up again; its release follows on the
  // next frame), then the steering ramp and pedal values; dt in seconds,
  // clamped to [0, 0.1].
  void Update(double dt);
  // Sends what changed, with the keys of the last Update (handed over here
  // when no Update came since the last push). `activity` 0 holds key events
  // back.
  void PushToGuest(GuestCpu& cpu, ElfLoader& loader, FakeJvm& jvm, uint64_t activity);
  // The mouse was used: an idle keyboard controller is given up so the game
  // shows its touch controls.
  void NoteTouchInput();
  // Focus lost: everything released; the next push reports the releases.
  void ResetInputState();
  bool HasActiveInput() const;
  void OnGamepadAdded(int deviceIndex);
  void OnGamepadRemoved(SDL_JoystickID instanceId);
  void Shutdown();

  size_t GamepadCount() const { return gamepads_.size(); }
  // What the game's ControllerManager.isControllerConnected answers: true
  // while a game controller is open or the keyboard controller connected.
  // The game may ask from any of its threads.
  bool ControllerActiveHook() const { return controllerActive_.load(std::memory_order_relaxed); }

  float Steer() const { return steer_; }
  float Throttle() const { return throttle_; }
  float Brake() const { return brake_; }
  const uint8_t* KeyboardButtons() const { return keyboardButtons_; }
  const GamepadState* FindGamepad(SDL_JoystickID instanceId) const;

 private:
  struct Natives;
  void SendDevice(const Natives& n, int deviceId, const float* axes, float* axesSent, const uint8_t* buttons,
                  uint8_t* buttonsSent);
  void HandOver();
  void NoteControllerActive() {
    controllerActive_.store(!gamepads_.empty() || keyboardConnected_, std::memory_order_relaxed);
  }

  PcConfig config_;
  KeyBindings bindings_;
  bool keyboardConnected_ = false;
  bool keyboardDropRequested_ = false;
  int nextDeviceId_ = kFirstGamepadDeviceId;
  bool held_[kKeySlotCount] = {};
  uint32_t pressesWaiting_[kKeySlotCount] = {};  // presses not yet handed to the game
  bool handed_[kKeySlotCount] = {};              // levels of the last hand-over
  bool handedSincePush_ = false;
  float steer_ = 0;
  float throttle_ = 0;
  float brake_ = 0;
  float keyboardAxesSent_[kInputAxisCount] = {};
  uint8_t keyboardButtons_[kInputButtonCount] = {};  // of the keys held now
  uint8_t handedButtons_[kInputButtonCount] = {};    // of the last hand-over
  uint8_t keyboardButtonsSent_[kInputButtonCount] = {};
  std::vector<std::pair<int, bool>> keyEvents_;
  std::vector<int> disconnectQueue_;
  std::unordered_map<SDL_JoystickID, GamepadState> gamepads_;
  std::atomic<bool> controllerActive_{false};
};
