#pragma once
// The sound-library fixture on a guest CPU with the C library registered and
// the OpenSL ES bridge answering its dlsym, as the program wires them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/opensl_bridge.h"
#include "bionic/bionic_runtime.h"
#include "guest_rig.h"
#include "waiting.h"

// SDL's audio subsystem on one driver for the life of a test; made before the
// rig, so the bridge closes its device first.
class SdlAudio {
 public:
  explicit SdlAudio(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  ~SdlAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
};

// The one open playback device, or 0: SDL numbers open devices from 2.
inline SDL_AudioDeviceID OpenDeviceId() {
  for (SDL_AudioDeviceID id = 2; id < 18; ++id) {
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return id;
  }
  return 0;
}

inline SDL_AudioStatus OpenDeviceStatus() { return SDL_GetAudioDeviceStatus(OpenDeviceId()); }

template <typename T>
uint64_t Addr(T* p) {
  return reinterpret_cast<uint64_t>(p);
}

struct SoundRig {
  static constexpr uint32_t kLoaded = 0x7F;
  static constexpr uint32_t kStarted = 0x1F;
  static constexpr uint32_t kPlayerMade = 0x1F;

  SoundRig() {
    runtime.RegisterAll();
    runtime.SetDlsymHook(
        [this](const std::string& library, const std::string& symbol) { return bridge.ResolveSymbol(library, symbol); });
    rig.Load(GuestFixture("sound_lib"));
    rig.Link();
  }

  uint64_t Call(const std::string& name, std::initializer_list<uint64_t> args = {}) { return rig.Call(name, args); }
  // A guest variable of the fixture, read and written from the host.
  template <typename T>
  volatile T& Var(const std::string& name) {
    return *reinterpret_cast<volatile T*>(rig.Export(name));
  }
  // Engine and output mix, the way a sound library starts.
  void Start() {
    ASSERT_EQ(Call("sl_load", {Addr("libOpenSLES.so")}), kLoaded);
    ASSERT_EQ(Call("sl_start"), kStarted);
  }
  void CreatePlayer(uint32_t milliHertz, uint32_t channels) {
    ASSERT_EQ(Call("sl_create_player", {milliHertz, channels, 1}), kPlayerMade);
  }
  // Engine, output mix and player, without the device's start-up lines.
  void StartPlayer(uint32_t milliHertz, uint32_t channels) {
    Start();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint64_t made = Call("sl_create_player", {milliHertz, channels, 1});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(made, kPlayerMade);
  }
  // `count` Enqueue calls of `size` bytes from a buffer of the rig's own.
  void Enqueue(int count, uint32_t size) {
    pcm.assign(size, 1);
    for (int k = 0; k < count; ++k) ASSERT_EQ(Call("sl_enqueue", {Addr(pcm.data()), size}), 0u);
  }
  // The callback enqueues the rest of `stream` in `chunk`-byte pieces after
  // the first, which this enqueues itself.
  void Stream(const std::vector<uint8_t>& stream, uint32_t chunk) {
    Var<const uint8_t*>("g_stream") = stream.data();
    Var<uint32_t>("g_stream_size") = static_cast<uint32_t>(stream.size());
    Var<uint32_t>("g_chunk") = chunk;
    Var<uint32_t>("g_stream_pos") = chunk;
    ASSERT_EQ(Call("sl_enqueue", {Addr(stream.data()), chunk}), 0u);
  }
  // Plays `buffers` enqueued buffers and returns once the first callback is
  // held inside the game, where it stays until g_hold is cleared.
  void HoldInCallback(int buffers) {
    Var<uint32_t>("g_hold") = 1;
    Enqueue(buffers, 2048);
    ASSERT_EQ(Call("sl_play", {3}), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Var<uint32_t>("g_holding") == 1; }));
  }
  bool StreamDone() { return Var<uint32_t>("g_stream_pos") >= Var<uint32_t>("g_stream_size"); }
  uint64_t Base() { return bridge.ResolveSymbol("libOpenSLES.so", "SL_IID_ENGINE") - OpenSlBridge::kIidVariables; }
  uint64_t Word(uint64_t address) { return *reinterpret_cast<const uint64_t*>(address); }
  // The trampoline row name behind a guest address.
  std::string RowName(uint64_t address) {
    return rig.cpu.Row(static_cast<uint32_t>((address - rig.cpu.TrampolineBase()) / 8)).name;
  }
  int64_t Stamp(int k) { return reinterpret_cast<volatile int64_t*>(rig.Export("g_stamps_ns"))[k]; }
  uint32_t Callbacks() { return Var<uint32_t>("g_callbacks"); }
  uint32_t Finished() { return Var<uint32_t>("g_finished"); }
  // count, index
  std::pair<uint32_t, uint32_t> QueueState() {
    uint64_t state = Call("sl_queue_state");
    return {static_cast<uint32_t>(state), static_cast<uint32_t>(state >> 32)};
  }

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
  OpenSlBridge bridge{&rig.cpu};
  std::vector<uint8_t> pcm;
};
