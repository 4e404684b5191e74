#pragma once
// SHA-256 digests as 64 lower-case hexadecimal characters.
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// The one digest of a file that the loader, the build recognition and the
// status report compare; empty when the file cannot be opened or the hash
// fails.
std::string Sha256FileHex(const std::filesystem::path& path);

std::string Sha256Hex(const void* data, size_t size);

}  // namespace platform
