/*
 * Decodes PVRTC 2 and 4 bits-per-pixel images into RGBA8. Each 8-byte block, found in twiddled
 * order, gives two colours and per-pixel modulation weights out of 8; UnpackModulation lays the
 * weights over a decoding area of whole blocks and FillInterpolated fills the pixels whose weights
 * are not stored. Each output pixel then bilinearly blends colours A and B of the four nearest
 * block centres and mixes the two by its weight.
 */
#include <cstddef>
#include <vector>

#include "gles/block_decoders.h"
#include "platform/little_endian.h"

namespace {

enum PixelKind : uint8_t { kStored, kPunchThrough, kBothDirections, kHorizontal, kVertical };

// Weights are out of 8: 0 gives colour A alone, 8 colour B alone.
const uint8_t kStandardWeights[4] = {0, 3, 5, 8};
const uint8_t kPunchThroughWeights[4] = {0, 4, 4, 8};

// Copies the top bits into the low ones so 0 maps to 0 and 31 to 255; Widen4 and Widen3 first
// stretch to 5 bits the same way, so 15 and 7 also reach 255.
uint8_t Widen5(uint32_t f) { return static_cast<uint8_t>((f << 3) | (f >> 2)); }
uint8_t Widen4(uint32_t v) { return Widen5((v << 1) | (v >> 3)); }
uint8_t Widen3(uint32_t v) { return Widen5((v << 2) | (v >> 1)); }

// Rounds toward minus infinity, so pixels left of the first block centre
// land in the last column.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// across and down count blocks of blockWidth by 4 pixels; the decoding area is their full pixel
// extent.
struct Grid {
  int64_t blockWidth;
  int64_t across;
  int64_t down;
  int64_t areaWidth() const { return across * blockWidth; }
  int64_t areaHeight() const { return down * 4; }
};

// Weights and kinds of one block's pixels in the decoding area.
void UnpackModulation(const Grid& grid, int64_t bx, int64_t by, uint32_t modulation, bool mode,
                      std::vector<uint8_t>& weights, std::vector<uint8_t>& kinds) {
  const int64_t width = grid.areaWidth();
  auto at = [&](int64_t x, int64_t y) { return static_cast<size_t>((4 * by + y) * width + bx * grid.blockWidth + x); };
  if (grid.blockWidth == 4) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Two bits per pixel, row by row from bit 0.
        uint32_t value = (modulation >> (2 * (4 * y + x))) & 3;
        weights[at(x, y)] = mode ? kPunchThroughWeights[value] : kStandardWeights[value];
        // In punch-through mode value 2 gives weight 4 and, later, alpha 0.
        kinds[at(x, y)] = mode && value == 2 ? kPunchThrough : kStored;
      }
    }
    return;
  }
  if (!mode) {
    for (int y = 0; y < 4; ++y) {
      // Without the mode bit each of the 32 pixels has one bit: weight 0 or 8.
      for (int x = 0; x < 8; ++x) weights[at(x, y)] = (modulation >> (8 * y + x)) & 1 ? 8 : 0;
    }
    return;
  }
  // Half the pixels carry two bits each; bit 0 and, horizontally or
  // vertically, bit 20 say how the other half is filled in.
  PixelKind kind = (modulation & 1) == 0 ? kBothDirections : (modulation >> 20) & 1 ? kVertical : kHorizontal;
  int pair = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      if ((x + y) % 2 != 0) {
        kinds[at(x, y)] = kind;
        continue;
      }
      uint32_t bits = (modulation >> (2 * pair)) & 3;
      // Pair 0's low bit is the mode flag and, outside both-directions filling, pair 10's low bit
      // is bit 20, the direction flag, so only their high bit counts.
      bool singleBit = pair == 0 || (pair == 10 && kind != kBothDirections);
      weights[at(x, y)] = singleBit ? ((bits & 2) ? 8 : 0) : kStandardWeights[bits];
      ++pair;
    }
  }
}

// Interpolated pixels take their weight from stored neighbours, wrapping at
// the edges of the decoding area. Neighbours of an interpolated pixel are
// always stored pixels, so one pass suffices.
void FillInterpolated(const Grid& grid, std::vector<uint8_t>& weights, const std::vector<uint8_t>& kinds) {
  const int64_t width = grid.areaWidth();
  const int64_t height = grid.areaHeight();
  auto w = [&](int64_t x, int64_t y) -> int {
    return weights[static_cast<size_t>(((y + height) % height) * width + (x + width) % width)];
  };
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      size_t i = static_cast<size_t>(y * width + x);
      switch (kinds[i]) {
        case kBothDirections:
          // Rounded average: neighbours 8, 8, 0 and 0 give (16 + 2) >> 2 = 4.
          weights[i] = static_cast<uint8_t>((w(x - 1, y) + w(x + 1, y) + w(x, y - 1) + w(x, y + 1) + 2) >> 2);
          break;
        case kHorizontal:
          weights[i] = static_cast<uint8_t>((w(x - 1, y) + w(x + 1, y) + 1) >> 1);
          break;
        case kVertical:
          weights[i] = static_cast<uint8_t>((w(x, y - 1) + w(x, y + 1) + 1) >> 1);
          break;
        default:
          break;
      }
    }
  }
}

// Bilinear blend of the four blocks around a pixel, on 8-bit channels.
Rgba8 Blend(const Rgba8& tl, const Rgba8& tr, const Rgba8& bl, const Rgba8& br, int64_t fx, int64_t fy,
            int64_t blockWidth, int shift) {
  // Corner weights add up to blockWidth times 4, 16 or 32, which shift divides out; with
  // blockWidth 4, fx 1 and fy 2 the weights are 6, 2, 6 and 2.
  auto channel = [&](uint8_t Rgba8::*c) {
    int64_t sum = tl.*c * (blockWidth - fx) * (4 - fy) + tr.*c * fx * (4 - fy) + bl.*c * (blockWidth - fx) * fy +
                  br.*c * fx * fy;
    return static_cast<uint8_t>(sum >> shift);
  };
  return {channel(&Rgba8::r), channel(&Rgba8::g), channel(&Rgba8::b), channel(&Rgba8::a)};
}

}  // namespace

// Interleaves by into the even bits and bx into the odd bits for as many bits as the smaller side
// needs, then puts the rest of the longer side's coordinate above them. With 4 blocks across and 2
// down, bx 3 and by 1 give 3 from the first bit and (3 >> 1) << 2 = 4 for the rest, so index 7.
uint64_t PvrtcTwiddleIndex(uint32_t blocksAcross, uint32_t blocksDown, uint32_t bx, uint32_t by) {
  uint32_t smaller = blocksAcross < blocksDown ? blocksAcross : blocksDown;
  uint64_t index = 0;
  int bits = 0;
  for (; bits < 32 && (uint64_t{1} << bits) < smaller; ++bits) {
    index |= uint64_t{(by >> bits) & 1} << (2 * bits);
    index |= uint64_t{(bx >> bits) & 1} << (2 * bits + 1);
  }
  uint64_t rest = blocksDown < blocksAcross ? bx : by;
  return index | ((rest >> bits) << (2 * bits));
}

// Bit 15 set: red and green from 5 bits and blue from 4, opaque. Clear: 4-4-3 colour with a 3-bit
// alpha times 0x22, at most 238. Bit 0 is not used here; it is the block's mode flag.
Rgba8 PvrtcColorA(uint32_t colorWord) {
  if (colorWord & 0x8000) {
    return {Widen5((colorWord >> 10) & 31), Widen5((colorWord >> 5) & 31), Widen4((colorWord >> 1) & 15), 255};
  }
  return {Widen4((colorWord >> 8) & 15), Widen4((colorWord >> 4) & 15), Widen3((colorWord >> 1) & 7),
          static_cast<uint8_t>(((colorWord >> 12) & 7) * 0x22)};
}

// Same choice on bit 31, with 5 bits for all three channels when opaque and 4 otherwise.
Rgba8 PvrtcColorB(uint32_t colorWord) {
  if (colorWord & 0x80000000u) {
    return {Widen5((colorWord >> 26) & 31), Widen5((colorWord >> 21) & 31), Widen5((colorWord >> 16) & 31), 255};
  }
  return {Widen4((colorWord >> 24) & 15), Widen4((colorWord >> 20) & 15), Widen4((colorWord >> 16) & 15),
          static_cast<uint8_t>(((colorWord >> 28) & 7) * 0x22)};
}

// Returns false, leaving output untouched, for other formats, empty sizes, null or short data, or
// a block index beyond the data.
bool DecodePvrtc(uint32_t format, int width, int height, const uint8_t* data, int64_t imageSize,
                 std::vector<uint8_t>& output) {
  bool twoBpp = format == kFormatPvrtcRgb2 || format == kFormatPvrtcRgba2;
  bool withAlpha = format == kFormatPvrtcRgba4 || format == kFormatPvrtcRgba2;
  if (!twoBpp && !withAlpha && format != kFormatPvrtcRgb4) return false;
  if (!data || width < 1 || height < 1) return false;
  const uint64_t needed = CompressedImageBytes(format, width, height);
  if (imageSize < 0 || static_cast<uint64_t>(imageSize) < needed) return false;

  Grid grid;
  grid.blockWidth = twoBpp ? 8 : 4;
  // Below 8 rows there are still two block rows; across comes from the block count
  // CompressedImageBytes implies.
  grid.down = height < 8 ? 2 : (int64_t{height} + 3) / 4;
  grid.across = static_cast<int64_t>(needed / 8) / grid.down;
  const uint64_t blockCount = needed / 8;
  const size_t areaPixels = static_cast<size_t>(grid.areaWidth() * grid.areaHeight());
  std::vector<Rgba8> colorsA(blockCount);
  std::vector<Rgba8> colorsB(blockCount);
  std::vector<uint8_t> weights(areaPixels, 0);
  std::vector<uint8_t> kinds(areaPixels, kStored);
  for (int64_t by = 0; by < grid.down; ++by) {
    for (int64_t bx = 0; bx < grid.across; ++bx) {
      uint64_t index = PvrtcTwiddleIndex(static_cast<uint32_t>(grid.across), static_cast<uint32_t>(grid.down),
                                         static_cast<uint32_t>(bx), static_cast<uint32_t>(by));
      if (index >= blockCount) return false;
      const uint8_t* block = data + index * 8;
      uint32_t colorWord = ReadLe32(block + 4);
      size_t at = static_cast<size_t>(by * grid.across + bx);
      colorsA[at] = PvrtcColorA(colorWord);
      colorsB[at] = PvrtcColorB(colorWord);
      UnpackModulation(grid, bx, by, ReadLe32(block), colorWord & 1, weights, kinds);
    }
  }
  FillInterpolated(grid, weights, kinds);

  const int shift = twoBpp ? 5 : 4;
  const int64_t bw = grid.blockWidth;
  output.assign(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4, 0);
  uint8_t* out = output.data();
  for (int64_t y = 0; y < height; ++y) {
    // Block colours sit at block centres, so the pixel is shifted back half a block; y = 0 gives
    // dy = -2, top wrapping to the last block row and fy = 2, halfway to the next.
    int64_t dy = y - 2;
    int64_t top = ((FloorDiv(dy, 4) % grid.down) + grid.down) % grid.down;
    int64_t bottom = (top + 1) % grid.down;
    int64_t fy = dy - 4 * FloorDiv(dy, 4);
    for (int64_t x = 0; x < width; ++x, out += 4) {
      int64_t dx = x - bw / 2;
      int64_t left = ((FloorDiv(dx, bw) % grid.across) + grid.across) % grid.across;
      int64_t right = (left + 1) % grid.across;
      int64_t fx = dx - bw * FloorDiv(dx, bw);
      auto block = [&](int64_t bx, int64_t by) { return static_cast<size_t>(by * grid.across + bx); };
      Rgba8 a = Blend(colorsA[block(left, top)], colorsA[block(right, top)], colorsA[block(left, bottom)],
                      colorsA[block(right, bottom)], fx, fy, bw, shift);
      Rgba8 b = Blend(colorsB[block(left, top)], colorsB[block(right, top)], colorsB[block(left, bottom)],
                      colorsB[block(right, bottom)], fx, fy, bw, shift);
      // The weight grid is areaWidth wide, which can exceed width, so it is indexed with that
      // stride.
      size_t i = static_cast<size_t>(y * grid.areaWidth() + x);
      int w = weights[i];
      out[0] = static_cast<uint8_t>(((8 - w) * a.r + w * b.r) / 8);
      out[1] = static_cast<uint8_t>(((8 - w) * a.g + w * b.g) / 8);
      out[2] = static_cast<uint8_t>(((8 - w) * a.b + w * b.b) / 8);
      if (!withAlpha) {
        out[3] = 255;
      } else {
        // A punch-through pixel is fully transparent whatever its blend.
        out[3] = kinds[i] == kPunchThrough ? 0 : static_cast<uint8_t>(((8 - w) * a.a + w * b.a) / 8);
      }
    }
  }
  return true;
}
