#pragma once
// The settings file "qxv_pc.ini": where it lives, how it is read into a
// PcConfig and written back. Reading never fails; unknown keys, bad numbers
// and empty values are skipped line by line.
#include <filesystem>
#include <string>
#include <string_view>

#include "config/pc_config.h"

// The record that `text` (the file's content) describes, starting from the
// defaults, with the legacy keys folded in and the invariants restored. The
// folder fields are left as written.
PcConfig ParsePcConfigText(std::string_view text);

// The file's content for `config`: fixed sections, comments and key order.
std::string FormatPcConfigText(const PcConfig& config);

// The record from the file at `path` (the defaults when it cannot be opened),
// with the derived game folders completed under the base folder (the
// overload takes it, so tests can point it anywhere).
PcConfig LoadPcConfig(const std::filesystem::path& path);
PcConfig LoadPcConfig(const std::filesystem::path& path, const std::filesystem::path& base);

// Writes the whole file, creating missing parent folders. The old file is
// replaced only once the new one is complete on disk. A text value holding
// "#", ";" or a control character is refused, since the reader would cut it
// there. On false, `message` (when given) says why.
bool SavePcConfig(const std::filesystem::path& path, const PcConfig& config, std::string* message = nullptr);

// Writes `config` when nothing at all exists at `path`; the result is ignored.
void EnsureDefaultConfig(const std::filesystem::path& path, const PcConfig& config);

// "qxv_pc.ini" in the executable's folder when it exists there; otherwise one
// folder up inside a source tree; otherwise the executable's folder. The
// overload takes that folder, so tests can point it anywhere.
std::filesystem::path FindConfigIniPath();
std::filesystem::path FindConfigIniPath(const std::filesystem::path& exeDir);
