/*
 * Tests DecodeRgbaImage and ImageSizeAllowed on image files built in memory by the image_files.h
 * writers. Sample, Samples and ToRgba derive the expected RGBA from the same samples handed to the
 * writers, so each case carries both its file and its answer. Further tests feed hostile,
 * truncated and oversized files and expect a refusal with empty pixels within a time bound. Others
 * use the allocation watch to cap the largest single allocation or to force allocation failures,
 * and compare heap use before and after repeated failed decodes.
 */
#include "gameclasses/image_decoder.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "../gamefiles/allocation_watch.h"
#include "gameclasses/image_codecs.h"
#include "image_files.h"

namespace {

// Pixel (x, y) of a small test picture: every pixel and channel different.
uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>(37 * x + 53 * y + 71 * c + 9); }

// Interleaved samples, rows from the top, channel varying fastest: Samples(2, 1, 3) gives 9, 80,
// 151 for x 0, then 46, 117, 188 for x 1.
Bytes Samples(int width, int height, int channels) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) out.push_back(Sample(x, y, c));
    }
  }
  return out;
}

// Grey or RGB samples as the RGBA the game receives.
Bytes ToRgba(const Bytes& samples, int channels) {
  Bytes out;
  // Steps one pixel at a time. Grey is copied into R, G and B, RGB gets alpha 255, and a fourth
  // channel passes through.
  for (size_t i = 0; i < samples.size(); i += channels) {
    if (channels == 1) {
      out.insert(out.end(), {samples[i], samples[i], samples[i], 255});
    } else {
      out.insert(out.end(), {samples[i], samples[i + 1], samples[i + 2],
                             channels == 4 ? samples[i + 3] : static_cast<uint8_t>(255)});
    }
  }
  return out;
}

struct Decoded {
  bool ok = false;
  RgbaImage image;
};

// Hands over the whole buffer with its size, so a Cut file is genuinely shorter data.
Decoded Decode(const Bytes& bytes) {
  Decoded d;
  d.ok = DecodeRgbaImage(bytes.data(), bytes.size(), d.image);
  return d;
}

struct FormatCase {
  std::string name;
  Bytes file;
  int width;
  int height;
  Bytes expected;  // RGBA, rows top first
  // 0 demands exact equality for lossless formats.
  int tolerance;   // per channel, for lossy files
};

std::vector<FormatCase> PngCases() {
  std::vector<FormatCase> cases;
  {
    PngSpec s{5, 3};
    s.rows = Samples(5, 3, 4);
    cases.push_back({"png rgba", WritePng(s), 5, 3, ToRgba(s.rows, 4), 0});
    s.interlaced = true;
    cases.push_back({"png rgba interlaced", WritePng(s), 5, 3, ToRgba(s.rows, 4), 0});
  }
  {
    PngSpec s{4, 2, PNG_COLOR_TYPE_GRAY, 1};
    // 1-bit rows pack pixels high bit first, so 0xA0 yields 1, 0, 1, 0, and grey 1 scales to 255.
    s.rows = {0xA0, 0x50};  // 1010 and 0101
    Bytes grey = {255, 0, 255, 0, 0, 255, 0, 255};
    cases.push_back({"png grey 1-bit", WritePng(s), 4, 2, ToRgba(grey, 1), 0});
  }
  {
    PngSpec s{3, 1, PNG_COLOR_TYPE_PALETTE, 8};
    s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // Row {2, 1, 0} therefore reads entry 2 opaque, entry 1 at alpha 128 and entry 0 at alpha 0.
    s.paletteAlpha = {0, 128};  // the third entry stays opaque
    s.rows = {2, 1, 0};
    cases.push_back({"png palette with alpha", WritePng(s), 3, 1, {70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0}, 0});
  }
  {
    PngSpec s{2, 1, PNG_COLOR_TYPE_GRAY, 8};
    // The expected pixels show the key matching sample 0, which turns transparent black, while 90
    // stays opaque.
    s.grayKey = true;
    s.rows = {0, 90};
    cases.push_back({"png grey with a transparent key", WritePng(s), 2, 1, {0, 0, 0, 0, 90, 90, 90, 255}, 0});
  }
  {
    PngSpec s{2, 1, PNG_COLOR_TYPE_RGB, 16};
    // Each sample is two big-endian bytes. The first pixel 0x1234, 0x5678, 0x9ABC must come out as
    // 0x12, 0x56, 0x9A.
    s.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x7F};
    cases.push_back({"png rgb 16-bit keeps the high bytes", WritePng(s), 2, 1, {0x12, 0x56, 0x9A, 255, 0xFF, 0x00, 0x80, 255},
                     0});
  }
  return cases;
}

std::vector<FormatCase> JpegCases() {
  std::vector<FormatCase> cases;
  // Flat colours survive quality 100 within a step or two.
  Bytes rgb;
  Bytes cmyk;
  for (int i = 0; i < 16 * 8; ++i) {
    rgb.insert(rgb.end(), {200, 40, 90});
    // In inverted form R is C times K over 255: 255 * 200 / 255 = 200 and 128 * 200 / 255 ≈ 100,
    // which gives the tolerance of 2.
    cmyk.insert(cmyk.end(), {255, 128, 0, 200});  // as stored by Adobe, inverted
  }
  cases.push_back({"jpeg colour", WriteJpeg(16, 8, 3, JCS_RGB, rgb), 16, 8, ToRgba(rgb, 3), 3});
  Bytes grey(16 * 8, 77);
  cases.push_back({"jpeg grey", WriteJpeg(16, 8, 1, JCS_GRAYSCALE, grey), 16, 8, ToRgba(grey, 1), 1});
  Bytes fromCmyk;
  for (int i = 0; i < 16 * 8; ++i) fromCmyk.insert(fromCmyk.end(), {200, 100, 0, 255});
  cases.push_back({"jpeg cmyk", WriteJpeg(16, 8, 4, JCS_CMYK, cmyk), 16, 8, fromCmyk, 2});
  // Without Adobe's marker the same colour is stored as plain ink.
  Bytes plainInk;
  // The complement of the inverted bytes, so the decoder must invert these itself to reach the
  // same 200, 100, 0.
  for (size_t i = 0; i < cmyk.size(); ++i) plainInk.push_back(static_cast<uint8_t>(255 - cmyk[i]));
  cases.push_back({"jpeg cmyk without the Adobe marker",
                   WriteJpeg(16, 8, 4, JCS_CMYK, plainInk, {.adobeMarker = false}), 16, 8, fromCmyk, 2});
  return cases;
}

std::vector<FormatCase> StbCases() {
  std::vector<FormatCase> cases;
  Bytes rgb = Samples(5, 3, 3);
  cases.push_back({"bmp 24-bit", WriteBmp(5, 3, rgb), 5, 3, ToRgba(rgb, 3), 0});
  cases.push_back({"ppm", WritePnm('6', 5, 3, 255, rgb), 5, 3, ToRgba(rgb, 3), 0});
  Bytes grey = Samples(4, 2, 1);
  cases.push_back({"pgm", WritePnm('5', 4, 2, 255, grey), 4, 2, ToRgba(grey, 1), 0});
  Bytes planes;  // R plane, G plane, B plane
  // Prefilled with 255 so alpha stays opaque; only channels 0 to 2 are overwritten below.
  Bytes rgba(4 * 3 * 4, 255);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 12; ++i) {
      // Planes are whole images in turn, so within a plane i % 4 is x and i / 4 is y of the 4x3
      // picture.
      planes.push_back(Sample(i % 4, i / 4, c));
      rgba[i * 4 + c] = Sample(i % 4, i / 4, c);
    }
  }
  cases.push_back({"psd raw", WritePsd(4, 3, 3, planes, false), 4, 3, rgba, 0});
  cases.push_back({"psd rle", WritePsd(4, 3, 3, planes, true), 4, 3, rgba, 0});
  // Half-transparent colours are stored over white: 200 at alpha 128 was 145,
  // and 10 lies below the white and comes back as 0.
  Bytes alphaPlanes = {200, 10, 255, 7, 200, 10, 255, 7, 200, 10, 255, 7, 128, 128, 0, 255};
  // Fully transparent pixel 2 keeps 255 with alpha 0, and opaque pixel 3 keeps 7 unchanged.
  Bytes unmatted = {145, 145, 145, 128, 0, 0, 0, 128, 255, 255, 255, 0, 7, 7, 7, 255};
  for (bool rle : {false, true}) {
    cases.push_back({std::string("psd with alpha ") + (rle ? "rle" : "raw"), WritePsd(2, 2, 4, alphaPlanes, rle), 2, 2,
                     unmatted, 0});
  }
  std::vector<png_color> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  Bytes indices;
  Bytes fromPalette;
  for (int i = 0; i < 7 * 40; ++i) {
    // i * 7 % 4 cycles 0, 3, 2, 1, so every palette entry appears across the 280 pixels.
    uint8_t k = static_cast<uint8_t>(i * 7 % 4);
    indices.push_back(k);
    fromPalette.insert(fromPalette.end(), {palette[k].red, palette[k].green, palette[k].blue, 255});
  }
  cases.push_back({"gif", WriteGif(7, 40, palette, indices), 7, 40, fromPalette, 0});
  // RGBE (128, 128, 128, 129) is 1.0, full white; mantissa 0 is black.
  for (int width : {3, 9}) {
    Bytes rgbe;
    Bytes expected;
    for (int i = 0; i < width * 2; ++i) {
      // One white pixel, then two black ones, repeating.
      bool white = i % 3 == 0;
      rgbe.insert(rgbe.end(), {128, 128, 128, static_cast<uint8_t>(white ? 129 : 0)});
      uint8_t v = white ? 255 : 0;
      expected.insert(expected.end(), {v, v, v, 255});
    }
    cases.push_back({"hdr " + std::string(width < 8 ? "flat" : "run-length"), WriteHdr(width, 2, rgbe), width, 2,
                     expected, 0});
  }
  return cases;
}

TEST(ImageDecoder, EachFormatGivesItsPixelsAsRgbaRowsTopFirst) {
  std::vector<FormatCase> cases = PngCases();
  for (auto more : {JpegCases(), StbCases()}) cases.insert(cases.end(), more.begin(), more.end());
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.width, c.width);
    EXPECT_EQ(d.image.height, c.height);
    ASSERT_EQ(d.image.pixels.size(), c.expected.size());
    int worst = 0;
    // Pixels promote to int, so the difference can go negative before abs; worst ends as the
    // largest channel error.
    for (size_t i = 0; i < c.expected.size(); ++i) worst = std::max(worst, std::abs(d.image.pixels[i] - c.expected[i]));
    EXPECT_LE(worst, c.tolerance);
  }
}

Bytes PngRgba(int width, int height) {
  PngSpec s(width, height);
  s.rows = Samples(width, height, 4);
  return WritePng(s);
}

// Bytes of the three files that once corrupted memory or ran away.
Bytes JpegWithOverfullHuffmanTable() {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xC4};
  const int perLength = 17;  // 16 lengths of 17 codes: 272 codes, more than 256
  // The segment length counts its own two bytes, one class/id byte, 16 counts and 272 values: 291.
  PutBe16(out, 2 + 1 + 16 + 16 * perLength);
  out.push_back(0x00);
  out.insert(out.end(), 16, perLength);
  for (int i = 0; i < 16 * perLength; ++i) out.push_back(static_cast<uint8_t>(i));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

Bytes SixteenBitPgm() {
  Bytes out;
  // A maximum of 65535 means two bytes per sample, so the six bytes cover the three samples.
  Append(out, "P5 3 1 65535\n");
  out.insert(out.end(), {0, 1, 2, 3, 4, 5});
  return out;
}

Bytes HugeRunLengthTga() {
  Bytes out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // run-length true colour
  AppendLe16(out, 12843);
  AppendLe16(out, 12832);
  out.insert(out.end(), {24, 0});
  // One run packet must not make the decoder fill the whole declared image.
  out.insert(out.end(), {0xFF, 1, 2, 3});  // one run of 128 pixels
  return out;
}

Bytes Cut(Bytes bytes, size_t drop) {
  // drop must not exceed the size.
  bytes.resize(bytes.size() - drop);
  return bytes;
}

TEST(ImageDecoder, HostileFilesGiveNull) {
  // A 64x4 HDR of bytes 130, which the cases below cut at different depths.
  Bytes rle = WriteHdr(64, 4, Bytes(64 * 4 * 4, 130));
  Bytes bigBmp = WriteBmp(2, 2, Bytes(12, 1));
  bigBmp[18] = 0x00;  // 16384 x 16384 declared over 16 bytes of pixels
  bigBmp[19] = 0x40;
  bigBmp[22] = 0x00;
  bigBmp[23] = 0x40;
  Bytes bigGif = WriteGif(2, 2, {{1, 2, 3}}, Bytes(4, 0));
  // GIF screen width and height are little-endian at bytes 6 to 9; 0x4000 is 16384 each.
  bigGif[6] = 0x00;
  bigGif[7] = 0x40;
  bigGif[8] = 0x00;
  bigGif[9] = 0x40;
  Bytes noChannels = WritePsd(4, 3, 1, Bytes(12, 5), false);
  // Byte 13 is the low byte of the PSD channel count, so the header declares no channels.
  noChannels[13] = 0;
  Bytes rgbe(3 * 2 * 4, 128);
  const std::pair<std::string, Bytes> cases[] = {
      {"jpeg with more than 256 Huffman codes", JpegWithOverfullHuffmanTable()},
      {"16-bit pgm", SixteenBitPgm()},
      {"tga", HugeRunLengthTga()},
      {"hdr run-length data cut short", Cut(rle, 10)},
      {"hdr run of zero length at the end", [&] { Bytes b = Cut(rle, 40); b.push_back(0); return b; }()},
      {"hdr flat data cut short", Cut(WriteHdr(3, 2, rgbe), 1)},
      {"bmp with far fewer pixels than declared", bigBmp},
      {"gif screen far larger than its data", bigGif},
      {"psd without channels", noChannels},
      {"psd raw data cut short", Cut(WritePsd(4, 3, 3, Bytes(36, 5), false), 1)},
      {"ppm data cut short", Cut(WritePnm('6', 5, 3, 255, Samples(5, 3, 3)), 1)},
      {"pgm with a width that overflows", [] { Bytes b; Append(b, "P5 99999999999999999999 1 255\n\x01"); return b; }()},
      {"png cut short", Cut(PngRgba(3, 3), 20)},
      {"jpeg cut short", Cut(WriteJpeg(16, 8, 1, JCS_GRAYSCALE, Bytes(128, 7)), 30)},
      {"no known signature", Bytes(64, 0x5A)},
  };
  // Each file must be refused with pixels left empty; no partial image may leak out.
  for (const auto& [name, bytes] : cases) {
    auto start = std::chrono::steady_clock::now();
    RgbaImage image;
    EXPECT_FALSE(DecodeRgbaImage(bytes.data(), bytes.size(), image)) << name;
    EXPECT_TRUE(image.pixels.empty()) << name;
    // Catches a decoder that fills a huge image or spins at the end of its data.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << name;
  }
}

TEST(ImageDecoder, DataMustHoldTheDeclaredPixels) {
  // Exactly enough decodes; one byte less does not.
  const Bytes whole[] = {
      WritePnm('6', 5, 3, 255, Samples(5, 3, 3)),
      WriteBmp(5, 3, Samples(5, 3, 3)),
      WritePsd(4, 3, 3, Bytes(36, 9), false),
      WriteHdr(3, 2, Bytes(24, 128)),
  };
  for (const Bytes& file : whole) {
    // Streaming the first two bytes names the format in a failure message, such as P6 or BM.
    EXPECT_TRUE(Decode(file).ok) << file[0] << file[1];
    EXPECT_FALSE(Decode(Cut(file, 1)).ok) << file[0] << file[1];
  }
}

// Leaves `fill` in the stack that a call made next from the same frame uses
// for its locals.
[[gnu::noinline]] void FillStack(uint8_t fill) {
  uint8_t area[64 * 1024];
  std::memset(area, fill, sizeof area);
  // The empty asm takes the array's address and clobbers memory, so the memset of an otherwise
  // dead array is kept.
  asm volatile("" : : "r"(area) : "memory");
}

TEST(ImageDecoder, PaletteEntriesTheFileLacksAreOpaqueBlack) {
  std::vector<png_color> all;
  for (int i = 0; i < 256; ++i) all.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), 7});
  struct Case {
    std::string name;
    Bytes file;
    Bytes expected;
  };
  const Case cases[] = {
      {"8-bit with two entries", WriteIndexedBmp(4, 1, 8, {{10, 20, 30}, {40, 50, 60}}, {0xFF, 1, 0x80, 0}),
       {0, 0, 0, 255, 40, 50, 60, 255, 0, 0, 0, 255, 10, 20, 30, 255}},
      {"4-bit with three entries", WriteIndexedBmp(3, 1, 4, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {2, 15, 3}),
       {7, 8, 9, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {"1-bit with one entry", WriteIndexedBmp(2, 1, 1, {{200, 100, 50}}, {1, 0}), {0, 0, 0, 255, 200, 100, 50, 255}},
      // The last four entries of a full OS/2 palette are the file's own.
      {"OS/2 8-bit with all 256 entries", WriteIndexedBmp(3, 1, 8, all, {255, 252, 0}, true),
       {255, 0xAA, 7, 255, 252, 0xA9, 7, 255, 0, 0x55, 7, 255}},
  };
  for (const Case& c : cases) {
    // Three different fills make any read of an unset palette slot show up under at least one of
    // them.
    for (uint8_t fill : {0x00, 0x5A, 0xC3}) {
      SCOPED_TRACE(c.name + ", stack filled with " + std::to_string(fill));
      FillStack(fill);
      Decoded d = Decode(c.file);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.image.pixels, c.expected);
    }
  }
}

// A PNG of 1x1 and a JPEG of 8x8 whose headers say 8192x8192.
Bytes PngClaimingHugeSize() {
  PngSpec s{1, 1};
  s.rows = {1, 2, 3, 4};
  Bytes png = WritePng(s);
  SetPngSize(png, 8192, 8192);
  return png;
}

Bytes JpegClaimingHugeSize(JpegCoding coding = {}) {
  Bytes jpeg = WriteJpeg(8, 8, 1, JCS_GRAYSCALE, Bytes(64, 7), coding);
  SetJpegFrameSize(jpeg, 8192, 8192);
  return jpeg;
}

TEST(ImageDecoder, PixelMemoryFollowsTheData) {
  // Allocations are only observed through the watch.
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  constexpr size_t kImage = 1024 * 1024 * 4;
  PngSpec zeros{1024, 1024};
  // 4 MB of zeros compresses to a small file that still decodes to a full image.
  zeros.rows.assign(kImage, 0);
  struct Case {
    std::string name;
    Bytes file;
    bool decodes;
    size_t mostBytes;  // the largest allocation allowed
  };
  const Case cases[] = {
      {"png with a huge header over one pixel", PngClaimingHugeSize(), false, 64 << 10},
      {"jpeg with a huge frame over one block", JpegClaimingHugeSize(), false, 64 << 10},
      {"progressive jpeg with a huge frame", JpegClaimingHugeSize({.progressive = true}), false, 64 << 10},
      // Arithmetic coding fills any number of blocks from a few bytes.
      {"arithmetic-coded jpeg with a huge frame", JpegClaimingHugeSize({.arithmetic = true}), false, 64 << 10},
      {"arithmetic-coded jpeg", WriteJpeg(16, 8, 1, JCS_GRAYSCALE, Bytes(128, 7), {.arithmetic = true}), false,
       64 << 10},
      // Data at the best ratios the formats reach still decodes.
      {"png of zeros", WritePng(zeros), true, kImage},
      {"flat jpeg", WriteJpeg(1024, 1024, 1, JCS_GRAYSCALE, Bytes(1024 * 1024, 0)), true, kImage},
      {"flat progressive jpeg", WriteJpeg(1024, 1024, 1, JCS_GRAYSCALE, Bytes(1024 * 1024, 0), {.progressive = true}),
       true, kImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " of " + std::to_string(c.file.size()) + " bytes");
    // Resetting before each decode makes LargestAllocation cover this call alone.
    ResetAllocationWatch();
    RgbaImage image;
    bool ok = DecodeRgbaImage(c.file.data(), c.file.size(), image);
    size_t largest = LargestAllocation();
    EXPECT_EQ(ok, c.decodes);
    EXPECT_LE(largest, c.mostBytes);
  }
}

// Bytes the allocator has handed out and not taken back.
size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  // In glibc, uordblks counts arena bytes in use and hblkhd bytes in separately mapped blocks.
  return info.uordblks + info.hblkhd;
}

TEST(ImageDecoder, AnAllocationFailureIsARefusalThatLeavesNothingBehind) {
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  // Every decoder's pixel buffer of 64x64 (16 KB) is more than the watch lets through.
  constexpr size_t kFailAbove = 4096;
  Bytes planes(64 * 64 * 3, 9);
  Bytes indices(64 * 64, 1);
  const std::pair<std::string, Bytes> cases[] = {
      {"png", PngRgba(64, 64)},
      {"jpeg", WriteJpeg(64, 64, 3, JCS_RGB, Samples(64, 64, 3))},
      {"progressive jpeg", WriteJpeg(64, 64, 3, JCS_RGB, Samples(64, 64, 3), {.progressive = true})},
      {"bmp", WriteBmp(64, 64, Samples(64, 64, 3))},
      {"bmp with a short palette", WriteIndexedBmp(64, 64, 8, {{1, 2, 3}, {4, 5, 6}}, indices)},
      {"psd", WritePsd(64, 64, 3, planes, false)},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Decode(file).ok);
    int refused = 0;
    int thrown = 0;
    // The init-capture names the structured binding file explicitly for the lambda.
    auto attempt = [&, &file = file] {
      RgbaImage image;
      try {
        // A refusal counts only when false comes with empty pixels.
        if (!DecodeRgbaImage(file.data(), file.size(), image) && image.pixels.empty()) ++refused;
      } catch (const std::bad_alloc&) {
        ++thrown;
      }
    };
    ResetAllocationWatch(kFailAbove);
    attempt();  // whatever the allocator keeps for the next call is in place from here on
    size_t before = HeapInUse();
    for (int i = 0; i < 10; ++i) attempt();
    size_t after = HeapInUse();
    ResetAllocationWatch();
    // 11 is the warm-up attempt plus the ten measured ones.
    EXPECT_EQ(refused, 11);
    EXPECT_EQ(thrown, 0);
    // A decoder's state left behind each time would be several kilobytes.
    EXPECT_LT(after, before + 4096) << after - before << " bytes more in use after 10 failed decodes";
  }
}

// The cases bound three things: a side of at most 16384, at most 8192 * 8192 pixels, and a byte
// total that admits 16384 * 4096 * 8 = 536,870,912 but not 6000 * 6000 * 20 = 720,000,000.
TEST(ImageDecoder, SizeLimits) {
  struct Case {
    int64_t width, height, bytesPerPixel;
    bool allowed;
  };
  const Case cases[] = {
      {1, 1, 4, true},
      {16384, 1, 4, true},
      {16385, 1, 4, false},
      {0, 5, 4, false},
      {8192, 8192, 4, true},
      {8192, 8193, 4, false},
      {16384, 4096, 8, true},
      {5000, 5000, 20, true},  // a float HDR image of 500 MB
      {6000, 6000, 20, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageSizeAllowed(c.width, c.height, c.bytesPerPixel), c.allowed)
        << c.width << "x" << c.height << " at " << c.bytesPerPixel;
  }
}

}  // namespace
