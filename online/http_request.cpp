/*
 * Implements the HttpRequest Java class the game's native code drives. init stores a request in
 * the object's shared state and addHeader appends to it. post sends it at most once per init,
 * either on a detached worker or, when offline, as a deferred error. Results come back through
 * PostTask and reach the game's exported native callbacks (header, data chunks, then complete, or
 * error) through GameCall. Each init bumps a generation counter; a PostedRequest keeps the value
 * it saw at post time, and Stale is checked before each callback, so a closed or re-initialised
 * request delivers nothing more.
 */
#include "online/http_request.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/game_call.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "platform/fault_signals.h"
#include "platform/verbose.h"

namespace {

constexpr const char* kClassName = "com/ambervane/skyloomapi/HttpRequest";
constexpr const char* kMapClass = "java/util/Map";
// Used when init passes a chunk size below 1.
constexpr int32_t kDefaultChunkSize = 65536;
// Used when init passes a timeout of 0 or less seconds.
constexpr int32_t kDefaultTimeoutMs = 30000;
// Floor on the delivered chunk size: a requested 1000 still yields 4096-byte chunks.
constexpr size_t kMinChunkBytes = 4096;

// Game entry addresses; 0 means the export was not found, and that callback is then skipped.
struct Callbacks {
  uint64_t error = 0;
  uint64_t header = 0;
  uint64_t data = 0;
  uint64_t complete = 0;
};

Callbacks FindCallbacks(CorvalisRuntime& rt) {
  Callbacks c;
  c.error = rt.FindGameEntry("Java_com_ambervane_skyloomapi_HttpRequest_errorCallback");
  c.header = rt.FindGameEntry("Java_com_ambervane_skyloomapi_HttpRequest_headerCallback");
  c.data = rt.FindGameEntry("Java_com_ambervane_skyloomapi_HttpRequest_dataCallback");
  c.complete = rt.FindGameEntry("Java_com_ambervane_skyloomapi_HttpRequest_completeCallback");
  return c;
}

// One posted request, as its worker and its delivery see it.
struct PostedRequest {
  CorvalisRuntime* rt;
  // The Java object handle, passed as the first callback argument.
  uint64_t object;
  std::shared_ptr<SkyloomHttpReqState> state;
  // The generation seen at post time, compared by Stale.
  uint64_t generation;
  // An immutable copy, so a later init or addHeader cannot change what the worker sends.
  std::shared_ptr<const SkyloomHttpRequest> request;
  Callbacks callbacks;

  // Closed, or initialised anew since it was posted: nothing more reaches the
  // game for it.
  bool Stale() const {
    return state->closed.load(std::memory_order_acquire) ||
           state->generation.load(std::memory_order_acquire) != generation;
  }

  // One callback; the objects made for it are released when it returns.
  void Call(uint64_t entry, uint64_t arg2, uint64_t arg3 = 0, uint64_t madeObject = 0) const {
    GameCall call(rt->Cpu(), rt->Jvm());
    call.Own(madeObject);
    // Every callback receives the Java object and the game's native pointer, then up to two
    // arguments.
    call.Run(entry, {object, request->nativePointer, arg2, arg3});
  }

  void CallError(int32_t code) const {
    // The code is cast to 32 bits, so -1 arrives as 0xFFFFFFFF with the upper register half zero.
    if (callbacks.error != 0) Call(callbacks.error, static_cast<uint32_t>(code));
  }
};

// Order is headers, then the status check, then the data chunks, then complete. Stale is rechecked
// between steps because any callback may close or re-initialise the request. A transport failure
// gives a single error of -1.
void DeliverHttpResult(const PostedRequest& p, const SkyloomHttpResult& result) {
  if (p.Stale()) return;
  if (!result.ok) {
    p.CallError(-1);
    return;
  }
  FakeJvm& vm = p.rt->Jvm();
  if (p.callbacks.header != 0) {
    // The headers are copied into a shared vector that backs the Map object's state. The Map is
    // owned by the call and released when it returns.
    auto entries = std::make_shared<std::vector<JavaHeaderEntry>>(result.headers);
    uint64_t map = vm.NewObjectOfClass(kMapClass, JavaHeaderMapState(std::move(entries)));
    p.Call(p.callbacks.header, static_cast<uint32_t>(result.contentLength), map, map);
  }
  if (p.Stale()) return;
  // With errorOnHttpStatus, a status of 400 or more reports that status as the error after headers
  // were delivered, and no body or complete follows.
  if (p.request->errorOnHttpStatus && result.status >= 400) {
    p.CallError(result.status);
    return;
  }
  if (p.callbacks.data != 0 && !result.body.empty()) {
    // For a 10000-byte body and chunkSize 4096 this delivers 4096, 4096 and 1808 bytes, each in a
    // new byte array freed after its callback.
    const size_t chunk = std::max(kMinChunkBytes, static_cast<size_t>(p.request->chunkSize));
    for (size_t at = 0; at < result.body.size(); at += chunk) {
      if (p.Stale()) return;
      const size_t length = std::min(chunk, result.body.size() - at);
      uint64_t bytes = vm.NewByteArray(result.body.data() + at, length);
      p.Call(p.callbacks.data, bytes, length, bytes);
    }
  }
  if (p.Stale()) return;
  if (p.callbacks.complete != 0) p.Call(p.callbacks.complete, static_cast<uint32_t>(result.status));
}

// An answer of -1 in a later frame, for a request that never reaches the network.
void PostErrorTask(const PostedRequest& p) {
  // p is captured by value, so the shared state stays alive until the task runs.
  p.rt->PostTask([p] {
    if (!p.Stale()) p.CallError(-1);
  });
}

// Runs on the worker thread. Stale is passed to the transport as a cancellation check. The result
// goes into a shared_ptr so the posted task can hold it, and delivery is left to PostTask rather
// than made from the worker.
void RunWorker(const PostedRequest& p, const HttpTransport& transport) {
  auto result = std::make_shared<SkyloomHttpResult>(transport.perform(*p.request, [&p] { return p.Stale(); }));
  if (IsVerboseLogging()) {
    std::printf("[ONLINE] HTTP %s %s -> status=%d (%zu bytes, ok=%d)\n", p.request->method.c_str(),
                p.request->url.c_str(), result->status, result->body.size(), result->ok ? 1 : 0);
  }
  p.rt->PostTask([p, result] { DeliverHttpResult(p, *result); });
}

// The request `init` describes; without a method argument it stays a GET.
SkyloomHttpRequest RequestFromInit(FakeJvm& vm, const std::string& versionText, std::string userAgent,
                                   std::optional<std::string> method, std::string url, uint64_t body,
                                   int32_t chunk, uint64_t nativePointer, bool errorOnHttpStatus, double serverTime,
                                   bool sslCheck, bool addDefaultContentType, int32_t timeoutSeconds) {
  SkyloomHttpRequest r;
  r.versionText = versionText;
  r.userAgent = std::move(userAgent);
  if (method) r.method = std::move(*method);
  r.url = std::move(url);
  // A zero or unknown body handle leaves the body empty.
  if (auto bytes = vm.GetObject(body)) r.body = bytes->bytes;
  r.chunkSize = chunk >= 1 ? chunk : kDefaultChunkSize;
  r.nativePointer = nativePointer;
  r.errorOnHttpStatus = errorOnHttpStatus;
  r.serverTime = serverTime;
  r.sslCheck = sslCheck;
  r.addDefaultContentType = addDefaultContentType;
  const int64_t seconds = timeoutSeconds;
  // Computed in 64 bits so the product cannot overflow: 45 s gives 45000, 3000000 s is clipped to
  // INT32_MAX, and 0 or less gives 30000.
  r.timeoutMs = seconds > 0 ? static_cast<int32_t>(std::min<int64_t>(seconds * 1000, INT32_MAX)) : kDefaultTimeoutMs;
  return r;
}

JavaMethod InitBody(bool online, std::string versionText) {
  return MakeJavaMethod([online, versionText](FakeJvm& vm, JavaSelf self, std::string userAgent,
                                              std::optional<std::string> method, std::string url, uint64_t body,
                                              int32_t chunk, uint64_t nativePointer, bool errorOnHttpStatus,
                                              double serverTime, bool sslCheck, bool addDefaultContentType,
                                              int32_t timeoutSeconds) {
    auto state = GetHttpReqState(vm, self);
    if (!state) return;
    SkyloomHttpRequest request =
        RequestFromInit(vm, versionText, std::move(userAgent), std::move(method), std::move(url), body, chunk,
                        nativePointer, errorOnHttpStatus, serverTime, sslCheck, addDefaultContentType, timeoutSeconds);
    // The generation is bumped first, so any request already posted becomes stale. Clearing closed
    // and posted then lets one new post through.
    state->generation.fetch_add(1, std::memory_order_acq_rel);
    state->request = std::move(request);
    state->closed.store(false, std::memory_order_release);
    state->posted.store(false, std::memory_order_release);
    if (IsVerboseLogging()) {
      const SkyloomHttpRequest& r = state->request;
      std::printf("[%s] HttpRequest.init %s %s (body=%zuB)\n", online ? "ONLINE" : "OFFLINE", r.method.c_str(),
                  r.url.c_str(), r.body.size());
    }
  });
}

JavaMethod PostBody(CorvalisRuntime& rt, bool online, HttpTransport transport) {
  return MakeJavaMethod(
      [online, transport](CorvalisRuntime& rt, FakeJvm& vm, JavaSelf self) {
        auto state = GetHttpReqState(vm, self);
        // post does nothing until init has supplied a non-zero native pointer, or after close.
        if (!state || state->request.nativePointer == 0 || state->closed.load(std::memory_order_acquire)) return;
        // The exchange lets only the first post after each init proceed, even when two threads
        // call it.
        if (state->posted.exchange(true, std::memory_order_acq_rel)) return;
        PostedRequest p{.rt = &rt,
                        .object = self,
                        .state = state,
                        .generation = state->generation.load(std::memory_order_acquire),
                        .request = std::make_shared<const SkyloomHttpRequest>(state->request),
                        .callbacks = FindCallbacks(rt)};
        // Offline with no error callback, nothing is queued and the object is not pinned.
        if (!online) {
          if (p.callbacks.error == 0) return;
          vm.PinObject(self);
          PostErrorTask(p);
          return;
        }
        vm.PinObject(self);
        // When no worker can be started, the request fails the same way as offline, with -1 in a
        // later task.
        if (!transport.start([p, transport] { RunWorker(p, transport); })) {
          if (IsVerboseLogging()) std::printf("[ONLINE] HTTP %s: no worker thread\n", p.request->url.c_str());
          PostErrorTask(p);
        }
      },
      rt);
}

// Serves both close and shutdown; it only sets the flag, which a running worker and every pending
// delivery see through Stale.
void Close(FakeJvm& vm, JavaSelf self) {
  if (auto state = GetHttpReqState(vm, self)) state->closed.store(true, std::memory_order_release);
}

// A body reading one field of the request; `absent` without a state.
template <typename Read>
JavaMethod Getter(JniVal absent, Read read) {
  // GetHttpReqState creates state for any known object, so `absent` is answered only for an
  // unknown handle.
  return MakeJavaMethod([absent, read](FakeJvm& vm, JavaSelf self) {
    auto state = GetHttpReqState(vm, self);
    return state ? read(*state) : absent;
  });
}

}  // namespace

bool StartDetachedThread(std::function<void()> job) {
  // std::thread reports a failure to create a thread by throwing system_error, which becomes false
  // here. The new thread sets up its alternate signal stack before running the job.
  try {
    std::thread([job = std::move(job)] {
      platform::EnsureAltSignalStack();
      job();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::shared_ptr<SkyloomHttpReqState> GetHttpReqState(FakeJvm& vm, uint64_t handle) {
  auto object = vm.GetObject(handle);
  if (!object) return nullptr;
  // State of another type, or an empty pointer, is replaced by fresh state; null is returned only
  // for an unknown handle.
  if (auto* state = std::any_cast<std::shared_ptr<SkyloomHttpReqState>>(&object->state)) {
    if (*state) return *state;
  }
  auto fresh = std::make_shared<SkyloomHttpReqState>();
  object->state = fresh;
  return fresh;
}

JavaClassInfo HttpRequestClass(CorvalisRuntime& rt, bool online, std::string versionText, HttpTransport transport) {
  JavaClass c(kClassName);
  // Each new object gets its own state from this factory.
  c.State([] { return std::any(std::make_shared<SkyloomHttpReqState>()); });
  c.Instance({
      {"init", InitBody(online, std::move(versionText))},
      {"addHeader",
       [](FakeJvm& vm, JavaSelf self, std::string name, std::optional<std::string> value) {
         auto state = GetHttpReqState(vm, self);
         // A null value skips the header; repeated names are all kept, in call order.
         if (state && value) state->request.headers.emplace_back(std::move(name), std::move(*value));
       }},
      {"post", PostBody(rt, online, std::move(transport))},
      {"close", Close},
      {"shutdown", Close},
      {"isClosed",
       Getter(JniVal::FromBool(true), [](const SkyloomHttpReqState& s) { return JniVal::FromBool(s.closed.load()); })},
      {"getSSLCheck", Getter(JniVal::FromBool(false),
                             [](const SkyloomHttpReqState& s) { return JniVal::FromBool(s.request.sslCheck); })},
      {"setClosedBySSLCheck", AnswerNothing()},
      {"getServerTime", Getter(JniVal::FromDouble(0),
                               [](const SkyloomHttpReqState& s) { return JniVal::FromDouble(s.request.serverTime); })},
      {"getTimeoutMilliseconds",
       Getter(JniVal::FromInt(kDefaultTimeoutMs),
              [](const SkyloomHttpReqState& s) { return JniVal::FromInt(s.request.timeoutMs); })},
  });
  return std::move(c).Build();
}
