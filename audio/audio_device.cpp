// The SDL playback device behind the player, the feeder thread that stands
// in for buffer completion, and shutdown.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "audio/opensl_bridge.h"

namespace {

constexpr int32_t kPlayPlaying = 3;
constexpr uint16_t kDeviceBufferFrames = 512;
constexpr auto kIdlePause = std::chrono::milliseconds(4);
constexpr auto kSilentPace = std::chrono::milliseconds(16);

}  // namespace

uint32_t FeedThreshold(uint32_t lastEnqueueSize) { return std::max(4096u, 3u * lastEnqueueSize); }

bool ShouldFeed(const FeedState& state) {
  return state.playState == kPlayPlaying && state.callback != 0 && state.pending > 0 &&
         state.queuedBytes < FeedThreshold(state.lastEnqueueSize);
}

void AudioFeederThreadProc(OpenSlBridge* bridge) { bridge->FeedLoop(); }

OpenSlBridge::~OpenSlBridge() {
  Shutdown();
  std::unique_lock<std::mutex> guard(lock_);
  feederChanged_.wait(guard, [this] { return !feederRunning_; });
  if (feeder_.joinable()) feeder_.join();
}

void OpenSlBridge::KeepSilent() {
  std::lock_guard<std::mutex> guard(lock_);
  keepSilent_ = true;
}

void OpenSlBridge::OpenDevice(int32_t rate, int32_t channels) {
  std::lock_guard<std::mutex> guard(lock_);
  CloseDevice();
  sampleRate_.store(rate);
  channels_.store(channels);
  // After Shutdown the game's late calls get no device.
  if (!initialised_.load() || keepSilent_) return;
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = kDeviceBufferFrames;
  SDL_AudioSpec obtained{};
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (id == 0) {
    std::fprintf(stderr, "[AUDIO] SDL_OpenAudioDevice(%dHz, %dch) failed: %s (continuing silent)\n", rate, channels,
                 SDL_GetError());
    return;
  }
  device_ = id;
  sampleRate_.store(obtained.freq);
  channels_.store(obtained.channels);
  SDL_PauseAudioDevice(device_, playState_ == kPlayPlaying ? 0 : 1);
  std::printf("[AUDIO] OpenSL ES -> SDL2 WASAPI ready (%d Hz, %d ch, S16)\n", SampleRate(), Channels());
}

void OpenSlBridge::CloseDevice() {
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  SDL_ClearQueuedAudio(device_);
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

uint32_t OpenSlBridge::QueuedBytes() const { return device_ == 0 ? 0 : SDL_GetQueuedAudioSize(device_); }

void OpenSlBridge::FeedLoop() {
  owner_->EnsureThreadContext();
  std::unique_lock<std::mutex> guard(lock_);
  while (!stop_.load()) {
    FeedState state{playState_, callback_, pending_, QueuedBytes(), lastEnqueueSize_};
    if (!ShouldFeed(state)) {
      guard.unlock();
      std::this_thread::sleep_for(kIdlePause);
      guard.lock();
      continue;
    }
    --pending_;
    ++issued_;
    uint64_t callback = callback_;
    uint64_t context = callbackContext_;
    inCallback_ = true;
    callbackThread_ = std::this_thread::get_id();
    // The callback's own Enqueue takes the lock.
    guard.unlock();
    owner_->CallGuest(callback, {bufferQueueInterface_, context});
    guard.lock();
    inCallback_ = false;
    feederChanged_.notify_all();
    if (device_ == 0) {
      guard.unlock();
      std::this_thread::sleep_for(kSilentPace);
      guard.lock();
    }
  }
  feederRunning_ = false;
  feederChanged_.notify_all();
}

void OpenSlBridge::Shutdown() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!initialised_.load()) return;
  stop_.exchange(true);
  // A callback that blocks must not hold up the program's exit: after a
  // while the feeder is left to end by itself, which is safe because the
  // block stays mapped and the feeder calls back no more.
  if (std::this_thread::get_id() != feeder_.get_id()) {
    feederChanged_.wait_for(guard, kFeederStopWait, [this] { return !feederRunning_; });
  }
  if (!feederRunning_ && feeder_.joinable()) feeder_.join();
  CloseDevice();
  initialised_.store(false);
}
