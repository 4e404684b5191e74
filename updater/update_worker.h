#pragma once
// The download-stage-restart sequence of an accepted update, run on a worker
// thread. It has no window of its own: it reports through callbacks, which
// the popup turns into posted messages.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/apply_script.h"
#include "updater/https_get.h"

// Percentage of the busy steps that have none.
inline constexpr int kBusyPercent = 101;

struct ApplyUpdateJob {
  std::string asset_url;
  std::string asset_name;
  uint64_t asset_size = 0;
  std::string asset_digest;
  std::filesystem::path exe_folder;
  UpdateNetOptions net;
  ApplyScriptOptions script;
};

struct ApplyUpdateReports {
  std::function<void(int percent, const std::string& text)> text;
  std::function<void(bool ok, const std::string& text)> finished;
};

// Downloads, checks and stages the asset beside the executable, then starts
// the apply script; ends with exactly one `finished` report.
void ApplyUpdateWorker(const ApplyUpdateJob& job, const std::atomic<bool>& cancel, const ApplyUpdateReports& reports);
