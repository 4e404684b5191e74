/*
 * Checks names and paths component by component. A name is split at slashes and tested for an
 * exact ".." part. A path is compared with a root after both are canonicalized, so /data2 never
 * counts as under /data.
 */
#include "platform/path_containment.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

fs::path WithoutTrailingSeparator(fs::path p) {
  // Drops a trailing separator, e.g. /a/b/ becomes /a/b, so an empty last component cannot spoil
  // the comparison; a bare root stays.
  if (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

bool NameClimbsOut(std::string_view name) {
  for (size_t at = 0; at <= name.size();) {
    size_t end = std::min(name.find('/', at), name.size());
    if (name.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

bool IsPathUnderRoot(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  fs::path p = WithoutTrailingSeparator(fs::weakly_canonical(path, ec));
  if (ec) return false;
  fs::path r = WithoutTrailingSeparator(fs::weakly_canonical(root, ec));
  if (ec || r.empty()) return false;
  auto pi = p.begin();
  for (const fs::path& component : r) {
    if (pi == p.end() || *pi != component) return false;
    ++pi;
  }
  return true;
}
