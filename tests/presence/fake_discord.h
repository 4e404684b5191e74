#pragma once
// A stand-in for the local Discord client: a Unix socket that accepts one
// connection at a time and runs a script against it. It records every frame
// it reads. Its waits end when it is destroyed, and it stops by itself after
// the hang limit.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "presence/discord_ipc.h"
#include "waiting.h"

// Waits of the fake's scripts that only a hang would reach.
inline constexpr int kFakeHangMs = static_cast<int>(kHangLimit.count());

struct FakeFrame {
  int connection;
  uint32_t opcode;
  std::string payload;
};

class FakeDiscord;

class FakePeer {
 public:
  FakePeer(FakeDiscord& server, int fd, int index) : server_(server), fd_(fd), index_(index) {}
  // Reads and records one frame; false on close, error or the fake's end.
  bool Read(FakeFrame& frame);
  bool Send(uint32_t opcode, const std::string& payload) {
    std::vector<uint8_t> frame = BuildIpcFrame(opcode, payload);
    return SendRaw(frame);
  }
  bool SendRaw(const std::vector<uint8_t>& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Waits until the client closes its end; false when it sends instead, or
  // the fake ends first.
  bool WaitForClose();
  // Neither reads nor sends for `ms`, or until the fake ends.
  void Pause(int ms);
  int index() const { return index_; }

 private:
  FakeDiscord& server_;
  int fd_;
  int index_;
};

class FakeDiscord {
 public:
  using Script = std::function<void(FakePeer&)>;

  FakeDiscord(const std::string& path, Script script) : script_(std::move(script)) {
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listen_fd_, 4) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeDiscord() {
    stopping_ = 1;
    thread_.join();
    close(listen_fd_);
  }

  bool bound() const { return bound_; }
  int connections() const { return connections_; }
  // Connections whose script has returned and which the fake has closed.
  int finished() const { return finished_; }
  bool stopping() const { return stopping_ != 0; }
  const std::atomic<uint8_t>& stop_flag() const { return stopping_; }
  std::vector<FakeFrame> frames() const {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    return frames_;
  }
  void Record(const FakeFrame& frame) {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    frames_.push_back(frame);
  }

 private:
  void Serve() {
    auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      FakePeer peer(*this, fd, connections_);
      ++connections_;
      script_(peer);
      close(fd);
      ++finished_;
    }
  }

  Script script_;
  int listen_fd_ = -1;
  bool bound_ = false;
  std::atomic<uint8_t> stopping_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  mutable std::mutex frames_mutex_;  // guards frames_
  std::vector<FakeFrame> frames_;
  std::thread thread_;
};

inline bool FakePeer::Read(FakeFrame& frame) {
  frame.connection = index_;
  if (!ReadIpcFrame(fd_, frame.opcode, frame.payload, server_.stop_flag(), kFakeHangMs)) return false;
  server_.Record(frame);
  return true;
}

inline void FakePeer::Pause(int ms) {
  WaitUntil([&] { return server_.stopping(); }, std::chrono::milliseconds(ms));
}

inline bool FakePeer::WaitForClose() {
  bool readable = WaitUntil([&] {
    pollfd p{fd_, POLLIN, 0};
    return server_.stopping() || poll(&p, 1, 0) > 0;
  });
  char c;
  return readable && !server_.stopping() && recv(fd_, &c, 1, 0) == 0;
}
