#pragma once
// Image files held in memory (PNG, JPEG, BMP, GIF, PSD, HDR, PNM, TGA) decoded
// into RGBA pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // rows top first, 4 bytes per pixel
};

// Sides above this are refused by the decoder.
constexpr int32_t kMaxImageSide = 16384;

// False for bytes that do not decode or an image without pixels.
bool DecodeRgbaImage(const uint8_t* bytes, size_t count, RgbaImage& out);
