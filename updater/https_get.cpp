/*
 * Fetches an HTTPS URL one hop at a time and follows redirects itself, so each target passes
 * IsTrustedDownloadUrl before it is requested. Each hop gets a fresh CurlHop handle and HopState.
 * SetUpHop hands the three callbacks and that state to RouteCurlTransfer. The callbacks record the
 * last response's status, length and Location, pass a 200 body to the sink, and abort on the
 * sink's cancel or on a stall. After the transfer, HttpsGet turns the recorded flags into one
 * outcome, in a fixed order: cancelled, stopped by the sink, no finished header block, redirect,
 * interrupted body, complete.
 */
#include "updater/https_get.h"

#include <curl/curl.h>

#include <chrono>
#include <string_view>

#include "platform/curl_transfer.h"
#include "updater/release_check.h"

namespace {

using Clock = std::chrono::steady_clock;

// State for one hop, shared by the callbacks and read by HttpsGet after the transfer. headers_done
// turns true only on the blank line that ends a non-1xx header block. delivering turns true only
// for a 200 response whose sink accepted Begin.
struct HopState {
  HopState(CURL* curl, HttpsBodySink& sink) : curl(curl), sink(sink) {}

  CURL* curl;
  HttpsBodySink& sink;
  long status = 0;
  // -1 means no usable Content-Length; it is reset at each status line.
  int64_t length = -1;
  std::string location;
  bool headers_done = false;
  bool delivering = false;
  bool sink_stopped = false;
  bool cancelled = false;
  bool connected = false;
  Clock::time_point last_activity = Clock::now();
  // The byte count seen at the last progress call; any change counts as activity.
  curl_off_t last_received = 0;
  // Until the TLS session stands, the connection time counts too.
  std::chrono::milliseconds silence_allowed{0};
  std::chrono::milliseconds receive_timeout{0};
};

// The prefix must already be lowercase; only ASCII A to Z in the text are folded. For example,
// "Content-Length: 5" matches "content-length:".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 404. A missing space, a
// non-digit first character or more than three digits give 0.
long ParseStatusLine(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    status = status * 10 + (line[i] - '0');
    if (status > 999) return 0;
  }
  return status;
}

std::string_view TrimHeaderValue(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

// A Content-Length value of at most 63 characters as a decimal number; -1
// when it is anything else.
int64_t ParseContentLength(std::string_view value) {
  // The overflow test rejects a digit before the multiply, so length * 10 + digit never passes
  // INT64_MAX. For example, " 1234\r\n" trims to "1234" and gives 1234.
  value = TrimHeaderValue(value);
  if (value.empty() || value.size() > 63) return -1;
  int64_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -1;
    if (length > (INT64_MAX - (c - '0')) / 10) return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

// curl calls this once per header line, including the lines of interim 1xx responses; any return
// other than n aborts the transfer. A new status line resets the per-response fields, so only the
// final response's headers count.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HopState*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  s->last_activity = Clock::now();
  // A header line counts as activity and limits the silence allowed to the receive timeout alone.
  s->silence_allowed = s->receive_timeout;
  if (line.starts_with("HTTP/")) {
    s->status = ParseStatusLine(line);
    s->length = -1;
    s->location.clear();
    s->headers_done = false;
  } else if (StartsWithNoCase(line, "content-length:")) {
    // 15 is the length of "content-length:", and 9 below is the length of "location:".
    s->length = ParseContentLength(line.substr(15));
  } else if (StartsWithNoCase(line, "location:")) {
    s->location = TrimHeaderValue(line.substr(9));
  } else if (line == "\r\n" || line == "\n") {
    // An interim 1xx block is followed by a final response, so headers_done stays false here.
    if (s->status >= 100 && s->status < 200) return n;
    s->headers_done = true;
    // Only a 200 opens the sink. Other final statuses end the headers but leave delivering false,
    // so the body callback aborts on their first bytes.
    if (s->status == 200) {
      if (!s->sink.Begin(s->length)) {
        s->sink_stopped = true;
        return 0;
      }
      s->delivering = true;
    }
  }
  return n;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HopState*>(user);
  size_t n = size * count;
  // Bodies of redirects and error answers are not wanted: stop reading them.
  if (!s->delivering) return 0;
  if (!s->sink.Write(data, n)) {
    s->sink_stopped = true;
    return 0;
  }
  return n;
}

// Any nonzero return aborts the transfer. A cancel from the sink is checked first, on every call.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* s = static_cast<HopState*>(user);
  if (s->sink.Cancelled()) {
    s->cancelled = true;
    return 1;
  }
  Clock::time_point now = Clock::now();
  // Until curl reports the TLS handshake time, the allowed silence covers connect plus receive
  // time. Once TLS stands, the timer restarts with the receive timeout alone.
  if (!s->connected) {
    curl_off_t tlsDone = 0;
    curl_easy_getinfo(s->curl, CURLINFO_APPCONNECT_TIME_T, &tlsDone);
    if (tlsDone > 0) {
      s->connected = true;
      s->last_activity = now;
      s->silence_allowed = s->receive_timeout;
    }
  }
  if (received != s->last_received) {
    s->last_received = received;
    s->last_activity = now;
    return 0;
  }
  // With a 30000 ms receive timeout, no new bytes or header lines for 30001 ms abort the hop.
  return now - s->last_activity > s->silence_allowed ? 1 : 0;
}

// The absolute form of a Location value, relative ones taken against `base`.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  // The base is set first, then the location, which curl resolves against it when relative. Any
  // failure gives "", which HttpsGet treats as no redirect.
  if (location.empty()) return "";
  CURLU* u = curl_url();
  if (!u) return "";
  std::string resolved;
  char* text = nullptr;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    resolved = text;
    curl_free(text);
  }
  curl_url_cleanup(u);
  return resolved;
}

// Copying is deleted so the handle and both header lists are freed exactly once, after the
// transfer that uses them.
struct CurlHop {
  CurlHop() : curl(curl_easy_init()) {}
  ~CurlHop() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    if (curl) curl_easy_cleanup(curl);
  }
  CurlHop(const CurlHop&) = delete;
  CurlHop& operator=(const CurlHop&) = delete;

  CURL* curl;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
};

// curl follows no redirects and speaks only HTTPS, with peer and host checks and TLS 1.2 or later.
void SetUpHop(CurlHop& hop, HopState& state, const std::string& url, const HttpsRequest& request,
              const UpdateNetOptions& net) {
  CURL* c = hop.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  for (const std::string& h : request.headers) hop.headers = curl_slist_append(hop.headers, h.c_str());
  if (hop.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, hop.headers);
  // A positive value in net overrides the request's own timeout.
  int connectMs = net.connect_timeout_ms > 0 ? net.connect_timeout_ms : request.connect_timeout_ms;
  int receiveMs = net.receive_timeout_ms > 0 ? net.receive_timeout_ms : request.receive_timeout_ms;
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
  if (!net.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, net.ca_file.c_str());
  if (!net.connect_to.empty()) {
    for (const std::string& row : net.connect_to) hop.connect_to = curl_slist_append(hop.connect_to, row.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, hop.connect_to);
    // A redirected host must never reach a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  state.receive_timeout = std::chrono::milliseconds(receiveMs);
  // Before TLS stands, the first silence window is the sum of both timeouts: 10000 ms plus 30000
  // ms gives 40000 ms.
  state.silence_allowed = std::chrono::milliseconds(connectMs + receiveMs);
  RouteCurlTransfer(c, OnHeaderLine, OnBodyBytes, OnProgress, &state);
}

}  // namespace

HttpsResult HttpsGet(const std::string& url, const HttpsRequest& request, const UpdateNetOptions& net,
                     HttpsBodySink& sink) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    CurlHop handle;
    if (!handle.curl) return {HttpsOutcome::kNoSession, 0};
    HopState state(handle.curl, sink);
    SetUpHop(handle, state, current, request, net);
    CURLcode rc = curl_easy_perform(handle.curl);
    // Resolved before the outcome checks, against the URL of this hop.
    std::string next = ResolveLocation(current, state.location);

    if (state.cancelled) return {HttpsOutcome::kCancelled, state.status};
    if (state.sink_stopped) return {HttpsOutcome::kStoppedBySink, state.status};
    // This also covers a transport failure before any complete header block arrived.
    if (!state.headers_done) return {HttpsOutcome::kNoAnswer, 0};
    // A 3xx response with no usable Location falls through and is returned as complete with its
    // status.
    if (state.status >= 300 && state.status < 400 && !next.empty()) {
      // hop counts from 0, so kMaxRedirectHops redirects are followed and the next one is refused.
      if (hop == kMaxRedirectHops) return {HttpsOutcome::kTooManyRedirects, state.status};
      if (!IsTrustedDownloadUrl(next)) return {HttpsOutcome::kBlockedRedirect, state.status};
      current = next;
      continue;
    }
    // The rc check applies only to 200: for other statuses, OnBodyBytes returning 0 makes rc a
    // write error by design. A stall abort from OnProgress also lands here.
    if (state.status == 200 && rc != CURLE_OK) return {HttpsOutcome::kBodyInterrupted, state.status};
    return {HttpsOutcome::kComplete, state.status};
  }
}
