// The Android path mapping over arbitrary guest paths, in a temporary tree
// with a user folder, a game-data folder and a folder beside them. Property:
// every host path resolved or created lies inside the user folder, the
// game-data folder or is a synthesized file, by whole components, and no
// folder appears anywhere but in the user folder.
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "bionic/virtual_fs.h"
#include "platform/path_containment.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  Tree() {
    base = fs::temp_directory_path() / ("qxv_path_fuzz_" + std::to_string(getpid()));
    fs::remove_all(base);
    data = base / "game" / "data";
    user = base / "user";
    fs::create_directories(data / "levels");
    fs::create_directories(base / "beside");
    std::ofstream(data / "levels" / "a.dat") << "a";
    vfs.Init(data, user);
    for (const auto& entry : fs::directory_iterator(user)) userEntries.insert(entry.path());
    userEntries.insert(user / "levels");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  // Removes what an input made in the user folder, so inputs stay independent.
  void Reset() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(user, ec)) {
      if (userEntries.count(entry.path()) == 0) fs::remove_all(entry.path(), ec);
    }
  }

  bool Allowed(const fs::path& host) const {
    if (host.empty()) return true;
    if (host == vfs.ProcFolder() / "cpuinfo" || host == vfs.ProcFolder() / "meminfo") return true;
    return IsPathUnderRoot(host, user) || IsPathUnderRoot(host, data);
  }

  bool NothingOutside() const {
    std::error_code ec;
    size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path() == user) {
        it.disable_recursion_pending();
        continue;
      }
      ++count;
    }
    // game, game/data, game/data/levels, game/data/levels/a.dat, game/data/doc..., beside
    return count == expectedOutside;
  }

  fs::path base, data, user;
  VirtualFs vfs;
  std::set<fs::path> userEntries;
  size_t expectedOutside = 0;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Tree& tree = TheTree();
  if (tree.expectedOutside == 0) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree.base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path() == tree.user) {
        it.disable_recursion_pending();
        continue;
      }
      ++tree.expectedOutside;
    }
  }
  std::string text(reinterpret_cast<const char*>(bytes), size);
  if (text.find('\0') != std::string::npos) return 0;
  // The host refuses a name longer than NAME_MAX, and the containment check
  // cannot resolve a path through one: such inputs say nothing. (A backslash
  // separates only in Android paths, so only '/' ends a name here.)
  size_t run = 0;
  for (char c : text) {
    run = c == '/' ? 0 : run + 1;
    if (run > NAME_MAX) return 0;
  }
  // Half the inputs are absolute paths below the tree, where the roots are.
  std::string guest = !text.empty() && (text[0] & 1) ? tree.base.string() + "/" + text.substr(1) : text;

  if (!tree.Allowed(tree.vfs.ResolveRead(guest))) __builtin_trap();
  if (!tree.Allowed(tree.vfs.ResolveWrite(guest))) __builtin_trap();
  fs::path written = tree.vfs.ResolveWrite(guest);
  if (!written.empty() && !IsPathUnderRoot(written, tree.user)) __builtin_trap();
  for (const fs::path& folder : tree.vfs.ResolveDirectories(guest)) {
    if (!tree.Allowed(folder)) __builtin_trap();
  }
  if (!tree.NothingOutside()) __builtin_trap();
  tree.Reset();
  return 0;
}
