// Release answers come from the network: the reader must take any bytes, and
// no text it hands on may hold a NUL that would cut it short further on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/json_reader.h"
#include "updater/release_check.h"

namespace {

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ReleaseInfo info = ParseLatestRelease(text, "1.3.1");
  if (info.update_available && !IsTrustedDownloadUrl(info.asset_url)) __builtin_trap();
  for (const std::string* read : {&info.tag, &info.display_name, &info.notes, &info.release_page_url, &info.asset_name,
                                  &info.asset_url, &info.asset_digest}) {
    if (HasNul(*read)) __builtin_trap();
  }
  ReleaseNotesToPlainText(text);
  JsonReader reader(text);
  std::vector<ReleaseAsset> assets;
  reader.ReadAsset(assets);
  if (reader.pos > text.size()) __builtin_trap();
  for (const ReleaseAsset& asset : assets) {
    if (HasNul(asset.name) || HasNul(asset.url) || HasNul(asset.digest)) __builtin_trap();
  }
  return 0;
}
