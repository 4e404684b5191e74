#pragma once
// The ZIP primitives every archive reader shares, and the one-entry read the
// manifest reader uses. The archive subset (single disk, 32-bit sizes, stored
// and deflated entries, no encryption, the CRC tested on extracted files) and the directory walk
// live in gamefiles/zip_directory.h.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gamefiles/zip_directory.h"

// Finds the end record: the last signature 0x06054b50 whose record plus
// comment ends exactly at `size`. `offset` is all ones when none is found.
bool FindZipEndOfCentralDirectory(const uint8_t* data, size_t size, size_t& offset);

// Raw inflate of one entry's data into exactly `expectedSize` bytes at most;
// `out` is shrunk to what was produced. Data that inflates to more fails.
bool InflateZipEntry(const uint8_t* data, uint32_t compressedSize, std::vector<uint8_t>& out,
                     size_t expectedSize);

// Reads the first entry named `name` (byte for byte) of the archive file into
// `out`, refusing results above `maxSize`. Any failure gives false, a
// directory that cannot be read whole among them; `out` is then empty.
bool ReadApkEntry(const std::filesystem::path& archive, const std::string& name, std::vector<uint8_t>& out,
                  size_t maxSize = kZipNoSizeCap);
