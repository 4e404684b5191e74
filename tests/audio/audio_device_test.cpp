/*
 * Tests the OpenSL ES to SDL audio bridge through a SoundRig, whose guest code creates a player,
 * enqueues buffers and counts the buffer callbacks it gets. Tests that build an SdlAudio pick a
 * driver, dummy or disk, so a device really opens; the others run without one and check the bridge
 * still calls back at a steady pace. Play state 1 is stopped, 2 paused and 3 playing, and
 * destroying object 2 ends the player. The shutdown and destroy tests cover late calls from game
 * threads, callbacks still running, and callbacks that never return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sound_rig.h"
#include "temp_folder.h"

namespace {

using std::chrono::milliseconds;

// The FeedState fields are play state, callback address, buffers outstanding, bytes queued on the
// device and the last enqueue size. Feeding needs playing, a callback, a buffer out and queued
// bytes under FeedThreshold, which is three times the last enqueue size but at least 4096: 1366 *
// 3 = 4098, while 1024 * 3 = 3072 rises to 4096.
TEST(FeedDecision, CallsBackWhilePlayingWithBuffersOutAndTheQueueLow) {
  struct Case {
    FeedState state;
    bool feed;
  };
  const Case cases[] = {
      {{3, 0x1000, 1, 0, 2048}, true},
      {{2, 0x1000, 3, 0, 2048}, false},      // paused
      {{1, 0x1000, 3, 0, 2048}, false},      // stopped
      {{3, 0, 3, 0, 2048}, false},           // no callback
      {{3, 0x1000, 0, 0, 2048}, false},      // nothing outstanding
      {{3, 0x1000, 1, 5000, 1024}, false},   // threshold 4096
      {{3, 0x1000, 1, 4095, 1024}, true},
      {{3, 0x1000, 1, 4096, 1024}, false},
      {{3, 0x1000, 1, 12287, 4096}, true},   // threshold 12288
      {{3, 0x1000, 1, 12288, 4096}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldFeed(c.state), c.feed) << c.state.playState << " " << c.state.pending << " "
                                           << c.state.queuedBytes << " " << c.state.lastEnqueueSize;
  }
  EXPECT_EQ(FeedThreshold(0), 4096u);
  EXPECT_EQ(FeedThreshold(1024), 4096u);
  EXPECT_EQ(FeedThreshold(1366), 4098u);
  EXPECT_EQ(FeedThreshold(4096), 12288u);
}

// No SdlAudio is built, so opening the device fails and the error goes to stderr; the rate still
// comes from milliHertz, 22050000 / 1000 = 22050. Each of the three buffers gets one callback, the
// stamps at least 16 ms apart, and the 50 ms pause shows no callback beyond the three.
TEST(AudioFeeder, WithoutADeviceCallsBackOncePerBufferAtLeast16MsApart) {
  SoundRig s;
  s.Start();
  testing::internal::CaptureStderr();
  s.CreatePlayer(22050000, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[AUDIO] SDL_OpenAudioDevice(22050Hz, 1ch) failed: ", 0), 0u) << err;
  EXPECT_EQ(s.bridge.SampleRate(), 22050);
  EXPECT_EQ(s.bridge.Channels(), 1);

  s.Enqueue(3, 1024);
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  ASSERT_TRUE(WaitUntil([&] { return s.Finished() == 3; }));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(s.Callbacks(), 3u);
  for (int k = 1; k < 3; ++k) {
    int64_t gap = s.Stamp(k) - s.Stamp(k - 1);
    EXPECT_GE(gap, 16'000'000) << k;
  }
  s.Enqueue(1, 1024);
  EXPECT_TRUE(WaitUntil([&] { return s.Finished() == 4; }));
}

// Each case builds a new SoundRig; sl_play_early sets the play state before any player exists, and
// the device opens playing only when that state is 3.
TEST(AudioDevice, OpensPausedUnlessThePlayStateSaysPlaying) {
  SdlAudio audio("dummy");
  struct Case {
    uint32_t earlyState;  // 0: none set before the player
    SDL_AudioStatus status;
  };
  const Case cases[] = {{0, SDL_AUDIO_PAUSED}, {3, SDL_AUDIO_PLAYING}, {2, SDL_AUDIO_PAUSED}};
  for (const Case& c : cases) {
    SoundRig s;
    s.Start();
    if (c.earlyState != 0) {
      ASSERT_EQ(s.Call("sl_play_early", {c.earlyState}), 0u);
    }
    testing::internal::CaptureStdout();
    s.CreatePlayer(44100000, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AUDIO] OpenSL ES -> SDL2 WASAPI ready (44100 Hz, 2 ch, S16)\n");
    EXPECT_EQ(OpenDeviceStatus(), c.status) << c.earlyState;
  }
}

// An unknown state such as 7 is stored and read back as given but leaves the device paused;
// destroying the player resets the state to 1 and pauses the device.
TEST(AudioDevice, PlayStateAndDestroyPauseTheDevice) {
  SdlAudio audio("dummy");
  SoundRig s;
  s.StartPlayer(48000000, 1);
  EXPECT_EQ(s.bridge.SampleRate(), 48000);
  EXPECT_EQ(s.bridge.Channels(), 1);
  struct Step {
    uint32_t state;
    SDL_AudioStatus status;
  };
  const Step steps[] = {{3, SDL_AUDIO_PLAYING}, {2, SDL_AUDIO_PAUSED}, {3, SDL_AUDIO_PLAYING},
                        {1, SDL_AUDIO_PAUSED},  {7, SDL_AUDIO_PAUSED}, {3, SDL_AUDIO_PLAYING}};
  for (const Step& step : steps) {
    ASSERT_EQ(s.Call("sl_play", {step.state}), 0u);
    EXPECT_EQ(s.Call("sl_play_state"), step.state);
    EXPECT_EQ(OpenDeviceStatus(), step.status) << step.state;
  }
  s.Call("sl_destroy", {2});
  EXPECT_EQ(s.Call("sl_play_state"), 1u);
  EXPECT_EQ(OpenDeviceStatus(), SDL_AUDIO_PAUSED);
}

// Sixty-four kilobytes in 64-byte buffers keep callbacks coming for the whole test. Destroying
// objects 0 and 1 leaves the player calling back and playing; only destroying 2 stops it, and
// playing again afterwards brings no new callback in 60 ms.
TEST(AudioDevice, DestroyOfThePlayerAloneStopsTheCallbacks) {
  SoundRig s;
  s.StartPlayer(48000000, 2);
  std::vector<uint8_t> stream(64 * 1024, 1);
  s.Stream(stream, 64);
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  for (uint32_t object : {0u, 1u}) {
    uint32_t before = s.Callbacks();
    s.Call("sl_destroy", {object});
    EXPECT_TRUE(WaitUntil([&] { return s.Callbacks() >= before + 2; })) << object;
    EXPECT_EQ(s.Call("sl_play_state"), 3u) << object;
  }
  s.Call("sl_destroy", {2});
  uint32_t after = s.Callbacks();
  EXPECT_EQ(s.Call("sl_play_state"), 1u);
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_EQ(s.Callbacks(), after);
}

// Stereo S16 at 48 kHz is 4 bytes a frame, so 19200 bytes are 4800 frames in 19200 / 1920 = 10
// enqueues; the last wait lets the device drain its queue.
TEST(AudioDevice, StreamsThroughTheCallbackInRealTime) {
  SdlAudio audio("dummy");
  SoundRig s;
  s.StartPlayer(48000000, 2);
  // A tenth of a second of stereo sound in 1920-byte buffers.
  std::vector<uint8_t> stream(19200, 1);
  s.Stream(stream, 1920);
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  ASSERT_TRUE(WaitUntil([&] { return s.StreamDone(); }));
  EXPECT_EQ(s.bridge.FramesPlayed(), 4800u);
  EXPECT_EQ(s.bridge.EnqueueCount(), 10u);
  EXPECT_TRUE(WaitUntil([&] { return SDL_GetQueuedAudioSize(OpenDeviceId()) == 0; }));
}

// Bytes the disk driver wrote, without the silence it writes while the
// queue is empty or the device paused.
std::vector<uint8_t> SoundBytes(const std::filesystem::path& file) {
  // Every zero byte is dropped, not only the runs before and after the sound, so the comparison
  // works only for a stream holding no zero.
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    if (*it != 0) bytes.push_back(static_cast<uint8_t>(*it));
  }
  return bytes;
}

TEST(AudioDevice, PcmReachesTheDeviceUnchanged) {
  struct Case {
    uint32_t milliHertz;
    uint32_t channels;
    uint32_t chunk;
  };
  const Case cases[] = {{44100000, 2, 4096}, {22050, 1, 1000}};
  // The driver's output lies in a folder removed however the case ends.
  TempFolder folder;
  // Each case writes its own file, named by channel count, and both variables are set before
  // SdlAudio opens the disk driver, which reads them when it opens.
  for (const Case& c : cases) {
    auto file = folder.path / ("qxv_audio_" + std::to_string(c.channels) + ".raw");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    {
      SdlAudio audio("disk");
      SoundRig s;
      s.StartPlayer(c.milliHertz, c.channels);
      // No zero byte, so the silence around the sound can be told apart.
      std::vector<uint8_t> stream(24000);
      // Each value is 1 plus a remainder under 255, so it lies in 1 to 255; the i / 255 term
      // shifts the pattern every 255 bytes.
      for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(1 + (i * 7 + i / 255) % 255);
      s.Stream(stream, c.chunk);
      ASSERT_EQ(s.Call("sl_play", {3}), 0u);
      ASSERT_TRUE(WaitUntil([&] { return s.StreamDone(); }));
      ASSERT_TRUE(WaitUntil([&] { return SDL_GetQueuedAudioSize(OpenDeviceId()) == 0; }));
      s.bridge.Shutdown();
      EXPECT_EQ(SoundBytes(file), stream) << c.channels;
    }
  }
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
}

// Game threads keep running until the process ends, holding OpenSL handles.
TEST(AudioShutdown, LateCallsUseTheKeptBlockAndReachNoDevice) {
  SdlAudio audio("dummy");
  SoundRig s;
  s.StartPlayer(48000000, 2);
  ASSERT_NE(OpenDeviceId(), 0u);
  // The block's base address and the cpu's next row are taken before Shutdown to check that later
  // calls and a second Init reuse both.
  uint64_t base = s.Base();
  uint32_t rows = s.rig.cpu.NextRow();
  s.bridge.Shutdown();
  EXPECT_EQ(OpenDeviceId(), 0u);

  uint64_t out = 0;
  // Interface lookups still answer from the kept block after Shutdown, and loading the library
  // again returns the same base.
  EXPECT_EQ(s.Call("sl_interface", {base + 0x330, 1, Addr(&out)}), 0u);
  EXPECT_EQ(out, base + 0x340);
  EXPECT_EQ(s.Call("sl_load", {Addr("libOpenSLES.so")}), SoundRig::kLoaded);
  EXPECT_EQ(s.Base(), base);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Creating a player after Shutdown prints nothing and opens no device, yet the new rate is
  // recorded.
  EXPECT_EQ(s.Call("sl_create_player", {22050000, 1, 1}), SoundRig::kPlayerMade);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(OpenDeviceId(), 0u);
  EXPECT_EQ(s.bridge.SampleRate(), 22050);

  uint64_t frames = s.bridge.FramesPlayed();
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  s.Enqueue(1, 2048);
  // With no device, the 2048-byte mono buffer counts at once as 2048 / 2 = 1024 frames, and no
  // callback follows within 40 ms.
  EXPECT_EQ(s.bridge.FramesPlayed() - frames, 1024u);
  std::this_thread::sleep_for(milliseconds(40));
  EXPECT_EQ(s.Callbacks(), 0u);
  EXPECT_EQ(OpenDeviceId(), 0u);

  // A later Init reuses the block and its functions.
  ASSERT_TRUE(s.bridge.Init());
  EXPECT_EQ(s.Base(), base);
  EXPECT_EQ(s.rig.cpu.NextRow(), rows);
  // The buffer enqueued while shut down gets its callback once Init brings the bridge back.
  EXPECT_TRUE(WaitUntil([&] { return s.Finished() == 1; }));
}

TEST(AudioShutdown, DoesNothingBeforeInitOrTwice) {
  SoundRig s;
  // Shutdown before any Init leaves the default 48000 Hz stereo, and the repeated Init and
  // Shutdown leave both counters at 0.
  s.bridge.Shutdown();
  EXPECT_EQ(s.bridge.SampleRate(), 48000);
  EXPECT_EQ(s.bridge.Channels(), 2);
  ASSERT_TRUE(s.bridge.Init());
  ASSERT_TRUE(s.bridge.Init());
  s.bridge.Shutdown();
  s.bridge.Shutdown();
  EXPECT_EQ(s.bridge.FramesPlayed(), 0u);
  EXPECT_EQ(s.bridge.EnqueueCount(), 0u);
}

// The game frees what its callback uses as soon as Destroy returns.
TEST(AudioDestroy, WaitsForTheCallbackThatIsRunning) {
  SoundRig s;
  s.StartPlayer(48000000, 2);
  // The guest callback is held until g_hold is set to 0, so sl_destroy, called from another
  // thread, must still be waiting 60 ms later; once released, its result is expected to be 1.
  s.HoldInCallback(1);

  std::atomic<bool> returned{false};
  uint32_t finishedAtReturn = 99;
  std::thread game([&] {
    finishedAtReturn = static_cast<uint32_t>(s.Call("sl_destroy", {2}));
    returned = true;
  });
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_FALSE(returned.load());
  s.Var<uint32_t>("g_hold") = 0;
  game.join();
  EXPECT_EQ(finishedAtReturn, 1u);
  EXPECT_EQ(s.Call("sl_play_state"), 1u);
}

TEST(AudioDestroy, FromInsideTheCallbackReturnsAndStopsTheCallbacks) {
  SoundRig s;
  s.StartPlayer(48000000, 2);
  // With g_destroy_inside set, the first callback destroys the player from within itself; the call
  // returns, the state drops to 1, and of three buffers only one callback is made, even after
  // playing again.
  s.Var<uint32_t>("g_destroy_inside") = 1;
  s.Enqueue(3, 2048);
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  ASSERT_TRUE(WaitUntil([&] { return s.Finished() == 1; }));
  EXPECT_EQ(s.Call("sl_play_state"), 1u);
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  std::this_thread::sleep_for(milliseconds(40));
  EXPECT_EQ(s.Callbacks(), 1u);
}

// A callback that never returns must not keep the program from ending.
TEST(AudioShutdown, LeavesAFeederStuckInTheCallbackBehind) {
  SdlAudio audio("dummy");
  SoundRig s;
  s.StartPlayer(48000000, 2);
  s.HoldInCallback(3);

  // Shutdown runs on its own thread so a hang shows as a timeout after kHangLimit rather than
  // blocking the test; it must return and close the device while the callback is still held.
  // Releasing g_hold afterwards lets that one callback finish, and no second one follows.
  auto shutdown = std::async(std::launch::async, [&] { s.bridge.Shutdown(); });
  bool ended = shutdown.wait_for(kHangLimit) == std::future_status::ready;
  EXPECT_TRUE(ended);
  EXPECT_EQ(OpenDeviceId(), 0u);
  s.Var<uint32_t>("g_hold") = 0;
  shutdown.wait();
  ASSERT_TRUE(WaitUntil([&] { return s.Finished() == 1; }));
  std::this_thread::sleep_for(milliseconds(40));
  EXPECT_EQ(s.Callbacks(), 1u);
}

}  // namespace
