#pragma once
// The host side of the game's own Java classes: registers them on the Java VM,
// owns the task queue through which host events reach the game on the main
// thread once per frame, and owns the text input of the soft keyboard and the
// game's text fields.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gameclasses/text_input.h"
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

  // The soft keyboard and text fields; the entry code routes SDL events there
  // while text input is active.
  TextInput& Text() { return text_; }
  const TextInput& Text() const { return text_; }

 private:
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
  TextInput text_{*this};
  // Guards the task vector and nothing else.
  mutable std::mutex taskLock_;
  std::vector<std::function<void()>> tasks_;
};
