#pragma once
// The local Discord client's IPC protocol: frames of opcode, length and JSON
// payload over the client's Unix socket, and the JSON texts we send.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DiscordActivity {
  std::string details;
  std::string state;
  std::string large_image;
  std::string large_text;
  std::string button_label;
  std::string button_url;
};

enum DiscordOpcode : uint32_t {
  kDiscordHandshake = 0,
  kDiscordFrame = 1,
  kDiscordClose = 2,
  kDiscordPing = 3,
  kDiscordPong = 4,
};

inline constexpr uint32_t kMaxDiscordPayload = 0x100000;

// The environment values that decide where the client's socket may be.
struct DiscordSocketEnvironment {
  std::string xdg_runtime_dir;
  std::string tmpdir;
  std::string tmp;
  std::string temp;
};
DiscordSocketEnvironment ReadDiscordSocketEnvironment();

// Every "discord-ipc-N" path to try, in order: per folder N = 0..9; the
// runtime folder with its Flatpak and Snap subfolders first, /tmp last.
std::vector<std::string> DiscordSocketPaths(const DiscordSocketEnvironment& env);

// The first path that connects to a peer of our own user, or -1.
int OpenDiscordPipe(const std::vector<std::string>& paths);

std::vector<uint8_t> BuildIpcFrame(uint32_t opcode, const std::string& payload);
// Fails on an error, a closed peer or after about a second (`timeout_ms`)
// without progress.
bool WritePipe(int fd, const uint8_t* data, size_t size);
bool WritePipe(int fd, const uint8_t* data, size_t size, int timeout_ms);
// Ends our sending and reads (and drops) what the peer still sends until it
// closes its side too, or `timeout_ms` passes, whichever comes first.
void AwaitPeerClose(int fd, int timeout_ms);
bool ReadIpcFrame(int fd, uint32_t& opcode, std::string& payload, const std::atomic<uint8_t>& stop, int timeout_ms);
// Fails when the peer closes, `stop` is set or `timeout_ms` passes.
bool ReadPipeExact(int fd, uint8_t* buffer, size_t size, const std::atomic<uint8_t>& stop, int timeout_ms);

std::string JsonEscape(const std::string& text);
std::string BuildHandshakeJson(const std::string& app_id);
std::string BuildSetActivityJson(uint32_t pid, const std::string& nonce, int64_t start_time,
                                 const DiscordActivity& activity);
std::string BuildClearActivityJson(uint32_t pid);
