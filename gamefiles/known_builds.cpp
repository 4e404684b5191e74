/*
 * Holds the empty default build table and the test for a stock digest.
 */
#include "gamefiles/known_builds.h"

const KnownBuildTable& DefaultKnownBuilds() {
  static const KnownBuildTable kNone;
  return kNone;
}

bool IsStockDigest(const std::string& digest, const KnownBuildTable& builds) {
  // The length check means an empty stock digest never matches.
  return digest.size() == 64 && digest == builds.stock_digest;
}
