/*
 * Carries out one game HTTP request over a curl easy handle and turns the answer into a
 * SkyloomHttpResult. PerformHttpRequest checks the URL and method, sets the options and header
 * rows, and routes curl's callbacks into one Transfer. That Transfer holds the latest response's
 * headers and body, the silence clock and the https latch. A failed perform, a stop, a silence
 * timeout, an oversized body or an https-to-http hop leaves the result with ok false.
 * CurlHttpTransport wraps this with a copy of the options and one detached thread per request.
 */
#include "online/http_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "platform/curl_transfer.h"
#include "platform/device_profile.h"
#include "platform/text.h"
#include "platform/verbose.h"

namespace {

using Clock = std::chrono::steady_clock;

// The request's timeout is held to this range before it becomes the silence limit: 2000 becomes
// 5000, and 90000 becomes 60000.
constexpr int32_t kMinReceiveTimeoutMs = 5000;
constexpr int32_t kMaxReceiveTimeoutMs = 60000;
constexpr long kMaxRedirects = 10;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The view is built with length 3 so the NUL is among the searched characters; a plain C string
// would end before it.
bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// The three digits after the first space of a status line; 0 without them.
long StatusOf(std::string_view line) {
  // For example "HTTP/1.1 301 Moved" gives 301, while "HTTP/2 20" gives 0 because three digits do
  // not follow the space.
  size_t at = line.find(' ');
  if (at == std::string_view::npos || line.size() < at + 4) return 0;
  long status = 0;
  for (size_t k = at + 1; k < at + 4; ++k) {
    if (line[k] < '0' || line[k] > '9') return 0;
    status = status * 10 + (line[k] - '0');
  }
  return status;
}

// A decimal 32-bit number after optional white space and sign; false when
// there are no digits or the number does not fit.
bool ReadInt32(const std::string& text, int32_t& out) {
  // errno is cleared first because strtol sets it only on overflow. Trailing text is allowed, so
  // "12abc" gives 12, while "abc" or "99999999999" gives false and leaves `out` untouched.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<int32_t>(n);
  return true;
}

// What one transfer collects from curl's callbacks.
struct Transfer {
  Transfer(CURL* curl, const HttpStopCheck& stopped, int32_t silenceMs)
      : curl(curl), stopped(stopped), silence(silenceMs) {}

  CURL* curl;
  // Held by reference, so the check must outlive the transfer; PerformHttpRequest's own argument
  // does.
  const HttpStopCheck& stopped;
  std::chrono::milliseconds silence;
  // Headers and body of the latest response only: redirects and interim
  // answers are dropped when the next status line comes.
  std::string rawHeaders;
  long status = 0;
  std::vector<uint8_t> body;
  bool connected = false;
  // Some request of this transfer went over https.
  bool secureBefore = false;
  // Moved by every header line, body chunk and change in bytes sent; OnProgress measures silence
  // from it.
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastSent = 0;
};

bool IsSecureHop(CURL* curl) {
  char* scheme = nullptr;
  return curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme && ToLower(scheme) == "https";
}

void TakeHeaderLine(Transfer& t, std::string_view line) {
  t.lastActivity = Clock::now();
  // A new status line starts a new response: after a 302 and then a 200, only the 200's headers
  // and body remain.
  if (line.starts_with("HTTP/")) {
    t.rawHeaders.assign(line.data(), line.size());
    t.body.clear();
    t.status = StatusOf(line);
    return;
  }
  t.rawHeaders.append(line.data(), line.size());
}

bool TakeBodyBytes(Transfer& t, const char* data, size_t n) {
  t.lastActivity = Clock::now();
  // Past kMaxHttpBodyBytes the callback takes nothing, and the short count makes curl fail the
  // transfer, so the request reports ok false.
  if (static_cast<int64_t>(t.body.size() + n) > kMaxHttpBodyBytes) return false;
  t.body.insert(t.body.end(), data, data + n);
  return true;
}

// Nothing may be thrown through curl: what cannot be held stops the transfer.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  try {
    TakeHeaderLine(*static_cast<Transfer*>(user), std::string_view(data, n));
    return n;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  try {
    return TakeBodyBytes(*static_cast<Transfer*>(user), data, n) ? n : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// A non-zero answer makes curl abort the transfer, either when the game asks to stop or when
// nothing has moved for longer than `silence`.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stopped && t->stopped()) return 1;
  const Clock::time_point now = Clock::now();
  if (!t->connected) {
    // The connect phase has its own limit; silence counts from the request on.
    curl_off_t ready = 0;
    // Until curl reports a pre-transfer time, the connect phase is still running, so only
    // CURLOPT_CONNECTTIMEOUT_MS limits it here.
    if (curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &ready) != CURLE_OK || ready <= 0) return 0;
    t->connected = true;
    t->lastActivity = now;
  }
  // Upload progress counts as activity, so a long body being sent is not taken for silence.
  if (sent != t->lastSent) {
    t->lastSent = sent;
    t->lastActivity = now;
  }
  return now - t->lastActivity > t->silence ? 1 : 0;
}

// Before each request of the transfer is sent, redirects included: never in
// the clear once a request went over https, however the redirect was spelt.
int OnRequestReady(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  const bool secure = IsSecureHop(t->curl);
  // A latch: after an https hop, a later http hop aborts. Going from http to https is allowed.
  if (t->secureBefore && !secure) return CURL_PREREQFUNC_ABORT;
  t->secureBefore = t->secureBefore || secure;
  return CURL_PREREQFUNC_OK;
}

CURLcode AddExtraTrust(CURL*, void* sslContext, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // The file's authorities are added to the store curl already set up, so the system's trust stays
  // in place. A file that cannot be loaded fails the handshake.
  if (X509_STORE_load_file(store, file->c_str()) == 1) return CURLE_OK;
  if (IsVerboseLogging()) std::printf("[ONLINE] Cannot load trusted certificates from %s\n", file->c_str());
  return CURLE_SSL_CACERT_BADFILE;
}

struct CurlRequest {
  CurlRequest() : curl(curl_easy_init()), url(curl_url()) {}
  // Copies are deleted so the handle, URL and header list are each freed exactly once.
  ~CurlRequest() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
    if (url) curl_url_cleanup(url);
  }
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  CURL* curl;
  CURLU* url;
  curl_slist* headers = nullptr;
};

// Parses the URL into `u`; only http and https are accepted.
bool SetUrl(CURLU* u, const std::string& url) {
  // Escaping comes first because curl_url_set rejects raw spaces and control bytes in a path.
  const std::string escaped = EscapeUrlForCurl(url);
  if (curl_url_set(u, CURLUPART_URL, escaped.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const std::string lower = ToLower(scheme);
  curl_free(scheme);
  return lower == "http" || lower == "https";
}

// A method goes into the request line as it is: letters and the other token
// characters only.
bool IsMethodToken(const std::string& method) {
  if (method.empty()) return false;
  for (char c : method) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

void SetMethodAndBody(CURL* c, const SkyloomHttpRequest& request) {
  // An empty method means GET. The body pointer is never null, so an empty POST sends an empty
  // body with no length confusion. curl keeps the pointer, so `request` must outlive the perform.
  const std::string method = request.method.empty() ? "GET" : request.method;
  const char* body = request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data());
  const auto bodySize = static_cast<curl_off_t>(request.body.size());
  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    return;
  } else if (method != "GET" || bodySize > 0) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (method == "POST" || bodySize > 0) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
  }
}

}  // namespace

void ParseHttpResponseHeaders(const std::string& rawHeaders, std::vector<JavaHeaderEntry>& entries,
                              int32_t& contentLength) {
  entries.clear();
  contentLength = 0;
  bool statusLine = true;
  size_t at = 0;
  // Given "HTTP/1.1 200 OK\r\nSet-Cookie: a\r\nset-cookie: b\r\n", the first line is skipped and
  // one entry "Set-Cookie" is made with values a and b, keeping the first spelling of the name.
  while (at < rawHeaders.size()) {
    size_t end = rawHeaders.find('\n', at);
    if (end == std::string::npos) end = rawHeaders.size();
    std::string line = rawHeaders.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (statusLine) {
      statusLine = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    const size_t valueStart = line.find_first_not_of(" \t", colon + 1);
    std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    const std::string lower = ToLower(name);
    // A value that is not a number leaves the count as it was, 0 unless an earlier Content-Length
    // line set it.
    if (lower == "content-length") ReadInt32(value, contentLength);
    bool merged = false;
    for (JavaHeaderEntry& entry : entries) {
      if (ToLower(entry.name) == lower) {
        entry.values.push_back(value);
        merged = true;
        break;
      }
    }
    if (!merged) entries.push_back({std::move(name), {std::move(value)}});
  }
}

std::string EscapeUrlForCurl(const std::string& url) {
  const size_t scheme = url.find("://");
  // A URL with no scheme, or with nothing after the host, is returned unchanged.
  if (scheme == std::string::npos) return url;
  const size_t rest = url.find_first_of("/?#", scheme + 3);
  if (rest == std::string::npos) return url;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = url.substr(0, rest);
  for (size_t k = rest; k < url.size(); ++k) {
    const auto c = static_cast<unsigned char>(url[k]);
    // For example "/a b?x=%zz" becomes "/a%20b?x=%25zz", while "%41" is kept as it is.
    const bool loneEscape = c == '%' && !(k + 2 < url.size() && IsHexDigit(url[k + 1]) && IsHexDigit(url[k + 2]));
    if (c <= 0x20 || c >= 0x7F || loneEscape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int32_t ClampedReceiveTimeoutMs(int32_t timeoutMs) {
  return std::clamp(timeoutMs, kMinReceiveTimeoutMs, kMaxReceiveTimeoutMs);
}

std::string EffectiveUserAgent(const SkyloomHttpRequest& request) {
  // curl writes the agent into its header line as it is, so one that would
  // split the line is not used.
  if (!request.userAgent.empty()) {
    if (!HasLineBreakOrNul(request.userAgent)) return request.userAgent;
    if (IsVerboseLogging()) std::printf("[ONLINE] HTTP user agent not sent: CR, LF or NUL in it\n");
  }
  const platform::DeviceProfile& device = platform::kDevice;
  std::string own = "Zentoro/" + request.versionText + " (Linux; Android " + std::string(device.release) + "; " +
                    std::string(device.model) + ")";
  return HasLineBreakOrNul(own) ? std::string() : own;
}

std::vector<std::string> CurlHeaderRows(const SkyloomHttpRequest& request) {
  std::vector<std::string> rows;
  bool contentType = false;
  bool accept = false;
  bool expect = false;
  for (const auto& [name, value] : request.headers) {
    if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) {
      if (IsVerboseLogging()) std::printf("[ONLINE] HTTP header not sent: CR, LF or NUL in its name or value\n");
      continue;
    }
    const std::string lower = ToLower(name);
    // Dropped because the agent is set on its own through CURLOPT_USERAGENT from
    // EffectiveUserAgent.
    if (lower == "user-agent") continue;
    contentType = contentType || lower == "content-type";
    accept = accept || lower == "accept";
    expect = expect || lower == "expect";
    // curl drops a header given as "Name:"; "Name;" sends it empty.
    rows.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!contentType && !request.body.empty() && request.addDefaultContentType) {
    rows.push_back("Content-Type: application/x-www-form-urlencoded");
    contentType = true;
  }
  // An empty "Name:" row stops curl sending its own header. "Expect:" also keeps curl from waiting
  // for a 100 Continue before a body.
  if (!contentType) rows.push_back("Content-Type:");
  if (!accept) rows.push_back("Accept:");
  if (!expect) rows.push_back("Expect:");
  return rows;
}

SkyloomHttpResult PerformHttpRequest(const SkyloomHttpRequest& request, const HttpStopCheck& stopped,
                                     const HttpTransportOptions& options) {
  SkyloomHttpResult result;
  CurlRequest r;
  // Each early return leaves the default result: ok false and status -1.
  if (!r.curl || !r.url || !SetUrl(r.url, request.url)) return result;
  if (!request.method.empty() && !IsMethodToken(request.method)) return result;
  CURL* c = r.curl;
  Transfer t(c, stopped, ClampedReceiveTimeoutMs(request.timeoutMs));
  const std::string userAgent = EffectiveUserAgent(request);
  curl_easy_setopt(c, CURLOPT_CURLU, r.url);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Redirects are limited to http and https and to kMaxRedirects hops. Peers and host names are
  // always verified.
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.extraTrustFile.empty()) {
    // The store is changed per request, so it must not be shared between them.
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddExtraTrust);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &options.extraTrustFile);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kHttpConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  SetMethodAndBody(c, request);
  // curl_slist_append copies each row, so the temporary vector may go. The list is freed by
  // CurlRequest.
  for (const std::string& row : CurlHeaderRows(request)) r.headers = curl_slist_append(r.headers, row.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, r.headers);
  RouteCurlTransfer(c, OnHeaderLine, OnBodyBytes, OnProgress, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnRequestReady);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  // Anything short of the whole final answer, cut bodies included, fails.
  if (curl_easy_perform(c) != CURLE_OK) return result;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  result.ok = true;
  result.status = static_cast<int32_t>(status);
  int32_t contentLength = 0;
  ParseHttpResponseHeaders(t.rawHeaders, result.headers, contentLength);
  result.contentLength = contentLength;
  result.body = std::move(t.body);
  // A response without Content-Length, such as a chunked one, reports the size of the body it
  // received. A HEAD keeps the header's value.
  if (result.contentLength == 0 && !result.body.empty()) {
    result.contentLength = static_cast<int64_t>(result.body.size());
  }
  return result;
}

HttpTransport CurlHttpTransport(HttpTransportOptions options) {
  HttpTransport transport;
  // The options are captured by copy, so the address passed as CURLOPT_SSL_CTX_DATA stays valid
  // for the whole perform.
  transport.perform = [options](const SkyloomHttpRequest& request, const HttpStopCheck& stopped) {
    return PerformHttpRequest(request, stopped, options);
  };
  transport.start = StartDetachedThread;
  return transport;
}
