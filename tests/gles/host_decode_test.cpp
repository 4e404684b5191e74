// Our decoders against the host driver's own decoding of the same blocks.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

#include "gles/block_decoders.h"
#include "gles_rig.h"
#include "texture_probe.h"

namespace {

// A fixed sequence, so a failure repeats.
class Bytes16 {
 public:
  uint8_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint8_t>(state_ >> 56);
  }

 private:
  uint64_t state_ = 0x5EED;
};

// ETC1 leaves differential blocks whose sums leave 0-31 undefined; keep the
// sums in range.
void MakeEtc1Valid(uint8_t* block) {
  if ((block[3] & 2) == 0) return;
  for (int c = 0; c < 3; ++c) {
    int base = block[c] >> 3;
    int delta = block[c] & 7;
    if (delta >= 4) delta -= 8;
    if (base + delta < 0 || base + delta > 31) block[c] &= 0xF8;
  }
}

// 16 x 16 of pseudo-random blocks, the first ones replaced by the cases that
// matter: equal end points, c0 < c1 with index 3, c0 > c1.
std::vector<uint8_t> TestBlocks(uint32_t format) {
  const int blockBytes = format == kFormatDxt3 || format == kFormatDxt5 ? 16 : 8;
  std::vector<uint8_t> data(16 * blockBytes);
  Bytes16 random;
  for (uint8_t& byte : data) byte = random.Next();
  if (format == kFormatEtc1) {
    for (int i = 0; i < 16; ++i) MakeEtc1Valid(data.data() + 8 * i);
    return data;
  }
  const uint8_t colorCases[3][8] = {
      {0x00, 0xF8, 0x00, 0xF8, 0xE4, 0x1B, 0xFF, 0x00},  // equal ends
      {0x1F, 0x00, 0xE0, 0x07, 0xFF, 0xE4, 0x55, 0xAA},  // c0 < c1
      {0xE0, 0x07, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},  // c0 > c1
  };
  const int colorOffset = blockBytes - 8;
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 8; ++b) data[i * blockBytes + colorOffset + b] = colorCases[i][b];
  }
  if (format == kFormatDxt5) {
    // a0 <= a1 (0 and 255 among the values) and a0 > a1.
    data[0] = 10, data[1] = 200;
    data[16] = 200, data[17] = 10;
  }
  return data;
}

TEST(HostDecode, OurDecodersMatchTheDriver) {
  GlesRig g(320, 240, TestSettings(), 0);
  ASSERT_TRUE(g.ready);
  const std::string& extensions = g.bridge.HostExtensions();
  ASSERT_TRUE(g.bridge.HostHasDxt()) << extensions;
  ASSERT_NE(extensions.find("GL_OES_compressed_ETC1_RGB8_texture"), std::string::npos) << extensions;
  const uint32_t formats[] = {kFormatDxt1Rgb, kFormatDxt1Rgba, kFormatDxt3, kFormatDxt5, kFormatEtc1};
  for (uint32_t format : formats) {
    std::vector<uint8_t> data = TestBlocks(format);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, 16, 16, 0, static_cast<GLsizei>(data.size()), data.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << format;
    std::vector<uint8_t> driver = SampleTexture(texture, 16, 16);
    // A blank read-back would match a blank decode.
    EXPECT_GT(MaxChannelDifference(driver, std::vector<uint8_t>(driver.size(), 0)), 200) << std::hex << format;
    std::vector<uint8_t> ours;
    ASSERT_TRUE(DecodeCompressedTexture(format, 16, 16, data.data(), static_cast<int64_t>(data.size()), ours));
    EXPECT_LE(MaxChannelDifference(driver, ours), 1) << std::hex << format;
    glDeleteTextures(1, &texture);
  }
}

}  // namespace
