/*
 * Tests the update download against a local TLS test server. The Download helper wraps
 * DownloadUpdateAsset with NetOptionsFor, records every (done, total) progress call, and can raise
 * the cancel flag after a set number of calls. The tests check that trusted redirects are followed
 * and that chunked and proxied bodies arrive whole. They also check that each refused URL, HTTP
 * error, cut-off body, cancel or stall fails with a fixed message and leaves no archive on disk.
 * The last tests cover the checksum check, byte-size formatting and percent-based progress
 * reports, none of which touch the network.
 */
#include "updater/update_download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "connect_proxy.h"
#include "net_rig.h"
#include "platform/sha256.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Byte i is (i * 7 + 3) mod 256: byte 0 is 3, byte 1 is 10, and byte 37 is 6. The pattern repeats
// every 256 bytes, so bytes lost or reordered within a block change the file.
std::string Payload(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 3);
  return data;
}

// Collects one download's outcome: the result, the error text, and each progress pair in the order
// the callbacks came.
struct DownloadRun {
  bool ok = false;
  std::string error;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
};

// When a cancel flag is given, the flag is raised inside the callback whose call count equals
// cancelAfter. With 3, that is during the third report. The default of -1 never matches, because
// the count is at least 1 by then. silenceMs is passed on to NetOptionsFor.
DownloadRun Download(const TlsTestServer& server, const fs::path& archive, const std::string& url = kAssetUrl,
                     std::atomic<bool>* cancel = nullptr, int cancelAfter = -1, int silenceMs = 0) {
  DownloadRun run;
  auto progress = [&](uint64_t done, uint64_t total) {
    run.progress.emplace_back(done, total);
    if (cancel && static_cast<int>(run.progress.size()) == cancelAfter) *cancel = true;
  };
  run.ok = DownloadUpdateAsset(url, archive, progress, cancel, run.error, NetOptionsFor(server, silenceMs));
  return run;
}

// github.com answers with a 302 to objects.githubusercontent.com, so exactly two requests are
// expected. The first carries the release path and User-Agent; the second carries the redirect's
// path and query unchanged.
TEST(UpdateDownload, FollowsATrustedRedirectAndReportsProgress) {
  const std::string payload = Payload(200000);
  TlsTestServer server(UpdateServerOptions(), [&](const TlsTestRequest& r, TlsTestConnection& c) {
    if (r.host == "github.com") {
      c.Write(TlsTestServer::Answer(302, "moved", "Location: https://objects.githubusercontent.com/blob/7?sig=1\r\n"));
    } else {
      c.Write(TlsTestServer::Answer(200, payload));
    }
  });
  TempFolder folder;
  // The sub folder does not exist yet, so the download must create the archive's parent folders.
  fs::path archive = folder.path / "sub" / "_update_download.zip";
  DownloadRun run = Download(server, archive);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadFile(archive), payload);

  std::vector<TlsTestRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].host, "github.com");
  EXPECT_EQ(requests[0].target, "/zentoro-pc/zentoro-pc-ruzo/releases/download/v1.4.0/z.zip");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Zentoro-PC-Ruzo/1.3.1");
  EXPECT_EQ(requests[1].host, "objects.githubusercontent.com");
  EXPECT_EQ(requests[1].target, "/blob/7?sig=1");

  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back(), std::make_pair(uint64_t{200000}, uint64_t{200000}));
  // Strictly rising done values mean no progress report repeats a byte count.
  for (size_t i = 1; i < run.progress.size(); ++i) EXPECT_GT(run.progress[i].first, run.progress[i - 1].first);
}

// The chunked body has no Content-Length, so total is reported as 0. The done value is the sum of
// the chunks, 4 + 3 = 7.
TEST(UpdateDownload, ProgressWithoutALength) {
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n");
  });
  TempFolder folder;
  DownloadRun run = Download(server, folder.path / "a.zip");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadFile(folder.path / "a.zip"), "abcdefg");
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back(), std::make_pair(uint64_t{7}, uint64_t{0}));
}

// The X-Sum trailer comes after the last zero-size chunk and must not end up in the file.
TEST(UpdateDownload, TrailersAfterAChunkedBody) {
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\nConnection: close\r\n\r\n"
            "4\r\nabcd\r\n3\r\nefg\r\n0\r\nX-Sum: 7\r\n\r\n");
  });
  TempFolder folder;
  DownloadRun run = Download(server, folder.path / "a.zip");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadFile(folder.path / "a.zip"), "abcdefg");
}

struct FailureCase {
  const char* label;
  std::string url;
  std::string answer;  // the answer of github.com; objects.githubusercontent.com answers 200 "data"
  std::string error;
  // Number of requests the server is expected to see. A value of 0 means the URL is refused before
  // any connection is made.
  size_t requests;
};

// Each case gets a fresh server and folder, so the request count and the archive check cover that
// case only.
TEST(UpdateDownload, FailuresLeaveNoArchive) {
  // The relative Location /again stays on github.com, so the loop case expects 11 requests before
  // it fails. In the query case the host is evil.example; the trusted name appears only after the
  // ?.
  const FailureCase cases[] = {
      {"redirect to another host", kAssetUrl,
       TlsTestServer::Answer(302, "", "Location: https://evil.example/z.zip\r\n"), "Blocked untrusted download URL.", 1},
      {"redirect to plain http", kAssetUrl,
       TlsTestServer::Answer(301, "", "Location: http://objects.githubusercontent.com/z.zip\r\n"),
       "Blocked untrusted download URL.", 1},
      {"redirect loop", kAssetUrl, TlsTestServer::Answer(302, "", "Location: /again\r\n"),
       "Download failed to connect.", 11},
      {"not found", kAssetUrl, TlsTestServer::Answer(404, "missing"), "Download failed (HTTP 404).", 1},
      {"empty", kAssetUrl, TlsTestServer::Answer(200, ""), "Downloaded update archive was empty.", 1},
      {"closed early", kAssetUrl, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a few bytes",
       "Network read interrupted during download.", 1},
      {"chunks cut off", kAssetUrl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort",
       "Network read interrupted during download.", 1},
      {"untrusted URL", "https://evil.example/z.zip", "", "Blocked untrusted download URL.", 0},
      {"trusted suffix in the query", "https://evil.example?.objects.githubusercontent.com", "",
       "Blocked untrusted download URL.", 0},
      {"plain http URL", "http://github.com/z.zip", "", "Blocked untrusted download URL.", 0},
      {"not a URL", "https://github.com/a b.zip", "", "Invalid HTTPS download URL.", 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    TlsTestServer server(UpdateServerOptions(), [&](const TlsTestRequest& r, TlsTestConnection& conn) {
      conn.Write(r.host == "github.com" ? c.answer : TlsTestServer::Answer(200, "data"));
    });
    TempFolder folder;
    fs::path archive = folder.path / "_update_download.zip";
    DownloadRun run = Download(server, archive, c.url);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, c.error);
    // Every failure, including one after bytes were received, must leave no archive behind.
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

// The proxy's own answer to CONNECT is not the server's: it must neither open
// the archive nor count as download progress.
TEST(UpdateDownload, ThroughAProxyFromTheEnvironment) {
  // With a Content-Length of 5000, any progress report carrying a different total would show the
  // proxy's reply was counted.
  const std::string payload = Payload(5000);
  struct Case {
    const char* label;
    std::string answer;  // of github.com; objects.githubusercontent.com answers the payload
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"redirect, then the archive",
       TlsTestServer::Answer(302, "moved", "Location: https://objects.githubusercontent.com/blob\r\n"), true, ""},
      {"not found", TlsTestServer::Answer(404, "missing"), false, "Download failed (HTTP 404)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TlsTestServer server(UpdateServerOptions(), [&](const TlsTestRequest& r, TlsTestConnection& conn) {
      conn.Write(r.host == "github.com" ? c.answer : TlsTestServer::Answer(200, payload));
    });
    ConnectProxy proxy(server.port());
    // With connect_to cleared, the test expects the connection to go through the proxy named in
    // https_proxy. The tunnels() check below confirms it.
    UpdateNetOptions net = NetOptionsFor(server);
    net.connect_to.clear();
    // The environment is process-wide. Both spellings of no_proxy are unset so no exclusion
    // applies, and both proxy spellings are set. The proxy variables are unset right after the
    // download so other tests do not use the proxy.
    for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
    for (const char* name : {"https_proxy", "HTTPS_PROXY"}) setenv(name, proxy.url().c_str(), 1);
    TempFolder folder;
    fs::path archive = folder.path / "_update_download.zip";
    std::string error;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    bool ok = DownloadUpdateAsset(
        kAssetUrl, archive, [&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); }, nullptr, error,
        net);
    for (const char* name : {"https_proxy", "HTTPS_PROXY"}) unsetenv(name);

    EXPECT_GE(proxy.tunnels(), 1);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fs::exists(archive), c.ok);
    if (c.ok) {
      EXPECT_EQ(ReadFile(archive), payload);
      ASSERT_FALSE(progress.empty());
      // Every report must carry the archive's length, 5000, never a value taken from the proxy's
      // CONNECT reply.
      for (const auto& [done, total] : progress) EXPECT_EQ(total, payload.size());
    } else {
      // A 404 from github.com must produce no progress reports at all.
      EXPECT_TRUE(progress.empty());
    }
  }
}

TEST(UpdateDownload, CancelDuringATrickle) {
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    // Write returns false once the client has gone, which ends the handler.
    if (!c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    // Trickles until the client goes, however long it takes to cancel.
    while (c.Write("x")) c.Pause(milliseconds(10));
  });
  TempFolder folder;
  fs::path archive = folder.path / "_update_download.zip";
  std::atomic<bool> cancel{false};
  // The flag is raised during the third progress report, and exactly three reports are expected
  // before the download stops.
  DownloadRun run = Download(server, archive, kAssetUrl, &cancel, 3);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "Update cancelled.");
  EXPECT_EQ(run.progress.size(), 3u);
  EXPECT_FALSE(fs::exists(archive));
}

// The server sends 3 of the 100 announced bytes and then goes quiet for kHangLimit. Passing 300 ms
// of silence to NetOptionsFor makes the stall end the read as an interrupted read.
TEST(UpdateDownload, SilenceMidwayIsAnInterruptedRead) {
  TlsTestServer server(UpdateServerOptions(), [](const TlsTestRequest&, TlsTestConnection& c) {
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    c.Pause(kHangLimit);
  });
  TempFolder folder;
  fs::path archive = folder.path / "_update_download.zip";
  DownloadRun run = Download(server, archive, kAssetUrl, nullptr, -1, 300);
  EXPECT_EQ(run.error, "Network read interrupted during download.");
  EXPECT_FALSE(fs::exists(archive));
}

TEST(UpdateDownload, UnwritableArchive) {
  TlsTestServer server(UpdateServerOptions(),
                       [](const TlsTestRequest&, TlsTestConnection& c) { c.Write(TlsTestServer::Answer(200, "data")); });
  TempFolder folder;
  std::ofstream(folder.path / "plain_file") << "x";
  // The archive's parent is a regular file, so the archive cannot be created there.
  DownloadRun run = Download(server, folder.path / "plain_file" / "a.zip");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "Could not write download file to disk.");
}

// A sha256: digest is compared without regard to case. An empty digest or one of another kind is
// accepted. On a mismatch the archive is deleted, which is why the archive's existence must equal
// ok.
TEST(UpdateDownload, DigestOfTheArchive) {
  TempFolder folder;
  fs::path archive = folder.path / "a.zip";
  const std::string data = "archive bytes";
  std::string hex = platform::Sha256Hex(data.data(), data.size());
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* label;
    std::string digest;
    bool ok;
  };
  const Case cases[] = {
      {"matching", "sha256:" + hex, true},
      {"matching in capitals", "sha256:" + upper, true},
      {"none stated", "", true},
      {"another kind", "md5:0123", true},
      {"mismatch", "sha256:" + std::string(64, '0'), false},
      {"truncated", "sha256:" + hex.substr(0, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The archive is written anew for each case, because a failing case deletes it.
    std::ofstream(archive, std::ios::binary) << data;
    std::string error;
    EXPECT_EQ(VerifyAssetDigest(archive, c.digest, error), c.ok);
    EXPECT_EQ(fs::exists(archive), c.ok);
    EXPECT_EQ(error, c.ok ? "" : "Downloaded update archive does not match the release's checksum.");
  }
}

// Below 1024 bytes the size is shown in whole bytes. Below 1 MiB it is rounded to whole KB: 1536 /
// 1024 = 1.5 shows as 2 KB, and 1048575 shows as 1024 KB. From 1048576 bytes the size is shown in
// MB with one decimal: 5767168 / 1048576 = 5.5.
TEST(UpdateDownload, FormatByteSize) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},       {1024, "1 KB"},          {1536, "2 KB"},
      {1048575, "1024 KB"}, {1048576, "1.0 MB"},    {5767168, "5.5 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
}

// Each case checks which calls produce a report. The percent is done * 100 / total rounded down:
// 600 / 2048 gives 29. A report is made only when the percent changes, so with a total of 1000, 1
// byte and 2 bytes both give 0 and only the first is reported. A total of 0 falls back to
// asset_size. With no size at all the percent stays 0 and the text shows only done. A done value
// past the total reports 100.
TEST(UpdateDownload, ProgressReports) {
  struct Case {
    const char* label;
    uint64_t asset_size;
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    std::vector<std::pair<int, std::string>> reports;
  };
  const Case cases[] = {
      {"known length", 0,
       {{512, 2048}, {600, 2048}, {1024, 2048}, {2048, 2048}},
       {{25, "Downloading z.zip (512 B / 2 KB)"}, {29, "Downloading z.zip (600 B / 2 KB)"},
        {50, "Downloading z.zip (1 KB / 2 KB)"}, {100, "Downloading z.zip (2 KB / 2 KB)"}}},
      {"same percentage once", 0, {{1, 1000}, {2, 1000}, {10, 1000}}, {{0, "Downloading z.zip (1 B / 1000 B)"},
                                                                        {1, "Downloading z.zip (10 B / 1000 B)"}}},
      {"asset size stands in", 4096, {{1024, 0}, {4096, 0}},
       {{25, "Downloading z.zip (1 KB / 4 KB)"}, {100, "Downloading z.zip (4 KB / 4 KB)"}}},
      {"no size at all", 0, {{100, 0}, {5000, 0}}, {{0, "Downloading z.zip (100 B)"}}},
      {"more than announced", 0, {{3000, 2048}}, {{100, "Downloading z.zip (3 KB / 2 KB)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::pair<int, std::string>> reports;
    DownloadProgress progress("z.zip", c.asset_size,
                              [&](int percent, const std::string& text) { reports.emplace_back(percent, text); });
    for (const auto& [done, total] : c.calls) progress(done, total);
    EXPECT_EQ(reports, c.reports);
  }
}

}  // namespace
