// The one place stb_image is compiled: only the readers for BMP, GIF, PNM
// and HDR, with our own size limit, which Debian's prebuilt library does
// not allow. Callers check the header first (image_headers.cpp); an indexed
// BMP whose palette stb_image would read short is given a full one.
#include <climits>
#include <memory>
#include <vector>

#include "gameclasses/image_codecs.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_ONLY_HDR
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

bool DecodeStbImage(const uint8_t* bytes, size_t count, const ImageHeader& header, RgbaImage& out) {
  if (bytes == nullptr || count == 0) return false;
  // Indexes past a short palette would read stb_image's stack.
  std::vector<uint8_t> filled = header.shortPalette ? BmpWithFullPalette(bytes, count) : std::vector<uint8_t>{};
  if (!filled.empty()) {
    bytes = filled.data();
    count = filled.size();
  }
  if (count > INT_MAX) return false;
  int width = 0;
  int height = 0;
  int channels = 0;
  // Freed on every way out, a failed copy included.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes, static_cast<int>(count), &width, &height, &channels, 4), stbi_image_free);
  filled = std::vector<uint8_t>{};  // not held while the pixels are copied
  if (pixels == nullptr) return false;
  // The size the header promised is the size that was checked.
  if (width != header.width || height != header.height) return false;
  out.pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  out.width = width;
  out.height = height;
  return true;
}
