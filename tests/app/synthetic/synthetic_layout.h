#pragma once
// The synthetic game's files as a user has them: an APK (binary manifest, the
// four libraries, an inner resource archive), the game data folder, a user
// folder, a library folder and a settings file naming all four folders.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "axml_writer.h"
#include "config/settings_file.h"
#include "zip_builder.h"

struct SyntheticLayoutOptions {
  bool depot = true;         // the game data folder holds ".depot"
  bool tessel = true;        // "libTessel.so" is installed
  bool fmod = true;          // "libfmodex.so" is installed
  bool fmod_broken = false;  // ... as a file that is no ELF library
  int fps_cap = 0;
  bool discord = false;                        // the presence setting
  int quit_at = 0;                             // the game finishes its activity after this frame
  std::string game = "libZentoro";             // which build of the game becomes "libZentoro.so"
  std::vector<std::string> extra_depot_files;  // relative to ".depot"
  std::u16string version = u"14.0.1";          // the APK manifest's version name
};

struct SyntheticLayout {
  std::filesystem::path root;
  std::filesystem::path settings;
  std::filesystem::path apk;
  std::filesystem::path game_data;
  std::filesystem::path user_data;
  std::filesystem::path work_bins;
};

inline std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// `libraries` is the folder the synthetic libraries were built in.
inline SyntheticLayout BuildSyntheticLayout(const std::filesystem::path& root, const std::filesystem::path& libraries,
                                            const SyntheticLayoutOptions& options = {}) {
  namespace fs = std::filesystem;
  SyntheticLayout l;
  l.root = root;
  l.settings = root / "qxv_pc.ini";
  l.apk = root / "synthetic.apk";
  l.game_data = root / "gamedata";
  l.user_data = root / "userdata";
  l.work_bins = root / "work_bins";
  fs::create_directories(l.game_data);
  fs::create_directories(l.user_data);
  fs::create_directories(l.work_bins);

  struct Installed {
    std::string built;
    std::string installed;
    bool wanted;
  };
  const Installed libs[] = {{"libc++_shared", "libc++_shared.so", true},
                            {"libfmodex", "libfmodex.so", options.fmod},
                            {"libTessel", "libTessel.so", options.tessel},
                            {options.game, "libZentoro.so", true}};
  ZipBuilder inner;
  inner.AddDeflated("gui/960x640/synthetic_button.txt", "button");
  inner.AddDeflated("asset_list_base.txt", "synthetic asset list\n");
  ZipBuilder apk;
  apk.AddDeflated("AndroidManifest.xml", AxmlWriter::Manifest(options.version, u"com.qo.games.qv_row", true));
  for (const Installed& lib : libs) {
    std::vector<uint8_t> bytes = ReadWholeFile(libraries / (lib.built + ".so"));
    // Another build has a game library of its own.
    if (lib.installed == "libZentoro.so" && options.version != u"14.0.1") {
      const std::string tag = "build " + std::string(options.version.begin(), options.version.end());
      bytes.insert(bytes.end(), tag.begin(), tag.end());
    }
    apk.AddDeflated("lib/arm64-v8a/" + lib.installed, bytes);
    if (lib.wanted) WriteWholeFile(l.work_bins / lib.installed, bytes);
  }
  if (options.fmod_broken) WriteWholeFile(l.work_bins / "libfmodex.so", "not a library");
  apk.AddStored("res/xR.zip", inner.Build());
  WriteWholeFile(l.apk, apk.Build());

  WriteWholeFile(l.game_data / "synthetic_data.txt", "data from the game folder\n");
  if (options.quit_at > 0) WriteWholeFile(l.game_data / "synthetic_quit_at.txt", std::to_string(options.quit_at));
  if (options.depot) {
    WriteWholeFile(l.game_data / ".depot" / "synthetic_pack.bin", "pack");
    for (const std::string& rel : options.extra_depot_files) WriteWholeFile(l.game_data / ".depot" / rel, "x");
  }

  PcConfig config;
  config.apk_path = l.apk.string();
  config.readonly_files_dir = l.game_data.string();
  config.userdata_dir = l.user_data.string();
  config.work_bins_dir = l.work_bins.string();
  config.width = 1280;
  config.height = 720;
  config.vsync = false;
  config.fps_cap = options.fps_cap;
  config.discord_rpc = options.discord;
  config.auto_check_updates = false;
  SavePcConfig(l.settings, config);
  return l;
}
