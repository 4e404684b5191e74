/*
 * Scans a file in one-megabyte reads for a few fixed marker strings, with capitals folded to lower
 * case. A short tail of each window is carried into the next, so a marker split across two reads
 * is still found.
 */
#include "config/server_markers.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kScanChunk = 1u << 20;
constexpr size_t kScanOverlap = 64;  // longer than every marker
const char* const kServerMarkers[] = {"halcyra", "vmk website", "vmk|offline", "vmk|log"};

}  // namespace

bool FileHasServerMarkers(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(kScanChunk + kScanOverlap);
  size_t kept = 0;
  while (true) {
    in.read(buffer.data() + kept, static_cast<std::streamsize>(kScanChunk));
    size_t got = static_cast<size_t>(in.gcount());
    // End of file or a failed read without a match gives false, as does a file that cannot be
    // opened.
    if (got == 0) return false;
    for (size_t i = kept; i < kept + got; ++i) {
      if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = static_cast<char>(buffer[i] - 'A' + 'a');
    }
    std::string_view window(buffer.data(), kept + got);
    for (const char* marker : kServerMarkers) {
      if (window.find(marker) != std::string_view::npos) return true;
    }
    // The last 64 bytes move to the front to be searched again with the next chunk; only the new
    // bytes are folded, since the kept ones already were.
    size_t keep = std::min(window.size(), kScanOverlap);
    std::memmove(buffer.data(), buffer.data() + window.size() - keep, keep);
    kept = keep;
  }
}
