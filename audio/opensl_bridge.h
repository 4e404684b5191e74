#pragma once
// The game's sound output: OpenSL ES engine, output mix and buffer-queue
// player kept in one guest-visible block, the OpenSL ES names answered to the
// guest's dlsym, and one SDL2 playback device in queue mode fed by a host
// thread that calls the game's buffer-queue callback.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guest/guest_cpu.h"

// What the feeder looks at on each pass.
struct FeedState {
  int32_t playState = 0;
  uint64_t callback = 0;
  uint32_t pending = 0;
  uint32_t queuedBytes = 0;
  uint32_t lastEnqueueSize = 0;
};

// Bytes the device should hold before the feeder stops asking for more:
// three of the game's buffers, at least 4096.
uint32_t FeedThreshold(uint32_t lastEnqueueSize);

// Whether the feeder calls the game's callback now: playing, a callback set,
// a buffer outstanding and the device's queue below the threshold.
bool ShouldFeed(const FeedState& state);

class OpenSlBridge;

// The feeder thread's procedure: runs the bridge's feed loop and returns.
void AudioFeederThreadProc(OpenSlBridge* bridge);

class OpenSlBridge {
 public:
  // The block: interface-ID records and variables, five method tables, then
  // the handle words the guest receives.
  static constexpr size_t kBlockSize = 8192;
  static constexpr uint64_t kIidVariables = 0x050;
  static constexpr uint64_t kObjectTable = 0x080;
  static constexpr uint64_t kEngineTable = 0x100;
  static constexpr uint64_t kPlayTable = 0x180;
  static constexpr uint64_t kBufferQueueTable = 0x200;
  static constexpr uint64_t kConfigurationTable = 0x280;
  static constexpr uint64_t kEngineObject = 0x320;
  static constexpr uint64_t kOutputMixObject = 0x328;
  static constexpr uint64_t kPlayerObject = 0x330;
  static constexpr uint64_t kEngineInterface = 0x338;
  static constexpr uint64_t kPlayInterface = 0x340;
  static constexpr uint64_t kBufferQueueInterface = 0x348;
  static constexpr uint64_t kConfigurationInterface = 0x350;
  // How long Shutdown waits for a feeder that is inside the game's callback.
  static constexpr std::chrono::milliseconds kFeederStopWait{500};

  explicit OpenSlBridge(GuestCpu* owner);
  // Waits for a feeder that Shutdown had to leave behind, since it uses this
  // object; the program itself ends with _Exit and never gets here.
  ~OpenSlBridge();
  OpenSlBridge(const OpenSlBridge&) = delete;
  OpenSlBridge& operator=(const OpenSlBridge&) = delete;

  // Builds the block and registers the interface functions on the first
  // call, then starts the feeder; a later Init after Shutdown reuses both.
  // False only when the block cannot be allocated.
  bool Init();
  // Guest address for an OpenSL ES name asked of the OpenSL ES library, else 0.
  uint64_t ResolveSymbol(const std::string& library, const std::string& symbol);
  // The names ResolveSymbol answers.
  static std::vector<std::string> SymbolNames();

  // Opens the playback device for the player; a failure leaves it silent.
  void OpenDevice(int32_t rate, int32_t channels);
  // SDL's audio could not start, and the start said so: no device is tried.
  void KeepSilent();
  // Stops the feeder and closes the device. The block stays mapped, since
  // game threads may still hold its handles.
  void Shutdown();

  int32_t SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  int32_t Channels() const { return channels_.load(std::memory_order_relaxed); }
  uint64_t FramesPlayed() const { return framesPlayed_.load(std::memory_order_relaxed); }
  uint64_t EnqueueCount() const { return enqueues_.load(std::memory_order_relaxed); }

 private:
  friend void AudioFeederThreadProc(OpenSlBridge* bridge);

  bool BuildBlock();
  void CloseDevice();
  void FeedLoop();
  uint32_t QueuedBytes() const;

  uint32_t CreateEngine(uint64_t engineOut);
  uint32_t ObjectGetState(uint64_t self, uint64_t stateOut);
  uint32_t ObjectGetInterface(uint64_t self, uint64_t iid, uint64_t interfaceOut);
  uint32_t ObjectDestroy(uint64_t object);
  uint32_t EngineCreateAudioPlayer(uint64_t self, uint64_t playerOut, uint64_t dataSource);
  uint32_t EngineCreateOutputMix(uint64_t self, uint64_t mixOut);
  uint32_t PlaySetPlayState(uint64_t self, uint32_t state);
  uint32_t PlayGetPlayState(uint64_t self, uint64_t stateOut);
  uint32_t BufQEnqueue(uint64_t self, uint64_t buffer, uint32_t size);
  uint32_t BufQClear(uint64_t self);
  uint32_t BufQGetState(uint64_t self, uint64_t stateOut);
  uint32_t BufQRegisterCallback(uint64_t self, uint64_t callback, uint64_t context);

  GuestCpu* owner_;
  std::atomic<bool> initialised_{false};
  uint8_t* block_ = nullptr;
  uint64_t createEngine_ = 0;
  uint64_t iidVariables_[5] = {};
  uint64_t iidRecords_[5] = {};
  uint64_t engineObject_ = 0;
  uint64_t outputMixObject_ = 0;
  uint64_t playerObject_ = 0;
  uint64_t engineInterface_ = 0;
  uint64_t playInterface_ = 0;
  uint64_t bufferQueueInterface_ = 0;
  uint64_t configurationInterface_ = 0;
  uint32_t device_ = 0;
  bool keepSilent_ = false;
  std::atomic<int32_t> sampleRate_{48000};
  std::atomic<int32_t> channels_{2};
  uint32_t lastEnqueueSize_ = 2048;
  // Guards the device, format, play state, callback, counts and feeder state.
  std::mutex lock_;
  int32_t playState_ = 1;
  uint64_t callback_ = 0;
  uint64_t callbackContext_ = 0;
  uint32_t pending_ = 0;
  uint32_t issued_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> framesPlayed_{0};
  std::atomic<uint64_t> enqueues_{0};
  std::thread feeder_;
  // Set once the block is built: the resolver answers from it from then on.
  std::atomic<bool> blockReady_{false};
  // The feeder thread exists and has not yet seen the stop flag.
  bool feederRunning_ = false;
  // The feeder is inside the game's callback, on this thread.
  bool inCallback_ = false;
  std::thread::id callbackThread_;
  // Signalled under the lock when a callback returns and when the feeder ends.
  std::condition_variable feederChanged_;
};
