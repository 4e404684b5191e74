/*
 * Finds and speaks to the local Discord client over its Unix socket. DiscordSocketPaths lists
 * candidate paths from the environment, OpenDiscordPipe connects to the first one owned by our
 * user, and frames then go through BuildIpcFrame and WritePipe and come back through ReadIpcFrame.
 * The JSON builders produce the payload texts. Every socket call is non-blocking and is preceded
 * by a poll, so each wait is bounded by a timeout or by the caller's stop flag.
 */
#include "presence/discord_ipc.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/little_endian.h"

namespace {

using Clock = std::chrono::steady_clock;

// The default write budget for WritePipe when the caller gives none.
constexpr int kSendTimeoutMs = 1000;
// Reads poll in steps this short, so a set stop flag is seen within about 25 ms even while a long
// timeout runs.
constexpr int kReadStepMs = 25;

// An unset variable and one set to empty both come back empty, and DiscordSocketPaths skips empty
// folders either way.
std::string EnvValue(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

int ElapsedMs(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// SO_PEERCRED gives the uid of the process at the other end; a socket another user left in a
// shared folder such as /tmp is refused.
bool PeerIsOurUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

int ConnectUnixSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL as well, which the memcpy below copies as the
  // size+1th byte.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking: a client that never accepts would otherwise hold connect,
  // and with it Stop, for ever. All later reads and writes poll first.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Any failure, including the one a non-blocking connect returns instead of waiting, counts as no
  // client at this path.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

DiscordSocketEnvironment ReadDiscordSocketEnvironment() {
  return {EnvValue("XDG_RUNTIME_DIR"), EnvValue("TMPDIR"), EnvValue("TMP"), EnvValue("TEMP")};
}

// Folders are collected without repeats, then each yields ten names. With
// XDG_RUNTIME_DIR=/run/user/1000, TMPDIR=/tmp and TMP and TEMP unset, the folders are the runtime
// dir, its two subfolders and /tmp once, which gives 4 × 10 = 40 paths.
std::vector<std::string> DiscordSocketPaths(const DiscordSocketEnvironment& env) {
  std::vector<std::string> folders;
  auto add = [&](const std::string& folder) {
    if (folder.empty()) return;
    for (const std::string& f : folders) {
      if (f == folder) return;
    }
    folders.push_back(folder);
  };
  // The subfolders only make sense under a real runtime dir; without this check they would become
  // paths off the root.
  if (!env.xdg_runtime_dir.empty()) {
    add(env.xdg_runtime_dir);
    add(env.xdg_runtime_dir + "/app/com.discordapp.Discord");
    add(env.xdg_runtime_dir + "/snap.discord");
  }
  add(env.tmpdir);
  add(env.tmp);
  add(env.temp);
  add("/tmp");
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    for (int n = 0; n <= 9; ++n) paths.push_back(folder + "/discord-ipc-" + std::to_string(n));
  }
  return paths;
}

// Paths are tried in list order. A socket whose peer is another user is closed and the search goes
// on.
int OpenDiscordPipe(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    int fd = ConnectUnixSocket(path);
    if (fd < 0) continue;
    if (PeerIsOurUser(fd)) return fd;
    close(fd);
  }
  return -1;
}

// An 8-byte header of opcode and payload length, both little-endian, comes before the payload
// bytes; a 13-byte payload gives a 21-byte frame.
std::vector<uint8_t> BuildIpcFrame(uint32_t opcode, const std::string& payload) {
  std::vector<uint8_t> frame;
  frame.reserve(8 + payload.size());
  AppendLe32(frame, opcode);
  AppendLe32(frame, static_cast<uint32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

bool WritePipe(int fd, const uint8_t* data, size_t size) { return WritePipe(fd, data, size, kSendTimeoutMs); }

// The deadline counts from the first call, not from the last progress; each pass recomputes what
// is left, so an interrupted poll does not restart the clock.
bool WritePipe(int fd, const uint8_t* data, size_t size, int timeout_ms) {
  Clock::time_point start = Clock::now();
  while (size > 0) {
    int left = timeout_ms - ElapsedMs(start);
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // An error or hang-up on the socket fails at once instead of waiting out the budget.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
    // partial send advances data and loops for the rest.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Shutting our write side tells the peer no more is coming. Reading on until end-of-file lets it
// finish with what we sent before we close. A timeout of zero or less returns right after the
// shutdown.
void AwaitPeerClose(int fd, int timeout_ms) {
  Clock::time_point start = Clock::now();
  shutdown(fd, SHUT_WR);
  uint8_t scratch[4096];
  for (;;) {
    int left = timeout_ms - ElapsedMs(start);
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0) return;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
  }
}

// The timeout is checked only on a 25 ms step that found no data. Bytes that keep arriving
// therefore keep the read going; the first idle step after timeout_ms ends it.
bool ReadPipeExact(int fd, uint8_t* buffer, size_t size, const std::atomic<uint8_t>& stop, int timeout_ms) {
  Clock::time_point start = Clock::now();
  size_t got = 0;
  while (got < size) {
    if (stop.load()) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, kReadStepMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      if (p.revents & POLLNVAL) return false;
      // A hang-up shows as recv returning 0 and an error as a failing recv, so POLLHUP and POLLERR
      // need no test of their own.
      ssize_t n = recv(fd, buffer + got, size - got, MSG_DONTWAIT);
      if (n == 0) return false;  // the peer closed
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        continue;
      }
      got += static_cast<size_t>(n);
      continue;
    }
    if (ElapsedMs(start) >= timeout_ms) return false;
  }
  return true;
}

// The length is checked against kMaxDiscordPayload (1 MiB) before any allocation. opcode is
// written only on success, so after a failure the caller's variable keeps its earlier value, while
// payload may hold a partly read body.
bool ReadIpcFrame(int fd, uint32_t& opcode, std::string& payload, const std::atomic<uint8_t>& stop, int timeout_ms) {
  uint8_t header[8];
  if (!ReadPipeExact(fd, header, sizeof header, stop, timeout_ms)) return false;
  uint32_t length = ReadLe32(header + 4);
  if (length > kMaxDiscordPayload) return false;
  payload.assign(length, '\0');
  if (length > 0 &&
      !ReadPipeExact(fd, reinterpret_cast<uint8_t*>(payload.data()), length, stop, timeout_ms)) {
    return false;
  }
  opcode = ReadLe32(header);
  return true;
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          out += code;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string BuildHandshakeJson(const std::string& app_id) {
  return "{\"v\":1,\"client_id\":\"" + JsonEscape(app_id) + "\"}";
}

// Empty fields are left out. Timestamps appear only for a positive start time, assets only when an
// image or text is set, with a comma only when both are, and the button only with both label and
// URL. With only details "Menu", pid 42, nonce "n" and start 0, the result is
// {"cmd":"SET_ACTIVITY","args":{"pid":42,"activity":{"details":"Menu"}},"nonce":"n"}.
std::string BuildSetActivityJson(uint32_t pid, const std::string& nonce, int64_t start_time,
                                 const DiscordActivity& activity) {
  std::vector<std::string> members;
  if (!activity.details.empty()) members.push_back("\"details\":\"" + JsonEscape(activity.details) + "\"");
  if (!activity.state.empty()) members.push_back("\"state\":\"" + JsonEscape(activity.state) + "\"");
  if (start_time > 0) members.push_back("\"timestamps\":{\"start\":" + std::to_string(start_time) + "}");
  if (!activity.large_image.empty() || !activity.large_text.empty()) {
    std::string assets = "\"assets\":{";
    if (!activity.large_image.empty()) assets += "\"large_image\":\"" + JsonEscape(activity.large_image) + "\"";
    if (!activity.large_image.empty() && !activity.large_text.empty()) assets += ",";
    if (!activity.large_text.empty()) assets += "\"large_text\":\"" + JsonEscape(activity.large_text) + "\"";
    members.push_back(assets + "}");
  }
  if (!activity.button_label.empty() && !activity.button_url.empty()) {
    members.push_back("\"buttons\":[{\"label\":\"" + JsonEscape(activity.button_label) + "\",\"url\":\"" +
                      JsonEscape(activity.button_url) + "\"}]");
  }
  std::string json = "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(pid) + ",\"activity\":{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) json += ",";
    json += members[i];
  }
  json += "}},\"nonce\":\"" + JsonEscape(nonce) + "\"}";
  return json;
}

// A null activity clears what was shown. The nonce is fixed, since this is the last frame a
// connection sends.
std::string BuildClearActivityJson(uint32_t pid) {
  return "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(pid) +
         ",\"activity\":null},\"nonce\":\"qxv-clear\"}";
}
