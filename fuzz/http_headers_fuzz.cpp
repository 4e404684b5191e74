// Response headers come from any server the game reaches: the parser must
// take any bytes and keep one entry per name, whatever the letter case. The
// game's URLs are any bytes too: the request target made of one may hold
// nothing raw that a request line cannot carry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "online/http_transport.h"
#include "platform/text.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void CheckHeaders(const std::string& raw) {
  std::vector<JavaHeaderEntry> entries;
  int32_t contentLength = 0;
  ParseHttpResponseHeaders(raw, entries, contentLength);
  size_t values = 0;
  for (size_t a = 0; a < entries.size(); ++a) {
    if (entries[a].values.empty() || entries[a].name.find('\n') != std::string::npos) __builtin_trap();
    values += entries[a].values.size();
    for (size_t b = a + 1; b < entries.size(); ++b) {
      if (ToLower(entries[a].name) == ToLower(entries[b].name)) __builtin_trap();
    }
  }
  if (values > raw.size()) __builtin_trap();
}

void CheckUrlEscape(const std::string& url) {
  const std::string escaped = EscapeUrlForCurl(url);
  const size_t scheme = url.find("://");
  const size_t rest = scheme == std::string::npos ? std::string::npos : url.find_first_of("/?#", scheme + 3);
  if (rest == std::string::npos) {
    if (escaped != url) __builtin_trap();
    return;
  }
  if (escaped.compare(0, rest, url, 0, rest) != 0) __builtin_trap();
  for (size_t k = rest; k < escaped.size(); ++k) {
    const auto c = static_cast<unsigned char>(escaped[k]);
    if (c <= 0x20 || c >= 0x7F) __builtin_trap();
    if (c == '%' && !(k + 2 < escaped.size() && IsHex(escaped[k + 1]) && IsHex(escaped[k + 2]))) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  CheckHeaders(raw);
  CheckUrlEscape(raw);
  return 0;
}
