#include "online/http_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "http_rig.h"
#include "platform/text.h"
#include "platform/verbose.h"

namespace {

using namespace std::chrono_literals;

// The default stop check answers false each time it is polled, so only the transfer's own end,
// failure or time-out finishes it.
const HttpStopCheck kNeverStop = [] { return false; };

// PrepareCurl runs its proxy removal and curl_global_init only once per program, so calling it
// here before each transfer costs nothing after the first. PerformHttpRequest takes the stop check
// before the options, the reverse of this helper's order.
SkyloomHttpResult Perform(const SkyloomHttpRequest& request, const HttpTransportOptions& options = {},
                          const HttpStopCheck& stopped = kNeverStop) {
  PrepareCurl();
  return PerformHttpRequest(request, stopped, options);
}

// Only url, method and body are set; every other field keeps its default, so an empty userAgent
// leads to the default agent in the tests that send headers.
SkyloomHttpRequest RequestFor(const std::string& url, const std::string& method = "GET", const std::string& body = "") {
  SkyloomHttpRequest r;
  r.url = url;
  r.method = method;
  r.body.assign(body.begin(), body.end());
  return r;
}

// Answers every request with a 200 and "ok".
TlsTestServer::Handler AnswerOk() {
  return [](const TlsTestRequest&, TlsTestConnection& c) { c.Write(TlsTestServer::Answer(200, "ok")); };
}

// The text before the first colon is lowercased and compared; a line with no colon is compared
// whole, since find gives npos and substr then takes the full line. The tests use it where
// presence matters, for example that no Content-Type line arrives at all.
bool HasHeaderLine(const TlsTestRequest& request, const std::string& name) {
  for (const std::string& line : request.header_lines) {
    if (ToLower(line.substr(0, line.find(':'))) == ToLower(name)) return true;
  }
  return false;
}

// Repeated names merge into one entry that keeps the first spelling, compared without case:
// "Set-Cookie: a=1" and "set-cookie:\tb=2" give one "Set-Cookie" entry with both values.
// Whitespace, a tab included, is stripped before a value but kept after it ("kept  ").
TEST(HttpTransport, ResponseHeadersMergeByNameWithoutCase) {
  struct Case {
    const char* raw;
    std::vector<JavaHeaderEntry> entries;
    int32_t contentLength;
  };
  // Content-Length follows its last occurrence and reads a leading number: "7" then "9x" gives 9.
  // "abc" and 99999999999, which does not fit int32, give 0, while "-5" stays -5. The first line
  // is always taken as the status line, lines with no colon are skipped, bare LF endings work, and
  // a blank line does not end parsing: X-Empty after it is still read.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Type: text/plain\r\nset-cookie:\tb=2\r\n\r\n",
       {{"Set-Cookie", {"a=1", "b=2"}}, {"Content-Type", {"text/plain"}}},
       0},
      {"HTTP/1.1 200 OK\r\nContent-Length:   42\r\n\r\n", {{"Content-Length", {"42"}}}, 42},
      {"HTTP/1.1 200 OK\r\ncontent-length: abc\r\n", {{"content-length", {"abc"}}}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nCONTENT-LENGTH: 9x\r\n", {{"Content-Length", {"7", "9x"}}}, 9},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n", {{"Content-Length", {"99999999999"}}}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n", {{"Content-Length", {"-5"}}}, -5},
      {"HTTP/1.1 200 OK\nX-Trail: kept  \nno colon here\n\nX-Empty:\n",
       {{"X-Trail", {"kept  "}}, {"X-Empty", {""}}},
       0},
      {"Name: on the status line\r\n", {}, 0},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // Both outputs start from stale values (one entry, length 123), so each case also shows that
    // the parser replaces them instead of adding to them.
    std::vector<JavaHeaderEntry> entries = {{"stale", {"x"}}};
    int32_t contentLength = 123;
    ParseHttpResponseHeaders(c.raw, entries, contentLength);
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      EXPECT_EQ(entries[k].name, c.entries[k].name);
      EXPECT_EQ(entries[k].values, c.entries[k].values);
    }
    EXPECT_EQ(contentLength, c.contentLength);
  }
}

TEST(HttpTransport, ReceiveTimeoutIsClamped) {
  // The time-out is held between 5000 and 60000 ms: 1000 becomes 5000 and 120000 becomes 60000.
  // Zero and negative values also become 5000 rather than meaning no limit.
  const std::pair<int32_t, int32_t> cases[] = {{1000, 5000},    {5000, 5000}, {30000, 30000},
                                               {120000, 60000}, {0, 5000},    {-1, 5000}};
  for (const auto& [given, used] : cases) EXPECT_EQ(ClampedReceiveTimeoutMs(given), used) << given;
}

TEST(HttpTransport, UserAgentIsTheRequestsOrTheGamesOwn) {
  SkyloomHttpRequest r;
  r.versionText = "15.2.0";
  // With no userAgent of its own, the agent is built from versionText.
  EXPECT_EQ(EffectiveUserAgent(r), "Zentoro/15.2.0 (Linux; Android 12; SM-S918B)");
  r.userAgent = "Custom/2";
  EXPECT_EQ(EffectiveUserAgent(r), "Custom/2");
  // The explicit length of 3 keeps the NUL inside the string; a plain literal would end at it. Any
  // agent with CR, LF or NUL falls back to the default.
  for (const std::string& split : {std::string("A\r\nX-Injected: 1"), std::string("A\nB"), std::string("A\0B", 3)}) {
    r.userAgent = split;
    EXPECT_EQ(EffectiveUserAgent(r), "Zentoro/15.2.0 (Linux; Android 12; SM-S918B)") << split;
  }
  r.userAgent.clear();
  // When even the version text would split the header line, no agent text is produced at all.
  r.versionText = "1\r\nX-Injected: 1";
  EXPECT_EQ(EffectiveUserAgent(r), "") << "a version text that would split the line";
}

TEST(HttpTransport, HeaderRows) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool addDefaultContentType;
    std::vector<std::string> rows;
  };
  // A row "Name:" with nothing after it tells curl to leave out a header it would add itself, and
  // "Name;" sends that header with an empty value. Every request therefore ends with rows dropping
  // Content-Type, Accept and Expect, except where the game gave one of these itself (matched
  // without case). Content-Type gets the form type only when the flag is set and the body is not
  // empty. Game headers come first in their given order, User-Agent in any case is dropped, and a
  // header with CR, LF or NUL in its name or value gives no row.
  const Case cases[] = {
      {"no headers", {}, "", false, {"Content-Type:", "Accept:", "Expect:"}},
      {"game headers in order, user agent dropped",
       {{"X-B", "2"}, {"uSeR-aGeNt", "Mine"}, {"X-A", "1"}},
       "",
       false,
       {"X-B: 2", "X-A: 1", "Content-Type:", "Accept:", "Expect:"}},
      {"form type for a body with the flag",
       {},
       "a=1",
       true,
       {"Content-Type: application/x-www-form-urlencoded", "Accept:", "Expect:"}},
      {"no form type without a body", {}, "", true, {"Content-Type:", "Accept:", "Expect:"}},
      {"no form type without the flag", {}, "a=1", false, {"Content-Type:", "Accept:", "Expect:"}},
      {"the game's content type wins",
       {{"CONTENT-TYPE", "application/json"}},
       "{}",
       true,
       {"CONTENT-TYPE: application/json", "Accept:", "Expect:"}},
      {"the game's Accept and Expect stay",
       {{"accept", "*/*"}, {"Expect", "100-continue"}},
       "",
       false,
       {"accept: */*", "Expect: 100-continue", "Content-Type:"}},
      {"empty value sent empty", {{"X-Empty", ""}}, "", false, {"X-Empty;", "Content-Type:", "Accept:", "Expect:"}},
      {"line breaks and NUL not sent",
       {{"X-Split", "a\r\nInjected: 1"}, {"X-Lf\n", "v"}, {"X-Nul", std::string("a\0b", 3)}, {"X-Ok", "fine"}},
       "",
       false,
       {"X-Ok: fine", "Content-Type:", "Accept:", "Expect:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkyloomHttpRequest r;
    r.headers = c.headers;
    r.body.assign(c.body.begin(), c.body.end());
    r.addDefaultContentType = c.addDefaultContentType;
    EXPECT_EQ(CurlHeaderRows(r), c.rows);
  }
  // One verbose line per header left out.
  SkyloomHttpRequest r;
  // Two of the three headers are rejected, a CR in one value and an LF in one name, so exactly two
  // log lines are expected; X-B prints nothing.
  r.headers = {{"X-A", "1\r"}, {"X-B", "ok"}, {"X\nC", "2"}};
  SetVerboseLogging(true);
  testing::internal::CaptureStdout();
  CurlHeaderRows(r);
  // The flush moves buffered output into the capture before it is read.
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // Verbose logging is turned off before the check, so a failed expectation does not leave it on
  // for later tests.
  SetVerboseLogging(false);
  const std::string line = "[ONLINE] HTTP header not sent: CR, LF or NUL in its name or value\n";
  EXPECT_EQ(out, line + line);
}

TEST(HttpTransport, RequestLines) {
  struct Case {
    const char* path;
    const char* method;
    std::string body;
    const char* sentMethod;
    const char* sentTarget;
  };
  // The fragment never reaches the server, an empty path is sent as "/" and an empty method as
  // GET. Bytes that cannot stand raw are sent as %XX in upper-case hex (space %20, tab %09, DEL
  // %7F, 0xC3 0xA9 as %C3%A9). Valid escapes such as %20 stay, and a '%' without two hex digits
  // after it becomes %25, as in "%zz" and the trailing "100%".
  const Case cases[] = {
      {"", "GET", "", "GET", "/"},
      {"/a/b?x=1&y=%20#fragment", "GET", "", "GET", "/a/b?x=1&y=%20"},
      {"/form", "POST", "a=1&b=2", "POST", "/form"},
      {"/empty-post", "POST", "", "POST", "/empty-post"},
      {"/item/7", "PUT", "{\"v\":1}", "PUT", "/item/7"},
      {"/item/7", "DELETE", "", "DELETE", "/item/7"},
      {"/default", "", "", "GET", "/default"},
      // Bytes that may not stand raw in a request line are escaped; escapes
      // already there stay.
      {"/My Page/a%20b?q=two words&t=\t", "GET", "", "GET", "/My%20Page/a%20b?q=two%20words&t=%09"},
      {"/del\x7F?x=%zz", "GET", "", "GET", "/del%7F?x=%25zz"},
      {"/caf\xC3\xA9?q=\x80\xFF&p=100%", "GET", "", "GET", "/caf%C3%A9?q=%80%FF&p=100%25"},
  };
  // One server serves all cases; the request count taken before each case shows that exactly one
  // new request arrived for it.
  TlsTestServer server(PlainServer(), AnswerOk());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    size_t before = server.requests().size();
    SkyloomHttpResult result = Perform(RequestFor(UrlOf(server, c.path), c.method, c.body));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "ok");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, c.sentMethod);
    EXPECT_EQ(requests.back().target, c.sentTarget);
    EXPECT_EQ(requests.back().body, c.body);
  }
}

TEST(HttpTransport, UrlEscapes) {
  // The fragment is escaped as well, and a valid escape may use lower-case hex ("%a0" stays). An
  // incomplete one gets its '%' escaped: "%2" at the end becomes "%252" and "%4g" becomes "%254g".
  // Text with no scheme, and the space inside "bad host", are left as they are; only the path part
  // of that URL changes. The NUL case gives its length, 12, so the NUL byte stays in the input.
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/a b?c d#e f", "https://h/a%20b?c%20d#e%20f"},
      {"http://h:8080/%20x%2", "http://h:8080/%20x%252"},
      {"http://h/%%41%4g%a0%", "http://h/%25%41%254g%a0%25"},
      {"http://h?q=\x01\x1F\x7F", "http://h?q=%01%1F%7F"},
      {std::string("http://h/a\0b", 12), "http://h/a%00b"},
      {"http://h/\xC3\xA9", "http://h/%C3%A9"},
      {"http://h/?\x80\x9F\xA0\xFF#\xE2\x82\xAC", "http://h/?%80%9F%A0%FF#%E2%82%AC"},
      {"http://h", "http://h"},
      {"http://bad host/x y", "http://bad host/x%20y"},
      {"no url at all", "no url at all"},
  };
  for (const auto& [url, escaped] : cases) EXPECT_EQ(EscapeUrlForCurl(url), escaped) << url;
}

TEST(HttpTransport, BadUrlsFailWithoutARequest) {
  TlsTestServer server(PlainServer(), AnswerOk());
  const std::string port = std::to_string(server.port());
  // Unsupported schemes (ftp, file, gopher), a missing scheme, an empty string and a space before
  // the port each fail with status -1. The ftp and gopher URLs point at the live server, so the
  // empty request list below also shows that nothing connected to it.
  for (const std::string& url :
       {"ftp://127.0.0.1:" + port + "/x", std::string("no url at all"), std::string(""),
        std::string("file:///etc/hostname"), "gopher://127.0.0.1:" + port + "/", "127.0.0.1:" + port + "/",
        "http://127.0.0.1 :" + port + "/"}) {
    SCOPED_TRACE(url);
    SkyloomHttpResult result = Perform(RequestFor(url));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, -1);
  }
  EXPECT_TRUE(server.requests().empty());
  // The scheme is matched without case, so "HtTp" still reaches the server.
  EXPECT_TRUE(Perform(RequestFor("HtTp://127.0.0.1:" + port + "/")).ok) << "scheme letters in any case";
}

TEST(HttpTransport, MethodsOutsideTheTokenCharactersFail) {
  TlsTestServer server(PlainServer(), AnswerOk());
  // A space, a CR/LF pair, a tab, a NUL and non-ASCII bytes each put the method outside the token
  // characters. Each fails before anything is sent, while "M-SEARCH" with its hyphen is accepted
  // and arrives unchanged.
  for (const std::string& method : {std::string("GE T"), std::string("GET\r\nX-Injected: 1"), std::string("P\tUT"),
                                    std::string("GET\0", 4), std::string("G\xc3\xa9T")}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(Perform(RequestFor(UrlOf(server), method)).ok);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(Perform(RequestFor(UrlOf(server), "M-SEARCH")).ok);
  EXPECT_EQ(server.requests().back().method, "M-SEARCH");
}

TEST(HttpTransport, SentHeaders) {
  TlsTestServer server(PlainServer(), AnswerOk());
  struct Case {
    const char* what;
    std::string userAgent;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool addDefaultContentType;
    const char* expectUserAgent;
    const char* expectContentType;  // "" when none may be sent
  };
  // A 1.5 MiB body shows that Expect stays suppressed on a large upload too.
  const std::string big(1536 * 1024, 'x');
  const Case cases[] = {
      {"default agent",
       "",
       {{"User-Agent", "Dropped/1"}},
       "",
       false,
       "Zentoro/14.0.1 (Linux; Android 12; SM-S918B)",
       ""},
      {"own agent", "Own/3", {{"user-agent", "Dropped/1"}}, "", false, "Own/3", ""},
      {"own agent with a line break",
       "Own/3\r\nX-Injected: 1",
       {},
       "",
       false,
       "Zentoro/14.0.1 (Linux; Android 12; SM-S918B)",
       ""},
      {"form type",
       "",
       {},
       "a=1",
       true,
       "Zentoro/14.0.1 (Linux; Android 12; SM-S918B)",
       "application/x-www-form-urlencoded"},
      {"no curl form type", "", {}, "a=1", false, "Zentoro/14.0.1 (Linux; Android 12; SM-S918B)", ""},
      {"game type",
       "",
       {{"content-TYPE", "text/json"}},
       "{}",
       true,
       "Zentoro/14.0.1 (Linux; Android 12; SM-S918B)",
       "text/json"},
      {"large body, no Expect", "", {}, big, false, "Zentoro/14.0.1 (Linux; Android 12; SM-S918B)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkyloomHttpRequest r = RequestFor(UrlOf(server, "/h"), "POST", c.body);
    r.userAgent = c.userAgent;
    r.headers = c.headers;
    // Every case adds the same four headers: two X-Order in order, an empty X-Empty, and an X-Bad
    // whose value would inject a line. The checks below expect both X-Order lines in their order,
    // X-Empty present and empty, and neither X-Bad nor X-Injected.
    r.headers.push_back({"X-Order", "1"});
    r.headers.push_back({"X-Order", "2"});
    r.headers.push_back({"X-Empty", ""});
    r.headers.push_back({"X-Bad", "v\r\nX-Injected: 1"});
    r.addDefaultContentType = c.addDefaultContentType;
    ASSERT_TRUE(Perform(r).ok);
    TlsTestRequest sent = server.requests().back();
    EXPECT_EQ(sent.Header("User-Agent"), c.expectUserAgent);
    EXPECT_EQ(sent.Header("Content-Type"), c.expectContentType);
    // An empty expected type means the Content-Type line must be absent altogether, not just
    // empty, so presence is checked apart from the value.
    EXPECT_EQ(HasHeaderLine(sent, "Content-Type"), *c.expectContentType != '\0');
    EXPECT_FALSE(HasHeaderLine(sent, "Accept"));
    EXPECT_FALSE(HasHeaderLine(sent, "Expect"));
    EXPECT_FALSE(HasHeaderLine(sent, "X-Bad"));
    EXPECT_FALSE(HasHeaderLine(sent, "X-Injected"));
    EXPECT_TRUE(HasHeaderLine(sent, "X-Empty"));
    EXPECT_EQ(sent.Header("X-Empty"), "");
    EXPECT_EQ(sent.body.size(), c.body.size());
    std::vector<std::string> order;
    for (const std::string& line : sent.header_lines) {
      if (line.rfind("X-Order", 0) == 0) order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"X-Order: 1", "X-Order: 2"}));
  }
}

TEST(HttpTransport, ResponseOfTheFinalAnswer) {
  // Redirects are followed, and the result describes only the final answer: status 201, body
  // "hello", and no X-Hop from the 302. Header names keep their first spelling, the two cookie
  // spellings merge into one entry, and X-Blank keeps its trailing spaces.
  TlsTestServer server(PlainServer(), [](const TlsTestRequest& q, TlsTestConnection& c) {
    if (q.target == "/moved") {
      c.Write(
          "HTTP/1.1 302 Found\r\nLocation: /final\r\nX-Hop: first\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (q.target == "/final") {
      c.Write(TlsTestServer::Answer(201, "hello", "Set-Cookie: a=1\r\nset-cookie: b=2\r\nX-Blank:   v  \r\n"));
    } else {
      c.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close");
    }
  });
  SkyloomHttpResult result = Perform(RequestFor(UrlOf(server, "/moved")));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "hello");
  EXPECT_EQ(result.contentLength, 5);
  std::vector<std::string> names;
  for (const JavaHeaderEntry& e : result.headers) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Connection", "Set-Cookie", "X-Blank"}));
  EXPECT_EQ(result.headers[2].values, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(result.headers[3].values, (std::vector<std::string>{"v  "}));

  // This answer has no Content-Length and ends when the connection closes, so contentLength falls
  // back to the body size: "until close" is 11 bytes.
  result = Perform(RequestFor(UrlOf(server, "/no-length")));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.contentLength, 11) << "the body length when no Content-Length came";
}

TEST(HttpTransport, PostAnsweredWith303BecomesGet) {
  // After a 303 the POST is repeated as a GET to the Location target with no body. The handler
  // echoes the method, so the body "GET" and the second recorded request both show it.
  TlsTestServer server(PlainServer(), [](const TlsTestRequest& q, TlsTestConnection& c) {
    if (q.target == "/form") {
      c.Write("HTTP/1.1 303 See Other\r\nLocation: /done\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      c.Write(TlsTestServer::Answer(200, q.method));
    }
  });
  SkyloomHttpResult result = Perform(RequestFor(UrlOf(server, "/form"), "POST", "a=1"));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "GET");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "a=1");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/done");
  EXPECT_EQ(requests[1].body, "");
}

TEST(HttpTransport, CertificatesAreCheckedWithExtraTrustFromTheSetting) {
  // Without a trust file the test authority is unknown and the transfer is refused. The file given
  // in the options adds trust, and the "/hop" redirect is followed under it to the 200 "ok".
  // Another authority's certificate stays refused even with that file. A missing trust file
  // refuses instead of falling back, and a self-signed certificate passes only with its own file.
  TlsTestServer server(SecureServer(), [](const TlsTestRequest& q, TlsTestConnection& c) {
    c.Write(q.target == "/hop"
                ? "HTTP/1.1 302 Found\r\nLocation: /end\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                : TlsTestServer::Answer(200, "ok"));
  });
  TlsTestServer rogue(SecureServer(Certificate::kOtherAuthority), AnswerOk());
  TlsTestServer self(SecureServer(Certificate::kSelfSigned), AnswerOk());
  struct Case {
    const char* what;
    const TlsTestServer* target;
    std::string trust;
    bool ok;
  };
  const Case cases[] = {
      {"unknown authority refused", &server, "", false},
      {"trusted through the setting", &server, server.ca_file(), true},
      {"another authority's certificate refused", &rogue, server.ca_file(), false},
      {"unreadable trust file refused", &server, server.ca_file() + ".missing", false},
      {"self-signed refused", &self, "", false},
      {"self-signed trusted through the setting", &self, self.ca_file(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The braces fill the first member of HttpTransportOptions with the trust file path.
    SkyloomHttpResult result = Perform(RequestFor(UrlOf(*c.target, "/hop", true)), {c.trust});
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.status, c.ok ? 200 : -1);
    EXPECT_EQ(std::string(result.body.begin(), result.body.end()), c.ok ? "ok" : "");
  }
  // A name that the certificate does not carry.
  SkyloomHttpResult byName =
      Perform(RequestFor("https://localhost:" + std::to_string(server.port()) + "/"), {server.ca_file()});
  EXPECT_FALSE(byName.ok);
}

TEST(HttpTransport, NoRedirectFromHttpsToHttp) {
  TlsTestServer plain(PlainServer(), AnswerOk());
  const std::string downgrade = UrlOf(plain, "/plain");
  // The Location value however the server spells it, and through a second
  // https hop first.
  TlsTestServer secure(SecureServer(), [&](const TlsTestRequest& q, TlsTestConnection& c) {
    // Each path gives the Location of the plain server in another spelling: as is, with an
    // upper-case scheme, or behind a tab, vertical tab or form feed. "/hop" first redirects within
    // https to "/upper". Each must be refused before the plain server sees a request.
    std::string location = q.target == "/hop" ? "/upper" : downgrade;
    if (q.target == "/upper") location = "HTTP" + downgrade.substr(4);
    if (q.target == "/tab") location = "\t" + downgrade;
    if (q.target == "/vtab") location = "\v" + downgrade;
    if (q.target == "/feed") location = "\f" + downgrade;
    c.Write("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  for (const char* path : {"/", "/hop", "/tab", "/vtab", "/feed"}) {
    SCOPED_TRACE(path);
    SkyloomHttpResult result = Perform(RequestFor(UrlOf(secure, path, true)), {secure.ca_file()});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(plain.requests().empty());
  }
  // Five paths give six requests, because "/hop" adds one more to "/upper".
  EXPECT_EQ(secure.requests().size(), 6u);

  // Upwards is fine.
  TlsTestServer up(SecureServer(), AnswerOk());
  // The other way round, http to https, is followed, and the trust file for the https target is
  // given so that it passes the certificate check.
  TlsTestServer start(PlainServer(), [&](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write("HTTP/1.1 301 Moved\r\nLocation: " + UrlOf(up, "/", true) +
            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  SkyloomHttpResult result = Perform(RequestFor(UrlOf(start, "/")), {up.ca_file()});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.status, 200);
}

TEST(HttpTransport, BodiesCutShortFail) {
  // The answers are sent in 1 MiB chunks: 70 for /huge and 64 for /limit. A failed Write ends the
  // handler once the client has stopped reading.
  const std::string chunk(1 << 20, 'z');
  TlsTestServer server(PlainServer(), [&](const TlsTestRequest& q, TlsTestConnection& c) {
    if (q.target == "/huge") {
      // 70 MiB is more than kMaxHttpBodyBytes, which the /limit check shows to be 64 MiB, so the
      // transfer fails and no partial body is kept.
      const size_t total = size_t{70} << 20;
      if (!c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n")) return;
      for (size_t sent = 0; sent < total; sent += chunk.size()) {
        if (!c.Write(chunk)) return;
      }
    } else if (q.target == "/short") {
      // 50 of the 100 promised bytes arrive before the connection ends, so the body is incomplete
      // and the request fails.
      c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 's'));
    } else {
      const size_t total = size_t{64} << 20;
      c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
      for (size_t sent = 0; sent < total; sent += chunk.size()) {
        if (!c.Write(chunk)) return;
      }
    }
  });
  for (const char* path : {"/huge", "/short"}) {
    SCOPED_TRACE(path);
    SkyloomHttpResult result = Perform(RequestFor(UrlOf(server, path)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.body.empty());
  }
  SkyloomHttpResult limit = Perform(RequestFor(UrlOf(server, "/limit")));
  EXPECT_TRUE(limit.ok) << "exactly 64 MiB is still whole";
  EXPECT_EQ(static_cast<int64_t>(limit.body.size()), kMaxHttpBodyBytes);
}

TEST(HttpTransport, StoppedRequestEndsWithinMoments) {
  // The server falls silent until it is destroyed; only the stop ends the request early.
  TlsTestServer server(PlainServer(), [](const TlsTestRequest&, TlsTestConnection& c) {
    // Only 3 of the 10 promised bytes arrive, then the server pauses, so only the stop check or
    // the time-out can end the transfer.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.Pause(kHangLimit);
  });
  SkyloomHttpRequest r = RequestFor(UrlOf(server));
  r.timeoutMs = 60000;
  std::atomic<bool> closed{false};
  // The flag is set once the server has the request, so the stop fires mid-transfer and not before
  // the connection.
  std::thread closer([&] {
    WaitUntil([&] { return !server.requests().empty(); });
    closed = true;
  });
  auto begin = std::chrono::steady_clock::now();
  SkyloomHttpResult result = Perform(r, {}, [&] { return closed.load(); });
  auto waited = std::chrono::steady_clock::now() - begin;
  // The thread is joined before the checks, so it never outlives the server or the flag it reads.
  closer.join();
  EXPECT_FALSE(result.ok);
  EXPECT_LT(waited, 30s) << "far below the 60 s receive time-out";
}

TEST(HttpTransport, StalledServerHitsTheClampedTimeout) {
  TlsTestServer server(PlainServer(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.Pause(kHangLimit);
  });
  SkyloomHttpRequest r = RequestFor(UrlOf(server));
  // 1000 ms is raised to the 5000 ms lower bound, so the wait must be at least about 4.5 s but
  // stay far below the 30 s default.
  r.timeoutMs = 1000;
  auto begin = std::chrono::steady_clock::now();
  SkyloomHttpResult result = Perform(r);
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(result.ok);
  EXPECT_GE(waited, 4500ms) << "1 s is raised to 5 s";
  EXPECT_LT(waited, 25s) << "far below the 30 s a request has without a time-out of its own";
}

}  // namespace
