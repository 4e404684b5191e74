#pragma once
// Pixel work of the game's texture calls, without GL: the premultiplied
// upload buffer of a decoded image and ETC1 packing of raw pixels.
#include <cstdint>
#include <vector>

#include "gameclasses/image_decoder.h"

// Premultiplied by alpha, rows bottom first.
std::vector<uint8_t> PremultipliedBottomUp(const RgbaImage& image);

// Raw pixels the game hands over: rows of `stride` bytes (not positive: width
// times max(3, bytes per pixel)), pixels of `bytesPerPixel` bytes.
struct Etc1Source {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  int32_t stride = 0;
};

// Sides above this are refused.
constexpr int32_t kMaxEtc1Side = 16384;

// ceil(w/4) x ceil(h/4) blocks of 8 bytes, block rows top first; edge blocks
// repeat the last row and column. False for zero or oversized sides, bytes
// per pixel below 1, or a source shorter than the rows it names.
bool PackEtc1(const Etc1Source& source, std::vector<uint8_t>& out);
