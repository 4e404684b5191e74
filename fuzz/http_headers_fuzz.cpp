// Response headers come from any server the game reaches: the parser must
// take any bytes and keep one entry per name, whatever the letter case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "online/http_transport.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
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
  return 0;
}
