// The scanf format rewriter over arbitrary formats, then the host scanner
// with the rewritten format over the same bytes: every pointer the host
// stores through must be one the guest passed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bionic/scanf.h"

namespace {

// Whether the format ends inside a directive ("x%", "%l", "%[ab"). Those pass
// to the host scanner as they are, which ends matching there; the sanitizer's
// scanf interceptor stops the process on them instead, so they go no further.
bool EndsInsideADirective(const std::string& format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      i = j;
      continue;
    }
    while (j < format.size() && std::strchr("*0123456789hljztLq", format[j]) != nullptr) ++j;
    if (j >= format.size()) return true;
    if (format[j] == '[') {
      ++j;
      if (j < format.size() && format[j] == '^') ++j;
      if (j < format.size() && format[j] == ']') ++j;
      while (j < format.size() && format[j] != ']') ++j;
      if (j >= format.size()) return true;
    }
    i = j;
  }
  return false;
}

// The largest field width in the format. The sanitizer's interceptor counts
// a %s or %[ target as width + 1 bytes, whatever the input holds.
size_t LargestWidth(const std::string& format) {
  size_t largest = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '*') ++j;
    size_t width = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < (size_t{1} << 40)) {
      width = width * 10 + static_cast<size_t>(format[j++] - '0');
    }
    largest = std::max(largest, width);
  }
  return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t formatLength = split == nullptr ? size : static_cast<size_t>(split - data);
  std::string format(reinterpret_cast<const char*>(data), formatLength);
  std::string input = split == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(split + 1),
                                                                     static_cast<size_t>(data + size - split - 1));
  input = input.c_str();

  ScanfFormat parsed = GuestScanfParse(format.c_str());
  if (parsed.count < 0 || parsed.count > kScanfMaxPointers) __builtin_trap();

  if (EndsInsideADirective(parsed.hostFormat)) return 0;

  // Each target is large enough for any conversion of the whole input, wide or long double.
  const size_t blockSize = 4 * (std::max(input.size(), LargestWidth(parsed.hostFormat)) + 1) + 64;
  if (blockSize > (size_t{1} << 24)) return 0;
  std::vector<std::vector<uint8_t>> blocks(kScanfMaxPointers, std::vector<uint8_t>(blockSize));
  void* s[kScanfMaxPointers];
  for (int k = 0; k < kScanfMaxPointers; ++k) s[k] = blocks[static_cast<size_t>(k)].data();
  std::sscanf(input.c_str(), parsed.hostFormat.c_str(), s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
              s[10], s[11], s[12], s[13], s[14], s[15]);
  return 0;
}
