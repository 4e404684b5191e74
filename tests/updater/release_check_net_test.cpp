/*
 * Runs the release check end to end against a local TLS test server. Each test sets how the server
 * answers, calls CheckLatestRelease or UpdateCheckWorker with options that point at that server,
 * then checks both the ReleaseInfo that comes back and the requests the server recorded. The cases
 * cover a good answer, error statuses, chunked and oversized bodies, a refused certificate,
 * silence before and during the body, a redirect off the allowed hosts, and whether the worker
 * hands over its result.
 */
#include <gtest/gtest.h>

#include <string>

#include "net_rig.h"
#include "updater/release_check.h"

namespace {

// A minimal latest-release answer: a tag one minor version above the v1.3.1 that CheckAgainst
// passes, a Markdown body with CRLF line ends, and one asset whose download URL is on github.com,
// so the parser can pick it.
const std::string kRelease =
    R"({"tag_name":"v1.4.0","name":"Spring","body":"# New\r\n- fast","assets":[{"name":"zentoro-pc-ruzo-linux.zip",)"
    R"("size":2048,"browser_download_url":"https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/download/v1.4.0/z.zip"}]})";

// Every network test checks from version v1.3.1 against the shared repository constant. silenceMs
// goes to NetOptionsFor; the tests that stall the server pass 300, and the rest keep 0.
ReleaseInfo CheckAgainst(const TlsTestServer& server, int silenceMs = 0) {
  return CheckLatestRelease("v1.3.1", kReleaseRepository, NetOptionsFor(server, silenceMs));
}

TEST(ReleaseCheckNet, FindsTheNewerRelease) {
  TlsTestServer server(UpdateServerOptions(),
                       [](const TlsTestRequest&, TlsTestConnection& c) { c.Write(TlsTestServer::Answer(200, kRelease)); });
  ReleaseInfo info = CheckAgainst(server);
  EXPECT_TRUE(info.ok) << info.error;
  EXPECT_TRUE(info.update_available);
  // The leading v of the passed version is stripped before it is reported.
  EXPECT_EQ(info.current_version, "1.3.1");
  EXPECT_EQ(info.latest_version, "1.4.0");
  EXPECT_EQ(info.display_name, "Spring");
  // The heading marker is dropped, CRLF becomes LF, and the leading dash of the list line becomes
  // a three-byte UTF-8 sequence.
  EXPECT_EQ(info.notes, "New\n\xE2\x80\xA2 fast");
  EXPECT_EQ(info.asset_size, 2048u);

  std::vector<TlsTestRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The request goes to the latest-release endpoint of the repository, and the Host header still
  // names the public API host.
  EXPECT_EQ(requests[0].target, "/repos/zentoro-pc/zentoro-pc-ruzo/releases/latest");
  EXPECT_EQ(requests[0].host, "api.github.com");
  // The User-Agent carries the current version without its v.
  EXPECT_EQ(requests[0].Header("User-Agent"), "Zentoro-PC-Ruzo/1.3.1");
  EXPECT_EQ(requests[0].Header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[0].Header("X-GitHub-Api-Version"), "2022-11-28");
}

// One canned raw answer and what the check must report for it.
struct AnswerCase {
  const char* label;
  std::string answer;
  bool ok;
  std::string error;
  std::string current;  // empty when the check failed before reading a release
};

TEST(ReleaseCheckNet, AnswersOfTheService) {
  // A 403 or 404 status fails before any body is read, so current_version stays empty. A 200 with
  // an unusable body fails later, with current_version already set. The chunked case splits the
  // JSON across a 5-byte and a 0x10-byte chunk that must be joined. The last case puts 3 MiB of
  // filler before tag_name, so the tag falls past the read cap and is reported missing.
  const AnswerCase cases[] = {
      {"rate limited", TlsTestServer::Answer(403, R"({"message":"API rate limit exceeded"})"), false,
       "GitHub returned HTTP 403.", ""},
      {"no releases", TlsTestServer::Answer(404, R"({"message":"Not Found"})"), false, "GitHub returned HTTP 404.", ""},
      {"empty body", TlsTestServer::Answer(200, ""), false, "Invalid response from GitHub Releases API.", "1.3.1"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\n{\"tag\r\n"
       "10\r\n_name\":\"v1.4.0\"}\r\n0\r\n\r\n",
       true, "", "1.3.1"},
      {"body after the cap", TlsTestServer::Answer(200, R"({"body":")" + std::string(3 << 20, 'x') + R"(","tag_name":"v2"})"),
       false, "GitHub release response is missing tag_name.", "1.3.1"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh server per case, so each one records only its own request. The lambda captures c by
    // reference, which lives through the loop body.
    TlsTestServer server(UpdateServerOptions(),
                         [&](const TlsTestRequest&, TlsTestConnection& conn) { conn.Write(c.answer); });
    ReleaseInfo info = CheckAgainst(server);
    EXPECT_EQ(info.ok, c.ok);
    EXPECT_EQ(info.error, c.error);
    EXPECT_EQ(info.current_version, c.current);
  }
}

// With the argument true, the server presents a certificate that the check must refuse.
TEST(ReleaseCheckNet, RogueCertificateIsRefused) {
  bool answered = false;
  TlsTestServer server(UpdateServerOptions(true), [&](const TlsTestRequest&, TlsTestConnection& c) {
    answered = true;
    c.Write(TlsTestServer::Answer(200, kRelease));
  });
  ReleaseInfo info = CheckAgainst(server);
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.error, "Unable to reach GitHub (offline or blocked).");
  EXPECT_EQ(info.current_version, "");
  // No request was recorded, so the refusal came during the handshake, before anything was sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST(ReleaseCheckNet, SilentServerBeforeTheAnswer) {
  TlsTestServer server(UpdateServerOptions(),
                       [](const TlsTestRequest&, TlsTestConnection& c) { c.Pause(kHangLimit); });
  // The server stays silent past the 300 ms given to the check, so the check gives up before any
  // status line. It reports the same error as a failed connection.
  ReleaseInfo info = CheckAgainst(server, 300);
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.error, "Unable to reach GitHub (offline or blocked).");
}

TEST(ReleaseCheckNet, StallInTheBodyKeepsWhatArrived) {
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    std::string partial = R"({"tag_name":"v1.4.0","name":"Half",)";
    // Content-Length promises 4000 bytes, but only part of the JSON object arrives before the
    // stall.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + partial);
    c.Pause(kHangLimit);
  });
  // The check parses what arrived: the name is read, but no asset is, so no update is offered.
  ReleaseInfo info = CheckAgainst(server, 300);
  EXPECT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.display_name, "Half");
  EXPECT_FALSE(info.update_available);
}

TEST(ReleaseCheckNet, RedirectOutsideTheAllowListIsRefused) {
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write(TlsTestServer::Answer(302, "", "Location: https://evil.example/latest\r\n"));
  });
  ReleaseInfo info = CheckAgainst(server);
  EXPECT_EQ(info.error, "Unable to reach GitHub (offline or blocked).");
  // Exactly one request reached the server, so the redirect was not followed.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ReleaseCheckNet, WorkerDeliversOnlyWhileTheWindowLives) {
  TlsTestServer server(UpdateServerOptions(),
                       [](const TlsTestRequest&, TlsTestConnection& c) { c.Write(TlsTestServer::Answer(200, kRelease)); });
  struct Case {
    bool alive;
    bool manual;
  };
  for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::to_string(c.alive) + " " + std::to_string(c.manual));
    auto alive = std::make_shared<std::atomic<bool>>(c.alive);
    std::vector<std::pair<std::string, bool>> delivered;
    // The worker runs to completion within this call, so delivered can be inspected right after.
    // The result reaches the callback, with the manual flag passed in, only while the shared alive
    // flag is true; with it false, nothing is delivered.
    UpdateCheckWorker(alive, "1.3.1", c.manual,
                      [&](ReleaseInfo&& info, bool manual) { delivered.emplace_back(info.latest_version, manual); },
                      NetOptionsFor(server));
    if (c.alive) {
      ASSERT_EQ(delivered.size(), 1u);
      EXPECT_EQ(delivered[0], std::make_pair(std::string("1.4.0"), c.manual));
    } else {
      EXPECT_TRUE(delivered.empty());
    }
  }
}

}  // namespace
