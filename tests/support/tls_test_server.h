#pragma once
// A local HTTPS server for tests. At start it makes a certificate authority
// and a server certificate for the host names (or IPv4 addresses) it is
// given, listens on 127.0.0.1 and hands each connection's request to a
// handler that writes the raw answer. Clients point the real host names at it
// (curl's connect-to rows) and trust the authority's file, so URLs stay as in
// production. The server stops by itself after its lifetime, the hang limit
// unless a test asks otherwise. With `plain` it speaks HTTP without TLS.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "waiting.h"

struct TlsTestRequest {
  std::string method;
  std::string target;
  std::string host;
  std::vector<std::string> header_lines;
  // As many bytes as the Content-Length named (at most 4 MiB).
  std::string body;

  // The value of the first header of that name (any case), or empty.
  std::string Header(std::string_view name) const;
};

class TlsTestConnection {
 public:
  // False once the peer has gone or the server is stopping.
  bool Write(std::string_view bytes);
  // Sleeps, returning early when the server stops.
  void Pause(std::chrono::milliseconds duration);

 private:
  friend class TlsTestServer;
  TlsTestConnection(void* ssl, int fd, const std::atomic<bool>& stopping) : ssl_(ssl), fd_(fd), stopping_(stopping) {}
  void* ssl_;  // null for plain HTTP
  int fd_;
  const std::atomic<bool>& stopping_;
};

class TlsTestServer {
 public:
  using Handler = std::function<void(const TlsTestRequest&, TlsTestConnection&)>;

  struct Options {
    std::vector<std::string> hosts;
    // The certificate is signed by a second authority that clients do not trust.
    bool rogue_certificate = false;
    // The certificate signs itself; ca_file() then names the certificate.
    bool self_signed = false;
    // HTTP without TLS.
    bool plain = false;
    std::chrono::milliseconds lifetime{kHangLimit};
  };

  TlsTestServer(Options options, Handler handler);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  int port() const { return port_; }
  // PEM file of the authority that clients should trust.
  std::string ca_file() const { return (folder_ / "ca.pem").string(); }
  // One "HOST:443:127.0.0.1:PORT" row per host name.
  std::vector<std::string> ConnectToRows() const;
  std::vector<TlsTestRequest> requests() const;

  // A whole HTTP/1.1 answer with a Content-Length and "Connection: close".
  static std::string Answer(int status, std::string_view body, std::string_view extraHeaders = "");

 private:
  void Serve();
  void ServeOne(int fd);

  Options options_;
  Handler handler_;
  std::filesystem::path folder_;
  void* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex requests_mutex_;  // guards requests_
  std::vector<TlsTestRequest> requests_;
  std::thread thread_;
};
