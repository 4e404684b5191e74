#pragma once
// A settings file for the configurator in a temporary folder; nothing here
// needs SDL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings_file.h"
#include "configurator/configurator.h"
#include "temp_folder.h"

// A settings file of exactly `text`, as a user may have written it, and
// empty files beside it; with `written` false, no file at all (before a
// first start).
struct HandWrittenFile {
  std::string text;
  std::vector<std::string> beside = {};
  bool written = true;
};

// A settings file written from `config` in its own folder, with the game
// folders inside that folder and no automatic release check; `handSet` is
// added at its end as a user would type it (a later line of a key wins).
struct SettingsRig {
  explicit SettingsRig(PcConfig config = {}, const std::string& handSet = "") {
    config.auto_check_updates = false;
    if (config.userdata_dir.empty()) config.userdata_dir = (folder.path / "userdata").string();
    if (config.work_bins_dir.empty()) config.work_bins_dir = (folder.path / "work_bins").string();
    if (config.readonly_files_dir.empty()) config.readonly_files_dir = (folder.path / "data").string();
    path = folder.path / "qxv_pc.ini";
    EXPECT_TRUE(SavePcConfig(path, config));
    if (!handSet.empty()) std::ofstream(path, std::ios::app) << handSet;
  }
  // ... read with the game folders found under its own folder.
  explicit SettingsRig(const HandWrittenFile& file) : path(folder.path / "qxv_pc.ini"), base(folder.path) {
    if (file.written) std::ofstream(path, std::ios::binary) << file.text;
    for (const std::string& name : file.beside) folder.Put(name, "");
  }
  ConfiguratorOptions Options(uint32_t dpi = 96) const {
    ConfiguratorOptions options;
    options.settings_path = path.string();
    options.dpi_override = dpi;
    options.no_update_check = true;
    options.base_folder = base.string();
    return options;
  }
  TempFolder folder;
  std::filesystem::path path;
  std::filesystem::path base;  // empty: the program's own
};
