#pragma once
// Image files held in memory (PNG, JPEG, BMP, GIF, PSD, HDR, PNM) decoded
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
// No image with more pixels fits the largest texture the game can get.
constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;

// False for bytes that do not decode, an image without pixels, and one whose
// header names more pixels than the data can hold or than the limits allow.
bool DecodeRgbaImage(const uint8_t* bytes, size_t count, RgbaImage& out);
