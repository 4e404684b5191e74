#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

fs::path WithoutTrailingSeparator(fs::path p) {
  if (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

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
