/*
 * Reads a PNG file back twice with libpng: once through the simplified API, which converts the
 * pixels to 8-bit RGBA, and once through the low-level API for the bit depth and colour type that
 * the file's header states. Only the first read sets ok.
 */
#pragma once
// PNG files read back with libpng, which checks every CRC and the zlib stream.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

struct Decoded {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::vector<uint8_t> pixels;
};

inline Decoded DecodePng(const std::filesystem::path& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  image.format = PNG_FORMAT_RGBA;
  d.width = image.width;
  d.height = image.height;
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr) != 0;

  FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when libpng reports an error, so bitDepth and colorType then stay 0.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    d.bitDepth = png_get_bit_depth(png, info);
    d.colorType = png_get_color_type(png, info);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return d;
}
