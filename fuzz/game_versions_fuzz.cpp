// Version names and profiles from any text. Properties: a selected version
// folder always lies inside "versions", by whole components; no accepted name
// starts with "." or holds a control character; a profile never hands out a
// value holding a control character.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/game_versions.h"
#include "config/settings_file.h"

namespace fs = std::filesystem;

namespace {

// A base folder that does not exist, so nothing on disk is found or read.
const fs::path kBase = "/nonexistent-qxv-fuzz/base";

bool IsAcceptableName(const std::string& name) {
  return !name.empty() && name[0] != '.' && SettingValueFits(name) && name.find('/') == std::string::npos;
}

// `folder` is versions/<name>/<rest...> with at least one component in rest.
bool InsideVersion(const std::string& folder, const std::string& name) {
  fs::path rel = fs::path(folder).lexically_relative(kBase / "versions");
  auto it = rel.begin();
  if (it == rel.end() || it->string() != name) return false;
  return ++it != rel.end() && it->string() != "..";
}

void CheckSelected(const PcConfig& cfg) {
  if (cfg.active_version.empty()) return;
  if (!IsAcceptableName(cfg.active_version)) __builtin_trap();
  if (!InsideVersion(cfg.userdata_dir, cfg.active_version)) __builtin_trap();
  if (!InsideVersion(cfg.work_bins_dir, cfg.active_version)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  PcConfig resolved;
  resolved.active_version = text;
  ResolveGamePaths(resolved, kBase);
  CheckSelected(resolved);

  // An empty name selects the legacy layout; any other is made safe first.
  PcConfig applied;
  ApplyGameVersion(kBase, text, applied);
  const std::string expected = text.empty() ? std::string() : SanitizeVersionName(text);
  if (applied.active_version != expected || expected.size() > 48) __builtin_trap();
  if (!text.empty() && expected.empty()) __builtin_trap();
  CheckSelected(applied);

  const VersionProfile profile = ParseVersionProfile(text);
  for (const std::optional<std::string>* value :
       {&profile.apk_path, &profile.readonly_files_dir, &profile.userdata_dir, &profile.work_bins_dir}) {
    if (!SettingValueFits(value->value_or(""))) __builtin_trap();
  }
  if (!SettingValueFits(profile.apk_build) || !SettingValueFits(profile.apk_accepted)) __builtin_trap();
  if (!profile.online_mode_present && profile.online_mode) __builtin_trap();
  return 0;
}
