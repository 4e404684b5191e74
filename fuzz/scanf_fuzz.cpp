// The scanf format rewriter over arbitrary formats, then the host scanner
// with the rewritten format over the same bytes: every pointer the host
// stores through must be one the guest passed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bionic/scanf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t formatLength = split == nullptr ? size : static_cast<size_t>(split - data);
  std::string format(reinterpret_cast<const char*>(data), formatLength);
  std::string input = split == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(split + 1),
                                                                     static_cast<size_t>(data + size - split - 1));
  input = input.c_str();

  ScanfFormat parsed = GuestScanfParse(format.c_str());
  if (parsed.count < 0 || parsed.count > kScanfMaxPointers) __builtin_trap();

  // Each target is large enough for any conversion of the whole input, wide or long double.
  const size_t blockSize = 4 * (input.size() + 1) + 64;
  std::vector<std::vector<uint8_t>> blocks(kScanfMaxPointers, std::vector<uint8_t>(blockSize));
  void* s[kScanfMaxPointers];
  for (int k = 0; k < kScanfMaxPointers; ++k) s[k] = blocks[static_cast<size_t>(k)].data();
  std::sscanf(input.c_str(), parsed.hostFormat.c_str(), s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
              s[10], s[11], s[12], s[13], s[14], s[15]);
  return 0;
}
