// Any bytes as an archive in memory: the end-record search, the directory
// walk, every entry read (with a cap, as real callers use) and every entry
// streamed against one budget, as extractions do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gamefiles/zip_directory.h"
#include "gamefiles/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t end = 0;
  FindZipEndOfCentralDirectory(data, size, end);
  ZipSource source(data, size);
  std::vector<ZipEntry> entries;
  if (!ListZipEntries(source, entries)) return 0;
  ZipBudget budget(64u << 20, 1000);
  for (const ZipEntry& entry : entries) {
    std::vector<uint8_t> out;
    ReadZipEntry(source, entry, out, 64u << 20);
    if (!budget.TakeEntry()) continue;
    StreamZipEntry(source, entry, [](const uint8_t*, size_t) { return true; }, &budget);
  }
  if (!entries.empty()) {
    ZipEntry first;
    FindZipEntry(source, entries.back().name, first);
  }
  return 0;
}
