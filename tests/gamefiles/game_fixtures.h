#pragma once
// Game-file trees and APKs for the game-file tests: APKs with the ARM64
// libraries, a binary manifest and an inner resource archive, the known-build
// table that makes a library "stock", files of given sizes, and a runner for
// Debian's unzip.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "axml_writer.h"
#include "gamefiles/known_builds.h"
#include "platform/sha256.h"
#include "temp_folder.h"
#include "zip_builder.h"

extern char** environ;

namespace game_fixtures {

namespace fs = std::filesystem;

// The first `headSize` bytes of an AArch64 ELF shared library: its header
// and, right behind it, one loadable segment from file offset 0 and address
// 0 of `loadSize` bytes.
inline std::vector<uint8_t> ElfHead(size_t headSize, uint32_t loadSize) {
  std::vector<uint8_t> head(headSize, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::copy(std::begin(ident), std::end(ident), head.begin());
  PatchLe16(head, 16, 3);    // shared object
  PatchLe16(head, 18, 183);  // AArch64
  PatchLe32(head, 32, 64);
  PatchLe16(head, 54, 56);
  PatchLe16(head, 56, 1);
  PatchLe32(head, 64, 1);
  PatchLe32(head, 64 + 32, loadSize);
  return head;
}

// The smallest AArch64 ELF shared library the install accepts: its header,
// one loadable segment spanning the whole file, then `body`.
inline constexpr size_t kElfLibraryHeaders = 64 + 56;

inline std::string ElfLibrary(const std::string& body) {
  std::vector<uint8_t> head = ElfHead(kElfLibraryHeaders, static_cast<uint32_t>(kElfLibraryHeaders + body.size()));
  return std::string(head.begin(), head.end()) + body;
}

inline const std::string kStockLibrary = ElfLibrary("stock game library bytes");
inline const std::string kServerLibrary = ElfLibrary("a private build talking to the HalCyra server");
inline const std::string kOtherLibrary = ElfLibrary("some other build of the game library");

// A table whose stock digest is kStockLibrary's.
inline KnownBuildTable StockTable() {
  KnownBuildTable t;
  t.stock_digest = platform::Sha256Hex(kStockLibrary.data(), kStockLibrary.size());
  return t;
}

struct ApkRecipe {
  std::string game_library = kStockLibrary;
  bool with_fmodex = true;
  bool with_tessel = false;
  std::u16string version = u"14.0.1";
  std::u16string package = u"com.qo.games.qv_row";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;  // stored as given
};

inline void AddApkEntries(ZipBuilder& z, const ApkRecipe& recipe) {
  z.AddDeflated("AndroidManifest.xml", AxmlWriter::Manifest(recipe.version, recipe.package, false));
  z.AddDeflated("lib/arm64-v8a/libZentoro.so", recipe.game_library);
  z.AddDeflated("lib/arm64-v8a/libc++_shared.so", ElfLibrary("c++ runtime"));
  if (recipe.with_fmodex) z.AddStored("lib/arm64-v8a/libfmodex.so", ElfLibrary("sound library"));
  if (recipe.with_tessel) z.AddDeflated("lib/arm64-v8a/libTessel.so", ElfLibrary("publisher sdk"));
  z.AddStored("lib/armeabi-v7a/libZentoro.so", std::string("32-bit build"));
  for (const auto& [name, bytes] : recipe.extra) z.AddStored(name, bytes);
}

inline fs::path WriteApk(const fs::path& file, const ApkRecipe& recipe) {
  ZipBuilder z;
  AddApkEntries(z, recipe);
  fs::create_directories(file.parent_path());
  z.WriteTo(file);
  return file;
}

// An inner resource archive holding "asset_list_base.txt" and the given
// text files.
inline std::vector<uint8_t> InnerArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  ZipBuilder z;
  z.AddDeflated("asset_list_base.txt", std::string("asset list\n"));
  for (const auto& [name, text] : files) z.AddDeflated(name, text);
  return z.Build();
}

// A file of `size` bytes that takes no disk space.
inline void SparseFile(const fs::path& file, uint64_t size) {
  fs::create_directories(file.parent_path());
  int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) size = 0;
  close(fd);
}

// A changed stock library as the probe sees it: an ELF64 file of the
// smallest probed size, one loadable segment from offset 0, and the probe
// word of ProbeTable() in place.
inline constexpr uint64_t kProbeLibrarySize = 0x1300000;
inline constexpr uint64_t kProbeAddress = 0x1000;
inline constexpr uint32_t kProbeWord = 0xD503201F;

inline std::vector<uint8_t> ProbeLibraryHead() {
  std::vector<uint8_t> head = ElfHead(kProbeAddress + 4, static_cast<uint32_t>(kProbeLibrarySize));
  PatchLe32(head, kProbeAddress, kProbeWord);
  return head;
}

inline KnownBuildTable ProbeTable() {
  KnownBuildTable t = StockTable();
  t.probe_words = {{kProbeAddress, kProbeWord}};
  return t;
}

// The probe library as a sparse file.
inline void WriteProbeLibrary(const fs::path& file) {
  SparseFile(file, kProbeLibrarySize);
  std::vector<uint8_t> head = ProbeLibraryHead();
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
}

inline std::vector<uint8_t> RandomLike(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

// A library of `n` bytes of noise behind its ELF headers: as big as a test
// needs, and no deflate shrinks it.
inline std::string NoiseLibrary(size_t n, uint32_t seed) {
  std::vector<uint8_t> noise = RandomLike(n, seed);
  return ElfLibrary(std::string(noise.begin(), noise.end()));
}

inline void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  ZipBuilder::WriteFile(file, bytes);
}

inline int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every path below `folder`, relative, sorted, folders marked with "/".
inline std::vector<std::string> TreeListing(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = it->path().lexically_relative(folder).generic_string();
    out.push_back(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string LibraryFolder(const fs::path& base, const std::string& name) {
  return (base / "versions" / name / "work_bins" / "lib" / "arm64-v8a").string();
}

// Every file below the "lib" folder that holds a version's library folder,
// with its bytes: what a start would load, and anything left beside it.
inline std::string LibraryState(const fs::path& base, const std::string& name) {
  fs::path lib = fs::path(LibraryFolder(base, name)).parent_path();
  std::string state;
  for (const std::string& entry : TreeListing(lib)) {
    state += entry;
    if (entry.back() != '/') state += "=" + TempFolder::Read(lib / entry);
    state += "\n";
  }
  return state;
}

}  // namespace game_fixtures
