#pragma once
// The program's own PNG encoder for frame dumps: 8-bit RGBA, one IDAT chunk
// compressed by zlib at level 1.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes `width` x `height` RGBA pixels (rows top-down, no padding) as a PNG
// file, creating missing parent folders. The file appears under `path` only
// when it was written whole; false leaves no partial file there and, with
// `why`, says what failed with the system's reason.
bool WritePng(const std::filesystem::path& path, const uint8_t* pixels, size_t width, size_t height,
              std::string* why = nullptr);

// Appends one chunk: length, type, data, CRC-32 of type and data.
void WritePngChunk(std::vector<uint8_t>& buffer, const char type[4], const uint8_t* data, size_t length);
void WriteBigEndian32(std::vector<uint8_t>& buffer, uint32_t value);
