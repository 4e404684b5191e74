#pragma once
// What identifies the recognised stock build of the game: the digest of its
// game library, instruction words that survive in changed ("modded") copies
// of it, and the stock instructions at the places the boot patches. The
// values belong to one release of the game and are supplied by whoever runs
// the program with that release; the default table recognises no build.
#include <cstdint>
#include <string>
#include <vector>

struct KnownBuildWord {
  uint64_t address;  // virtual address in the library (load base 0)
  uint32_t word;     // little-endian AArch64 instruction expected there
};

struct KnownBuildTable {
  std::string stock_digest;                  // lower-case hexadecimal SHA-256; empty: none
  std::vector<KnownBuildWord> probe_words;   // all must match for a known variant; empty: none
  std::vector<KnownBuildWord> patch_words;   // stock words the boot checks before patching
};

// The table the program runs with: empty.
const KnownBuildTable& DefaultKnownBuilds();

// True when the table has a stock digest and `digest` is exactly it.
bool IsStockDigest(const std::string& digest, const KnownBuildTable& builds);
