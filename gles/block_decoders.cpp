/*
 * Turns blocks of S3TC, ATC and ETC1 data into 8-bit RGBA and gives the byte count one level of
 * each format needs. DecodeCompressedTexture first checks the data size against
 * CompressedImageBytes. It then walks the blocks in row-major order, lets DecodeBlock pick the
 * colour and alpha decoders by format, and copies each 4 x 4 block into the output, clipped at the
 * edges. PVRTC is handed whole to DecodePvrtc.
 */
#include "gles/block_decoders.h"

#include <algorithm>

#include "gles/etc1_codec.h"
#include "platform/little_endian.h"

namespace {

// Copies the top bits into the low ones, so 0 stays 0 and the maximum becomes 255; for example, 16
// widens to 132.
uint8_t Widen5(uint32_t f) { return static_cast<uint8_t>((f << 3) | (f >> 2)); }
uint8_t Widen6(uint32_t f) { return static_cast<uint8_t>((f << 2) | (f >> 4)); }

// Red sits in bits 15 to 11, green in 10 to 5 and blue in 4 to 0; alpha is opaque.
Rgba8 Rgb565(uint32_t c) { return {Widen5((c >> 11) & 31), Widen6((c >> 5) & 63), Widen5(c & 31), 255}; }

// Two index bits per pixel, pixel n at bits 2n and 2n + 1.
RgbaBlock Pick(const Rgba8 (&colors)[4], uint32_t indices) {
  RgbaBlock pixels;
  for (int n = 0; n < 16; ++n) pixels[n] = colors[(indices >> (2 * n)) & 3];
  return pixels;
}

// The mix applies to red, green and blue only; alpha is always 255.
template <typename F>
Rgba8 PerChannel(const Rgba8& a, const Rgba8& b, F mix) {
  return {static_cast<uint8_t>(mix(a.r, b.r)), static_cast<uint8_t>(mix(a.g, b.g)), static_cast<uint8_t>(mix(a.b, b.b)),
          255};
}

struct BlockLayout {
  int bytes;
  // Byte offset of the colour half; 8 when an alpha half comes first.
  int colorOffset;
};

// For formats with 16-byte blocks, the alpha half is the first 8 bytes.
bool LayoutOf(uint32_t format, BlockLayout& layout) {
  switch (format) {
    case kFormatDxt1Rgb:
    case kFormatDxt1Rgba:
    case kFormatAtcRgb:
    case kFormatEtc1:
      layout = {8, 0};
      return true;
    case kFormatDxt3:
    case kFormatDxt5:
    case kFormatAtcExplicitAlpha:
    case kFormatAtcInterpolatedAlpha:
      layout = {16, 8};
      return true;
    default:
      return false;
  }
}

bool IsPvrtc(uint32_t format) {
  return format == kFormatPvrtcRgb4 || format == kFormatPvrtcRgb2 || format == kFormatPvrtcRgba4 ||
         format == kFormatPvrtcRgba2;
}

// Called only for formats LayoutOf accepts, so the default case covers the two ATC alpha formats.
RgbaBlock DecodeBlock(uint32_t format, const uint8_t* block) {
  RgbaBlock pixels;
  switch (format) {
    case kFormatDxt1Rgb:
      return DecodeDxtColorBlock(block, false, false);
    case kFormatDxt1Rgba:
      return DecodeDxtColorBlock(block, false, true);
    case kFormatAtcRgb:
      return DecodeAtcColorBlock(block);
    case kFormatEtc1:
      return DecodeEtc1Block(block);
    case kFormatDxt3:
    case kFormatDxt5:
      pixels = DecodeDxtColorBlock(block + 8, true, false);
      break;
    default:
      pixels = DecodeAtcColorBlock(block + 8);
      break;
  }
  AlphaBlock alpha = format == kFormatDxt3 || format == kFormatAtcExplicitAlpha ? DecodeExplicitAlphaBlock(block)
                                                                                 : DecodeInterpolatedAlphaBlock(block);
  for (int n = 0; n < 16; ++n) pixels[n].a = alpha[n];
  return pixels;
}

}  // namespace

RgbaBlock DecodeDxtColorBlock(const uint8_t* block, bool fourColorOnly, bool transparentBlack) {
  uint32_t c0 = ReadLe16(block);
  uint32_t c1 = ReadLe16(block + 2);
  Rgba8 colors[4] = {Rgb565(c0), Rgb565(c1)};
  // The raw 16-bit values are compared to pick the mode. With 255 and 0 on a channel, the
  // four-colour rounding gives 170 and 85.
  if (fourColorOnly || c0 > c1) {
    colors[2] = PerChannel(colors[0], colors[1], [](int a, int b) { return (2 * a + b + 1) / 3; });
    colors[3] = PerChannel(colors[0], colors[1], [](int a, int b) { return (a + 2 * b + 1) / 3; });
  } else {
    colors[2] = PerChannel(colors[0], colors[1], [](int a, int b) { return (a + b) / 2; });
    colors[3] = {0, 0, 0, static_cast<uint8_t>(transparentBlack ? 0 : 255)};
  }
  return Pick(colors, ReadLe32(block + 4));
}

RgbaBlock DecodeAtcColorBlock(const uint8_t* block) {
  uint32_t raw0 = ReadLe16(block);
  // The first end point is 5:5:5, and its top bit chooses the palette layout.
  Rgba8 c0 = {Widen5((raw0 >> 10) & 31), Widen5((raw0 >> 5) & 31), Widen5(raw0 & 31), 255};
  Rgba8 c1 = Rgb565(ReadLe16(block + 2));
  Rgba8 colors[4];
  if ((raw0 & 0x8000) == 0) {
    colors[0] = c0;
    colors[1] = PerChannel(c0, c1, [](int a, int b) { return (5 * a + 3 * b) >> 3; });
    colors[2] = PerChannel(c0, c1, [](int a, int b) { return (3 * a + 5 * b) >> 3; });
    colors[3] = c1;
  } else {
    colors[0] = {0, 0, 0, 255};
    // Example channel: 200 and 100 give 200 - 25 = 175; a result below 0 is held at 0.
    colors[1] = PerChannel(c0, c1, [](int a, int b) { return std::max(0, a - (b >> 2)); });
    colors[2] = c0;
    colors[3] = c1;
  }
  return Pick(colors, ReadLe32(block + 4));
}

AlphaBlock DecodeExplicitAlphaBlock(const uint8_t* block) {
  uint64_t bits = ReadLe64(block);
  AlphaBlock alpha;
  // Pixel n takes bits 4n to 4n + 3; multiplying by 17 maps 15 to 255.
  for (int n = 0; n < 16; ++n) alpha[n] = static_cast<uint8_t>(((bits >> (4 * n)) & 15) * 17);
  return alpha;
}

AlphaBlock DecodeInterpolatedAlphaBlock(const uint8_t* block) {
  int a0 = block[0];
  int a1 = block[1];
  int values[8] = {a0, a1};
  // When a0 > a1, six blended values lie between the ends, and 255 and 0 give 218 first. Otherwise
  // there are four blended values plus a fixed 0 and 255.
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i <= 4; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  // The shift drops the two end-point bytes, leaving 48 bits of 3-bit indices.
  uint64_t bits = ReadLe64(block) >> 16;
  AlphaBlock alpha;
  for (int n = 0; n < 16; ++n) alpha[n] = static_cast<uint8_t>(values[(bits >> (3 * n)) & 7]);
  return alpha;
}

uint64_t CompressedImageBytes(uint32_t format, int64_t width, int64_t height) {
  if (width < 1 || height < 1) return 0;
  BlockLayout layout;
  if (LayoutOf(format, layout)) {
    // Rounded up to whole 4 x 4 blocks: a 10 x 6 DXT5 image needs 3 x 2 x 16 = 96 bytes.
    return static_cast<uint64_t>((width + 3) / 4) * static_cast<uint64_t>((height + 3) / 4) * layout.bytes;
  }
  if (!IsPvrtc(format)) return 0;
  // PVRTC decodes on a grid of at least 2 x 2 blocks.
  bool twoBpp = format == kFormatPvrtcRgb2 || format == kFormatPvrtcRgba2;
  // 2-bit blocks cover 8 x 4 pixels and 4-bit blocks cover 4 x 4. A 4 x 4 image at 4 bits still
  // counts 2 x 2 blocks, which is 32 bytes.
  int64_t across = twoBpp ? (std::max<int64_t>(width, 16) + 7) / 8 : (std::max<int64_t>(width, 8) + 3) / 4;
  int64_t down = height < 8 ? 2 : (height + 3) / 4;
  return static_cast<uint64_t>(across) * static_cast<uint64_t>(down) * 8;
}

bool DecodeCompressedTexture(uint32_t format, int width, int height, const uint8_t* data, int64_t imageSize,
                             std::vector<uint8_t>& output) {
  // PVRTC goes first because LayoutOf rejects it and DecodePvrtc does its own checks.
  if (IsPvrtc(format)) return DecodePvrtc(format, width, height, data, imageSize, output);
  BlockLayout layout;
  if (!data || width < 1 || height < 1 || !LayoutOf(format, layout)) return false;
  if (imageSize < 0 || static_cast<uint64_t>(imageSize) < CompressedImageBytes(format, width, height)) return false;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
  output.assign(rowBytes * static_cast<uint64_t>(height), 0);
  const uint8_t* block = data;
  // Block data is read in sequence, one row of blocks after another.
  const int64_t blocksAcross = (int64_t{width} + 3) / 4;
  const int64_t blocksDown = (int64_t{height} + 3) / 4;
  for (int64_t by = 0; by < blocksDown; ++by) {
    for (int64_t bx = 0; bx < blocksAcross; ++bx, block += layout.bytes) {
      RgbaBlock pixels = DecodeBlock(format, block);
      // Partial blocks at the right and bottom edges drop what falls outside.
      int64_t columns = std::min<int64_t>(4, width - 4 * bx);
      int64_t rows = std::min<int64_t>(4, height - 4 * by);
      for (int64_t y = 0; y < rows; ++y) {
        // Each block column is 16 bytes wide in the output: four pixels of four bytes.
        uint8_t* out = output.data() + static_cast<uint64_t>(4 * by + y) * rowBytes + static_cast<uint64_t>(16 * bx);
        for (int64_t x = 0; x < columns; ++x, out += 4) {
          const Rgba8& p = pixels[4 * y + x];
          out[0] = p.r;
          out[1] = p.g;
          out[2] = p.b;
          out[3] = p.a;
        }
      }
    }
  }
  return true;
}
