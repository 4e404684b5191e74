#pragma once
// Shared pieces of the updater's network tests: the host names the local TLS
// server answers for, and request options that send those names to it.
#include <curl/curl.h>

#include <mutex>
#include <string>

#include "tls_test_server.h"
#include "updater/https_get.h"

inline TlsTestServer::Options UpdateServerOptions(bool rogue = false) {
  TlsTestServer::Options options;
  options.hosts = {"api.github.com", "github.com", "objects.githubusercontent.com", "evil.example"};
  options.rogue_certificate = rogue;
  return options;
}

inline UpdateNetOptions NetOptionsFor(const TlsTestServer& server, int receiveTimeoutMs = 0) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  UpdateNetOptions net;
  net.ca_file = server.ca_file();
  net.connect_to = server.ConnectToRows();
  net.connect_timeout_ms = 3000;
  net.receive_timeout_ms = receiveTimeoutMs;
  return net;
}
