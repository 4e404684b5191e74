#pragma once
// Shared pieces of the updater's network tests: the host names the local TLS
// server answers for, and request options that send those names to it.
#include <curl/curl.h>

#include <mutex>
#include <string>

#include "tls_test_server.h"
#include "updater/https_get.h"

// The release asset most tests download.
inline const std::string kAssetUrl = "https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/download/v1.4.0/z.zip";

inline TlsTestServer::Options UpdateServerOptions(bool rogue = false) {
  TlsTestServer::Options options;
  options.hosts = {"api.github.com", "github.com", "objects.githubusercontent.com", "evil.example"};
  options.rogue_certificate = rogue;
  return options;
}

// Without `silenceMs` the client waits for the server as long as only a hang
// could take. A test of a silent server gives the silence it waits out; the
// connect limit is then short too, as the client allows both before an answer.
inline UpdateNetOptions NetOptionsFor(const TlsTestServer& server, int silenceMs = 0) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  UpdateNetOptions net;
  net.ca_file = server.ca_file();
  net.connect_to = server.ConnectToRows();
  net.connect_timeout_ms = silenceMs > 0 ? 3000 : 60000;
  net.receive_timeout_ms = silenceMs > 0 ? silenceMs : 60000;
  return net;
}
