/*
 * Runs Rich Presence on one worker thread. StartRichPresence stops any earlier worker, stores the
 * id, activity and start time, then starts Run. Run reconnects in a loop, and RunConnection
 * performs the handshake, sends the activity once, answers pings until the peer goes or a stop
 * comes, and on a stop sends the clear frame through ClearActivity. The atomic stop_requested_ is
 * the only state the two threads share while the worker runs; every wait in the worker checks it.
 */
#include "presence/discord_presence.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/fault_signals.h"
#include "platform/verbose.h"

namespace {

// Uses WritePipe's default one-second budget.
bool SendFrame(int fd, uint32_t opcode, const std::string& payload) {
  std::vector<uint8_t> frame = BuildIpcFrame(opcode, payload);
  return WritePipe(fd, frame.data(), frame.size());
}

}  // namespace

DiscordPresence::~DiscordPresence() { Stop(); }

// The flag is set before joining, because the worker only leaves its poll, read and retry loops
// when it sees the flag.
void DiscordPresence::Stop() {
  stop_requested_ = 1;
  if (worker_.joinable()) worker_.join();
}

void StartRichPresence(DiscordPresence& presence, const std::string& configured_app_id,
                       const DiscordActivity& activity) {
  // The worker reads app_id_ and activity_ without a lock, so they may change only once it has
  // ended.
  presence.Stop();
  presence.app_id_ = configured_app_id.empty() ? presence.setup_.default_app_id : configured_app_id;
  presence.activity_ = activity;
  // No worker is started, so IsRunning stays false.
  if (presence.app_id_.empty()) {
    if (IsVerboseLogging()) std::printf("[DISCORD] Rich Presence skipped (no discord_app_id configured).\n");
    return;
  }
  // Seconds since the epoch, fixed for the whole start, so each reconnect shows the same elapsed
  // time.
  presence.start_time_ =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Stop left the flag set; it is cleared only now, just before the new worker starts.
  presence.stop_requested_ = 0;
  try {
    // The lambda holds presence by reference, and the destructor's Stop joins the thread before
    // the object goes.
    presence.worker_ = std::thread([&presence] {
      platform::EnsureAltSignalStack();
      presence.Run();
    });
  } catch (const std::system_error& e) {
    // Presence is a nicety: the game runs on without it.
    std::fprintf(stderr, "[DISCORD] Could not start the Rich Presence thread (%s); running without it.\n", e.what());
  }
}

// With the default timings this is 40 × 200 ms = 8 s between attempts. The flag is checked before
// each sleep, so a Stop waits at most one sleep.
bool DiscordPresence::WaitBeforeRetry() {
  for (int i = 0; i < setup_.timings.retry_sleeps; ++i) {
    if (stop_requested_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(setup_.timings.retry_sleep_ms));
  }
  return !stop_requested_;
}

void DiscordPresence::RunConnection(int fd, uint32_t pid, uint32_t& counter) {
  uint32_t opcode = 0;
  std::string reply;
  // Short-circuit order: no read without a sent handshake. Only a kDiscordFrame reply counts; a
  // close or any other opcode fails.
  bool shaken = SendFrame(fd, kDiscordHandshake, BuildHandshakeJson(app_id_)) &&
                ReadIpcFrame(fd, opcode, reply, stop_requested_, setup_.timings.handshake_timeout_ms) &&
                opcode == kDiscordFrame;
  if (!shaken) {
    if (IsVerboseLogging()) std::fprintf(stderr, "[DISCORD] Handshake failed (op=%u): %s\n", opcode, reply.c_str());
    return;
  }
  // The counter rises even when the send fails, so no two frames share a nonce: pid 4242 with
  // counter 1 gives "qxv-4242-1", and the next connection uses 2.
  std::string nonce = "qxv-" + std::to_string(pid) + "-" + std::to_string(counter);
  bool sent = SendFrame(fd, kDiscordFrame, BuildSetActivityJson(pid, nonce, start_time_, activity_));
  ++counter;
  if (!sent) return;
  if (IsVerboseLogging()) std::printf("[DISCORD] Rich Presence connected (app_id=%s)\n", app_id_.c_str());

  // Polling in idle_sleep_ms steps bounds how long a Stop waits for this loop.
  while (!stop_requested_) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, setup_.timings.idle_sleep_ms);
    if (ready < 0) break;
    if (ready == 0) continue;
    // Data, a hang-up or an error: the frame read tells them apart.
    std::string payload;
    if (!ReadIpcFrame(fd, opcode, payload, stop_requested_, setup_.timings.frame_timeout_ms)) break;
    if (opcode == kDiscordClose) break;
    // A pong echoes the ping's payload unchanged.
    if (opcode == kDiscordPing && !SendFrame(fd, kDiscordPong, payload)) break;
  }
  // The clear frame goes only on a stop; after a close or a read failure the connection is not
  // used again.
  if (stop_requested_) ClearActivity(fd, pid);
}

// The process ends right after Stop: the client must have read the clear
// frame by then, so the socket stays open until it closes it, briefly.
void DiscordPresence::ClearActivity(int fd, uint32_t pid) {
  // One budget covers both the write and the wait: with clear_wait_ms 500 and a write that took
  // 120 ms, up to 380 ms remain for the peer to close.
  auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> frame = BuildIpcFrame(kDiscordFrame, BuildClearActivityJson(pid));
  if (!WritePipe(fd, frame.data(), frame.size(), setup_.timings.clear_wait_ms)) return;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  AwaitPeerClose(fd, setup_.timings.clear_wait_ms - static_cast<int>(spent.count()));
}

void DiscordPresence::Run() {
  // The pid goes into every activity frame.
  uint32_t pid = static_cast<uint32_t>(getpid());
  if (stop_requested_) return;
  uint32_t counter = 1;
  for (;;) {
    // The environment is re-read on each attempt, so a client that starts later, or in another
    // folder, is still found.
    std::vector<std::string> paths =
        setup_.socket_paths.empty() ? DiscordSocketPaths(ReadDiscordSocketEnvironment()) : setup_.socket_paths;
    int fd = OpenDiscordPipe(paths);
    if (fd >= 0) {
      RunConnection(fd, pid, counter);
      close(fd);
    }
    // Runs after each connection ends as well as after a failed search; Run returns only through a
    // stop.
    if (!WaitBeforeRetry()) return;
  }
}
