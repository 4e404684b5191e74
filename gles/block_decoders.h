#pragma once
// Software decoders for the compressed texture families the game ships (S3TC,
// ATC, ETC1, PVRTC 1): one mip level to 8-bit RGBA. Pure functions, no GL.
#include <array>
#include <cstdint>
#include <vector>

// The GL internal formats the decoders take.
enum CompressedFormat : uint32_t {
  kFormatDxt1Rgb = 0x83F0,
  kFormatDxt1Rgba = 0x83F1,
  kFormatDxt3 = 0x83F2,
  kFormatDxt5 = 0x83F3,
  kFormatAtcRgb = 0x8C92,
  kFormatAtcExplicitAlpha = 0x8C93,
  kFormatAtcInterpolatedAlpha = 0x87EE,
  kFormatEtc1 = 0x8D64,
  kFormatPvrtcRgb4 = 0x8C00,
  kFormatPvrtcRgb2 = 0x8C01,
  kFormatPvrtcRgba4 = 0x8C02,
  kFormatPvrtcRgba2 = 0x8C03,
};

struct Rgba8 {
  uint8_t r, g, b, a;
  bool operator==(const Rgba8&) const = default;
};

// One 4 x 4 block, pixel (x, y) at 4y + x.
using RgbaBlock = std::array<Rgba8, 16>;
using AlphaBlock = std::array<uint8_t, 16>;

// The bytes one level of the format needs at this size (64-bit, so no size
// can wrap); 0 for a format the decoders do not know or a size below 1.
uint64_t CompressedImageBytes(uint32_t format, int64_t width, int64_t height);

// width x height x 4 bytes of RGBA, row 0 first. False for null data, a size
// below 1, an unknown format, too little data or a PVRTC block index outside
// the data; the output is then unspecified. Extra data is ignored.
bool DecodeCompressedTexture(uint32_t format, int width, int height, const uint8_t* data, int64_t imageSize,
                             std::vector<uint8_t>& output);

// The colour half of a DXT block (8 bytes). DXT3 and DXT5 are always
// four-colour; the transparent-black flag is for DXT1 RGBA only.
RgbaBlock DecodeDxtColorBlock(const uint8_t* block, bool fourColorOnly, bool transparentBlack);
// An ATC colour block (8 bytes); alpha is 255.
RgbaBlock DecodeAtcColorBlock(const uint8_t* block);
// Sixteen 4-bit alphas (DXT3, ATC explicit alpha).
AlphaBlock DecodeExplicitAlphaBlock(const uint8_t* block);
// Two end points and 3-bit indices (DXT5, ATC interpolated alpha).
AlphaBlock DecodeInterpolatedAlphaBlock(const uint8_t* block);

// PVRTC 1 at 4 and 2 bits per pixel, same contract as DecodeCompressedTexture.
bool DecodePvrtc(uint32_t format, int width, int height, const uint8_t* data, int64_t imageSize,
                 std::vector<uint8_t>& output);
// The data position of grid block (bx, by): the bits of the two coordinates
// interleaved up to the smaller side, the rest of the longer side above them.
uint64_t PvrtcTwiddleIndex(uint32_t blocksAcross, uint32_t blocksDown, uint32_t bx, uint32_t by);
// The two end colours of a block's colour word, widened to 8 bits.
Rgba8 PvrtcColorA(uint32_t colorWord);
Rgba8 PvrtcColorB(uint32_t colorWord);
