#pragma once
// Whole-file replacement: the new content goes to a temporary file beside the
// target, is flushed to disk and renamed over it, so a crash or a full disk
// leaves either the old file or the new one, never a torn one.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces (or creates) `path` with `data`. Missing parent folders are not
// created. On failure answers false, fills `error` with the reason and leaves
// whatever was at `path` untouched; no temporary file is left behind.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data, std::string* error);

}  // namespace platform
