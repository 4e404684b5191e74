// Compressed texture levels from the game are outside input: every format,
// size and data length must decode to exactly width x height pixels or be
// refused, never read past the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gles/block_decoders.h"

namespace {

const uint32_t kFormats[] = {
    kFormatDxt1Rgb, kFormatDxt1Rgba, kFormatDxt3,       kFormatDxt5,       kFormatAtcRgb,     kFormatAtcExplicitAlpha,
    kFormatAtcInterpolatedAlpha,     kFormatEtc1,       kFormatPvrtcRgb4,  kFormatPvrtcRgb2,  kFormatPvrtcRgba4,
    kFormatPvrtcRgba2,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  // Byte 0 picks the format, bytes 1-2 the size (0 to 255 each, 0 refused);
  // the rest is the level's data, copied so that any read past it is caught.
  if (size < 3) return 0;
  uint32_t format = kFormats[input[0] % (sizeof kFormats / sizeof kFormats[0])];
  int width = input[1];
  int height = input[2];
  std::vector<uint8_t> data(input + 3, input + size);
  std::vector<uint8_t> out;
  const uint8_t* bytes = data.empty() ? nullptr : data.data();
  if (DecodeCompressedTexture(format, width, height, bytes, static_cast<int64_t>(data.size()), out)) {
    if (out.size() != static_cast<size_t>(width) * height * 4) __builtin_trap();
    if (data.size() < CompressedImageBytes(format, width, height)) __builtin_trap();
  }
  return 0;
}
