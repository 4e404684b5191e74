/*
 * Runs an accept loop on its own thread over a kernel-chosen loopback port, handing each accepted
 * client to Tunnel before accepting the next. The loops poll in 20 ms slices so they can notice
 * the stopping_ flag set by the destructor. tunnels_ is written on the serving thread and read
 * from the test thread, so both shared flags are atomic.
 */
#pragma once
// A local HTTP proxy for tests: it answers each CONNECT with "200 Connection
// established" and relays the tunnel to one fixed port on 127.0.0.1,
// whatever host the client named. It serves one tunnel at a time and stops by
// itself after the hang limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "waiting.h"

class ConnectProxy {
 public:
  // The port is left at zero, so bind takes a free port and getsockname reads it back; the thread
  // starts only after port_ is set.
  explicit ConnectProxy(int targetPort) : target_port_(targetPort) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 8);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Setting stopping_ ends both the accept loop and a live tunnel within one 20 ms poll; joining
  // before close keeps the thread from polling a closed socket.
  ~ConnectProxy() {
    stopping_ = true;
    thread_.join();
    close(listen_fd_);
  }
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int tunnels() const { return tunnels_; }

 private:
  void Serve() {
    auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Tunnel(client);
      close(client);
    }
  }

  void Tunnel(int client) {
    std::string head;
    char buffer[16384];
    // Reads until the blank line ending the request head, or until at least 8192 bytes have come.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      pollfd p{client, POLLIN, 0};
      // A client silent for 60 s is dropped, and Serve then closes it.
      if (poll(&p, 1, 60000) <= 0) return;
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<size_t>(n));
    }
    if (!head.starts_with("CONNECT ")) return;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_port_));
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(server);
      return;
    }
    // Counts only tunnels whose upstream connect succeeded.
    ++tunnels_;
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    send(client, established.data(), established.size(), MSG_NOSIGNAL);
    for (bool open = true; open && !stopping_;) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!p[i].revents) continue;
        ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
        // A closed peer (recv returns 0), a failed recv or a short send ends the tunnel in both
        // directions.
        open = n > 0 && send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
    }
    close(server);
  }

  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> tunnels_{0};
  std::thread thread_;
};
