/*
 * Emulates guest directory listing. opendir snapshots every folder the virtual file system maps a
 * path to, readdir hands out one entry per call in a fixed-size guest dirent record, and closedir
 * frees the snapshot. Changes on disk after opendir are not seen.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bionic/android_abi.h"
#include "bionic/families.h"
#include "bionic/file_calls.h"
#include "bionic/guest_errno.h"
#include "bionic/virtual_fs.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kTypeDirectory = 4;
constexpr int32_t kTypeFile = 8;

// The object behind a guest DIR*: the whole listing, taken at opendir.
struct GuestDirectory {
  std::vector<std::pair<std::string, int32_t>> entries;
  uint64_t position = 0;
  alignas(8) uint8_t dirent[kGuestDirentSize] = {};
};

GuestDirectory* Opendir(BionicRuntime& rt, const char* path) {
  std::vector<fs::path> folders = rt.Fs()->ResolveDirectories(path ? path : "");
  if (folders.empty()) {
    SetGuestErrno(ENOENT);
    return nullptr;
  }
  auto* dir = new GuestDirectory;
  // Every listing starts with . and .., ahead of any real entry.
  dir->entries = {{".", kTypeDirectory}, {"..", kTypeDirectory}};
  std::unordered_set<std::string> seen;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // A folder that cannot be opened, or an iteration error, ends that folder's listing without
    // failing the call.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // The first folder to hold a name wins, so a file present in two mapped folders is listed
      // once, with the first folder's type.
      if (!seen.insert(name).second) continue;
      std::error_code typeError;
      bool isDirectory = fs::is_directory(it->path(), typeError);
      dir->entries.emplace_back(std::move(name), isDirectory ? kTypeDirectory : kTypeFile);
    }
  }
  return dir;
}

void* Readdir(GuestDirectory* dir) {
  if (!dir || dir->position >= dir->entries.size()) return nullptr;
  const auto& [name, type] = dir->entries[dir->position];
  // Entries are numbered from 1; the first read writes 1 into both leading 8-byte fields.
  uint64_t position = ++dir->position;
  // The record is reused, so a pointer from an earlier readdir shows the newer entry after the
  // next call.
  uint8_t* d = dir->dirent;
  std::memset(d, 0, kGuestDirentSize);
  uint16_t recordLength = kGuestDirentSize;
  std::memcpy(d, &position, 8);
  std::memcpy(d + 8, &position, 8);
  std::memcpy(d + 16, &recordLength, 2);
  d[18] = static_cast<uint8_t>(type);
  // Names are cut at kGuestNameMax bytes; the memset leaves a terminator, since 19 + 255 = 274
  // stays below 280.
  std::memcpy(d + 19, name.data(), std::min<size_t>(name.size(), kGuestNameMax));
  return d;
}

int Closedir(GuestDirectory* dir) {
  delete dir;
  return 0;
}

}  // namespace

void AddDirentFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("opendir", Opendir);
  t.Add("readdir", Readdir);
  t.Add("closedir", Closedir);
}
