// Whatever listens on the Discord socket is outside input: its bytes go
// through the frame reader, and through the presence worker connected to a
// fake client (a socket in a folder of its own, named by XDG_RUNTIME_DIR)
// that answers the handshake with them. Frames stay within the payload
// limit, and Stop returns within 2 s whatever the client sent.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "presence/discord_ipc.h"
#include "presence/discord_presence.h"

namespace {

using Clock = std::chrono::steady_clock;

// More than the socket buffers hold is never sent in one go.
constexpr size_t kMaxSent = 64 * 1024;

struct FakeClient {
  FakeClient() {
    char pattern[] = "/tmp/qxv_discord_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    path = folder + "/discord-ipc-0";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0) abort();
  }
  ~FakeClient() {
    close(listener);
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
  // A connection made by the worker, or -1 when none came.
  int Accept(int timeoutMs) const {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Connections left from earlier runs are closed unread.
  void DropWaiting() const {
    for (int fd; (fd = Accept(0)) >= 0;) close(fd);
  }
  std::string folder;
  std::string path;
  int listener = -1;
};

FakeClient& Client() {
  static FakeClient client;
  return client;
}

void SendAll(int fd, const uint8_t* data, size_t size) {
  auto end = Clock::now() + std::chrono::seconds(1);
  while (size > 0 && Clock::now() < end) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads and drops what the worker sends until it closes, or for 3 s.
void Drain(int fd) {
  uint8_t scratch[4096];
  auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) == 0) return;
  }
}

void ReadFrames(const uint8_t* data, size_t size) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) abort();
  std::thread writer([&] {
    SendAll(ends[0], data, size);
    shutdown(ends[0], SHUT_WR);
  });
  std::atomic<uint8_t> stop{0};
  uint32_t opcode = 0;
  std::string payload;
  while (ReadIpcFrame(ends[1], opcode, payload, stop, 1000)) {
    if (payload.size() > kMaxDiscordPayload) __builtin_trap();
  }
  writer.join();
  close(ends[0]);
  close(ends[1]);
}

// Flags: bit 1 the client closes once it has sent; bits 2-4 how long the
// worker runs on before Stop, in steps of 10 ms.
void RunWorker(uint8_t flags, const uint8_t* data, size_t size) {
  FakeClient& client = Client();
  client.DropWaiting();
  DiscordSetup setup;  // sockets from the environment, the program's time-outs
  setup.timings.idle_sleep_ms = 20;
  setup.timings.retry_sleep_ms = 20;
  setup.timings.retry_sleeps = 400;
  DiscordPresence presence(setup);
  StartRichPresence(presence, "1", {"details", "", "https://example.invalid/i.png", "details", "GitHub Repo",
                                    "https://example.invalid/repo"});
  std::atomic<bool> sent{false};
  std::thread peer([&] {
    int fd = client.Accept(5000);
    if (fd >= 0) {
      std::atomic<uint8_t> never{0};
      uint32_t opcode = 0;
      std::string handshake;
      ReadIpcFrame(fd, opcode, handshake, never, 2000);
      SendAll(fd, data, size);
      sent = true;
      if ((flags & 2) == 0) Drain(fd);
      close(fd);
    }
    sent = true;
  });
  while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(10 * ((flags >> 2) & 7)));
  auto start = Clock::now();
  presence.Stop();
  if (Clock::now() - start > std::chrono::seconds(2)) __builtin_trap();
  peer.join();
}

}  // namespace

// Byte 0: bit 0 runs the worker too, the other bits as RunWorker reads them;
// the rest is what the client sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  const uint8_t* data = input + 1;
  size_t length = std::min(size - 1, kMaxSent);
  ReadFrames(data, length);
  if (input[0] & 1) RunWorker(input[0], data, length);
  return 0;
}
