// Any bytes as an archive in memory: the end-record search, the directory
// walk, every entry read (with a cap, as real callers use) and every entry
// streamed against one budget, as extractions do. The strict walk must agree
// with the lenient one: unreadable alike, and where it finds no overlap it
// offers the same entries. Both read the directory exactly when it is read
// whole, all its counted entries, and any other refusal names its problem.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamefiles/zip_directory.h"
#include "gamefiles/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t end = 0;
  FindZipEndOfCentralDirectory(data, size, end);
  ZipSource source(data, size);
  std::vector<ZipEntry> entries;
  bool readable = ListZipEntries(source, entries);
  std::vector<std::string> strict;
  ZipOverlap overlap;
  ZipWalkResult walk = WalkZipDirectoryStrictly(
      source,
      [&strict](const ZipEntry& e) {
        strict.push_back(e.name);
        return true;
      },
      overlap);
  bool agree = (walk == ZipWalkResult::kUnreadable) == !readable &&
               (walk != ZipWalkResult::kOverlapping || strict.empty()) &&
               (walk != ZipWalkResult::kDone || strict.size() == entries.size());
  for (size_t i = 0; agree && walk == ZipWalkResult::kDone && i < strict.size(); ++i) {
    agree = strict[i] == entries[i].name;
  }
  if (!agree) {
    std::fprintf(stderr, "zip_reader: the strict walk disagrees with the lenient one\n");
    std::abort();
  }
  ZipDirectoryFacts facts;
  bool whole = ReadZipDirectory(source, facts);
  if (whole != readable || (whole ? facts.read != facts.listed : facts.problem == ZipArchiveProblem::kNone)) {
    std::fprintf(stderr, "zip_reader: a walk disagrees with the directory read, or a refusal names no problem\n");
    std::abort();
  }
  if (!readable) return 0;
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
