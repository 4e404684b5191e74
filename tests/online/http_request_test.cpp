/*
 * Exercises the HttpRequest natives from the game's side. Each test builds an HttpRig, creates and
 * initialises a request, posts it, runs the runtime's pending tasks, and then reads the guest's
 * callback log to check which callbacks arrived, in what order and with which values. FakeNet
 * stands in for the network with a canned answer, a start hook that runs jobs inline, on threads
 * or not at all, and a gate that holds a perform until the test opens it. Callbacks are only
 * delivered when pending tasks run, so every expectation about them follows that call. The last
 * two tests use the real transport against a local test server.
 */
#include "online/http_request.h"

#include <gtest/gtest.h>

#include <future>

#include "http_rig.h"
#include "platform/verbose.h"
#include "waiting.h"

namespace {

using namespace std::chrono_literals;

// A transport that answers from a canned result. Jobs run at once on the
// posting thread unless `threaded`; a gated perform waits for Open().
class FakeNet {
 public:
  // Joins any worker threads first, since the perform lambda captures this and uses the members
  // below.
  ~FakeNet() { Join(); }

  HttpTransport Transport() {
    HttpTransport t;
    // Keeps a copy of each request and, if gated, blocks until Open. The stop check is sampled
    // only after that wait, so a re-init made while blocked is seen.
    t.perform = [this](const SkyloomHttpRequest& request, const HttpStopCheck& stopped) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(request);
      }
      if (gated) gate_.wait();
      stoppedAtEnd = stopped();
      std::lock_guard<std::mutex> lock(mutex_);
      return answer;
    };
    // Returning false reports that no worker could be started. Otherwise the job runs inline
    // before start returns, or on a new thread kept for Join.
    t.start = [this](std::function<void()> job) {
      if (refuseThreads) return false;
      if (!threaded) {
        job();
        return true;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.emplace_back(std::move(job));
      return true;
    };
    return t;
  }

  // Fulfils the promise; a second call on the same promise throws.
  void Open() { opener_.set_value(); }
  // Threads are swapped out under the lock and joined after it is released, because a running
  // perform takes the same mutex.
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }
  std::vector<SkyloomHttpRequest> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // True once at least count requests have reached perform, polled through WaitUntil.
  bool WaitForPerform(size_t count) {
    return WaitUntil([&] { return Seen().size() >= count; });
  }

  SkyloomHttpResult answer;
  bool threaded = false;
  bool refuseThreads = false;
  bool gated = false;
  // Atomic because the worker thread writes it and the test reads it after Join.
  std::atomic<bool> stoppedAtEnd{false};

 private:
  std::mutex mutex_;
  std::vector<SkyloomHttpRequest> seen_;
  std::vector<std::thread> threads_;
  std::promise<void> opener_;
  // Built from opener_, which is declared above it and so is constructed first. Every gated
  // perform waits on this one shared future.
  std::shared_future<void> gate_ = opener_.get_future().share();
};

// The content length is the body size plus 7, so header values stand apart from chunk sizes: 10000
// bytes give 10007, and an empty body gives 7. A failed answer carries status -1. The body repeats
// a to z.
SkyloomHttpResult Answer(int32_t status, size_t bodySize, bool ok = true) {
  SkyloomHttpResult r;
  r.ok = ok;
  r.status = ok ? status : -1;
  r.headers = {{"Content-Type", {"text/plain"}}, {"Set-Cookie", {"a=1", "b=2"}}};
  for (size_t k = 0; k < bodySize; ++k) r.body.push_back(static_cast<uint8_t>('a' + k % 26));
  r.contentLength = static_cast<int64_t>(bodySize) + 7;
  return r;
}

std::string BodyText(const SkyloomHttpResult& r) { return std::string(r.body.begin(), r.body.end()); }

// Each callback got the request object and its native pointer.
void ExpectAddressedTo(const HttpRig& h, uint64_t request, uint64_t nativePointer) {
  // Every recorded call, of any kind, must name the same request and pointer.
  for (int32_t k = 0; k < h.log->count; ++k) {
    EXPECT_EQ(h.log->calls[k].object, request) << k;
    EXPECT_EQ(h.log->calls[k].nativePtr, nativePointer) << k;
  }
}

TEST(HttpRequest, SuccessDeliversHeaderChunksAndCompletion) {
  struct Case {
    int32_t chunkSize;
    size_t bodySize;
    std::vector<Seen> calls;
  };
  // A chunk size of 1000 still yields 4096-byte chunks (4096 + 4096 + 1808 = 10000). A size of 0
  // sends the body in one chunk, 5000 is used as given, and an empty body produces no data call at
  // all.
  const Case cases[] = {
      {1000, 10000, {{kHeader, 10007}, {kData, 4096}, {kData, 4096}, {kData, 1808}, {kComplete, 200}}},
      {0, 10000, {{kHeader, 10007}, {kData, 10000}, {kComplete, 200}}},
      {5000, 10000, {{kHeader, 10007}, {kData, 5000}, {kData, 5000}, {kComplete, 200}}},
      {4096, 0, {{kHeader, 7}, {kComplete, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunkSize);
    FakeNet net;
    net.answer = Answer(200, c.bodySize);
    HttpRig h(true, net.Transport());
    h.log->walkHeaders = 1;
    uint64_t request = h.NewRequest();
    InitArgs a;
    a.chunkSize = c.chunkSize;
    h.Init(request, a);
    h.Post(request);
    // The inline transport has already answered during Post, yet the callbacks wait for the
    // frame's task run.
    EXPECT_TRUE(h.Calls().empty()) << "nothing before the frame's task run";
    h.g.runtime.RunPendingTasks();
    EXPECT_EQ(h.Calls(), c.calls);
    ExpectAddressedTo(h, request, a.nativePointer);
    // Two header keys, so the Map handed to the game has size 2.
    EXPECT_EQ(h.log->calls[0].mapSize, 2);
    EXPECT_EQ(h.HeaderText(), "Content-Type=text/plain\nSet-Cookie=a=1|b=2\n");
    EXPECT_EQ(h.Body(), BodyText(net.answer));
    for (int32_t k = 0; k < h.log->count; ++k) {
      if (h.log->calls[k].kind == kData) {
        // Each byte array is exactly as long as the length passed beside it.
        EXPECT_EQ(h.log->calls[k].arrayLength, h.log->calls[k].value);
      }
    }
  }
}

TEST(HttpRequest, ErrorStatusAndTransportFailure) {
  struct Case {
    const char* what;
    SkyloomHttpResult answer;
    bool errorOnStatus;
    std::vector<Seen> calls;
  };
  // With the flag, statuses 404 and 500 replace data and completion with an error after the
  // header, while 399 completes normally. Header value 12 is 5 body bytes plus 7. A failed
  // transport sends only an error of -1, with or without the flag.
  const Case cases[] = {
      {"404 without the flag", Answer(404, 5), false, {{kHeader, 12}, {kData, 5}, {kComplete, 404}}},
      {"404 with the flag", Answer(404, 5), true, {{kHeader, 12}, {kError, 404}}},
      {"399 with the flag", Answer(399, 5), true, {{kHeader, 12}, {kData, 5}, {kComplete, 399}}},
      {"500 with the flag", Answer(500, 0), true, {{kHeader, 7}, {kError, 500}}},
      {"no response", Answer(0, 0, false), false, {{kError, -1}}},
      {"no response with the flag", Answer(0, 0, false), true, {{kError, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNet net;
    net.answer = c.answer;
    HttpRig h(true, net.Transport());
    uint64_t request = h.NewRequest();
    InitArgs a;
    a.errorOnHttpStatus = c.errorOnStatus;
    h.Init(request, a);
    h.Post(request);
    h.g.runtime.RunPendingTasks();
    EXPECT_EQ(h.Calls(), c.calls);
    ExpectAddressedTo(h, request, a.nativePointer);
  }
}

TEST(HttpRequest, InitFillsTheRequestAndPostSendsACopy) {
  FakeNet net;
  net.answer = Answer(200, 0);
  HttpRig h(true, net.Transport());
  uint64_t request = h.NewRequest();
  InitArgs a;
  a.userAgent = "UA/9";
  a.method = "PUT";
  a.url = "https://example.invalid/p?q=1";
  a.body = {1, 2, 3};
  a.chunkSize = 777;
  a.nativePointer = 0xabcdef012345;
  a.errorOnHttpStatus = true;
  a.serverTime = 1234.5;
  a.sslCheck = true;
  a.addDefaultContentType = true;
  a.timeoutSeconds = 20;
  h.Init(request, a);
  h.AddHeader(request, "X-One", "1");
  h.AddHeader(request, "X-Two", "2");
  // Timeout seconds come back as milliseconds, so 20 gives 20000.
  EXPECT_EQ(h.g.Instance(kHttpClass, request, "getTimeoutMilliseconds", "()I", 'I'), 20000u);
  EXPECT_EQ(h.g.Instance(kHttpClass, request, "getSSLCheck", "()Z", 'Z'), 1u);
  EXPECT_EQ(h.g.Instance(kHttpClass, request, "isClosed", "()Z", 'Z'), 0u);
  EXPECT_EQ(GetHttpReqState(h.g.jvm, request)->request.serverTime, 1234.5);
  h.Post(request);
  auto seen = net.Seen();
  ASSERT_EQ(seen.size(), 1u);
  const SkyloomHttpRequest& r = seen[0];
  // The factory-made state's version text differs from the 14.0.1 default checked for a state made
  // outside the factory.
  EXPECT_EQ(r.versionText, "15.2.0");
  EXPECT_EQ(r.userAgent, "UA/9");
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.url, a.url);
  EXPECT_EQ(r.body, a.body);
  EXPECT_EQ(r.chunkSize, 777);
  EXPECT_EQ(r.nativePointer, a.nativePointer);
  EXPECT_TRUE(r.errorOnHttpStatus);
  EXPECT_TRUE(r.sslCheck);
  EXPECT_TRUE(r.addDefaultContentType);
  EXPECT_EQ(r.timeoutMs, 20000);
  // Headers keep the order in which they were added.
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"X-One", "1"}, {"X-Two", "2"}}));

  // A new init empties the headers and takes defaults for what is missing.
  InitArgs three;
  three.count = 3;
  // With count 3, the later fields fall back to defaults: chunk size 65536, native pointer 0,
  // timeout 30000 ms and method GET. The headers added earlier are gone.
  h.Init(request, three);
  auto state = GetHttpReqState(h.g.jvm, request);
  EXPECT_TRUE(state->request.headers.empty());
  EXPECT_TRUE(state->request.body.empty());
  EXPECT_EQ(state->request.chunkSize, 65536);
  EXPECT_EQ(state->request.nativePointer, 0u);
  EXPECT_EQ(state->request.timeoutMs, 30000);
  EXPECT_EQ(state->request.method, "GET");
  h.Post(request);
  EXPECT_EQ(net.Seen().size(), 1u) << "a native pointer of 0 posts nothing";
  // The first post's answer, produced inline at Post, was still waiting for a task run, and the
  // re-init discarded it.
  h.g.runtime.RunPendingTasks();
  EXPECT_TRUE(h.Calls().empty()) << "the new init drops the earlier post's result";

  InitArgs two;
  two.count = 2;
  two.method = "";
  // An explicit empty method is kept, while count 1 leaves the method out and it defaults to GET.
  h.Init(request, two);
  EXPECT_EQ(state->request.method, "") << "an empty method given stays empty";
  InitArgs one;
  one.count = 1;
  h.Init(request, one);
  EXPECT_EQ(state->request.method, "GET");
  // A zero or negative timeout falls back to 30000 ms.
  for (int32_t seconds : {0, -5}) {
    InitArgs t;
    t.timeoutSeconds = seconds;
    h.Init(request, t);
    EXPECT_EQ(h.g.Instance(kHttpClass, request, "getTimeoutMilliseconds", "()I", 'I'), 30000u) << seconds;
  }
}

TEST(HttpRequest, UnknownHandlesAnswerNeutralValues) {
  FakeNet net;
  HttpRig h(true, net.Transport());
  const uint64_t nobody = 0x1fffffff;
  // An unknown handle reads as closed, with the default timeout and no SSL check. Init and post on
  // it create no state and perform nothing.
  EXPECT_EQ(h.g.Instance(kHttpClass, nobody, "isClosed", "()Z", 'Z'), 1u);
  EXPECT_EQ(h.g.Instance(kHttpClass, nobody, "getTimeoutMilliseconds", "()I", 'I'), 30000u);
  EXPECT_EQ(h.g.Instance(kHttpClass, nobody, "getSSLCheck", "()Z", 'Z'), 0u);
  h.Init(nobody, InitArgs{});
  h.Post(nobody);
  EXPECT_TRUE(net.Seen().empty());
  EXPECT_EQ(GetHttpReqState(h.g.jvm, nobody), nullptr);
  // An object made without the factory gets a default state on first use.
  uint64_t bare = h.g.jvm.NewObjectOfClass("some/Other", {});
  auto state = GetHttpReqState(h.g.jvm, bare);
  ASSERT_NE(state, nullptr);
  // The second lookup returns the same state rather than a new one.
  EXPECT_EQ(GetHttpReqState(h.g.jvm, bare), state);
  EXPECT_EQ(state->request.versionText, "14.0.1");
}

TEST(HttpRequest, PostRunsOncePerInit) {
  FakeNet net;
  net.answer = Answer(200, 3);
  HttpRig h(true, net.Transport());
  uint64_t request = h.NewRequest();
  h.Init(request, InitArgs{});
  h.Post(request);
  // The second post of the same init is ignored, giving one perform and one set of callbacks.
  // Header 10 is 3 bytes plus 7.
  h.Post(request);
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(net.Seen().size(), 1u);
  EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kHeader, 10}, {kData, 3}, {kComplete, 200}}));
  h.Clear();
  // A fresh init allows one more post, addressed with the new pointer.
  InitArgs again;
  again.nativePointer = 0x77;
  h.Init(request, again);
  h.Post(request);
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(net.Seen().size(), 2u);
  EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kHeader, 10}, {kData, 3}, {kComplete, 200}}));
  ExpectAddressedTo(h, request, 0x77);
}

TEST(HttpRequest, ClosedRequestsHearNothing) {
  FakeNet net;
  net.answer = Answer(200, 3);
  HttpRig h(true, net.Transport());
  // Closed before post: nothing is performed.
  uint64_t first = h.NewRequest();
  h.Init(first, InitArgs{});
  h.Close(first);
  // Post after Close performs nothing, so the single perform counted below belongs to the second
  // request.
  h.Post(first);
  EXPECT_EQ(h.g.Instance(kHttpClass, first, "isClosed", "()Z", 'Z'), 1u);
  // Closed after post, before the frame: performed but not delivered.
  uint64_t second = h.NewRequest();
  h.Init(second, InitArgs{});
  h.Post(second);
  // shutdown after the perform but before the task run drops the whole delivery.
  h.g.Instance(kHttpClass, second, "shutdown", "()V", 'V');
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(net.Seen().size(), 1u);
  EXPECT_TRUE(h.Calls().empty());
}

TEST(HttpRequest, CloseInsideACallbackStopsTheRestOfTheDelivery) {
  struct Case {
    int32_t closeAtCall;
    bool errorOnStatus;
    int32_t status;
    std::vector<Seen> calls;
  };
  // closeAtCall n closes the request inside the nth callback, and nothing follows it. With 1 and
  // the error flag, the 404 error never arrives.
  const Case cases[] = {
      {1, false, 200, {{kHeader, 10007}}},
      {1, true, 404, {{kHeader, 10007}}},
      {2, false, 200, {{kHeader, 10007}, {kData, 4096}}},
      {3, false, 200, {{kHeader, 10007}, {kData, 4096}, {kData, 4096}}},
      {4, false, 200, {{kHeader, 10007}, {kData, 4096}, {kData, 4096}, {kData, 1808}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closeAtCall);
    FakeNet net;
    net.answer = Answer(c.status, 10000);
    HttpRig h(true, net.Transport());
    h.log->closeAtCall = c.closeAtCall;
    uint64_t request = h.NewRequest();
    InitArgs a;
    a.chunkSize = 1000;
    a.errorOnHttpStatus = c.errorOnStatus;
    h.Init(request, a);
    h.Post(request);
    h.g.runtime.RunPendingTasks();
    EXPECT_EQ(h.Calls(), c.calls);
    EXPECT_EQ(h.g.Instance(kHttpClass, request, "isClosed", "()Z", 'Z'), 1u);
  }
}

TEST(HttpRequest, OfflineAnswersAnErrorInALaterFrame) {
  FakeNet net;
  // With the rig offline, a post answers with a single error of -1 at the next task run. A
  // repeated post adds nothing, and a later run delivers nothing more.
  HttpRig h(false, net.Transport());
  uint64_t request = h.NewRequest();
  InitArgs a;
  a.url = "https://example.invalid/";
  h.Init(request, a);
  h.Post(request);
  h.Post(request);
  EXPECT_TRUE(h.Calls().empty());
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kError, -1}}));
  ExpectAddressedTo(h, request, a.nativePointer);
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(h.log->count, 1);
  EXPECT_TRUE(net.Seen().empty()) << "offline never reaches the transport";

  h.Clear();
  uint64_t closed = h.NewRequest();
  h.Init(closed, a);
  h.Post(closed);
  // Closing after the post but before the task run drops the offline error as well.
  h.Close(closed);
  h.g.runtime.RunPendingTasks();
  EXPECT_TRUE(h.Calls().empty());
}

TEST(HttpRequest, NoWorkerThreadAnswersAnErrorInALaterFrame) {
  FakeNet net;
  // A start hook that refuses the job turns the post into an error at the next task run, without
  // any perform.
  net.refuseThreads = true;
  HttpRig h(true, net.Transport());
  uint64_t request = h.NewRequest();
  h.Init(request, InitArgs{});
  h.Post(request);
  EXPECT_TRUE(h.Calls().empty());
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kError, -1}}));
  EXPECT_TRUE(net.Seen().empty());
}

TEST(HttpRequest, ReinitDuringARequestDeliversNothingOld) {
  FakeNet net;
  // Threaded and gated, so the perform is still blocked when the request is re-initialised.
  net.threaded = true;
  net.gated = true;
  net.answer = Answer(200, 3);
  HttpRig h(true, net.Transport());
  uint64_t request = h.NewRequest();
  InitArgs old;
  old.url = "http://127.0.0.1:9/old";
  old.nativePointer = 0x01d;
  h.Init(request, old);
  h.AddHeader(request, "X-Old", "1");
  h.Post(request);
  // Waits until the worker is inside perform, so the re-init below lands mid-request.
  ASSERT_TRUE(net.WaitForPerform(1));
  InitArgs fresh;
  fresh.url = "http://127.0.0.1:9/new";
  fresh.nativePointer = 0x2e7;
  h.Init(request, fresh);
  // Releasing the gate lets perform finish, and the stop check it then reads must report the
  // re-init.
  net.Open();
  // Waits on the rig for one task before joining, so stoppedAtEnd and Seen are final when checked.
  ASSERT_TRUE(h.WaitForTasks(1));
  net.Join();
  EXPECT_TRUE(net.stoppedAtEnd) << "the worker is told to stop";
  h.g.runtime.RunPendingTasks();
  EXPECT_TRUE(h.Calls().empty());
  auto seen = net.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, old.url) << "the worker kept its own copy";
  EXPECT_EQ(seen[0].headers.size(), 1u);

  // The new init posts as usual.
  h.Post(request);
  // The new post also runs on a thread, so the same wait and join come before the task run.
  ASSERT_TRUE(h.WaitForTasks(1));
  net.Join();
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kHeader, 10}, {kData, 3}, {kComplete, 200}}));
  ExpectAddressedTo(h, request, fresh.nativePointer);
  EXPECT_EQ(net.Seen().back().url, fresh.url);
}

TEST(HttpRequest, CallbackObjectsAreReleased) {
  FakeNet net;
  net.answer = Answer(200, 9000);
  HttpRig h(true, net.Transport());
  uint64_t request = h.NewRequest();
  InitArgs a;
  a.chunkSize = 4096;
  h.Init(request, a);
  h.Post(request);
  // The game walks the Map and deletes the collections it was handed.
  h.log->walkHeaders = 1;
  // The baseline is taken after Post, so everything made during delivery, such as the Map, its
  // keys and lists, and each byte array, must be freed again by the end.
  const size_t baseline = h.g.jvm.ObjectCount();
  h.g.runtime.RunPendingTasks();
  EXPECT_EQ(h.HeaderText(), "Content-Type=text/plain\nSet-Cookie=a=1|b=2\n");
  // 9000 bytes in 4096-byte chunks give 4096 + 4096 + 808, and a header value of 9007.
  ASSERT_EQ(h.Calls(),
            (std::vector<Seen>{{kHeader, 9007}, {kData, 4096}, {kData, 4096}, {kData, 808}, {kComplete, 200}}));
  EXPECT_EQ(h.g.jvm.ObjectCount(), baseline);
  for (int32_t k = 0; k < h.log->count; ++k) {
    const uint64_t made = h.log->calls[k].handle;
    // Complete records leave handle at 0, so only the Map and byte arrays are checked.
    if (made != 0) {
      EXPECT_FALSE(h.g.Alive(made)) << k;
    }
  }
  EXPECT_NE(h.log->calls[0].handle, 0u) << "the Map reached the game";
  EXPECT_TRUE(h.g.Alive(request)) << "the posted request stays";
}

TEST(HttpRequest, VerboseLines) {
  struct Case {
    bool online;
    const char* expected;
  };
  // Offline prints only the init line. Online, the inline transport also answers during Post and
  // adds the result line. body=3B counts the three body bytes.
  const Case cases[] = {
      {false, "[OFFLINE] HttpRequest.init POST http://127.0.0.1:9/v (body=3B)\n"},
      {true,
       "[ONLINE] HttpRequest.init POST http://127.0.0.1:9/v (body=3B)\n"
       "[ONLINE] HTTP POST http://127.0.0.1:9/v -> status=404 (5 bytes, ok=1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online);
    FakeNet net;
    net.answer = Answer(404, 5);
    HttpRig h(c.online, net.Transport());
    uint64_t request = h.NewRequest();
    InitArgs a;
    a.method = "POST";
    a.url = "http://127.0.0.1:9/v";
    a.body = {1, 2, 3};
    SetVerboseLogging(true);
    testing::internal::CaptureStdout();
    h.Init(request, a);
    h.Post(request);
    // Flush before reading the capture so buffered output is included.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    SetVerboseLogging(false);
    EXPECT_EQ(out, c.expected);
    // The same init and post again with verbose logging off must print nothing.
    testing::internal::CaptureStdout();
    h.Init(request, a);
    h.Post(request);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "quiet without verbose logging";
  }
}

TEST(HttpRequest, OnlineEndToEndOverTheRealTransport) {
  PrepareCurl();
  // The server echoes the request body after payload: and sends two X-Multi headers that differ
  // only in case.
  TlsTestServer server(PlainServer(), [](const TlsTestRequest& q, TlsTestConnection& c) {
    c.Write(TlsTestServer::Answer(200, "payload:" + q.body, "X-Multi: one\r\nx-multi: two\r\n"));
  });
  HttpRig h(true);
  h.log->walkHeaders = 1;
  uint64_t request = h.NewRequest();
  InitArgs a;
  a.method = "POST";
  a.url = UrlOf(server, "/api?v=2");
  a.body = {'h', 'i'};
  h.Init(request, a);
  h.Post(request);
  // The real transport answers on a worker, so wait for its task before running tasks.
  ASSERT_TRUE(h.WaitForTasks(1));
  h.g.runtime.RunPendingTasks();
  // payload:hi is 10 bytes, and the server's own Content-Length makes the header value 10 rather
  // than body plus 7.
  EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kHeader, 10}, {kData, 10}, {kComplete, 200}}));
  EXPECT_EQ(h.Body(), "payload:hi");
  // Header lines follow the server's order, and both X-Multi headers merge under the first
  // spelling, with their values in arrival order.
  EXPECT_EQ(h.HeaderText(), "Content-Length=10\nConnection=close\nX-Multi=one|two\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/api?v=2");
  EXPECT_EQ(server.requests()[0].Header("User-Agent"), "TestAgent/1");
}

TEST(HttpRequest, TrustSettingReachesTheRegisteredClass) {
  PrepareCurl();
  TlsTestServer server(SecureServer(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write(TlsTestServer::Answer(200, "trusted"));
  });
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    // Only the trusted pass points the config at the server's CA file. Without it, the request
    // ends in a single error of -1.
    HttpRig h(true, {}, [&](PcConfig& c) { c.online_ca_file = trusted ? server.ca_file() : ""; });
    uint64_t request = h.NewRequest();
    InitArgs a;
    a.url = UrlOf(server, "/", true);
    h.Init(request, a);
    h.Post(request);
    ASSERT_TRUE(h.WaitForTasks(1));
    h.g.runtime.RunPendingTasks();
    if (trusted) {
      EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kHeader, 7}, {kData, 7}, {kComplete, 200}}));
    } else {
      EXPECT_EQ(h.Calls(), (std::vector<Seen>{{kError, -1}}));
    }
  }
}

}  // namespace
