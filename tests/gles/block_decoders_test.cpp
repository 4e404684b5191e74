/*
 * Tests the texture block decoders for DXT, ATC, ETC1 and PVRTC against hand-built blocks whose
 * expected pixels are worked out by hand. The helpers assemble little-endian blocks: colour blocks
 * of two 16-bit end points and 32 bits of 2-bit indices, interpolated alpha blocks with 3-bit
 * indices, and PVRTC blocks of a modulation word followed by a colour word. The single-block
 * decoders are checked first. DecodeCompressedTexture is then checked for joining the alpha and
 * colour halves and laying blocks across a grid, and CompressedImageBytes and the refused inputs
 * follow. The PVRTC path comes last: twiddled block order, end colours, colour spread across
 * neighbouring blocks with wraparound, and the 2 bpp modulation.
 */
#include "gles/block_decoders.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

#include "gles/etc1_codec.h"
#include "le_bytes.h"

// Lets gtest print an Rgba8 in failure messages as four numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rgba8& p) {
  return out << "(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
}

namespace {

using Bytes = std::vector<uint8_t>;

// A colour block (DXT or ATC layout): two end points, then 2-bit indices.
Bytes ColorBlock(uint32_t c0, uint32_t c1, uint32_t indices) {
  Bytes b;
  AppendLe16(b, c0);
  AppendLe16(b, c1);
  AppendLe32(b, indices);
  return b;
}

// Pixels 0-3 take indices 0-3, the rest index 0.
const uint32_t kIndices0123 = 0xE4;

// An interpolated alpha block whose pixel n takes index n % 8.
Bytes InterpolatedAlpha(uint8_t a0, uint8_t a1) {
  // Pixel n's 3-bit index sits at bit 3n, 48 bits in all, stored as six little-endian bytes after
  // the two end values.
  uint64_t bits = 0;
  for (int n = 0; n < 16; ++n) bits |= uint64_t(n % 8) << (3 * n);
  Bytes b = {a0, a1};
  for (int i = 0; i < 6; ++i) b.push_back((bits >> (8 * i)) & 0xFF);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows are tightly packed RGBA, 4 bytes a pixel, width pixels a row.
Rgba8 PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
  const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

const Rgba8 kOpaqueBlack = {0, 0, 0, 255};
const Rgba8 kRed = {255, 0, 0, 255};
const Rgba8 kBlue = {0, 0, 255, 255};

// Equal end points do not count as c0 > c1, so they take the three-colour mode, where index 3 is
// black, opaque or transparent as transparentBlack asks. For 0x8410 the 5-bit red 16 widens to 132
// by repeating its top bits, and the 6-bit green 32 widens to 130. Two thirds of those give 88 and
// 86.67, rounded to 87.
TEST(BlockDecoders, DxtColorModes) {
  struct Case {
    const char* what;
    uint32_t c0, c1;
    bool fourColorOnly, transparentBlack;
    Rgba8 want[4];
  } cases[] = {
      {"equal ends: three colours, opaque black", 0xF800, 0xF800, false, false,
       {kRed, kRed, kRed, kOpaqueBlack}},
      {"equal ends: three colours, transparent black", 0xF800, 0xF800, false, true,
       {kRed, kRed, kRed, {0, 0, 0, 0}}},
      {"c0 > c1: four colours rounded to nearest", 0xF800, 0x0000, false, true,
       {kRed, kOpaqueBlack, {170, 0, 0, 255}, {85, 0, 0, 255}}},
      {"c0 < c1: midpoint truncated", 0x001F, 0x07E0, false, false,
       {kBlue, {0, 255, 0, 255}, {0, 127, 127, 255}, kOpaqueBlack}},
      {"c0 < c1 in a DXT3/DXT5 half: still four colours", 0x001F, 0x07E0, true, false,
       {kBlue, {0, 255, 0, 255}, {0, 85, 170, 255}, {0, 170, 85, 255}}},
      {"565 widening", 0x8410, 0x0000, false, false,
       {{132, 130, 132, 255}, kOpaqueBlack, {88, 87, 88, 255}, {44, 43, 44, 255}}},
  };
  for (const Case& c : cases) {
    // 0xE4 is binary 11 10 01 00, and pixel 0 reads the lowest two bits, so pixels 0 to 3 read
    // indices 0 to 3.
    RgbaBlock pixels = DecodeDxtColorBlock(ColorBlock(c.c0, c.c1, kIndices0123).data(), c.fourColorOnly,
                                           c.transparentBlack);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(pixels[n], c.want[n]) << c.what << " index " << n;
    for (int n = 4; n < 16; ++n) EXPECT_EQ(pixels[n], c.want[0]) << c.what << " pixel " << n;
  }
  // Pixel n reads bits 2n and 2n + 1: the last pixel takes index 3.
  RgbaBlock last = DecodeDxtColorBlock(ColorBlock(0xF800, 0, 0xC0000000u).data(), false, false);
  EXPECT_EQ(last[15], (Rgba8{85, 0, 0, 255}));
  EXPECT_EQ(last[14], kRed);
}

// Mode 0 reads c0 as 555 (0x7C00 is red 31) and c1 as 565. Index 1 is 5/8 c0 plus 3/8 c1, so red
// is 159.4, truncated to 159. Setting c0's top bit gives mode 1; there white less a quarter of
// white is 255 - 63.75, which gives 192. In the clamp case red 4 widens to 33, and 33 minus a
// quarter of 255 stays at 0.
TEST(BlockDecoders, AtcColorModes) {
  struct Case {
    const char* what;
    uint32_t c0, c1;
    Rgba8 want[4];
  } cases[] = {
      {"mode 0: 555 and 565 ends, 3/8 and 5/8 between", 0x7C00, 0x001F,
       {kRed, {159, 0, 95, 255}, {95, 0, 159, 255}, kBlue}},
      {"mode 1 white: black, c0 - c1/4, c0, c1", 0xFFFF, 0xFFFF,
       {kOpaqueBlack, {192, 192, 192, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
      {"mode 1 never below 0", 0x8000 | (4 << 10), 0xF800,
       {kOpaqueBlack, {0, 0, 0, 255}, {33, 0, 0, 255}, kRed}},
  };
  for (const Case& c : cases) {
    RgbaBlock pixels = DecodeAtcColorBlock(ColorBlock(c.c0, c.c1, kIndices0123).data());
    for (int n = 0; n < 4; ++n) EXPECT_EQ(pixels[n], c.want[n]) << c.what << " index " << n;
  }
}

TEST(BlockDecoders, AlphaBlocks) {
  // Pixel n reads nibble n, low nibble first, and times 17 widens 4 bits to 8, so 15 becomes 255.
  const Bytes explicitAlpha = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  AlphaBlock nibbles = DecodeExplicitAlphaBlock(explicitAlpha.data());
  for (int n = 0; n < 16; ++n) EXPECT_EQ(nibbles[n], n * 17) << n;

  struct Case {
    uint8_t a0, a1;
    uint8_t want[8];
  } cases[] = {
      {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
      {10, 3, {10, 3, 9, 8, 7, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    AlphaBlock alpha = DecodeInterpolatedAlphaBlock(InterpolatedAlpha(c.a0, c.a1).data());
    for (int n = 0; n < 16; ++n) EXPECT_EQ(alpha[n], c.want[n % 8]) << int{c.a0} << "/" << int{c.a1} << " " << n;
  }
}

TEST(BlockDecoders, Etc1BlockSubBlocksAndModifiers) {
  // Individual mode, not flipped: left half base red 8 (136), right half red
  // 4 (68), table 0; pixel (1, 2) takes the -8 modifier, the others +2.
  const Bytes block = {0x84, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40};
  // ETC1 numbers pixels down the columns, so (1, 2) is pixel 6. Bit 6 is set in both bit planes
  // (bytes 5 and 7), which picks modifier index 3, -8; green and blue clamp at 0.
  RgbaBlock pixels = DecodeEtc1Block(block.data());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      Rgba8 want = x < 2 ? Rgba8{138, 2, 2, 255} : Rgba8{70, 2, 2, 255};
      if (x == 1 && y == 2) want = {128, 0, 0, 255};
      // The decoded block is row-major, unlike the ETC1 bit order.
      EXPECT_EQ(pixels[4 * y + x], want) << x << "," << y;
    }
  }
}

// Alpha halves come first and colour halves second. pixel2 is (2, 0), which takes index 2, and
// pixel5 is (1, 1), which takes index 0. Colour halves of DXT3 and DXT5 always use four colours,
// so their index 2 is 85/170 where plain DXT1 gives the truncated midpoint 127.
TEST(BlockDecoders, FourByFourFormatsComposeTheirHalves) {
  const Bytes explicitAlpha = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  const Bytes color = ColorBlock(0x001F, 0x07E0, kIndices0123);
  struct Case {
    uint32_t format;
    Bytes data;
    Rgba8 pixel2, pixel5;
  } cases[] = {
      {kFormatDxt1Rgb, color, {0, 127, 127, 255}, kBlue},
      {kFormatDxt1Rgba, color, {0, 127, 127, 255}, kBlue},
      {kFormatDxt3, Concat(explicitAlpha, color), {0, 85, 170, 34}, {0, 0, 255, 85}},
      {kFormatDxt5, Concat(InterpolatedAlpha(255, 0), color), {0, 85, 170, 218}, {0, 0, 255, 109}},
      {kFormatAtcRgb, ColorBlock(0x7C00, 0x001F, kIndices0123), {95, 0, 159, 255}, kRed},
      {kFormatAtcExplicitAlpha, Concat(explicitAlpha, ColorBlock(0x7C00, 0x001F, kIndices0123)), {95, 0, 159, 34},
       {255, 0, 0, 85}},
      {kFormatAtcInterpolatedAlpha, Concat(InterpolatedAlpha(0, 255), ColorBlock(0x7C00, 0x001F, kIndices0123)),
       {95, 0, 159, 51}, {255, 0, 0, 204}},
      {kFormatEtc1, {0x84, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40}, {70, 2, 2, 255}, {138, 2, 2, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeCompressedTexture(c.format, 4, 4, c.data.data(), static_cast<int64_t>(c.data.size()), out))
        << std::hex << c.format;
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(PixelAt(out, 4, 2, 0), c.pixel2) << std::hex << c.format;
    EXPECT_EQ(PixelAt(out, 4, 1, 1), c.pixel5) << std::hex << c.format;
  }
}

TEST(BlockDecoders, GridSizesAndShortData) {
  // 5 x 3 DXT1: two blocks across, one down; the right block keeps its
  // first column only.
  Bytes data = Concat(ColorBlock(0xF800, 0xF800, 0), ColorBlock(0x001F, 0x001F, 0));
  std::vector<uint8_t> out;
  // Two 8-byte blocks make 16 bytes; the decoder needs them all and refuses 15.
  ASSERT_TRUE(DecodeCompressedTexture(kFormatDxt1Rgb, 5, 3, data.data(), 16, out));
  ASSERT_EQ(out.size(), 5u * 3 * 4);
  for (int y = 0; y < 3; ++y) {
    // The output keeps the image's 5 x 3, dropping the fourth row of both blocks and three columns
    // of the right one.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(out, 5, x, y), x < 4 ? kRed : kBlue) << x << "," << y;
  }
  EXPECT_FALSE(DecodeCompressedTexture(kFormatDxt1Rgb, 5, 3, data.data(), 15, out));

  // Block formats round up to whole 4 x 4 blocks: 9 x 4 ATC with explicit alpha is 3 blocks of 16
  // bytes. PVRTC blocks are 8 bytes, covering 4 x 4 at 4 bpp and 8 x 4 at 2 bpp, and the grid is
  // at least 2 x 2, so 1 x 1 and 4 x 4 both need 32. A zero width and the unknown format both give
  // 0. INT_MAX rounds up to 536,870,912 blocks of 4.
  struct Case {
    uint32_t format;
    int width, height;
    uint64_t bytes;
  } cases[] = {
      {kFormatDxt1Rgb, 5, 3, 16},        {kFormatDxt5, 5, 3, 32},          {kFormatEtc1, 1, 1, 8},
      {kFormatAtcRgb, 8, 8, 32},         {kFormatAtcExplicitAlpha, 9, 4, 48},
      {kFormatPvrtcRgb4, 4, 4, 32},      {kFormatPvrtcRgb4, 1, 1, 32},     {kFormatPvrtcRgba4, 16, 8, 64},
      {kFormatPvrtcRgb2, 8, 8, 32},      {kFormatPvrtcRgba2, 32, 4, 64},   {kFormatPvrtcRgb4, 8, 16, 64},
      {kFormatDxt1Rgb, 0, 4, 0},         {0x93B0, 4, 4, 0},
      // Products that overflow 32 bits stay exact.
      {kFormatDxt5, INT_MAX, INT_MAX, uint64_t{536870912} * 536870912 * 16},
      {kFormatPvrtcRgb2, INT_MAX, INT_MAX, uint64_t{268435456} * 536870912 * 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompressedImageBytes(c.format, c.width, c.height), c.bytes)
        << std::hex << c.format << std::dec << " " << c.width << "x" << c.height;
    // Only the sizes that are small and non-zero are decoded: all-zero data must succeed, and one
    // byte less must fail.
    if (c.bytes == 0 || c.bytes > 4096) continue;
    Bytes zeros(c.bytes, 0);
    EXPECT_TRUE(DecodeCompressedTexture(c.format, c.width, c.height, zeros.data(), c.bytes, out)) << std::hex << c.format;
    EXPECT_EQ(out.size(), static_cast<size_t>(c.width) * c.height * 4);
    EXPECT_FALSE(DecodeCompressedTexture(c.format, c.width, c.height, zeros.data(), c.bytes - 1, out))
        << std::hex << c.format;
  }
}

TEST(BlockDecoders, RefusedInputs) {
  Bytes data(64, 0);
  std::vector<uint8_t> out;
  struct Case {
    const char* what;
    uint32_t format;
    int width, height;
    const uint8_t* data;
    int64_t size;
  } cases[] = {
      {"null data", kFormatDxt1Rgb, 4, 4, nullptr, 64},
      {"null PVRTC data", kFormatPvrtcRgb4, 4, 4, nullptr, 64},
      {"zero width", kFormatDxt1Rgb, 0, 4, data.data(), 64},
      {"negative height", kFormatEtc1, 4, -4, data.data(), 64},
      {"negative PVRTC width", kFormatPvrtcRgb2, -8, 8, data.data(), 64},
      {"unknown format", 0x93B0, 4, 4, data.data(), 64},
      {"negative size", kFormatDxt1Rgb, 4, 4, data.data(), -1},
      // Refused before anything is allocated.
      {"huge DXT", kFormatDxt5, INT_MAX, INT_MAX, data.data(), 64},
      {"huge PVRTC", kFormatPvrtcRgba4, INT_MAX, INT_MAX, data.data(), 64},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeCompressedTexture(c.format, c.width, c.height, c.data, c.size, out)) << c.what;
  }
}

// Opaque red as colour A, opaque blue as colour B; bit 0 is the mode.
const uint32_t kRedBlueWord = 0x801FFC00;

// Little-endian modulation word, then colour word.
Bytes PvrtcBlock(uint32_t modulation, uint32_t colorWord) {
  Bytes b;
  AppendLe32(b, modulation);
  AppendLe32(b, colorWord);
  return b;
}

// Block order interleaves the bits of x and y, with y in the lowest bit, so (0, 1) is 1 and (1, 0)
// is 2. For 3 x 3 the interleave still covers two bits a side, so (2, 2), binary 10 and 10,
// becomes 1100 = 12, past the grid's 9 blocks.
TEST(Pvrtc, TwiddleIndex) {
  struct Case {
    uint32_t across, down, bx, by;
    uint64_t want;
  } cases[] = {
      {2, 2, 0, 0, 0}, {2, 2, 0, 1, 1}, {2, 2, 1, 0, 2}, {2, 2, 1, 1, 3},
      {4, 4, 2, 0, 8}, {4, 4, 2, 1, 9}, {4, 4, 3, 3, 15},
      // Wider than tall: the rest of x goes on top.
      {4, 2, 1, 1, 3}, {4, 2, 2, 0, 4}, {4, 2, 3, 1, 7},
      // Taller than wide: the rest of y.
      {2, 4, 0, 2, 4}, {2, 4, 1, 2, 6}, {2, 4, 0, 3, 5},
      {3, 3, 2, 2, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PvrtcTwiddleIndex(c.across, c.down, c.bx, c.by), c.want)
        << c.across << "x" << c.down << " (" << c.bx << "," << c.by << ")";
  }
}

TEST(Pvrtc, EndColors) {
  // Colour A is the low half of the colour word above the mode bit, and colour B is the high half.
  // A set top bit means opaque: A is 5-5-4 and B is 5-5-5. A clear top bit means a 3-bit alpha
  // first, then A is 4-4-3 and B is 4-4-4. Hence 4-bit blue 15 gives 255, and alpha 3 gives 102.
  EXPECT_EQ(PvrtcColorA(0x8000 | (31 << 10) | (16 << 5) | (15 << 1)), (Rgba8{255, 132, 255, 255}));
  EXPECT_EQ(PvrtcColorA((7 << 12) | (15 << 8) | (8 << 4) | (7 << 1)), (Rgba8{255, 140, 255, 238}));
  // Only the mode bit is set, which reads as translucent with every field zero.
  EXPECT_EQ(PvrtcColorA(1), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(PvrtcColorB(0x80000000u | (1u << 26) | (31u << 16)), (Rgba8{8, 0, 255, 255}));
  EXPECT_EQ(PvrtcColorB((3u << 28) | (1u << 24) | (15u << 16)), (Rgba8{16, 0, 255, 102}));
}

// Fails the calling test on a refused decode or a wrong output size, but still returns what it
// got.
std::vector<uint8_t> DecodeOk(uint32_t format, int width, int height, const Bytes& data) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(DecodePvrtc(format, width, height, data.data(), static_cast<int64_t>(data.size()), out));
  EXPECT_EQ(out.size(), static_cast<size_t>(width) * height * 4);
  return out;
}

// Every block uses the same colours, so the spread between blocks changes nothing here. 0x800 sets
// bit 11, so pixel 5, (1, 1), reads 2-bit value 2: halfway between the colours, and transparent on
// the RGBA format only.
TEST(Pvrtc, FourBppPunchThroughOnBothFamilies) {
  // Mode 1 everywhere; block 0's pixel (1, 1) holds value 2.
  Bytes data = Concat(PvrtcBlock(0x800, kRedBlueWord | 1), PvrtcBlock(0, kRedBlueWord | 1));
  data = Concat(data, Concat(PvrtcBlock(0, kRedBlueWord | 1), PvrtcBlock(0, kRedBlueWord | 1)));
  std::vector<uint8_t> rgb = DecodeOk(kFormatPvrtcRgb4, 4, 4, data);
  std::vector<uint8_t> rgba = DecodeOk(kFormatPvrtcRgba4, 4, 4, data);
  EXPECT_EQ(PixelAt(rgb, 4, 1, 1), (Rgba8{127, 0, 127, 255}));
  EXPECT_EQ(PixelAt(rgba, 4, 1, 1), (Rgba8{127, 0, 127, 0}));
  EXPECT_EQ(PixelAt(rgb, 4, 2, 1), kRed);
  EXPECT_EQ(PixelAt(rgba, 4, 0, 3), kRed);
}

TEST(Pvrtc, ColoursWrapAroundTheGrid) {
  // 16 x 8 at 4 bpp is a 4 x 2 grid; only block (3, 1), data block 7, is red.
  Bytes data;
  // 0x8000FC00 makes colour A opaque red, and 0x80008000 makes both colours opaque black;
  // modulation 0 picks colour A everywhere.
  for (int i = 0; i < 8; ++i) data = Concat(data, PvrtcBlock(0, i == 7 ? 0x8000FC00u : 0x80008000u));
  std::vector<uint8_t> out = DecodeOk(kFormatPvrtcRgb4, 16, 8, data);
  // (0, 0) mixes the last and first columns and rows, a quarter each.
  EXPECT_EQ(PixelAt(out, 16, 0, 0), (Rgba8{63, 0, 0, 255}));
  // (15, 0): 3/4 of column 3, 1/4 of column 0.
  EXPECT_EQ(PixelAt(out, 16, 15, 0), (Rgba8{95, 0, 0, 255}));
  // (14, 6) sits on the red block's centre.
  EXPECT_EQ(PixelAt(out, 16, 14, 6), kRed);
  // Pixel (6, 2) is the centre of block (1, 0), whose colours are black, so no red reaches it.
  EXPECT_EQ(PixelAt(out, 16, 6, 2), kOpaqueBlack);
}

TEST(Pvrtc, SmallTexturesDecodeFromATwoByTwoGrid) {
  Bytes data;
  // Modulation 0x3 gives pixel 0 of block 0 value 3. A 1 x 1 image still decodes from a 2 x 2
  // grid, so 31 bytes are too few, and DecodePvrtc refuses any format other than PVRTC.
  for (int i = 0; i < 4; ++i) data = Concat(data, PvrtcBlock(i == 0 ? 0x3 : 0, kRedBlueWord));
  // Pixel (0, 0) of block 0 is weight 8: colour B.
  std::vector<uint8_t> one = DecodeOk(kFormatPvrtcRgb4, 1, 1, data);
  EXPECT_EQ(PixelAt(one, 1, 0, 0), kBlue);
  std::vector<uint8_t> out;
  EXPECT_FALSE(DecodePvrtc(kFormatPvrtcRgb4, 1, 1, data.data(), 31, out));
  EXPECT_FALSE(DecodePvrtc(kFormatDxt1Rgb, 4, 4, data.data(), 32, out));
}

TEST(Pvrtc, BlockIndexOutsideTheDataFails) {
  // A 3 x 3 grid: block (2, 2) twiddles to 12 of 9.
  Bytes data(9 * 8, 0);
  std::vector<uint8_t> out;
  EXPECT_FALSE(DecodePvrtc(kFormatPvrtcRgb4, 12, 12, data.data(), static_cast<int64_t>(data.size()), out));
  // Sixteen blocks of data still fail, so the refusal comes from the twiddled index passing the
  // grid's 9 blocks, not from the data length alone.
  Bytes more(16 * 8, 0);
  EXPECT_FALSE(DecodePvrtc(kFormatPvrtcRgb4, 12, 12, more.data(), static_cast<int64_t>(more.size()), out));
}

// block0Mode is ORed into block 0's colour word, picking mode 0, where every pixel has one
// modulation bit, or mode 1, where block0's bits choose how the other pixels take their values, as
// each label says. block1 goes to data block 1, which is grid block (0, 1).
TEST(Pvrtc, TwoBppModulation) {
  struct Case {
    const char* what;
    uint32_t block0, block0Mode, block1;
    struct Expect {
      int x, y;
      Rgba8 want;
    } expects[3];
  } cases[] = {
      {"mode 0: one bit per pixel", 1u << 11, 0, 0,
       {{3, 1, kBlue}, {2, 1, kRed}, {0, 0, kRed}}},
      {"both directions, wrapping up into block (0, 1)", 0x10A, 1, 1u << 25,
       {{1, 0, {63, 0, 191, 255}}, {0, 0, kBlue}, {2, 0, {95, 0, 159, 255}}}},
      {"horizontal; (4, 2) reads bit 21 alone", 0x20000D, 1, 0,
       {{1, 0, {127, 0, 127, 255}}, {4, 2, kBlue}, {3, 2, {127, 0, 127, 255}}}},
      {"vertical; (4, 2) reads bit 21 alone", 0x100301, 1, 0,
       {{1, 0, {127, 0, 127, 255}}, {4, 2, kRed}, {1, 1, kBlue}}},
  };
  for (const Case& c : cases) {
    // 8 x 8 at 2 bpp: a 2 x 2 grid of 8 x 4 blocks, data order (0,0), (0,1), (1,0), (1,1).
    Bytes data = Concat(PvrtcBlock(c.block0, kRedBlueWord | c.block0Mode), PvrtcBlock(c.block1, kRedBlueWord));
    data = Concat(data, Concat(PvrtcBlock(0, kRedBlueWord), PvrtcBlock(0, kRedBlueWord)));
    std::vector<uint8_t> out = DecodeOk(kFormatPvrtcRgb2, 8, 8, data);
    for (const auto& e : c.expects) EXPECT_EQ(PixelAt(out, 8, e.x, e.y), e.want) << c.what << " " << e.x << "," << e.y;
  }
}

}  // namespace
