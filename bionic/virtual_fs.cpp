/*
 * Guest paths are mapped onto a host user folder layered over an optional read-only folder. Init
 * must run first: it fixes both roots, creates the cache, depot and proc folders, writes the fake
 * /proc files and seeds doc/. Reads look in the user folder, then the read-only folder, then
 * another GUI asset resolution. Writes always land under the user folder, with parent folders
 * created, and CopyOnWrite seeds them from what a read would find. Absolute host paths are
 * accepted only when they canonicalize inside one of the roots.
 */
#include "bionic/virtual_fs.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/device_profile.h"

namespace fs = std::filesystem;

namespace {

using platform::kDevice;
using platform::StoragePath;

// The package's folder below `base`, with a closing slash.
std::string PackageFolder(std::string_view base) {
  // For example, base "/data/data/" gives "/data/data/" plus the package name plus "/".
  return std::string(base).append(kDevice.packageName).append("/");
}

// These prefixes are tried in order, and the first match wins. Whatever follows the prefix becomes
// a path under the roots.
const std::string kStorageRoots[] = {
    StoragePath("/"),
    StoragePath(""),
    PackageFolder("/sdcard/Android/data/") + "files/",
    PackageFolder("/storage/emulated/0/Android/data/") + "files/",
    PackageFolder("/data/data/") + "files/",
    PackageFolder("/data/user/0/") + "files/",
};
// Paths under this prefix map into the user folder's cache/ subfolder.
const std::string kCacheRoot = StoragePath("_cache");
// These are checked after the storage roots. A path under the package's files/ loses the files/
// prefix as well, while other package subfolders keep their name in the relative path.
const std::string kPackageFolders[] = {
    PackageFolder("/data/data/"),
    PackageFolder("/data/user/0/"),
};
// ResolveRead redirects this guest path to the configured or bundled archive.
const std::string kApkPath = StoragePath("/base.apk");
// GUI asset paths have one of these prefixes followed by a set name and a file path.
constexpr std::string_view kGuiAssetPrefixes[] = {".depot/gui_assets/", "apk/res/gui_assets/"};
// This is the order alternatives are tried in, after any configured set.
constexpr const char* kGuiAssetSets[] = {"2048x1536", "960x640", "480x320"};
// The bundled archive is looked for two folders above the read-only root.
constexpr const char* kBundledApkName = "QXV 14.0.1.apk";

// This text is served for /proc/cpuinfo from a file that Init rewrites.
constexpr const char kCpuInfo[] =
    "Processor\t: AArch64 Processor rev 0 (aarch64)\n"
    "processor\t: 0\n"
    "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32\n"
    "Hardware\t: Qualcomm Technologies, Inc SM8550\n";
// This text is served for /proc/meminfo in the same way.
constexpr const char kMemInfo[] =
    "MemTotal:        8388608 kB\n"
    "MemFree:         6291456 kB\n"
    "MemAvailable:    7340032 kB\n";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool Exists(const fs::path& p) {
  // The error_code overload turns a permission or I/O error into "missing" instead of an
  // exception.
  std::error_code ec;
  return fs::exists(p, ec);
}

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Without a trailing separator, so component-wise comparisons see no empty tail.
fs::path Trimmed(fs::path p) {
  // For example, "/a/b/" becomes "/a/b", while a bare root such as "/" is kept.
  if (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p;
}

// `rel` folded lexically; false when it climbs above the root it is joined to.
bool StaysInside(const std::string& rel, fs::path* folded) {
  // For example, "x/../../y" folds to "../y" and is rejected. "." folds to empty, so Join yields
  // the root itself.
  fs::path normal = fs::path(rel).lexically_normal();
  if (!normal.empty() && *normal.begin() == "..") return false;
  if (normal == ".") normal.clear();
  *folded = normal;
  return true;
}

// An empty rel returns the root unchanged, because root / "" would add a trailing separator.
fs::path Join(const fs::path& root, const fs::path& rel) { return rel.empty() ? root : root / rel; }

// A host path as written, with links that exist followed and the rest folded;
// empty when it cannot be resolved.
fs::path HostNormal(std::string_view guestPath) {
  std::error_code ec;
  // weakly_canonical follows the links that exist, so the root checks judge where the path really
  // leads.
  fs::path normal = fs::weakly_canonical(fs::path(std::string(guestPath)), ec);
  return ec ? fs::path() : normal;
}

void MakeParents(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
}

void WriteFile(const fs::path& p, const char* text) {
  // The file is truncated and rewritten on each Init. Write failures are ignored.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

// Backslashes become slashes and runs of slashes collapse. For example, "a\\b//c" becomes "a/b/c".
// Dots and a trailing slash are kept.
std::string NormalizePath(std::string_view guestPath) {
  std::string out;
  out.reserve(guestPath.size());
  for (char c : guestPath) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

// The order is: cache root, storage roots, package folders, then any other relative path as it is.
// For example, with package P, "/data/data/P/files/save.dat" gives "save.dat". Absolute and
// drive-letter paths return false and are left to the host-path route.
bool MapAndroidPath(std::string_view guestPath, std::string* rel) {
  std::string n = NormalizePath(guestPath);
  if (n == kCacheRoot || StartsWith(n, kCacheRoot + "/")) {
    *rel = "cache/" + (n.size() > kCacheRoot.size() ? n.substr(kCacheRoot.size() + 1) : std::string());
    return true;
  }
  for (std::string_view prefix : kStorageRoots) {
    if (!StartsWith(n, prefix)) continue;
    // A prefix without a closing slash must be followed by the end or a slash, so a longer name
    // that shares its text is not taken.
    if (prefix.back() != '/' && n.size() != prefix.size() && n[prefix.size()] != '/') continue;
    // Leading slashes are skipped because an absolute rel would replace the root when joined.
    size_t start = prefix.size();
    while (start < n.size() && n[start] == '/') ++start;
    *rel = n.substr(start);
    return true;
  }
  for (std::string_view prefix : kPackageFolders) {
    if (StartsWith(n, prefix)) {
      *rel = n.substr(prefix.size());
      return true;
    }
  }
  // The second-character colon catches drive-letter paths such as "C:x".
  if (n.empty() || n[0] == '/' || (n.size() > 1 && n[1] == ':')) return false;
  *rel = n;
  return true;
}

void VirtualFs::Init(const fs::path& readOnlyRoot, const fs::path& userRoot) {
  std::error_code ec;
  readOnlyRoot_.clear();
  // If the read-only root cannot be canonicalized it stays empty, which disables the read-only
  // layer everywhere.
  if (!readOnlyRoot.empty()) {
    fs::path canonical = fs::weakly_canonical(readOnlyRoot, ec);
    if (!ec) readOnlyRoot_ = Trimmed(canonical);
  }
  fs::path canonicalUser = fs::weakly_canonical(userRoot, ec);
  // The user root falls back to the path as given when canonicalization fails.
  userRoot_ = ec ? userRoot : Trimmed(canonicalUser);

  // ec is overwritten on each pass, so creation failures are not reported.
  for (const char* sub : {"cache", ".depot", "_proc"}) fs::create_directories(userRoot_ / sub, ec);
  procFolder_ = userRoot_ / "_proc";
  WriteFile(procFolder_ / "cpuinfo", kCpuInfo);
  WriteFile(procFolder_ / "meminfo", kMemInfo);

  // doc/ is seeded only once, while the user copy is absent. Existing user files are never
  // overwritten.
  if (!readOnlyRoot_.empty() && IsDirectory(readOnlyRoot_ / "doc") && !Exists(userRoot_ / "doc")) {
    fs::copy(readOnlyRoot_ / "doc", userRoot_ / "doc",
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec) std::fprintf(stderr, "[VFS] Warning seeding doc/: %s\n", ec.message().c_str());
  }
  // doc/ is created even when nothing was seeded, so it always exists afterwards.
  fs::create_directories(userRoot_ / "doc", ec);
}

bool VirtualFs::InsideRoots(const fs::path& hostPath) const {
  if (IsPathUnderRoot(hostPath, userRoot_)) return true;
  return !readOnlyRoot_.empty() && IsPathUnderRoot(hostPath, readOnlyRoot_);
}

// For example, ".depot/gui_assets/960x640/icons/a.png" requests set "960x640" with rest
// "icons/a.png". Each other candidate is tried, the configured set first, looking in the user root
// and then the read-only root. An unknown set or a missing file part gives empty.
fs::path VirtualFs::GuiAssetFallback(const std::string& rel) const {
  for (std::string_view prefix : kGuiAssetPrefixes) {
    // Something must follow the prefix for a set name to be present.
    if (rel.size() <= prefix.size() || !StartsWith(rel, prefix)) continue;
    std::string after = rel.substr(prefix.size());
    size_t slash = after.find('/');
    // "prefix/960x640" or "prefix/960x640/" names no file, so there is no fallback.
    if (slash == std::string::npos || slash + 1 >= after.size()) return {};
    std::string requested = after.substr(0, slash);
    std::string rest = after.substr(slash + 1);
    bool known = false;
    for (const char* set : kGuiAssetSets) known = known || requested == set;
    if (!known) return {};

    std::vector<std::string> candidates;
    if (!guiAssetSet_.empty()) candidates.push_back(guiAssetSet_);
    for (const char* set : kGuiAssetSets) candidates.emplace_back(set);
    for (const std::string& candidate : candidates) {
      if (candidate == requested) continue;
      std::string alternative = std::string(prefix) + candidate + "/" + rest;
      if (Exists(userRoot_ / alternative)) return userRoot_ / alternative;
      if (!readOnlyRoot_.empty() && Exists(readOnlyRoot_ / alternative)) return readOnlyRoot_ / alternative;
    }
    // Only the first matching prefix is considered.
    return {};
  }
  return {};
}

fs::path VirtualFs::Overlay(const std::string& rel) const {
  fs::path folded;
  if (!StaysInside(rel, &folded)) return {};
  fs::path user = Join(userRoot_, folded);
  // The user copy shadows the read-only one, so files the guest has written win.
  if (Exists(user)) return user;
  if (!readOnlyRoot_.empty()) {
    fs::path readOnly = Join(readOnlyRoot_, folded);
    if (Exists(readOnly)) return readOnly;
  }
  fs::path fallback = GuiAssetFallback(folded.generic_string());
  // With nothing found, the user path is still returned, so opening it fails with the host's own
  // not-found error.
  return fallback.empty() ? user : fallback;
}

fs::path VirtualFs::ResolveRead(std::string_view guestPath) const {
  std::string n = NormalizePath(guestPath);
  // The fake /proc files are matched by exact text after normalizing.
  if (n == "/proc/cpuinfo") return procFolder_ / "cpuinfo";
  if (n == "/proc/meminfo") return procFolder_ / "meminfo";
  if (n == kApkPath) {
    // The configured archive wins. If neither it nor the bundled one exists, the path falls
    // through to the normal mapping.
    if (!apkPath_.empty() && Exists(apkPath_)) return apkPath_;
    if (!readOnlyRoot_.empty()) {
      fs::path bundled = readOnlyRoot_.parent_path().parent_path() / kBundledApkName;
      if (Exists(bundled)) return bundled;
    }
  }
  std::string rel;
  if (MapAndroidPath(guestPath, &rel)) return Overlay(rel);
  fs::path normal = HostNormal(guestPath);
  // A non-Android path is accepted only when it canonicalizes inside a root.
  return !normal.empty() && InsideRoots(normal) ? normal : fs::path();
}

fs::path VirtualFs::ResolveWrite(std::string_view guestPath) const {
  if (guestPath.empty()) return {};
  std::string rel;
  if (MapAndroidPath(guestPath, &rel)) {
    // The joined path is folded before the check, so a rel that climbs with ".." is judged by
    // where it ends.
    fs::path target = Join(userRoot_, rel).lexically_normal();
    if (!IsPathUnderRoot(target, userRoot_)) return {};
    // Parent folders are created as a side effect of resolving, before any open.
    MakeParents(target);
    return target;
  }
  // The path checked is the path whose parents are made and that is opened:
  // the raw text may pass through folders outside every root.
  fs::path normal = HostNormal(guestPath);
  if (normal.empty()) return {};
  if (IsPathUnderRoot(normal, userRoot_)) {
    MakeParents(normal);
    return normal;
  }
  if (!readOnlyRoot_.empty() && IsPathUnderRoot(normal, readOnlyRoot_)) {
    // A host path inside the read-only root is redirected to the same place under the user root.
    fs::path inside = normal.lexically_relative(readOnlyRoot_);
    if (inside.empty()) return {};
    fs::path target = Join(userRoot_, inside).lexically_normal();
    if (!IsPathUnderRoot(target, userRoot_)) return {};
    MakeParents(target);
    return target;
  }
  return {};
}

std::vector<fs::path> VirtualFs::ResolveDirectories(std::string_view guestPath) const {
  std::vector<fs::path> folders;
  std::string rel;
  // Mapped paths can list both layers, user folder first, so a listing merges them.
  if (MapAndroidPath(guestPath, &rel)) {
    fs::path folded;
    if (!StaysInside(rel, &folded)) return folders;
    fs::path user = Join(userRoot_, folded);
    if (IsDirectory(user)) folders.push_back(user);
    if (!readOnlyRoot_.empty()) {
      fs::path readOnly = Join(readOnlyRoot_, folded);
      // The read-only folder is skipped when it is the same path as the user folder.
      if (IsDirectory(readOnly) && (folders.empty() || folders[0] != readOnly)) folders.push_back(readOnly);
    }
    return folders;
  }
  fs::path normal = HostNormal(guestPath);
  if (!normal.empty() && InsideRoots(normal) && IsDirectory(normal)) folders.push_back(normal);
  return folders;
}

void VirtualFs::CopyOnWrite(std::string_view guestPath, const fs::path& target) const {
  // An existing write target is never overwritten, so copying happens only on the first write.
  if (Exists(target)) return;
  fs::path source = ResolveRead(guestPath);
  // ResolveRead prefers the user folder. When it returns the target itself, or something missing,
  // there is nothing to seed. Copy failures are ignored.
  if (source.empty() || source == target || !Exists(source)) return;
  std::error_code ec;
  fs::copy_file(source, target, ec);
}
