// The one place stb_image is compiled: with its symbols kept in this file and
// our own size limit, which Debian's prebuilt library does not allow.
#include "gameclasses/image_decoder.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

bool DecodeRgbaImage(const uint8_t* bytes, size_t count, RgbaImage& out) {
  if (bytes == nullptr || count == 0 || count > INT_MAX) return false;
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(count), &width, &height, &channels, 4);
  if (pixels == nullptr) return false;
  bool ok = width >= 1 && height >= 1;
  if (ok) {
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  }
  stbi_image_free(pixels);
  return ok;
}
