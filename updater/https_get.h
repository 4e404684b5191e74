#pragma once
// HTTPS GET for the updater over libcurl: one easy handle per request, the
// system's certificate checks, TLS 1.2 or newer, https only. Redirects are
// followed here, not by curl, so every hop passes the download allow-list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What tests change about the updater's requests: where the real host names
// connect to, which authority is trusted and how long silence is waited for.
struct UpdateNetOptions {
  std::string ca_file;                  // empty: the system's store
  std::vector<std::string> connect_to;  // curl rows "HOST:PORT:ADDRESS:PORT"
  int connect_timeout_ms = 0;           // 0: the request's own
  int receive_timeout_ms = 0;
};

struct HttpsRequest {
  std::string user_agent;
  std::vector<std::string> headers;
  int connect_timeout_ms = 10000;
  // Longest silence of the server once connected.
  int receive_timeout_ms = 30000;
};

// Where the body of a 200 answer goes. Returning false from Begin or Write
// stops the request.
class HttpsBodySink {
 public:
  virtual ~HttpsBodySink() = default;
  // `length` is the Content-Length, or -1 when the answer has none.
  virtual bool Begin(int64_t length) { return true; }
  virtual bool Write(const char* data, size_t size) = 0;
  virtual bool Cancelled() { return false; }
};

enum class HttpsOutcome {
  kNoSession,         // no curl handle
  kNoAnswer,          // no final status: no connection, TLS failure, silence
  kBlockedRedirect,   // a hop leads outside the allow-list
  kTooManyRedirects,  // more than ten hops
  kComplete,          // a final status, and for 200 the whole body
  kBodyInterrupted,   // 200, then the body broke off
  kStoppedBySink,
  kCancelled,
};

struct HttpsResult {
  HttpsOutcome outcome = HttpsOutcome::kNoSession;
  long status = 0;
};

inline constexpr int kMaxRedirectHops = 10;

// `url` must already pass the allow-list; each redirect target is checked
// before it is requested.
HttpsResult HttpsGet(const std::string& url, const HttpsRequest& request, const UpdateNetOptions& net,
                     HttpsBodySink& sink);
