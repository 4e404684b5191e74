// Release answers come from the network: the reader must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/json_reader.h"
#include "updater/release_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ReleaseInfo info = ParseLatestRelease(text, "1.3.1");
  if (info.update_available && !IsTrustedDownloadUrl(info.asset_url)) __builtin_trap();
  ReleaseNotesToPlainText(text);
  JsonReader reader(text);
  std::vector<ReleaseAsset> assets;
  reader.ReadAsset(assets);
  if (reader.pos > text.size()) __builtin_trap();
  return 0;
}
