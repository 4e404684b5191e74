#pragma once
// The host side of the game's own Java classes: registers them on the Java VM,
// owns the task queue through which host events reach the game on the main
// thread once per frame, and keeps the text-input state of the soft keyboard
// and the game's text fields.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "jvm/class_registry.h"

class ElfLoader;
class FakeJvm;
class FontEngine;
class GuestCpu;
class VirtualFs;
struct PcConfig;

class CorvalisRuntime {
 public:
  static constexpr const char* kActivityClass = "com/corvalis/zentoro/MainActivity";
  static constexpr const char* kTextFieldClass = "com/corvalis/zentoro/TextField";
  static constexpr const char* kAssetManagerClass = "android/content/res/AssetManager";

  // The pointers are not owned and must outlive the runtime.
  CorvalisRuntime(GuestCpu* cpu, ElfLoader* loader, FakeJvm* jvm, VirtualFs* fs, PcConfig* settings);
  ~CorvalisRuntime();
  CorvalisRuntime(const CorvalisRuntime&) = delete;
  CorvalisRuntime& operator=(const CorvalisRuntime&) = delete;

  // Inputs the entry code wires before the game runs. The render size follows
  // the graphics bridge at every call; the version source is asked once, by
  // RegisterClasses.
  void SetRenderSize(std::function<int()> renderWidth, std::function<int()> renderHeight);
  void SetGameVersionSource(std::function<std::string(const PcConfig&)> source);
  void SetControllerQuery(std::function<bool()> query);

  // Enters the game's classes and makes the activity and asset-manager
  // objects; before any guest code resolves a method id.
  void RegisterClasses();

  uint64_t GetActivityObject() const { return activityObject_.load(std::memory_order_acquire); }
  uint64_t GetAssetManagerObject() const { return assetManagerObject_.load(std::memory_order_acquire); }
  bool IsExitRequested() const { return exitRequested_.load(std::memory_order_acquire); }
  void RequestExit() { exitRequested_.store(true, std::memory_order_release); }

  // Any thread; the task runs later on the main thread.
  void PostTask(std::function<void()> task);
  // Main thread, once per frame: runs what was queued when it was called.
  void RunPendingTasks();
  size_t PendingTaskCount() const;

  // What the Java bodies read.
  GuestCpu& Cpu() const { return *cpu_; }
  ElfLoader& Loader() const { return *loader_; }
  FakeJvm& Jvm() const { return *jvm_; }
  VirtualFs& Fs() const { return *fs_; }
  // Shared by every Font and GlyphVector state, which may outlive the runtime.
  const std::shared_ptr<FontEngine>& Fonts() const { return fonts_; }
  const PcConfig& Settings() const { return *settings_; }
  int RenderWidth() const;
  int RenderHeight() const;
  bool IsControllerConnected() const;
  // A game export by its JNI name; 0 when the game does not have it.
  uint64_t FindGameEntry(const char* name) const;

  // Tasks that call the game back (dialogs, permission, movie).
  void DeliverAlertCallback(uint64_t entry, uint64_t callback);
  void DeliverPlatformAlertCallback(uint64_t entry, uint64_t callback);
  void DeliverPermissionResult(uint64_t entry);
  void DeliverMovieCompletion(uint64_t entry, uint64_t player, uint64_t value);

  // Text input; the entry code routes SDL events here while it is active.
  bool IsTextInputActive() const;
  void OnTextInput(const char* utf8);
  void OnKeyDown(int32_t keycode, uint16_t modifiers);
  void ApplyTextEdit();
  void FinishTextInput();
  void CancelTextInput();

  // Java bodies of the text-input methods.
  JniVal ShowKeyboardInput(const std::vector<JniVal>& args);
  JniVal ShowCheatInput(const std::vector<JniVal>& args);
  JniVal HideKeyboardInput();
  JniVal IsKeyboardInputShown() const;
  JniVal CreateTextField(const std::vector<JniVal>& args);
  JniVal RemoveTextField(const std::vector<JniVal>& args);
  JniVal ShowTextField(uint64_t field);
  JniVal HideTextField();
  JniVal SetTextFieldText(uint64_t field, const std::vector<JniVal>& args);
  JniVal SetTextFieldActive(uint64_t field, const std::vector<JniVal>& args);

  // Copies of the text-input state, for the event loop and tests.
  std::string KeyboardText() const;
  std::string TextFieldText() const;
  uint64_t TextFieldObject() const;
  bool IsSelectAll() const;

 private:
  struct TextInput {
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
  // What an edit reports to the game once the text lock is released.
  struct TextReport {
    const char* entry = nullptr;
    uint64_t object = 0;
    std::string text;
    uint64_t callback = 0;
  };

  std::string& TargetBuffer();
  void ReportText(const TextReport& report);
  // Stores `text` in a field's "text" with a global reference of its own,
  // releasing the one taken for the previous value.
  void StoreFieldText(uint64_t field, uint64_t text);
  // The same with a new String of `utf8`.
  void KeepFieldText(uint64_t field, const std::string& utf8);
  // Before `next` becomes the current field, the current one keeps the typed
  // text in its own "text".
  void LeaveCurrentField(uint64_t next);

  GuestCpu* cpu_;
  ElfLoader* loader_;
  FakeJvm* jvm_;
  VirtualFs* fs_;
  PcConfig* settings_;
  std::shared_ptr<FontEngine> fonts_;
  std::function<int()> renderWidth_;
  std::function<int()> renderHeight_;
  std::function<std::string(const PcConfig&)> versionSource_;
  std::function<bool()> controllerQuery_;
  std::atomic<uint64_t> activityObject_{0};
  std::atomic<uint64_t> assetManagerObject_{0};
  std::atomic<bool> exitRequested_{false};
  // Guards the text-input state; never held across a guest call.
  mutable std::mutex textLock_;
  TextInput text_;
  // Each field's "text" String that the host holds a global reference on.
  std::unordered_map<uint64_t, uint64_t> heldFieldTexts_;
  // Guards the task vector and nothing else.
  mutable std::mutex taskLock_;
  std::vector<std::function<void()>> tasks_;
};
