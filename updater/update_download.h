#pragma once
// The download of a release's archive beside the executable, with progress
// reports, cancel, and the check of the checksum the release publishes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/https_get.h"

// Streams `url` into `archive`; progress gets (bytes done, Content-Length or
// 0). A failed, cancelled or empty download leaves no archive behind.
bool DownloadUpdateAsset(const std::string& url, const std::filesystem::path& archive,
                         std::function<void(uint64_t done, uint64_t total)> progress, const std::atomic<bool>* cancel,
                         std::string& error);
bool DownloadUpdateAsset(const std::string& url, const std::filesystem::path& archive,
                         std::function<void(uint64_t done, uint64_t total)> progress, const std::atomic<bool>* cancel,
                         std::string& error, const UpdateNetOptions& net);

// Whether the archive matches a "sha256:<hex>" digest; an empty digest or one
// of another kind checks nothing. A mismatched archive is deleted.
bool VerifyAssetDigest(const std::filesystem::path& archive, const std::string& digest, std::string& error);

// "1.5 MB", "12 KB", "512 B".
std::string FormatByteSize(uint64_t bytes);

// Turns download progress into percentage reports, one per new percentage.
class DownloadProgress {
 public:
  using Report = std::function<void(int percent, const std::string& text)>;
  DownloadProgress(std::string assetName, uint64_t assetSize, Report report)
      : asset_name_(std::move(assetName)), asset_size_(assetSize), report_(std::move(report)) {}

  void operator()(uint64_t done, uint64_t total);

 private:
  std::string asset_name_;
  uint64_t asset_size_;
  Report report_;
  int last_percent_ = -1;
};
