/*
 * Checks the OpenSL ES bridge through the sound-library fixture, whose guest calls reach the
 * bridge via dlopen and dlsym. Every address is an offset from one page block: the interface ID
 * records and the variables naming them sit low in the block, the method tables follow at 0x080
 * through 0x280, and the object and interface words sit from 0x320. Each test builds its own
 * SoundRig, so each one gets a fresh block. Most tests first run Start, which loads the library
 * and builds the engine and output mix, and only then touch a slot.
 */
#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/page_blocks.h"
#include "sound_rig.h"

namespace {

// Fill pattern for output words, so that a word left unwritten stays visibly different from a
// written zero, and a partial 32-bit or 16-bit write leaves the upper marker bytes in place.
constexpr uint64_t kMarker = 0xA5A5A5A5A5A5A5A5ull;

TEST(OpenSlObjects, SymbolsPointIntoOnePageBlockLaidOutAsOpenSlExpects) {
  SoundRig s;
  // kLoaded has all seven bits set: the library handle, slCreateEngine and the five ID variables
  // all resolved.
  ASSERT_EQ(s.Call("sl_load", {Addr("libOpenSLES.so")}), SoundRig::kLoaded);
  uint64_t base = s.Base();
  EXPECT_EQ(base % 4096, 0u);
  EXPECT_EQ(platform::PageBlockSize(reinterpret_cast<void*>(base)), OpenSlBridge::kBlockSize);

  const char* iids[] = {"SL_IID_ENGINE", "SL_IID_PLAY", "SL_IID_ANDROIDSIMPLEBUFFERQUEUE",
                        "SL_IID_ANDROIDCONFIGURATION", "SL_IID_RECORD"};
  for (uint64_t k = 0; k < 5; ++k) {
    uint64_t variable = s.Call("sl_lookup", {Addr("libOpenSLES.so"), Addr(iids[k])});
    // The k-th ID variable is the 8-byte word at base+0x50+8k, and it holds the address of a
    // 16-byte ID record at base+0x10k whose two words read as zero.
    EXPECT_EQ(variable, base + 0x50 + 8 * k) << iids[k];
    EXPECT_EQ(s.Word(variable), base + 0x10 * k) << iids[k];
    EXPECT_EQ(s.Word(base + 0x10 * k) | s.Word(base + 0x10 * k + 8), 0u) << iids[k];
  }
  uint64_t create = s.Call("sl_lookup", {Addr("/system/lib64/libOpenSLES.so"), Addr("slCreateEngine")});
  EXPECT_EQ(s.RowName(create), "OpenSL::slCreateEngine");

  struct Handle {
    uint64_t word;
    uint64_t table;
  } handles[] = {{0x320, 0x080}, {0x328, 0x080}, {0x330, 0x080}, {0x338, 0x100},
                 {0x340, 0x180}, {0x348, 0x200}, {0x350, 0x280}};
  // The three object words share object table 0x080. The engine, play, queue and configuration
  // interface words point at tables 0x100, 0x180, 0x200 and 0x280.
  for (const Handle& h : handles) EXPECT_EQ(s.Word(base + h.word), base + h.table) << std::hex << h.word;
  // Apart from these words, the gap before 0x320 and the whole tail after 0x350 must stay zero.
  for (uint64_t offset = 0x300; offset < 0x320; offset += 8) EXPECT_EQ(s.Word(base + offset), 0u);
  for (uint64_t offset = 0x358; offset < OpenSlBridge::kBlockSize; offset += 8) {
    ASSERT_EQ(s.Word(base + offset), 0u) << std::hex << offset;
  }

  testing::internal::CaptureStdout();
  EXPECT_EQ(s.Call("sl_start"), SoundRig::kStarted);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AUDIO] OpenSL slCreateEngine() -> OK\n");
  // The engine object that slCreateEngine hands back is the first object word, base+0x320.
  EXPECT_EQ(s.Call("sl_engine_object"), base + 0x320);
}

TEST(OpenSlObjects, EveryTableSlotHoldsItsNamedFunction) {
  SoundRig s;
  s.Start();
  uint64_t base = s.Base();
  struct Slot {
    uint64_t table;
    int slot;
    const char* name;
  };
  const Slot named[] = {
      {0x080, 2, "SLObject::GetState"},
      {0x080, 3, "SLObject::GetInterface"},
      {0x080, 6, "SLObject::Destroy"},
      {0x080, 8, "SLObject::GetPriority"},
      {0x100, 2, "SLEngine::CreateAudioPlayer"},
      {0x100, 7, "SLEngine::CreateOutputMix"},
      {0x100, 10, "SLEngine::QueryNumSupportedInterfaces"},
      {0x100, 11, "SLEngine::QuerySupportedInterfaces"},
      {0x100, 12, "SLEngine::QueryNumSupportedExtensions"},
      {0x100, 13, "SLEngine::QuerySupportedExtension"},
      {0x100, 14, "SLEngine::IsExtensionSupported"},
      {0x180, 0, "SLPlay::SetPlayState"},
      {0x180, 1, "SLPlay::GetPlayState"},
      {0x180, 2, "SLPlay::GetDuration"},
      {0x180, 3, "SLPlay::GetPosition"},
      {0x180, 6, "SLPlay::GetCallbackEventsMask"},
      {0x180, 9, "SLPlay::GetMarkerPosition"},
      {0x180, 11, "SLPlay::GetPositionUpdatePeriod"},
      {0x200, 0, "SLBufQ::Enqueue"},
      {0x200, 1, "SLBufQ::Clear"},
      {0x200, 2, "SLBufQ::GetState"},
      {0x200, 3, "SLBufQ::RegisterCallback"},
      {0x280, 1, "SLConfig::GetConfiguration"},
  };
  // Five tables 0x80 bytes apart, each with 16 eight-byte slots. Any slot missing from the named
  // list must hold the shared no-op trampoline.
  for (uint64_t table = 0x080; table <= 0x280; table += 0x80) {
    for (int slot = 0; slot < 16; ++slot) {
      std::string expected = "OpenSL::noop_ok";
      for (const Slot& n : named) {
        if (n.table == table && n.slot == slot) expected = n.name;
      }
      // RowName turns a slot's address back into its trampoline row as (address - TrampolineBase)
      // / 8.
      EXPECT_EQ(s.RowName(s.Word(base + table + 8 * slot)), expected) << std::hex << table << " slot " << slot;
    }
  }
}

TEST(OpenSlObjects, GetInterfaceAnswersFourIdsWhateverTheObject) {
  SoundRig s;
  s.Start();
  uint64_t base = s.Base();
  struct Case {
    uint64_t object;
    uint32_t iid;
    uint32_t result;
    uint64_t handle;
  };
  // GetInterface ignores which object it is asked on: IDs 0 to 3 give the engine, play, queue and
  // configuration words. ID 4 (SL_IID_RECORD) returns 12 and still writes 0 over the marker.
  const Case cases[] = {
      {0x320, 0, 0, 0x338}, {0x328, 0, 0, 0x338}, {0x330, 1, 0, 0x340}, {0x320, 1, 0, 0x340},
      {0x330, 2, 0, 0x348}, {0x328, 3, 0, 0x350}, {0x320, 4, 12, 0},    {0x330, 4, 12, 0},
  };
  for (const Case& c : cases) {
    uint64_t out = kMarker;
    // The third argument is a host address; the guest writes the interface handle straight into
    // `out`.
    EXPECT_EQ(s.Call("sl_interface", {base + c.object, c.iid, Addr(&out)}), c.result) << c.iid;
    EXPECT_EQ(out, c.handle == 0 ? 0 : base + c.handle) << c.iid;
  }
}

TEST(OpenSlObjects, OnlyTheOpenSlLibraryAnswersAndOnlyItsNames) {
  SoundRig s;
  s.Start();
  struct Case {
    const char* library;
    const char* symbol;
    bool answered;
  };
  // Library names are matched exactly and with case. Within the right library, unknown or
  // differently cased SL names get no answer.
  const Case cases[] = {
      {"libOpenSLES.so", "SL_IID_PLAY", true},      {"libOpenSLES.so", "slCreateEngine", true},
      {"libopensles.so", "SL_IID_PLAY", false},     {"libOPENSLES.so", "slCreateEngine", false},
      {"libEGL.so", "SL_IID_PLAY", false},          {"libOpenSLES.so", "SL_IID_VOLUME", false},
      {"libOpenSLES.so", "sl_iid_play", false},     {"libOpenSLES.so", "slCreateEngine2", false},
  };
  for (const Case& c : cases) {
    uint64_t address = s.Call("sl_lookup", {Addr(c.library), Addr(c.symbol)});
    EXPECT_EQ(address != 0, c.answered) << c.library << " " << c.symbol;
  }
  // ResolveSymbol accepts the bare name OpenSLES as well as the file names, but a shorter prefix
  // does not match.
  EXPECT_EQ(s.bridge.ResolveSymbol("", "SL_IID_PLAY"), 0u);
  EXPECT_EQ(s.bridge.ResolveSymbol("OpenSLE", "SL_IID_PLAY"), 0u);
  EXPECT_NE(s.bridge.ResolveSymbol("OpenSLES", "SL_IID_PLAY"), 0u);
  // A name the bridge does not serve, such as malloc, comes back as the host C library's address
  // rather than 0.
  EXPECT_EQ(s.Call("sl_lookup", {Addr("libOpenSLES.so"), Addr("malloc")}), s.rig.loader.FindHostSymbol("malloc"));
}

TEST(OpenSlObjects, UnansweredSlotsSucceedAndChangeNothing) {
  SoundRig s;
  s.Start();
  uint64_t engineObject = s.Base() + 0x320;
  uint64_t words[2] = {kMarker, kMarker};
  // Slots 9, 4 and 0 of the object table are no-ops: each returns 0 and leaves both marker words
  // untouched, even though it was handed pointers.
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engineObject, 9, 1, Addr(words), 1})), 0u);
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engineObject, 4, Addr(words), Addr(words + 1), 0})), 0u);
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engineObject, 0, 0, 0, 0})), 0u);
  EXPECT_EQ(words[0], kMarker);
  EXPECT_EQ(words[1], kMarker);
  uint32_t state = 0;
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engineObject, 2, Addr(&state), 0, 0})), 0u);
  // Object GetState writes 2 into the state word. Called again with a null pointer, it still
  // returns 0.
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engineObject, 2, 0, 0, 0})), 0u);
}

// The Get methods that have no answer write zero, so the game never takes an
// old value of its variable for one.
TEST(OpenSlObjects, UnansweredGetMethodsWriteZero) {
  SoundRig s;
  s.Start();
  uint64_t base = s.Base();
  struct Case {
    uint64_t handle;
    int slot;
    int firstOut;  // argument after self that receives the first answer
    int outs;
  };
  const Case cases[] = {
      {0x320, 8, 0, 2},  // GetPriority: priority, preemptable
      {0x340, 2, 0, 1},  // GetDuration
      {0x340, 3, 0, 1},  // GetPosition
      {0x340, 6, 0, 1},  // GetCallbackEventsMask
      {0x340, 9, 0, 1},  // GetMarkerPosition
      {0x340, 11, 0, 1},  // GetPositionUpdatePeriod
      {0x350, 1, 1, 1},  // GetConfiguration: key, value size, value
  };
  for (const Case& c : cases) {
    uint32_t out[2] = {0xA5A5A5A5, 0xA5A5A5A5};
    uint32_t value = 0xA5A5A5A5;
    // The default arguments are a key string, a null, and a pointer to `value`; the out pointers
    // replace entries starting at firstOut. For GetConfiguration this gives (key, &out[0],
    // &value), so only the size word is checked.
    uint64_t args[3] = {Addr("key"), 0, Addr(&value)};
    for (int k = 0; k < c.outs; ++k) args[c.firstOut + k] = Addr(&out[k]);
    EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {base + c.handle, static_cast<uint64_t>(c.slot), args[0],
                                                       args[1], args[2]})),
              0u)
        << c.slot;
    for (int k = 0; k < c.outs; ++k) EXPECT_EQ(out[k], 0u) << std::hex << c.handle << " slot " << c.slot;
    // The same slot with every argument null must also succeed, so the zero writes must skip null
    // outputs.
    EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {base + c.handle, static_cast<uint64_t>(c.slot), 0, 0, 0})),
              0u)
        << c.slot;
  }
}

// The engine's queries answer "nothing supported" into every output the
// game hands them, whatever those held before.
TEST(OpenSlObjects, EngineQueriesWriteTheNeutralAnswer) {
  SoundRig s;
  s.Start();
  const uint64_t engine = s.Base() + 0x338;
  // All-ones sentinel in a case's argument list, marking where the address of `word` goes.
  constexpr uint64_t kOut = ~uint64_t{0};  // stands for the output's address
  const uint64_t low32Cleared = kMarker & ~uint64_t{0xFFFFFFFF};
  const uint64_t low16Cleared = kMarker & ~uint64_t{0xFFFF};
  struct Case {
    const char* method;
    uint64_t slot;
    std::array<uint64_t, 3> args;  // after self
    uint64_t want;                 // the output word afterwards
  };
  const Case cases[] = {
      {"QueryNumSupportedInterfaces", 10, {0x1001, kOut, 0}, low32Cleared},
      {"QuerySupportedInterfaces", 11, {0x1001, 0, kOut}, 0},
      {"QueryNumSupportedExtensions", 12, {kOut, 0, 0}, low32Cleared},
      {"IsExtensionSupported", 14, {Addr("ANDROID_EXTENSION"), kOut, 0}, low32Cleared},
  };
  for (const Case& c : cases) {
    uint64_t word = kMarker;
    std::array<uint64_t, 3> args = c.args;
    std::array<uint64_t, 3> nullArgs = c.args;
    for (int k = 0; k < 3; ++k) {
      // The null variant puts 0 where the output goes and keeps every other argument.
      if (c.args[k] == kOut) args[k] = Addr(&word), nullArgs[k] = 0;
    }
    EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engine, c.slot, args[0], args[1], args[2]})), 0u) << c.method;
    // The count and bool outputs are 32-bit, so only the low half of the marker is cleared.
    // QuerySupportedInterfaces writes a full 64-bit zero.
    EXPECT_EQ(word, c.want) << c.method;
    // A null output is skipped.
    EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engine, c.slot, nullArgs[0], nullArgs[1], nullArgs[2]})), 0u)
        << c.method;
  }
  // QuerySupportedExtension(index, name, length): an empty name where there
  // is room, and a length of 0.
  char name[8];
  std::memset(name, 0x5A, sizeof name);
  // The length is 16 bits wide: the low half holds 8 (room for the name) and the upper bytes keep
  // the marker, so afterwards the low 16 bits must read 0 and the rest must be unchanged.
  uint64_t length = low16Cleared | sizeof name;
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engine, 13, 0, Addr(name), Addr(&length)})), 0u);
  EXPECT_EQ(name[0], '\0');
  // Only the terminator is written; name[1] keeps the 0x5A fill.
  EXPECT_EQ(name[1], 0x5A);
  EXPECT_EQ(length, low16Cleared);
  // Asked for the length alone.
  length = kMarker;
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engine, 13, 0, 0, Addr(&length)})), 0u);
  EXPECT_EQ(length, low16Cleared);
  // No room: the name stays untouched.
  std::memset(name, 0x5A, sizeof name);
  length = low16Cleared;
  EXPECT_EQ(static_cast<uint32_t>(s.Call("sl_slot", {engine, 13, 0, Addr(name), Addr(&length)})), 0u);
  EXPECT_EQ(name[0], 0x5A);
  EXPECT_EQ(length, low16Cleared);
}

TEST(OpenSlObjects, PlayerFormatFollowsTheRecordWithinLimits) {
  // No audio subsystem: every open fails and the read-outs keep what was asked.
  SoundRig s;
  s.Start();
  struct Case {
    uint32_t rateWord;
    uint32_t channelWord;
    bool withFormat;
    int32_t rate;
    int32_t channels;
  };
  // Traced from the cases: 44100000 gives 44100 Hz and 8000000 gives 8000. Hz-sized values such as
  // 48000 and 8000 are kept. Rates of 7999 and 0, or no format record at all, fall back to 24000.
  // Channel counts of 0 and 9 become 2, while 1 and 8 are kept.
  const Case cases[] = {
      {44100000, 2, true, 44100, 2}, {48000, 1, true, 48000, 1},   {7999, 2, true, 24000, 2},
      {0, 1, true, 24000, 1},        {8000000, 2, true, 8000, 2},  {8000, 2, true, 8000, 2},
      {22050000, 0, true, 22050, 2}, {16000, 9, true, 16000, 2},   {32000000, 8, true, 32000, 8},
      {44100000, 1, false, 24000, 2},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.Call("sl_create_player", {c.rateWord, c.channelWord, c.withFormat}), SoundRig::kPlayerMade);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.bridge.SampleRate(), c.rate) << c.rateWord;
    EXPECT_EQ(s.bridge.Channels(), c.channels) << c.channelWord;
    std::string expected = "[AUDIO] SDL_OpenAudioDevice(" + std::to_string(c.rate) + "Hz, " +
                           std::to_string(c.channels) + "ch) failed: ";
    // The failed open must be the first thing on stderr, and it must name the adopted rate and
    // channel count.
    EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
    EXPECT_NE(err.find(" (continuing silent)\n"), std::string::npos) << err;
  }
}

TEST(OpenSlObjects, EnqueueCountsFramesByChannelCountAndIgnoresEmptyBuffers) {
  SoundRig s;
  s.Start();
  std::vector<uint8_t> pcm(4096, 1);
  struct Case {
    uint32_t channels;
    uint64_t buffer;
    uint32_t size;
    uint64_t frames;
    uint64_t enqueues;
  };
  const Case cases[] = {
      {2, Addr(pcm.data()), 4096, 1024, 1}, {1, Addr(pcm.data()), 4096, 2048, 1}, {2, Addr(pcm.data()), 6, 1, 1},
      {2, 0, 4096, 0, 0},                   {2, Addr(pcm.data()), 0, 0, 0},      {8, Addr(pcm.data()), 4096, 256, 1},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    // Each case builds a new player over the previous one, then clears its queue so that the queue
    // count starts from 0.
    s.CreatePlayer(48000000, c.channels);
    ASSERT_EQ(s.Call("sl_clear"), 0u);
    uint64_t frames = s.bridge.FramesPlayed();
    uint64_t enqueues = s.bridge.EnqueueCount();
    EXPECT_EQ(s.Call("sl_enqueue", {c.buffer, c.size}), 0u);
    EXPECT_EQ(s.bridge.FramesPlayed() - frames, c.frames) << c.channels << " " << c.size;
    EXPECT_EQ(s.bridge.EnqueueCount() - enqueues, c.enqueues) << c.channels << " " << c.size;
    EXPECT_EQ(s.QueueState().first, c.enqueues);
  }
  testing::internal::GetCapturedStderr();
}

TEST(OpenSlObjects, QueueStateCountsEnqueuesCallbacksAndClear) {
  SoundRig s;
  s.StartPlayer(48000000, 2);
  EXPECT_EQ(s.QueueState(), std::make_pair(0u, 0u));
  // Three 2048-byte buffers: the count is 3 and the index stays 0 until a buffer is consumed.
  s.Enqueue(3, 2048);
  EXPECT_EQ(s.QueueState(), std::make_pair(3u, 0u));
  // The callback compares g_pause_at with its own 1-based number, so the first callback pauses the
  // player.
  s.Var<uint32_t>("g_pause_at") = 1;
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  ASSERT_TRUE(WaitUntil([&] { return s.Finished() == 1; }));
  EXPECT_EQ(s.Call("sl_play_state"), 2u);
  // One buffer has been consumed: the count drops to 2 and the index rises to 1.
  EXPECT_EQ(s.QueueState(), std::make_pair(2u, 1u));
  // The callback receives the queue interface word base+0x348 and the context pointer given at
  // registration.
  EXPECT_EQ(s.Var<uint64_t>("g_seen_queue"), s.Base() + 0x348);
  EXPECT_EQ(s.Var<uint64_t>("g_seen_context"), s.Var<uint64_t>("g_context_tag"));
  ASSERT_EQ(s.Call("sl_clear"), 0u);
  // Clear empties the count but keeps the index.
  EXPECT_EQ(s.QueueState(), std::make_pair(0u, 1u));
  ASSERT_EQ(s.Call("sl_play", {3}), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // With an empty queue, playing again brings no further callback within 30 ms.
  EXPECT_EQ(s.Callbacks(), 1u);
}

// Two game threads that look up OpenSL ES names at once start one bridge.
TEST(OpenSlObjects, ConcurrentFirstLookupsBuildOneBlock) {
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    SoundRig s;
    // NextRow counts the trampoline rows made so far; the difference shows how many the bridge
    // added.
    uint32_t rowsBefore = s.rig.cpu.NextRow();
    uint64_t answers[2] = {};
    std::barrier start(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        // A first look-up elsewhere compiles the path on this thread, so both
        // threads reach the bridge at nearly the same moment.
        uint64_t lookup = s.rig.Export("sl_lookup");
        s.rig.cpu.CallGuest(lookup, {Addr("libEGL.so"), Addr("SL_IID_PLAY")});
        start.arrive_and_wait();
        // The barrier releases both threads together, so their first OpenSL lookups race to build
        // the block.
        answers[t] = s.rig.cpu.CallGuest(lookup, {Addr("libOpenSLES.so"), Addr("SL_IID_PLAY")});
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_NE(answers[0], 0u);
    // Both threads must get the same variable address, and the rows added must be 25: the no-op,
    // slCreateEngine and the 23 named methods.
    EXPECT_EQ(answers[0], answers[1]) << "round " << round;
    // The no-op, slCreateEngine and twenty-three methods.
    EXPECT_EQ(s.rig.cpu.NextRow() - rowsBefore, 25u) << "round " << round;
  }
}

}  // namespace
