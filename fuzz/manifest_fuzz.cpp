// Any bytes as the binary manifest entry of an APK.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gamefiles/apk_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reads past the entry are caught.
  std::vector<uint8_t> entry(data, data + size);
  ParseApkManifest(entry.data(), entry.size());
  return 0;
}
