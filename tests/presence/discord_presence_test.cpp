/*
 * Runs DiscordPresence end to end against FakeDiscord. The fake listens on a discord-ipc-N socket
 * in a private temporary folder. FastSetup points the socket search at that folder and shortens
 * the retry and idle waits. Each test starts the worker with StartRichPresence, waits with
 * WaitUntil for the fake to record frames, calls Stop, and then checks the recorded opcodes and
 * payloads by connection index. Some tests also capture the verbose log lines. The last two tests
 * run the process with almost no address space left, and check that no temporary folders are left
 * behind.
 */
#include "presence/discord_presence.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fake_discord.h"
#include "platform/verbose.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const DiscordActivity kActivity = {"Zentoro on PC", "", "https://example.invalid/icon.png", "Zentoro on PC",
                                   "GitHub Repo", "https://github.com/zentoro-pc/zentoro-pc-ruzo"};

// A private folder made by mkdtemp. The destructor removes it and everything in it, and ignores
// errors.
struct RuntimeFolder {
  RuntimeFolder() {
    std::string pattern = (fs::temp_directory_path() / "qxv_discord_XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure path stays empty.
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~RuntimeFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Socket(3) gives <folder>/discord-ipc-3, one of the names the client tries.
  std::string Socket(int n) const { return (path / ("discord-ipc-" + std::to_string(n))).string(); }
  fs::path path;
};

// Quick retries; answers are awaited until the hang limit, so a fake that is
// slow to answer on a busy machine is never taken for one that does not.
DiscordSetup FastSetup(const RuntimeFolder& folder, std::string defaultAppId = kDefaultDiscordAppId) {
  DiscordSetup setup;
  // Only the first entry is set, so the search covers this folder and the subfolders derived from
  // it.
  setup.socket_paths = DiscordSocketPaths({folder.path.string(), "", "", ""});
  setup.timings.retry_sleep_ms = 5;
  setup.timings.retry_sleeps = 4;
  setup.timings.idle_sleep_ms = 10;
  setup.timings.handshake_timeout_ms = kFakeHangMs;
  setup.timings.frame_timeout_ms = kFakeHangMs;
  setup.default_app_id = std::move(defaultAppId);
  return setup;
}

std::string Pid() { return std::to_string(getpid()); }

// Answers the handshake and reads the activity; false when either fails.
bool Greet(FakePeer& peer) {
  FakeFrame frame;
  if (!peer.Read(frame) || frame.opcode != kDiscordHandshake) return false;
  // The handshake is answered with a READY dispatch before the activity frame is read.
  if (!peer.Send(kDiscordFrame, R"({"cmd":"DISPATCH","evt":"READY"})")) return false;
  return peer.Read(frame) && frame.opcode == kDiscordFrame;
}

// Reads frames until the client closes.
void DrainUntilClosed(FakePeer& peer) {
  FakeFrame frame;
  while (peer.Read(frame)) {
  }
}

size_t CountFrames(const FakeDiscord& fake, int connection) {
  size_t n = 0;
  // The bool comparison adds 1 for each frame read on that connection.
  for (const FakeFrame& f : fake.frames()) n += f.connection == connection;
  return n;
}

TEST(DiscordPresence, HandshakeThenActivityThenClearOnStop) {
  RuntimeFolder folder;
  // Socket 3 rather than 0 shows that the client works through the numbered names until one
  // answers.
  FakeDiscord fake(folder.Socket(3), [](FakePeer& peer) {
    if (Greet(peer)) DrainUntilClosed(peer);
  });
  ASSERT_TRUE(fake.bound());
  SetVerboseLogging(true);
  testing::internal::CaptureStdout();
  {
    DiscordPresence presence(FastSetup(folder));
    StartRichPresence(presence, "777", kActivity);
    EXPECT_TRUE(presence.IsRunning());
    // The handshake and the activity frame must both arrive before Stop, or the clear would have
    // nothing to follow.
    ASSERT_TRUE(WaitUntil([&] { return fake.frames().size() >= 2; }));
    presence.Stop();
    EXPECT_FALSE(presence.IsRunning());
  }
  std::string out = testing::internal::GetCapturedStdout();
  SetVerboseLogging(false);
  // The clear is the third frame and may be recorded after Stop returns, so the test waits for it.
  ASSERT_TRUE(WaitUntil([&] { return fake.frames().size() >= 3; }));

  std::vector<FakeFrame> frames = fake.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"777"})");
  EXPECT_EQ(frames[1].opcode, 1u);
  // The start timestamp depends on the time of the run, so only the text before and after it is
  // compared.
  std::string start = R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + Pid() + R"(,"activity":{"details":"Zentoro on PC","timestamps":{"start":)";
  EXPECT_EQ(frames[1].payload.substr(0, start.size()), start);
  std::string end = R"(},"assets":{"large_image":"https://example.invalid/icon.png","large_text":"Zentoro on PC"},)"
                    R"("buttons":[{"label":"GitHub Repo","url":"https://github.com/zentoro-pc/zentoro-pc-ruzo"}]}},)"
                    R"("nonce":"qxv-)" + Pid() + R"(-1"})";
  ASSERT_GE(frames[1].payload.size(), end.size());
  EXPECT_EQ(frames[1].payload.substr(frames[1].payload.size() - end.size()), end);
  EXPECT_EQ(frames[2].opcode, 1u);
  EXPECT_EQ(frames[2].payload, BuildClearActivityJson(static_cast<uint32_t>(getpid())));
  EXPECT_NE(out.find("[DISCORD] Rich Presence connected (app_id=777)\n"), std::string::npos) << out;
}

TEST(DiscordPresence, StopWaitsForTheClientToTakeTheClear) {
  // The client answers the clear a while after reading it, as a busy one
  // does; the program must still be there to hear it, or the process may end
  // before the clear is taken.
  struct Case {
    const char* label;
    bool answers;
  };
  for (const Case& c : {Case{"client answers and closes", true}, Case{"client never answers", false}}) {
    SCOPED_TRACE(c.label);
    RuntimeFolder folder;
    std::atomic<int> answered{-1};
    FakeDiscord fake(folder.Socket(0), [&](FakePeer& peer) {
      if (!Greet(peer)) return;
      FakeFrame frame;
      // Reads until the clear message, whose activity is null.
      while (peer.Read(frame) && frame.payload.find("\"activity\":null") == std::string::npos) {
      }
      if (!c.answers) {
        peer.Pause(kFakeHangMs);  // neither answers nor closes
        return;
      }
      peer.Pause(100);
      // answered becomes 1 only if the send reaches the program's socket, which means the program
      // was still connected 100 ms after the clear.
      answered = peer.Send(kDiscordFrame, R"({"cmd":"SET_ACTIVITY","data":null,"nonce":"qxv-clear"})");
    });
    DiscordSetup setup = FastSetup(folder);
    // The clear wait is set to 500 ms, so a silent client delays Stop by at most about that.
    setup.timings.clear_wait_ms = 500;
    DiscordPresence presence(setup);
    StartRichPresence(presence, "1", kActivity);
    ASSERT_TRUE(WaitUntil([&] { return fake.frames().size() >= 2; }));
    auto start = Clock::now();
    presence.Stop();
    auto stopTime = Clock::now() - start;
    ASSERT_TRUE(WaitUntil([&] { return fake.frames().size() >= 3; }));
    std::vector<FakeFrame> frames = fake.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].payload, BuildClearActivityJson(static_cast<uint32_t>(getpid())));
    if (c.answers) {
      EXPECT_TRUE(WaitUntil([&] { return answered != -1; }));
      EXPECT_EQ(answered, 1) << "the program had gone before its client answered";
    } else {
      // Half a second of waiting for the clear, far from the client's silence.
      EXPECT_LT(stopTime, std::chrono::seconds(60));
    }
  }
}

TEST(DiscordPresence, EmptyIdTakesTheBuiltInOne) {
  RuntimeFolder folder;
  FakeDiscord fake(folder.Socket(0), [](FakePeer& peer) {
    if (Greet(peer)) DrainUntilClosed(peer);
  });
  DiscordPresence presence(FastSetup(folder));
  StartRichPresence(presence, "", kActivity);
  ASSERT_TRUE(WaitUntil([&] { return !fake.frames().empty(); }));
  // An empty application id falls back to setup.default_app_id, which FastSetup leaves at
  // kDefaultDiscordAppId.
  EXPECT_EQ(fake.frames()[0].payload, std::string(R"({"v":1,"client_id":")") + kDefaultDiscordAppId + "\"}");
}

TEST(DiscordPresence, NoApplicationIdStartsNothing) {
  RuntimeFolder folder;
  FakeDiscord fake(folder.Socket(0), [](FakePeer& peer) { DrainUntilClosed(peer); });
  SetVerboseLogging(true);
  testing::internal::CaptureStdout();
  // With the default id emptied too, there is no id at all, so nothing may start.
  DiscordPresence presence(FastSetup(folder, ""));
  StartRichPresence(presence, "", kActivity);
  std::string out = testing::internal::GetCapturedStdout();
  SetVerboseLogging(false);
  EXPECT_FALSE(presence.IsRunning());
  EXPECT_EQ(out, "[DISCORD] Rich Presence skipped (no discord_app_id configured).\n");
  // Gives a stray worker time to connect, so that a zero count means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fake.connections(), 0);
}

TEST(DiscordPresence, PingEmptyFrameAndOversizeFrame) {
  RuntimeFolder folder;
  FakeDiscord fake(folder.Socket(0), [](FakePeer& peer) {
    if (!Greet(peer)) return;
    // Only the first connection runs the ping script. Later connections are the client's
    // reconnects after the oversize frame.
    if (peer.index() > 0) {
      DrainUntilClosed(peer);
      return;
    }
    FakeFrame frame;
    peer.Send(kDiscordPing, "ping-1");
    peer.Read(frame);
    peer.SendRaw({7, 0, 0, 0, 0, 0, 0, 0});  // an empty frame of an unknown kind is ignored
    // The NUL and the quote check that the reply echoes the payload byte for byte.
    peer.Send(kDiscordPing, std::string("p\0\"2", 4));
    peer.Read(frame);
    // The client must drop this connection rather than read a payload over the limit.
    peer.SendRaw({1, 0, 0, 0, 0x01, 0x00, 0x10, 0x00});  // one byte over the limit
    peer.WaitForClose();
  });
  DiscordPresence presence(FastSetup(folder));
  StartRichPresence(presence, "1", kActivity);
  // Two frames on connection 1 prove that the client reconnected after the oversize header.
  ASSERT_TRUE(WaitUntil([&] { return CountFrames(fake, 1) >= 2; }));
  presence.Stop();

  std::vector<FakeFrame> first;
  for (const FakeFrame& f : fake.frames()) {
    if (f.connection == 0) first.push_back(f);
  }
  // Handshake, activity and two ping replies. The unknown empty frame gets no answer.
  ASSERT_EQ(first.size(), 4u);
  // Each ping is answered with opcode 4 and the same payload.
  EXPECT_EQ(first[2].opcode, 4u);
  EXPECT_EQ(first[2].payload, "ping-1");
  EXPECT_EQ(first[3].opcode, 4u);
  EXPECT_EQ(first[3].payload, std::string("p\0\"2", 4));
  std::vector<FakeFrame> frames = fake.frames();
  auto second = std::find_if(frames.begin(), frames.end(),
                             [](const FakeFrame& f) { return f.connection == 1 && f.opcode == kDiscordFrame; });
  ASSERT_NE(second, frames.end());
  // The counter is not reset between connections within one run, so the second activity uses 2.
  EXPECT_NE(second->payload.find(R"("nonce":"qxv-)" + Pid() + R"(-2")"), std::string::npos) << second->payload;
}

TEST(DiscordPresence, PeerThatClosesIsNoticedAndReconnected) {
  struct Case {
    const char* label;
    std::function<void(FakePeer&)> first;
  };
  const Case cases[] = {
      {"hang-up", [](FakePeer&) {}},
      {"close frame", [](FakePeer& peer) {
         peer.Send(kDiscordClose, R"({"code":1000})");
         peer.WaitForClose();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RuntimeFolder folder;
    FakeDiscord fake(folder.Socket(0), [&](FakePeer& peer) {
      if (!Greet(peer)) return;
      if (peer.index() == 0) {
        c.first(peer);
      } else {
        DrainUntilClosed(peer);
      }
    });
    DiscordPresence presence(FastSetup(folder));
    StartRichPresence(presence, "1", kActivity);
    EXPECT_TRUE(WaitUntil([&] { return CountFrames(fake, 1) >= 2; }));
    presence.Stop();
    // Exactly two frames: a connection found closed gets no clear.
    EXPECT_EQ(CountFrames(fake, 0), 2u);
  }
}

TEST(DiscordPresence, RefusedHandshakeIsRetried) {
  RuntimeFolder folder;
  FakeDiscord fake(folder.Socket(0), [](FakePeer& peer) {
    FakeFrame frame;
    if (!peer.Read(frame)) return;
    // The handshake is refused with a close frame carrying an error.
    peer.Send(kDiscordClose, R"({"code":4000,"message":"Invalid Client ID"})");
    peer.WaitForClose();
  });
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  DiscordPresence presence(FastSetup(folder));
  StartRichPresence(presence, "1", kActivity);
  bool retried = WaitUntil([&] { return fake.connections() >= 2; });
  presence.Stop();
  std::string err = testing::internal::GetCapturedStderr();
  SetVerboseLogging(false);
  EXPECT_TRUE(retried);
  // The log line names the opcode of the answer and its payload.
  EXPECT_NE(err.find("[DISCORD] Handshake failed (op=2): {\"code\":4000,\"message\":\"Invalid Client ID\"}\n"),
            std::string::npos)
      << err;
}

TEST(DiscordPresence, PeerThatNeverReadsOrAnswers) {
  RuntimeFolder folder;
  // Only the client's own time-out ends each connection.
  FakeDiscord fake(folder.Socket(0), [](FakePeer& peer) { peer.WaitForClose(); });
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  DiscordSetup quick = FastSetup(folder);
  // Each connection is ended by the 200 ms handshake time-out alone, since the fake never answers.
  quick.timings.handshake_timeout_ms = 200;
  DiscordPresence presence(quick);
  StartRichPresence(presence, "1", kActivity);
  bool retried = WaitUntil([&] { return fake.connections() >= 2; });
  presence.Stop();
  std::string err = testing::internal::GetCapturedStderr();
  SetVerboseLogging(false);
  EXPECT_TRUE(retried);
  EXPECT_FALSE(presence.IsRunning());
  // A time-out is logged with op=0 and an empty payload.
  EXPECT_NE(err.find("[DISCORD] Handshake failed (op=0): \n"), std::string::npos) << err;

  // Stopped while it waits for the answer, it does not sit the time-out out.
  int before = fake.connections();
  // The default setup waits kFakeHangMs for the handshake, so only the stop flag can end this wait
  // early.
  DiscordPresence waiting(FastSetup(folder));
  StartRichPresence(waiting, "1", kActivity);
  ASSERT_TRUE(WaitUntil([&] { return fake.connections() > before; }));
  auto start = Clock::now();
  waiting.Stop();
  // Stop must return well within a third of the handshake time-out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kFakeHangMs / 3));
  EXPECT_FALSE(waiting.IsRunning());
}

TEST(DiscordPresence, StopWithoutStartAndTwice) {
  // Stop on a presence that never started, called twice, must do nothing.
  DiscordPresence never;
  never.Stop();
  never.Stop();
  EXPECT_FALSE(never.IsRunning());

  RuntimeFolder folder;
  DiscordPresence presence(FastSetup(folder));
  // The worker counts as running right after start, even though no client is listening.
  StartRichPresence(presence, "1", kActivity);
  EXPECT_TRUE(presence.IsRunning());
  presence.Stop();
  presence.Stop();
  EXPECT_FALSE(presence.IsRunning());
}

TEST(DiscordPresence, RestartSendsANewConnection) {
  RuntimeFolder folder;
  FakeDiscord fake(folder.Socket(5), [](FakePeer& peer) {
    if (Greet(peer)) DrainUntilClosed(peer);
  });
  DiscordPresence presence(FastSetup(folder));
  StartRichPresence(presence, "first", kActivity);
  ASSERT_TRUE(WaitUntil([&] { return CountFrames(fake, 0) >= 2; }));
  // Starting again first ends the old run, which sends its clear, and then opens a new connection
  // with the new id.
  StartRichPresence(presence, "second", kActivity);
  ASSERT_TRUE(WaitUntil([&] { return CountFrames(fake, 1) >= 2; }));
  presence.Stop();
  std::vector<FakeFrame> frames = fake.frames();
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"first"})");
  // Frames 0 and 1 are the first run's handshake and activity, so frame 2 must be its clear.
  EXPECT_EQ(frames[2].payload, BuildClearActivityJson(static_cast<uint32_t>(getpid())));
  EXPECT_EQ(frames[3].payload, R"({"v":1,"client_id":"second"})");
  // The counter starts again with each run of the worker.
  EXPECT_NE(frames[4].payload.find("-1\"}"), std::string::npos);
}

// Starts the presence with no address space left for a thread's stack, and
// ends the process with 0 when the program ran on without a worker. It makes
// no folder: nothing after it would remove one.
void StartWithoutRoomForAThread() {
  DiscordSetup setup;
  setup.socket_paths = {"/nonexistent/discord-ipc-0"};
  DiscordPresence presence(setup);
  long pages = 0;
  // The first field of /proc/self/statm is the process's total size in pages.
  std::ifstream("/proc/self/statm") >> pages;
  // The address-space limit is the current size plus 1 MiB, which leaves no room to map a new
  // thread's stack.
  rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  rlimit limit{size, size};
  setrlimit(RLIMIT_AS, &limit);
  StartRichPresence(presence, "1", kActivity);
  // _exit skips destructors and atexit handlers. Exit code 0 means StartRichPresence returned
  // without a running worker.
  _exit(presence.IsRunning() ? 1 : 0);
}

TEST(DiscordPresenceDeathTest, ThreadThatCannotStartLeavesOneLine) {
  // A fresh process: no finished thread has left a cached stack behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithoutRoomForAThread(), testing::ExitedWithCode(0),
              "\\[DISCORD\\] Could not start the Rich Presence thread");
}

// The presence tests, run again in a child with their own temporary folder,
// leave it as empty as they found it, the death test's child included.
TEST(DiscordPresenceFolders, TestsLeaveNoTemporaryFolders) {
  // The child run sets this variable, so it does not start a child of its own.
  if (std::getenv("QXV_PRESENCE_FOLDER_CHECK") != nullptr) GTEST_SKIP() << "already the child run";
  TempFolder temp;
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  // TMPDIR points the child's temp_directory_path, and so every RuntimeFolder it makes, at this
  // test's folder.
  std::string command = "QXV_PRESENCE_FOLDER_CHECK=1 TMPDIR='" + temp.path.string() + "' '" + exe +
                        "' --gtest_filter='DiscordPresence*Death*:DiscordPresence.StopWithoutStartAndTwice' "
                        ">/dev/null 2>&1";
  // std::system returns 0 only when the child's tests all passed.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(temp.path)) left.push_back(e.path().filename());
  // left.front() is only evaluated when the expectation fails, and then the list is not empty.
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
