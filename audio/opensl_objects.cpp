// The OpenSL ES objects in guest memory: the block, the names answered to
// dlsym and every interface function the tables point at.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/opensl_bridge.h"
#include "guest/guest_memory.h"
#include "guest/host_function.h"
#include "platform/page_blocks.h"

namespace {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFeatureUnsupported = 12;
// The state GetState reports for every object, so the game never waits on a realize step.
constexpr uint32_t kObjectRealized = 2;
constexpr int32_t kPlayStopped = 1;
constexpr int32_t kPlayPlaying = 3;
// Five tables of sixteen 8-byte slots, 0x80 bytes each, lie end to end from kObjectTable: 0x080,
// 0x100, 0x180, 0x200 and 0x280, ending at 0x300, below the handle words at 0x320.
constexpr int kTableCount = 5;
constexpr int kSlotsPerTable = 16;

// Interface-ID order of the records, the variables and the resolver's names.
const char* const kIidNames[] = {"SL_IID_ENGINE", "SL_IID_PLAY", "SL_IID_ANDROIDSIMPLEBUFFERQUEUE",
                                 "SL_IID_ANDROIDCONFIGURATION", "SL_IID_RECORD"};
// Index of SL_IID_RECORD; ObjectGetInterface only matches indices below it, so a request for that
// ID is answered as unsupported.
constexpr int kIidRecord = 4;

using guest::Load;
using guest::Store;
using guest::StoreIfNotNull;

// The unanswered Get methods still write a zero answer, so the game never
// reads whatever its variable held before.
uint32_t GetZero32(uint64_t, uint64_t valueOut) {
  StoreIfNotNull<uint32_t>(valueOut, 0);
  return kSuccess;
}

uint32_t ObjectGetPriority(uint64_t, uint64_t priorityOut, uint64_t preemptableOut) {
  StoreIfNotNull<uint32_t>(priorityOut, 0);
  StoreIfNotNull<uint32_t>(preemptableOut, 0);
  return kSuccess;
}

uint32_t ConfigurationGetConfiguration(uint64_t, uint64_t, uint64_t valueSizeOut, uint64_t) {
  StoreIfNotNull<uint32_t>(valueSizeOut, 0);
  return kSuccess;
}

// The engine's queries answer likewise: nothing supported, no names.
uint32_t EngineQueryNumSupportedInterfaces(uint64_t, uint32_t, uint64_t countOut) {
  StoreIfNotNull<uint32_t>(countOut, 0);
  return kSuccess;
}

uint32_t EngineQuerySupportedInterfaces(uint64_t, uint32_t, uint32_t, uint64_t interfaceIdOut) {
  StoreIfNotNull<uint64_t>(interfaceIdOut, 0);
  return kSuccess;
}

uint32_t EngineQuerySupportedExtension(uint64_t, uint32_t, uint64_t nameOut, uint64_t nameLengthInOut) {
  int16_t room = 0;
  // A null length pointer counts as no room, so the name is never written.
  if (nameLengthInOut != 0) room = Load<int16_t>(nameLengthInOut);
  // An empty name where the caller gave room for one.
  if (nameOut != 0 && room > 0) *reinterpret_cast<char*>(nameOut) = '\0';
  StoreIfNotNull<int16_t>(nameLengthInOut, 0);
  return kSuccess;
}

uint32_t EngineIsExtensionSupported(uint64_t, uint64_t, uint64_t supportedOut) {
  StoreIfNotNull<uint32_t>(supportedOut, 0);
  return kSuccess;
}

struct PlayerFormat {
  int32_t rate;
  int32_t channels;
};

// The data source is {locator, format}; the PCM format record holds the
// channel count at byte 4 and the sampling rate at byte 8.
PlayerFormat ChoosePlayerFormat(uint64_t dataSource) {
  // 24000 Hz stereo is used when the source or its format record is null, or when a field is out
  // of range.
  PlayerFormat format{24000, 2};
  // The format record's pointer is the second word of the data source.
  uint64_t record = dataSource == 0 ? 0 : Load<uint64_t>(dataSource + 8);
  if (record == 0) return format;
  uint32_t rate = Load<uint32_t>(record + 8);
  uint32_t channels = Load<uint32_t>(record + 4);
  // The standard says milliHertz, yet some callers pass Hertz.
  if (rate >= 8000000) {
    format.rate = static_cast<int32_t>(rate / 1000);
  } else if (rate >= 8000) {
    format.rate = static_cast<int32_t>(rate);
  }
  // Channel counts outside 1..8 keep the default of 2.
  if (channels != 0 && channels <= 8) format.channels = static_cast<int32_t>(channels);
  return format;
}

}  // namespace

OpenSlBridge::OpenSlBridge(GuestCpu* owner) : owner_(owner) {}

bool OpenSlBridge::Init() {
  std::lock_guard<std::mutex> guard(lock_);
  if (initialised_.load()) return true;
  // The block is built only once; after Shutdown the kept block is reused.
  if (block_ == nullptr && !BuildBlock()) return false;
  // Cleared so that a new feeder's loop does not end at once.
  stop_.store(false);
  // A feeder left behind inside a callback carries on as the one feeder.
  if (!feederRunning_) {
    // A feeder that has already ended is joined first, because assigning to a joinable std::thread
    // calls std::terminate.
    if (feeder_.joinable()) feeder_.join();
    // Set before the thread starts, so Shutdown and the destructor see it running however soon
    // they are called.
    feederRunning_ = true;
    feeder_ = std::thread(AudioFeederThreadProc, this);
  }
  initialised_.store(true);
  return true;
}

bool OpenSlBridge::BuildBlock() {
  block_ = static_cast<uint8_t*>(platform::AllocPageBlock(kBlockSize));
  if (block_ == nullptr) return false;
  const uint64_t base = reinterpret_cast<uint64_t>(block_);
  // Records lie at 0x00, 0x10 .. 0x40 and the variables at 0x50 upward, each holding its record's
  // address. Example: for k = 1 the variable at base+0x58 holds base+0x10; the game passes that
  // value, and ObjectGetInterface compares it with the record.
  for (int k = 0; k < kTableCount; ++k) {
    iidRecords_[k] = base + 0x10 * k;
    iidVariables_[k] = base + kIidVariables + 8 * k;
    Store<uint64_t>(iidVariables_[k], iidRecords_[k]);
  }

  uint64_t noop = owner_->RegisterTrampoline("OpenSL::noop_ok", MakeHostFunction([] { return kSuccess; }));
  // All 80 slots first point at a no-op that returns success, so any method without its own row
  // succeeds without effect.
  for (int k = 0; k < kTableCount * kSlotsPerTable; ++k) Store<uint64_t>(base + kObjectTable + 8 * k, noop);

  struct HandleWord {
    uint64_t* field;
    uint64_t offset;
    uint64_t table;
  };
  const HandleWord handles[] = {
      {&engineObject_, kEngineObject, kObjectTable},
      {&outputMixObject_, kOutputMixObject, kObjectTable},
      {&playerObject_, kPlayerObject, kObjectTable},
      {&engineInterface_, kEngineInterface, kEngineTable},
      {&playInterface_, kPlayInterface, kPlayTable},
      {&bufferQueueInterface_, kBufferQueueInterface, kBufferQueueTable},
      {&configurationInterface_, kConfigurationInterface, kConfigurationTable},
  };
  // Each handle word holds its table's address, so a handle is a pointer to a pointer to the
  // methods. Example: the play interface at base+0x340 holds base+0x180. All three objects share
  // the object table.
  for (const HandleWord& h : handles) {
    *h.field = base + h.offset;
    Store<uint64_t>(base + h.offset, base + h.table);
  }

  createEngine_ =
      owner_->RegisterTrampoline("OpenSL::slCreateEngine", MakeHostFunction(&OpenSlBridge::CreateEngine, this));

  struct SlotRow {
    uint64_t table;
    int slot;
    const char* name;
    HostFunction fn;
  };
  SlotRow rows[] = {
      {kObjectTable, 2, "SLObject::GetState", MakeHostFunction(&OpenSlBridge::ObjectGetState, this)},
      {kObjectTable, 3, "SLObject::GetInterface", MakeHostFunction(&OpenSlBridge::ObjectGetInterface, this)},
      {kObjectTable, 6, "SLObject::Destroy", MakeHostFunction(&OpenSlBridge::ObjectDestroy, this)},
      {kEngineTable, 2, "SLEngine::CreateAudioPlayer", MakeHostFunction(&OpenSlBridge::EngineCreateAudioPlayer, this)},
      {kEngineTable, 7, "SLEngine::CreateOutputMix", MakeHostFunction(&OpenSlBridge::EngineCreateOutputMix, this)},
      {kPlayTable, 0, "SLPlay::SetPlayState", MakeHostFunction(&OpenSlBridge::PlaySetPlayState, this)},
      {kPlayTable, 1, "SLPlay::GetPlayState", MakeHostFunction(&OpenSlBridge::PlayGetPlayState, this)},
      {kBufferQueueTable, 0, "SLBufQ::Enqueue", MakeHostFunction(&OpenSlBridge::BufQEnqueue, this)},
      {kBufferQueueTable, 1, "SLBufQ::Clear", MakeHostFunction(&OpenSlBridge::BufQClear, this)},
      {kBufferQueueTable, 2, "SLBufQ::GetState", MakeHostFunction(&OpenSlBridge::BufQGetState, this)},
      {kBufferQueueTable, 3, "SLBufQ::RegisterCallback", MakeHostFunction(&OpenSlBridge::BufQRegisterCallback, this)},
      {kObjectTable, 8, "SLObject::GetPriority", MakeHostFunction(ObjectGetPriority)},
      {kPlayTable, 2, "SLPlay::GetDuration", MakeHostFunction(GetZero32)},
      {kPlayTable, 3, "SLPlay::GetPosition", MakeHostFunction(GetZero32)},
      {kPlayTable, 6, "SLPlay::GetCallbackEventsMask", MakeHostFunction(GetZero32)},
      {kPlayTable, 9, "SLPlay::GetMarkerPosition", MakeHostFunction(GetZero32)},
      {kPlayTable, 11, "SLPlay::GetPositionUpdatePeriod", MakeHostFunction(GetZero32)},
      {kConfigurationTable, 1, "SLConfig::GetConfiguration", MakeHostFunction(ConfigurationGetConfiguration)},
      {kEngineTable, 10, "SLEngine::QueryNumSupportedInterfaces", MakeHostFunction(EngineQueryNumSupportedInterfaces)},
      {kEngineTable, 11, "SLEngine::QuerySupportedInterfaces", MakeHostFunction(EngineQuerySupportedInterfaces)},
      {kEngineTable, 12, "SLEngine::QueryNumSupportedExtensions", MakeHostFunction(GetZero32)},
      {kEngineTable, 13, "SLEngine::QuerySupportedExtension", MakeHostFunction(EngineQuerySupportedExtension)},
      {kEngineTable, 14, "SLEngine::IsExtensionSupported", MakeHostFunction(EngineIsExtensionSupported)},
  };
  // Each row overwrites the no-op in its slot at base + table + 8 * slot;
  // SLEngine::CreateOutputMix, for example, lands at base+0x100+0x38.
  for (SlotRow& row : rows) {
    Store<uint64_t>(base + row.table + 8 * row.slot, owner_->RegisterTrampoline(row.name, std::move(row.fn)));
  }
  // Set only after every slot is written, since ResolveSymbol reads the flag without taking the
  // lock.
  blockReady_.store(true);
  return true;
}

std::vector<std::string> OpenSlBridge::SymbolNames() {
  std::vector<std::string> names{"slCreateEngine"};
  // The five ID names follow in kIidNames order.
  names.insert(names.end(), std::begin(kIidNames), std::end(kIidNames));
  return names;
}

uint64_t OpenSlBridge::ResolveSymbol(const std::string& library, const std::string& symbol) {
  // Requests for any other library get 0.
  if (library.size() < 8 || library.find("OpenSLES") == std::string::npos) return 0;
  // Only the very first look-up starts the bridge; after Shutdown the kept
  // block still answers, without a feeder or device.
  if (!blockReady_.load()) Init();
  // Init fails only when the block cannot be allocated, so the name stays unanswered.
  if (!blockReady_.load()) return 0;
  if (symbol == "slCreateEngine") return createEngine_;
  for (int k = 0; k < kTableCount; ++k) {
    // An ID name resolves to its variable, which in turn holds the record address.
    if (symbol == kIidNames[k]) return iidVariables_[k];
  }
  return 0;
}

uint32_t OpenSlBridge::CreateEngine(uint64_t engineOut) {
  // Each call hands out the same engine object.
  StoreIfNotNull<uint64_t>(engineOut, engineObject_);
  std::printf("[AUDIO] OpenSL slCreateEngine() -> OK\n");
  return kSuccess;
}

uint32_t OpenSlBridge::ObjectGetState(uint64_t, uint64_t stateOut) {
  StoreIfNotNull<uint32_t>(stateOut, kObjectRealized);
  return kSuccess;
}

uint32_t OpenSlBridge::ObjectGetInterface(uint64_t, uint64_t iid, uint64_t interfaceOut) {
  // Any object answers any of the four interfaces. Example: an ID equal to base+0x20 gets
  // bufferQueueInterface_; an unknown ID, or the record ID, gets 0 and kFeatureUnsupported.
  const uint64_t answers[] = {engineInterface_, playInterface_, bufferQueueInterface_, configurationInterface_};
  uint64_t handle = 0;
  for (int k = 0; k < kIidRecord; ++k) {
    if (iid == iidRecords_[k]) handle = answers[k];
  }
  StoreIfNotNull<uint64_t>(interfaceOut, handle);
  return handle != 0 ? kSuccess : kFeatureUnsupported;
}

uint32_t OpenSlBridge::ObjectDestroy(uint64_t object) {
  // Destroying the engine or the output mix does nothing.
  if (object != playerObject_) return kSuccess;
  std::unique_lock<std::mutex> guard(lock_);
  // A stopped state and a zero callback make ShouldFeed false, so the feeder stops calling the
  // game.
  playState_ = kPlayStopped;
  callback_ = 0;
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
  // The game frees what its callback uses once Destroy returns; a Destroy
  // from inside that callback cannot wait for itself.
  if (std::this_thread::get_id() != callbackThread_) {
    // Waits until a callback on another thread has returned; the feeder signals feederChanged_
    // when it does.
    feederChanged_.wait(guard, [this] { return !inCallback_; });
  }
  return kSuccess;
}

uint32_t OpenSlBridge::EngineCreateAudioPlayer(uint64_t, uint64_t playerOut, uint64_t dataSource) {
  PlayerFormat format = ChoosePlayerFormat(dataSource);
  // Each new player reopens the device, since OpenDevice closes the old one first. OpenDevice
  // takes the lock itself, so none is held here.
  OpenDevice(format.rate, format.channels);
  StoreIfNotNull<uint64_t>(playerOut, playerObject_);
  return kSuccess;
}

uint32_t OpenSlBridge::EngineCreateOutputMix(uint64_t, uint64_t mixOut) {
  StoreIfNotNull<uint64_t>(mixOut, outputMixObject_);
  return kSuccess;
}

uint32_t OpenSlBridge::PlaySetPlayState(uint64_t, uint32_t state) {
  std::lock_guard<std::mutex> guard(lock_);
  playState_ = static_cast<int32_t>(state);
  // Only kPlayPlaying unpauses the device; every other state pauses it.
  if (device_ != 0) SDL_PauseAudioDevice(device_, playState_ == kPlayPlaying ? 0 : 1);
  return kSuccess;
}

uint32_t OpenSlBridge::PlayGetPlayState(uint64_t, uint64_t stateOut) {
  std::lock_guard<std::mutex> guard(lock_);
  StoreIfNotNull<uint32_t>(stateOut, static_cast<uint32_t>(playState_));
  return kSuccess;
}

uint32_t OpenSlBridge::BufQEnqueue(uint64_t, uint64_t buffer, uint32_t size) {
  // A null or empty buffer is neither queued nor counted.
  if (buffer == 0 || size == 0) return kSuccess;
  std::lock_guard<std::mutex> guard(lock_);
  // FeedThreshold uses this size. Example: 2048-byte buffers give max(4096, 6144), so 6144 bytes.
  lastEnqueueSize_ = size;
  // SDL copies the bytes, so the game may reuse its buffer at once.
  if (device_ != 0) SDL_QueueAudio(device_, reinterpret_cast<const void*>(buffer), size);
  // One more buffer for which the feeder owes the game a callback; each callback takes one off.
  ++pending_;
  uint32_t channels = static_cast<uint32_t>(std::max(Channels(), 1));
  enqueues_.fetch_add(1);
  // Counted at enqueue time as 16-bit samples, even without a device. Example: 4096 bytes in
  // stereo count as 1024 frames.
  framesPlayed_.fetch_add(size / (2 * channels));
  return kSuccess;
}

uint32_t OpenSlBridge::BufQClear(uint64_t) {
  std::lock_guard<std::mutex> guard(lock_);
  if (device_ != 0) SDL_ClearQueuedAudio(device_);
  // Outstanding buffers are dropped, but the issued count is kept.
  pending_ = 0;
  return kSuccess;
}

uint32_t OpenSlBridge::BufQGetState(uint64_t, uint64_t stateOut) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stateOut != 0) {
    // Outstanding buffers go at byte 0 and callbacks issued at byte 4.
    StoreIfNotNull<uint32_t>(stateOut, pending_);
    StoreIfNotNull<uint32_t>(stateOut + 4, issued_);
  }
  return kSuccess;
}

uint32_t OpenSlBridge::BufQRegisterCallback(uint64_t, uint64_t callback, uint64_t context) {
  std::lock_guard<std::mutex> guard(lock_);
  // A zero callback makes ShouldFeed false until a new one is registered.
  callback_ = callback;
  callbackContext_ = context;
  return kSuccess;
}
