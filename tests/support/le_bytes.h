/*
 * Writes little-endian numbers into test byte buffers, lowest byte first. The Patch helpers
 * overwrite bytes that must already exist at `at`, and AppendLe64 grows the buffer by two 32-bit
 * halves, low half first.
 */
#pragma once
// Little-endian numbers appended to (platform/little_endian.h) or patched
// into test byte buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/little_endian.h"

inline void PatchLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// For example, 0x11223344 patched at 0 writes the bytes 44 33 22 11.
inline void PatchLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  PatchLe16(out, at, static_cast<uint16_t>(v));
  PatchLe16(out, at + 2, static_cast<uint16_t>(v >> 16));
}

inline void AppendLe64(std::vector<uint8_t>& out, uint64_t v) {
  AppendLe32(out, static_cast<uint32_t>(v));
  AppendLe32(out, static_cast<uint32_t>(v >> 32));
}
