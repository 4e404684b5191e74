#pragma once
// The Rich Presence client: one worker thread that finds the local Discord
// client's socket, shakes hands, sends the activity once per connection,
// answers pings, reconnects when the peer goes, and clears the activity when
// it is stopped. It never reports failure to its owner.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "presence/discord_ipc.h"

inline constexpr const char* kDefaultDiscordAppId = "1402184463958114304";

// How long the worker waits at each step; tests shorten them.
struct DiscordTimings {
  int retry_sleep_ms = 200;
  int retry_sleeps = 40;
  int idle_sleep_ms = 200;
  int handshake_timeout_ms = 5000;
  int frame_timeout_ms = 1000;
  // How long exit waits for the client to take the clear frame.
  int clear_wait_ms = 500;
};

// Where the worker looks and what it falls back to; the defaults are the
// program's own.
struct DiscordSetup {
  std::vector<std::string> socket_paths;  // empty: from the environment at each attempt
  DiscordTimings timings;
  std::string default_app_id = kDefaultDiscordAppId;
};

class DiscordPresence {
 public:
  DiscordPresence() = default;
  explicit DiscordPresence(DiscordSetup setup) : setup_(std::move(setup)) {}
  ~DiscordPresence();
  DiscordPresence(const DiscordPresence&) = delete;
  DiscordPresence& operator=(const DiscordPresence&) = delete;

  // Ends the worker and waits for it; safe when none runs and more than once.
  // Never on the worker thread.
  void Stop();
  bool IsRunning() const { return worker_.joinable(); }

  void Run();

 private:
  friend void StartRichPresence(DiscordPresence& presence, const std::string& configured_app_id,
                                const DiscordActivity& activity);

  bool WaitBeforeRetry();
  void RunConnection(int fd, uint32_t pid, uint32_t& counter);
  void ClearActivity(int fd, uint32_t pid);

  DiscordSetup setup_;
  std::string app_id_;
  DiscordActivity activity_;
  int64_t start_time_ = 0;
  std::atomic<uint8_t> stop_requested_{0};
  std::thread worker_;
};

// (Re)starts the client with the configured application id, or the built-in
// one when none is configured.
void StartRichPresence(DiscordPresence& presence, const std::string& configured_app_id,
                       const DiscordActivity& activity);
