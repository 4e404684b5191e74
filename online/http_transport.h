#pragma once
// The game's HTTP requests over libcurl: one easy handle per request, HTTP/1.1,
// certificates and host names always checked (plus an optional file of extra
// trusted authorities for a private server), redirects followed but never from
// https to http, and a body that is cut short reported as a failure.
// curl_global_init must have run once before the first request.
#include <cstdint>
#include <string>
#include <vector>

#include "online/http_request.h"

struct HttpTransportOptions {
  // PEM file of authorities trusted besides the system's; empty for none.
  std::string extraTrustFile;
};

inline constexpr int64_t kMaxHttpBodyBytes = int64_t{64} << 20;
inline constexpr int32_t kHttpConnectTimeoutMs = 20000;

// Raw response headers (status line first, CRLF or LF lines) into entries
// merged by name without regard to case, and the Content-Length value.
void ParseHttpResponseHeaders(const std::string& rawHeaders, std::vector<JavaHeaderEntry>& entries,
                              int32_t& contentLength);

// The URL with every byte that may not stand raw in a request line
// percent-encoded in its path, query and fragment: controls, space, DEL,
// bytes from 0x80 up and a "%" that starts no "%XX"; "%XX" already there
// stays as it is and the scheme and host are left for curl to judge.
std::string EscapeUrlForCurl(const std::string& url);

// The longest silence allowed once connected: the request's timeout kept
// within 5 to 60 seconds.
int32_t ClampedReceiveTimeoutMs(int32_t timeoutMs);

// The request's user agent, or the game's own phone-like one; neither when it
// holds CR, LF or NUL (empty: no User-Agent line is sent).
std::string EffectiveUserAgent(const SkyloomHttpRequest& request);

// The header rows handed to curl: the game's headers in order (no
// User-Agent, none with CR, LF or NUL), the form content type where the
// request asks for it, and empty rows that stop curl adding Accept, Expect
// and Content-Type on its own.
std::vector<std::string> CurlHeaderRows(const SkyloomHttpRequest& request);

SkyloomHttpResult PerformHttpRequest(const SkyloomHttpRequest& request, const HttpStopCheck& stopped,
                                     const HttpTransportOptions& options);

// PerformHttpRequest on a detached thread per request.
HttpTransport CurlHttpTransport(HttpTransportOptions options);
