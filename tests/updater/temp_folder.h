/*
 * Makes a uniquely named folder with mkdtemp under the system temp directory and deletes it with
 * its contents on destruction. Copying is deleted, so a single object owns the folder.
 */
#pragma once
// A temporary folder that the test removes again.
#include <stdlib.h>

#include <filesystem>
#include <string>

struct TempFolder {
  explicit TempFolder(const std::string& name = "qxv_updater") {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so it needs a writable buffer. If it fails, path stays
    // empty.
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};
