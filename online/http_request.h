#pragma once
// The game's HTTP request class: host bodies of its Java methods, the state
// each request object carries, and the delivery of a request's outcome to the
// game's four callback natives on the main thread. How a request is carried
// out, and on which thread, is handed in, so the class runs over the real
// transport in the program and over a fake one in tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jvm/class_registry.h"
#include "jvm/java_collections.h"

class CorvalisRuntime;
class FakeJvm;

// What `init` and `addHeader` fill in; `post` sends a copy of it.
struct SkyloomHttpRequest {
  std::string versionText = "14.0.1";
  std::string userAgent;
  std::string method = "GET";
  std::string url;
  std::vector<uint8_t> body;
  int32_t chunkSize = 65536;
  uint64_t nativePointer = 0;
  bool errorOnHttpStatus = false;
  double serverTime = 0;
  bool sslCheck = false;
  bool addDefaultContentType = false;
  int32_t timeoutMs = 30000;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Native state of one HttpRequest object. The plain fields are written by the
// game's threads without a lock; a request in flight works from its own copy.
struct SkyloomHttpReqState {
  SkyloomHttpRequest request;
  std::atomic<bool> closed{false};
  std::atomic<bool> posted{false};
  // Raised by every init, so a result for an earlier init is recognised.
  std::atomic<uint64_t> generation{0};
};

struct SkyloomHttpResult {
  bool ok = false;
  int32_t status = -1;
  int64_t contentLength = 0;
  std::vector<JavaHeaderEntry> headers;
  std::vector<uint8_t> body;
};

// True once the request that is being carried out should stop.
using HttpStopCheck = std::function<bool()>;

struct HttpTransport {
  // Carries out one request; never throws.
  std::function<SkyloomHttpResult(const SkyloomHttpRequest&, const HttpStopCheck&)> perform;
  // Runs `job` on a thread of its own; false when no thread could be made.
  std::function<bool(std::function<void()> job)> start;
};

// Starts a detached std::thread; false when the system refuses one.
bool StartDetachedThread(std::function<void()> job);

// Null when the handle names no object; an object without a state gets a
// default one.
std::shared_ptr<SkyloomHttpReqState> GetHttpReqState(FakeJvm& vm, uint64_t handle);

// The class with its native-state factory. `online` and `versionText` are
// copies of the settings at registration.
JavaClassInfo HttpRequestClass(CorvalisRuntime& rt, bool online, std::string versionText, HttpTransport transport);
