/*
 * Builds the pixel buffers for the game's textures. PremultipliedBottomUp turns a decoded RGBA
 * image into a premultiplied copy with its rows flipped. PackEtc1 first checks the sides and that
 * the source holds every byte it will read. It then gathers each 4x4 block, clamped to the image
 * edges, into RGB and encodes it with the ETC1 library.
 */
#include "gameclasses/texture_pixels.h"

#include <ETC1/etc1.h>

#include <algorithm>

namespace {

constexpr int kBlockSide = 4;

}  // namespace

std::vector<uint8_t> PremultipliedBottomUp(const RgbaImage& image) {
  size_t w = static_cast<size_t>(image.width);
  size_t h = static_cast<size_t>(image.height);
  std::vector<uint8_t> out(w * h * 4);
  for (size_t i = 0; i < h; ++i) {
    const uint8_t* src = image.pixels.data() + i * w * 4;
    // Source row i lands at row h-1-i, so the image's first row becomes the buffer's last.
    uint8_t* dst = out.data() + (h - 1 - i) * w * 4;
    for (size_t j = 0; j < w; ++j) {
      unsigned a = src[j * 4 + 3];
      // This rounds to nearest: a colour byte of 200 with alpha 128 gives (25600+127)/255 = 100.
      for (int c = 0; c < 3; ++c) dst[j * 4 + c] = static_cast<uint8_t>((src[j * 4 + c] * a + 127) / 255);
      dst[j * 4 + 3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

bool PackEtc1(const Etc1Source& s, std::vector<uint8_t>& out) {
  if (s.bytes == nullptr || s.width <= 0 || s.height <= 0 || s.width > kMaxEtc1Side || s.height > kMaxEtc1Side ||
      s.bytesPerPixel < 1) {
    return false;
  }
  int64_t bpp = s.bytesPerPixel;
  // With no stride given, a 10-pixel row of 1-byte pixels is taken as 10*max(3,1) = 30 bytes.
  int64_t stride = s.stride > 0 ? s.stride : int64_t{s.width} * std::max<int64_t>(3, bpp);
  // The last pixel read is the bottom-right one, up to three of its bytes.
  int64_t needed = (int64_t{s.height} - 1) * stride + (int64_t{s.width} - 1) * bpp + std::min<int64_t>(3, bpp);
  // For 4x4 pixels of 2 bytes and stride 0, the stride is 12, so needed = 3*12 + 3*2 + 2 = 44
  // bytes.
  if (static_cast<uint64_t>(needed) > s.size) return false;
  int64_t blocksX = (int64_t{s.width} + kBlockSide - 1) / kBlockSide;
  int64_t blocksY = (int64_t{s.height} + kBlockSide - 1) / kBlockSide;
  out.assign(static_cast<size_t>(blocksX * blocksY * ETC1_ENCODED_BLOCK_SIZE), 0);
  etc1_byte block[ETC1_DECODED_BLOCK_SIZE];
  for (int64_t by = 0; by < blocksY; ++by) {
    for (int64_t bx = 0; bx < blocksX; ++bx) {
      for (int r = 0; r < kBlockSide; ++r) {
        // Past the bottom edge the last row repeats. A height of 5 gives two block rows, and the
        // second reads row 4 four times.
        int64_t row = std::min<int64_t>(by * kBlockSide + r, s.height - 1);
        for (int c = 0; c < kBlockSide; ++c) {
          int64_t col = std::min<int64_t>(bx * kBlockSide + c, s.width - 1);
          const uint8_t* px = s.bytes + row * stride + col * bpp;
          etc1_byte* rgb = block + (r * kBlockSide + c) * 3;
          // One byte is grey; two bytes repeat the first as blue.
          rgb[0] = px[0];
          rgb[1] = bpp >= 2 ? px[1] : px[0];
          rgb[2] = bpp >= 3 ? px[2] : px[0];
        }
      }
      // The mask 0xFFFF counts all 16 pixels, including the repeated edge ones.
      etc1_encode_block(block, 0xFFFF, out.data() + (by * blocksX + bx) * ETC1_ENCODED_BLOCK_SIZE);
    }
  }
  return true;
}
