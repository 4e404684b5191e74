// Image files from the game are outside input: the decode path of
// Platform.loadTextureFromMemory, up to the upload buffer, without GL. Any
// file either decodes to width x height pixels within the limits or is
// refused, never touching memory outside its buffers, and decodes to the
// same pixels whatever the stack held before.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gameclasses/glyph_layout.h"
#include "gameclasses/image_decoder.h"
#include "gameclasses/texture_pixels.h"

namespace {

// Leaves `fill` in the stack that a call made next from the same frame uses
// for its locals.
[[gnu::noinline]] void FillStack(uint8_t fill) {
  uint8_t area[64 * 1024];
  std::memset(area, fill, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  RgbaImage image;
  FillStack(0x00);
  bool decoded = DecodeRgbaImage(input, size, image);
  RgbaImage again;
  FillStack(0xA5);
  if (DecodeRgbaImage(input, size, again) != decoded || again.pixels != image.pixels) __builtin_trap();
  if (!decoded) {
    if (!image.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    __builtin_trap();
  }
  if (int64_t{image.width} * image.height > kMaxImagePixels) __builtin_trap();
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) __builtin_trap();
  std::vector<uint8_t> upload = PremultipliedBottomUp(image);
  if (upload.size() != image.pixels.size()) __builtin_trap();
  if (NextPow2Capped(image.width) < 1 || NextPow2Capped(image.height) > kMaxTextureSide) __builtin_trap();
  return 0;
}
