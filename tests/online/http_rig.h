#pragma once
// Shared pieces of the HTTP tests: curl set up once per test program with no
// proxy from the environment, local servers on 127.0.0.1, and the request
// class driven through the JNI table with the http_callbacks fixture's log.
#include <curl/curl.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "online/http_request.h"
#include "online_rig.h"
#include "tls_test_server.h"
#include "waiting.h"

inline void PrepareCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

inline TlsTestServer::Options PlainServer() {
  TlsTestServer::Options options;
  options.hosts = {"127.0.0.1"};
  options.plain = true;
  return options;
}

enum class Certificate { kTestAuthority, kOtherAuthority, kSelfSigned };

inline TlsTestServer::Options SecureServer(Certificate certificate = Certificate::kTestAuthority) {
  TlsTestServer::Options options;
  options.hosts = {"127.0.0.1"};
  options.rogue_certificate = certificate == Certificate::kOtherAuthority;
  options.self_signed = certificate == Certificate::kSelfSigned;
  return options;
}

inline std::string UrlOf(const TlsTestServer& server, const std::string& path = "/", bool secure = false) {
  return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port()) + path;
}

// Mirrors the records of guest/http_callbacks.c.
enum CallbackKind : int32_t { kHeader = 1, kData = 2, kComplete = 3, kError = 4 };

struct CallRecord {
  int32_t kind;
  int32_t value;
  uint64_t object;
  uint64_t nativePtr;
  uint64_t handle;
  int32_t arrayLength;
  int32_t mapSize;
};

struct HttpLog {
  int32_t count;
  int32_t walkHeaders;
  int32_t closeAtCall;
  CallRecord calls[64];
  int32_t bodyLength;
  int32_t headerTextLength;
  char headerText[2048];
  uint8_t body[256 * 1024];
};

// A call as the tests compare it: kind and its own argument.
struct Seen {
  int32_t kind;
  int32_t value;
  bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& s) {
  static const char* names[] = {"?", "header", "data", "complete", "error"};
  return out << names[s.kind >= 1 && s.kind <= 4 ? s.kind : 0] << "(" << s.value << ")";
}

inline constexpr const char* kHttpClass = "com/ambervane/skyloomapi/HttpRequest";

// The arguments of init, each position with a value of its own.
struct InitArgs {
  std::string userAgent = "TestAgent/1";
  std::string method = "GET";
  std::string url = "http://127.0.0.1:9/";
  std::vector<uint8_t> body;
  int32_t chunkSize = 0;
  uint64_t nativePointer = 0x5eed0001;
  bool errorOnHttpStatus = false;
  double serverTime = 0;
  bool sslCheck = false;
  bool addDefaultContentType = false;
  int32_t timeoutSeconds = 0;
  size_t count = 11;  // how many of them init is given
};

class HttpRig {
 public:
  // The class over `transport` when one is given, else as registered from
  // the settings (`prepare` changes them first).
  explicit HttpRig(bool online, HttpTransport transport = {}, const std::function<void(PcConfig&)>& prepare = {})
      : g(
            [&](PcConfig& c) {
              c.online_mode = online;
              c.userdata_dir = user.path.string();
              if (prepare) prepare(c);
            },
            true, {"http_callbacks"}) {
    if (transport.perform) g.jvm.AddClass(HttpRequestClass(g.runtime, online, "15.2.0", std::move(transport)));
    log = reinterpret_cast<HttpLog*>(g.rig.Call("http_log"));
    Clear();
  }

  void Clear() { std::memset(static_cast<void*>(log), 0, sizeof(HttpLog)); }

  uint64_t NewRequest() { return g.jvm.NewObjectOfClass(kHttpClass, {}); }

  void Init(uint64_t request, const InitArgs& a) {
    uint64_t bodyArray = a.body.empty() ? 0 : g.jvm.NewByteArray(a.body.data(), a.body.size());
    uint64_t timeBits;
    std::memcpy(&timeBits, &a.serverTime, sizeof timeBits);
    std::vector<uint64_t> args = {g.Str(a.userAgent),
                                  g.Str(a.method),
                                  g.Str(a.url),
                                  bodyArray,
                                  JInt(a.chunkSize),
                                  a.nativePointer,
                                  a.errorOnHttpStatus ? 1u : 0u,
                                  timeBits,
                                  a.sslCheck ? 1u : 0u,
                                  a.addDefaultContentType ? 1u : 0u,
                                  JInt(a.timeoutSeconds)};
    args.resize(a.count);
    // The signature names only the arguments given, so the VM reads no more.
    std::string signature = "(";
    static const char* kParts[] = {
        "Ljava/lang/String;", "Ljava/lang/String;", "Ljava/lang/String;", "[B", "I", "J", "Z", "D", "Z", "Z", "I"};
    for (size_t k = 0; k < a.count; ++k) signature += kParts[k];
    signature += ")V";
    g.Instance(kHttpClass, request, "init", signature.c_str(), 'V', args);
  }
  void AddHeader(uint64_t request, const std::string& name, const std::string& value) {
    g.Instance(kHttpClass, request, "addHeader", "(Ljava/lang/String;Ljava/lang/String;)V", 'V',
               {g.Str(name), g.Str(value)});
  }
  void Post(uint64_t request) { g.Instance(kHttpClass, request, "post", "()V", 'V'); }
  void Close(uint64_t request) { g.Instance(kHttpClass, request, "close", "()V", 'V'); }

  // Waits until `count` tasks are queued.
  bool WaitForTasks(size_t count = 1) {
    return WaitUntil([&] { return g.runtime.PendingTaskCount() >= count; });
  }

  std::vector<Seen> Calls() const {
    std::vector<Seen> seen;
    for (int32_t k = 0; k < log->count; ++k) seen.push_back({log->calls[k].kind, log->calls[k].value});
    return seen;
  }
  std::string Body() const { return std::string(reinterpret_cast<const char*>(log->body), log->bodyLength); }
  std::string HeaderText() const { return std::string(log->headerText, log->headerTextLength); }

  TempFolder user;
  OnlineRig g;
  HttpLog* log = nullptr;
};
