/*
 * Tests the Discord IPC helpers in two groups. The pure builders are checked against exact bytes
 * and text: frames, escaped JSON and the socket search list. The calls that read, write or connect
 * run over real Unix sockets, either a socketpair or a bound path in a temporary folder. Each of
 * those is given a time-out and a stop flag, and the test checks that it gives up in time: on
 * silence, on a refused length, on a peer that never reads, and on a client that never accepts.
 */
#include "presence/discord_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "temp_folder.h"
#include "waiting.h"

namespace {

TEST(DiscordIpc, FrameLayout) {
  // A frame is a little-endian 32-bit opcode, then a little-endian 32-bit payload length, then the
  // payload bytes. For example, opcode 0x01020304 is written as 4, 3, 2, 1.
  EXPECT_EQ(BuildIpcFrame(3, "ab"), (std::vector<uint8_t>{3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(BuildIpcFrame(0x01020304, ""), (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0}));
}

TEST(DiscordIpc, JsonEscape) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"q\"b\\n\n", "q\\\"b\\\\n\\n"},
      {"\b\t\f\r", "\\b\\t\\f\\r"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      {std::string("\0", 1), "\\u0000"},
      {"\x7f\xC3\xA9/", "\x7f\xC3\xA9/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JsonEscape(in), out) << in;
}

TEST(DiscordIpc, HandshakeAndClear) {
  EXPECT_EQ(BuildHandshakeJson("1234567890123456789"), R"({"v":1,"client_id":"1234567890123456789"})");
  // The client id is escaped like any other JSON string.
  EXPECT_EQ(BuildHandshakeJson("a\"b"), R"({"v":1,"client_id":"a\"b"})");
  // The clear message always carries the fixed nonce "qxv-clear", whatever the pid.
  EXPECT_EQ(BuildClearActivityJson(42), R"({"cmd":"SET_ACTIVITY","args":{"pid":42,"activity":null},"nonce":"qxv-clear"})");
}

TEST(DiscordIpc, ActivityJson) {
  struct Case {
    const char* label;
    DiscordActivity activity;
    int64_t start;
    std::string inner;
  };
  // The fields go in the order details, state, large_image, large_text, button label, button URL.
  // Empty strings are left out, and a start of 0 or below gives no timestamps. A button is written
  // only when both its label and its URL are set. An empty activity gives "activity":{}.
  const Case cases[] = {
      {"empty", {}, 0, ""},
      {"details and start", {"Racing", "", "", "", "", ""}, 1700000000,
       R"("details":"Racing","timestamps":{"start":1700000000})"},
      {"state only", {"", "Lap 2", "", "", "", ""}, 0, R"("state":"Lap 2")"},
      {"image only", {"", "", "https://x/i.png", "", "", ""}, 0, R"("assets":{"large_image":"https://x/i.png"})"},
      {"text only", {"", "", "", "Big", "", ""}, 0, R"("assets":{"large_text":"Big"})"},
      {"everything", {"D", "S", "img", "T", "GitHub Repo", "https://github.com/o/r"}, 5,
       R"("details":"D","state":"S","timestamps":{"start":5},"assets":{"large_image":"img","large_text":"T"},)"
       R"("buttons":[{"label":"GitHub Repo","url":"https://github.com/o/r"}])"},
      {"label without URL", {"D", "", "", "", "GitHub Repo", ""}, 0, R"("details":"D")"},
      {"URL without label", {"", "", "", "", "", "https://x"}, -3, ""},
      {"escapes", {std::string("a\"b\\c\nd\x01", 8), "", "", "", "", ""}, 0, R"("details":"a\"b\\c\nd\u0001")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(BuildSetActivityJson(77, "qxv-77-1", c.start, c.activity),
              R"({"cmd":"SET_ACTIVITY","args":{"pid":77,"activity":{)" + c.inner + R"(}},"nonce":"qxv-77-1"})");
  }
}

TEST(DiscordIpc, SocketSearchOrder) {
  // Ten names, discord-ipc-0 to discord-ipc-9, come from each folder. The first entry also yields
  // its app/com.discordapp.Discord and snap.discord subfolders. Empty and repeated entries are
  // dropped, and both cases here end with /tmp.
  std::vector<std::string> full = DiscordSocketPaths({"/run/user/5", "/var/tmp", "", "/var/tmp"});
  std::vector<std::string> folders = {"/run/user/5", "/run/user/5/app/com.discordapp.Discord", "/run/user/5/snap.discord",
                                      "/var/tmp", "/tmp"};
  ASSERT_EQ(full.size(), folders.size() * 10);
  for (size_t f = 0; f < folders.size(); ++f) {
    for (int n = 0; n < 10; ++n) EXPECT_EQ(full[f * 10 + n], folders[f] + "/discord-ipc-" + std::to_string(n));
  }
  // With an empty first entry there are no subfolders, and the /tmp given last is not listed
  // twice: 2 folders × 10 = 20 names.
  std::vector<std::string> bare = DiscordSocketPaths({"", "", "/scratch", "/tmp"});
  ASSERT_EQ(bare.size(), 20u);
  EXPECT_EQ(bare.front(), "/scratch/discord-ipc-0");
  EXPECT_EQ(bare.back(), "/tmp/discord-ipc-9");
}

// A connected pair of stream sockets for one test. The destructor closes both ends and does not
// check whether socketpair succeeded.
struct SocketPair {
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

TEST(DiscordIpc, ReadFrames) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    bool close_after;
    bool ok;
    uint32_t opcode;
    std::string payload;
  };
  // Bytes 4 to 7 hold the little-endian length. oversize reads 0x00100001, one more than atLimit's
  // 0x00100000, which the case labels treat as the limit.
  std::vector<uint8_t> oversize = {1, 0, 0, 0, 0x01, 0x00, 0x10, 0x00};
  std::vector<uint8_t> atLimit = {1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00};
  // The time-out here is 100 ms, so the "silence" and "nothing at all" cases fail by timing out.
  // The at-limit case fails only because its payload never arrives.
  const Case cases[] = {
      {"frame", BuildIpcFrame(1, "{}"), false, true, 1, "{}"},
      {"empty frame", BuildIpcFrame(3, ""), false, true, 3, ""},
      {"one byte over the limit", oversize, false, false, 0, ""},
      {"short header then close", {1, 0, 0}, true, false, 0, ""},
      {"short payload then close", {1, 0, 0, 0, 5, 0, 0, 0, 'a'}, true, false, 0, ""},
      {"short payload, silence", {1, 0, 0, 0, 5, 0, 0, 0, 'a'}, false, false, 0, ""},
      {"nothing at all", {}, false, false, 0, ""},
      {"closed at once", {}, true, false, 0, ""},
      {"header at the limit, no payload", atLimit, false, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SocketPair pair;
    if (!c.bytes.empty()) {
      ASSERT_EQ(write(pair.fd[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    }
    if (c.close_after) shutdown(pair.fd[1], SHUT_WR);
    std::atomic<uint8_t> stop{0};
    uint32_t opcode = 99;
    std::string payload = "untouched";
    EXPECT_EQ(ReadIpcFrame(pair.fd[0], opcode, payload, stop, 100), c.ok);
    if (c.ok) {
      EXPECT_EQ(opcode, c.opcode);
      EXPECT_EQ(payload, c.payload);
    } else {
      // A failed read must leave opcode as it was. The payload is not checked on failure.
      EXPECT_EQ(opcode, 99u);
    }
  }
}

TEST(DiscordIpc, PayloadLimitWithTheWholeFrameSent) {
  struct Case {
    uint32_t length;
    bool ok;
  };
  for (const Case& c : {Case{kMaxDiscordPayload, true}, Case{kMaxDiscordPayload + 1, false}}) {
    SCOPED_TRACE(c.length);
    SocketPair pair;
    // The whole frame is sent from a thread, because it can exceed what the socket buffers hold
    // before the reader drains it.
    std::vector<uint8_t> frame = BuildIpcFrame(kDiscordFrame, std::string(c.length, 'p'));
    // The writer stops at the first failed send. MSG_NOSIGNAL turns a closed peer into an error
    // instead of SIGPIPE.
    std::thread writer([&] {
      for (size_t sent = 0; sent < frame.size();) {
        ssize_t n = send(pair.fd[1], frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    });
    std::atomic<uint8_t> stop{0};
    uint32_t opcode = 99;
    std::string payload;
    // The time-out is long on purpose: a refusal must not wait for it.
    bool ok = ReadIpcFrame(pair.fd[0], opcode, payload, stop, 20000);
    // After a refusal nothing reads the rest of the frame. Shutting the reader's end makes the
    // writer's blocked send fail, so join returns.
    shutdown(pair.fd[0], SHUT_RDWR);
    writer.join();
    EXPECT_EQ(ok, c.ok);
    // On a refusal the payload stays empty; on success it holds exactly the advertised bytes.
    EXPECT_EQ(payload.size(), c.ok ? c.length : 0u);
  }
}

TEST(DiscordIpc, ReadStopsWhenAsked) {
  SocketPair pair;
  std::atomic<uint8_t> stop{1};
  uint8_t b;
  // The flag is already set and no byte will ever come. Returning false proves the call checks the
  // flag rather than waiting out the 60 s.
  EXPECT_FALSE(ReadPipeExact(pair.fd[0], &b, 1, stop, 60000));
}

TEST(DiscordIpc, WriteToAPeerThatNeverReadsGivesUp) {
  SocketPair pair;
  // 16 MiB is far more than a socket buffer holds, so WritePipe must give up while the peer never
  // reads.
  std::vector<uint8_t> big(16 << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WritePipe(pair.fd[0], big.data(), big.size()));
  // Bounded, so stopping can never hang the program's exit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit);
}

int UnixSocket(const std::string& path, bool listening) {
  // Non-blocking, so a connect to a listener with a full backlog fails at once instead of
  // blocking.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // bind and listen each return 0 or -1, so their bitwise OR is nonzero when either fails. listen
  // is called even when bind has failed.
  int rc = listening ? bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) | listen(fd, 0)
                     : connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(DiscordIpc, ClientThatNeverAcceptsCannotHoldTheSearch) {
  TempFolder folder;
  std::string path = (folder.path / "discord-ipc-0").string();
  int listener = UnixSocket(path, true);
  ASSERT_GE(listener, 0);
  // Fill the queue of connections the client has not taken yet.
  std::vector<int> queued;
  // The backlog is 0 and nothing accepts, so connects succeed until the queue is full. After that
  // they fail, which stops the loop.
  for (int fd; queued.size() < 64 && (fd = UnixSocket(path, false)) >= 0;) queued.push_back(fd);
  // Reaching 64 would mean the queue never filled, and the search would not be tested against a
  // stuck listener.
  ASSERT_LT(queued.size(), 64u);

  auto search = std::async(std::launch::async, [&] { return OpenDiscordPipe({path}); });
  // The search runs on its own thread so that a hang shows up as a time-out rather than a stuck
  // test.
  bool returned = search.wait_for(kHangLimit) == std::future_status::ready;
  // Closing the listener frees a search that is still waiting.
  close(listener);
  int fd = search.get();
  EXPECT_TRUE(returned);
  // A listener that never accepts must count as no client found.
  EXPECT_EQ(fd, -1);
  if (fd >= 0) close(fd);
  for (int q : queued) close(q);
}

TEST(DiscordIpc, WriteToAClosedPeerFails) {
  SocketPair pair;
  close(pair.fd[1]);
  // Setting -1 keeps the destructor from closing a number that may already have been reused.
  pair.fd[1] = -1;
  std::vector<uint8_t> frame = BuildIpcFrame(1, "{}");
  EXPECT_FALSE(WritePipe(pair.fd[0], frame.data(), frame.size()));
}

}  // namespace
