/*
 * Filesystem tests that answer false instead of throwing when an entry cannot be read, plus the
 * single lexical normal form for paths.
 */
#include "config/path_checks.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path NormalPath(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // Example: "a/b/.." normalizes to "a/", which has no filename, so its parent "a" is kept; the
  // root "/" stays as it is.
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

bool IsRegularFileNoThrow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool IsDirectoryNoThrow(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool ExistsNoFollow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
