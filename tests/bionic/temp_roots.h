#pragma once
// A fresh folder per test holding a game-data root (base/game/data) and a user
// root (base/user); removed with everything in it at the end of the test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bionic/virtual_fs.h"

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TempRoots {
  TempRoots() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxv_fs_XXXXXX").string();
    base = mkdtemp(pattern.data());
    data = base / "game" / "data";
    user = base / "user";
    std::filesystem::create_directories(data);
  }
  ~TempRoots() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  // Seeds a "doc" folder in the game data, then initialises `vfs` on both roots.
  void InitFs(VirtualFs& vfs) {
    Put(data / "doc" / "manual.txt", "seeded");
    vfs.Init(data, user);
  }

  static void Put(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }

  std::filesystem::path base;
  std::filesystem::path data;
  std::filesystem::path user;
};
