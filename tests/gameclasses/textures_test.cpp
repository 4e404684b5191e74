/*
 * Checks texture loading and ETC1 packing. PNG bytes from stb_image_write go through the
 * game-class rig to the Java static loadTextureFromMemory. The returned TextureInfo fields and its
 * GL texture, read back through SurfacelessGl, are compared with the source pixels. Pack wraps raw
 * pixels in an Etc1Source for PackEtc1, and the ETC1 block decoder checks what was packed.
 * compressTextureToETC1 is called through the rig and must answer a direct buffer holding the same
 * bytes as Pack. The Textures fixture declares its GL member before the rig, so the context exists
 * before the rig is built.
 */
#include <android/ETC1/etc1.h>
#include <gtest/gtest.h>

#include <cstring>

#include "game_class_rig.h"
#include "gameclasses/texture_pixels.h"
#include "text_rig.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// JNI class and signatures: the loader takes a byte array and an int count and returns a
// TextureInfo. The compressor takes an Object and four ints and returns a ByteBuffer.
constexpr const char* kBaker = "com/corvalis/zentoro/CarLiveryBaker";
constexpr const char* kLoadSig = "([BI)Lcom/corvalis/zentoro/TextureInfo;";
constexpr const char* kCompressSig = "(Ljava/lang/Object;IIII)Ljava/nio/ByteBuffer;";

// Encodes rows of width*4 bytes as an in-memory PNG; the callback appends each chunk stb writes to
// the vector passed as context.
std::vector<uint8_t> Png(int width, int height, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                            bytes + size);
      },
      &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

// Every pixel different; a few with alpha 0 and one half-transparent red.
std::vector<uint8_t> TestImage(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
      // Channel values wrap modulo 256, and alpha is 0 wherever x+y is a multiple of 3, for
      // example at (0,0), (2,1) and (1,2).
      px[0] = static_cast<uint8_t>(40 * x + 7);
      px[1] = static_cast<uint8_t>(30 * y + 11);
      px[2] = static_cast<uint8_t>(200 - 10 * (x + y));
      px[3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 255);
    }
  }
  // Pixel (1,0), the second pixel of row 0, becomes red with alpha 128.
  uint8_t* red = rgba.data() + 4;
  red[0] = 255;
  red[1] = 0;
  red[2] = 0;
  red[3] = 128;
  return rgba;
}

struct Textures : ::testing::Test {
  SurfacelessGl gl;
  GameClassRig g{false};

  // Calls the static loader with the array handle and the count as a jint slot, expecting an
  // object ('L'); a zero result means the load was refused.
  uint64_t Load(uint64_t array, int32_t count) {
    return g.Static(kPlatform, "loadTextureFromMemory", kLoadSig, 'L', {array, JInt(count)});
  }
  // Reads an int field of a returned object, such as width, texWidth or texId.
  int64_t Field(uint64_t object, const char* name) { return g.jvm.GetFieldValue(object, name).i; }
};

TEST_F(Textures, ImageIsPremultipliedAndFlippedIntoItsTexture) {
  ASSERT_TRUE(gl.ready);
  std::vector<uint8_t> rgba = TestImage(3, 5);
  std::vector<uint8_t> png = Png(3, 5, rgba);
  // A texture bound beforehand lets the test check, after the load, that the caller's
  // GL_TEXTURE_2D binding is left as it was.
  GLuint previous = 0;
  glGenTextures(1, &previous);
  glBindTexture(GL_TEXTURE_2D, previous);
  uint64_t info = Load(g.jvm.NewByteArray(png.data(), png.size()), static_cast<int32_t>(png.size()));
  ASSERT_NE(info, 0u);
  EXPECT_EQ(g.jvm.GetObject(info)->className, "com/corvalis/zentoro/TextureInfo");
  EXPECT_EQ(Field(info, "width"), 3);
  EXPECT_EQ(Field(info, "height"), 5);
  // The 3x5 image sits in a texture with power-of-two sides: 3 rounds up to 4 and 5 rounds up to
  // 8.
  EXPECT_EQ(Field(info, "texWidth"), 4);
  EXPECT_EQ(Field(info, "texHeight"), 8);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), previous);
  auto texture = static_cast<GLuint>(Field(info, "texId"));
  ASSERT_TRUE(glIsTexture(texture));
  // The whole 4x8 texture is read, but only the 3x5 image area is compared.
  std::vector<uint8_t> pixels = gl.ReadTexture(texture, 4, 8);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 3; ++j) {
      const uint8_t* src = rgba.data() + (i * 3 + j) * 4;
      const uint8_t* got = pixels.data() + ((7 - i) * 4 + j) * 4;  // image row i lands in GL row 7 - i
      // Colour is premultiplied with rounding: red 255 at alpha 128 gives (255*128+127)/255 = 128.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], (src[c] * src[3] + 127) / 255) << i << "," << j << "," << c;
      EXPECT_EQ(got[3], src[3]) << i << "," << j;
    }
  }
  // Image row 0, column 1 is at GL row 7, byte offset (7*4+1)*4.
  EXPECT_EQ(pixels[(7 * 4 + 1) * 4 + 0], 128);  // the half-transparent red
  EXPECT_EQ(pixels[(7 * 4 + 0) * 4 + 0], 0);    // alpha 0 uploads as zeros
  // Rebinds the loaded texture, since the loader left the earlier binding in place.
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(wrap, GL_REPEAT);
}

TEST_F(Textures, RefusalsMakeNoTexture) {
  ASSERT_TRUE(gl.ready);
  std::vector<uint8_t> png = Png(3, 5, TestImage(3, 5));
  std::vector<uint8_t> junk(64, 0x5A);
  uint64_t array = g.jvm.NewByteArray(png.data(), png.size());
  auto count = static_cast<int32_t>(png.size());
  struct Case {
    const char* name;
    uint64_t object;
    int32_t count;
  };
  // Covers bytes that are no image, and counts that are zero, negative, one past the array, or
  // half the PNG. It also covers a string in place of a byte array and a null handle.
  const Case cases[] = {
      {"undecodable", g.jvm.NewByteArray(junk.data(), junk.size()), 64},
      {"zero count", array, 0},
      {"negative count", array, -1},
      {"count past the array", array, count + 1},
      {"cut short", array, count / 2},
      {"no array", g.Str("not an image"), count},
      {"no object", 0, count},
  };
  for (const Case& c : cases) {
    // probe is the newest texture name. Names are taken to be handed out in sequence, so a texture
    // made by a refused load would be probe + 1.
    GLuint probe = 0;
    glGenTextures(1, &probe);
    EXPECT_EQ(Load(c.object, c.count), 0u) << c.name;
    EXPECT_FALSE(glIsTexture(probe + 1)) << c.name;
  }
  // The one-argument signature, which carries no count, must be refused too.
  EXPECT_EQ(g.Static(kPlatform, "loadTextureFromMemory", "([B)Lcom/corvalis/zentoro/TextureInfo;", 'L', {array}), 0u);
}

TEST_F(Textures, WideImagesGetTheCappedSide) {
  ASSERT_TRUE(gl.ready);
  struct Case {
    int width;
    bool answered;
    int64_t texWidth;
  };
  // A width of 9000 loads with texWidth capped at 8192, while 16385 is refused outright.
  const Case cases[] = {{9000, true, 8192}, {16385, false, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * 4, 200);
    std::vector<uint8_t> png = Png(c.width, 1, rgba);
    uint64_t info = Load(g.jvm.NewByteArray(png.data(), png.size()), static_cast<int32_t>(png.size()));
    EXPECT_EQ(info != 0, c.answered) << c.width;
    if (info != 0) {
      EXPECT_EQ(Field(info, "width"), c.width);
      EXPECT_EQ(Field(info, "texWidth"), c.texWidth);
      EXPECT_EQ(Field(info, "texHeight"), 1);
    }
    // Drains any GL errors the large uploads left, so they cannot carry into the next case.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
}

// Raw pixels of `width` x `height` at `bpp` bytes with rows of `stride`.
std::vector<uint8_t> Source(int width, int height, int bpp, int stride) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Values wrap modulo 256; for example, x=1, y=2 and channel 1 give 20+100+70 = 190. Padding
      // past width*bpp in each row stays 0.
      for (int c = 0; c < bpp; ++c) bytes[y * stride + x * bpp + c] = static_cast<uint8_t>(20 * x + 50 * y + 70 * c);
    }
  }
  return bytes;
}

// size defaults to the vector's length; a smaller value makes the source claim fewer bytes than it
// holds.
bool Pack(const std::vector<uint8_t>& bytes, int width, int height, int bpp, int stride, std::vector<uint8_t>& out,
          uint64_t size = UINT64_MAX) {
  Etc1Source s{bytes.data(), size == UINT64_MAX ? bytes.size() : size, width, height, bpp, stride};
  return PackEtc1(s, out);
}

TEST(Etc1, BlockCountsForOddSizes) {
  struct Case {
    int width, height;
    size_t bytes;
  };
  // There is one 8-byte block per 4x4 tile, with each side rounded up: 5x5 gives 2x2 blocks = 32
  // bytes, 7x3 gives 2x1 = 16, and 8x9 gives 2x3 = 48.
  const Case cases[] = {{1, 1, 8}, {4, 4, 8}, {5, 5, 32}, {7, 3, 16}, {8, 9, 48}, {13, 1, 32}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(Pack(Source(c.width, c.height, 3, c.width * 3), c.width, c.height, 3, c.width * 3, out));
    EXPECT_EQ(out.size(), c.bytes) << c.width << "x" << c.height;
  }
}

TEST(Etc1, EdgeBlocksRepeatTheLastColumnAndRow) {
  // Column 4 and row 4 red, the rest blue: the edge blocks are all red.
  std::vector<uint8_t> bytes(5 * 5 * 3);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      bool edge = x == 4 || y == 4;
      uint8_t* px = bytes.data() + (y * 5 + x) * 3;
      px[0] = edge ? 200 : 16;
      px[1] = edge ? 32 : 40;
      px[2] = edge ? 24 : 220;
    }
  }
  std::vector<uint8_t> out;
  // Stride 15 is 5 pixels of 3 bytes, and the image packs into 2x2 blocks.
  ASSERT_TRUE(Pack(bytes, 5, 5, 3, 15, out));
  ASSERT_EQ(out.size(), 32u);
  // In row order, blocks 1, 2 and 3 cover only column 4, only row 4, or both, padded by repeating
  // them. So all 16 decoded pixels in each block are equal and red.
  for (int block : {1, 2, 3}) {
    etc1_byte decoded[ETC1_DECODED_BLOCK_SIZE];
    etc1_decode_block(out.data() + block * 8, decoded);
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(std::memcmp(decoded + k * 3, decoded, 3), 0) << block << " pixel " << k;
      // A tolerance of 8 allows for ETC1's lossy colour.
      EXPECT_NEAR(decoded[k * 3], 200, 8) << block;
      EXPECT_NEAR(decoded[k * 3 + 2], 24, 8) << block;
    }
  }
  // Block 0 lies wholly inside the blue area, so its first pixel keeps blue near 220.
  etc1_byte first[ETC1_DECODED_BLOCK_SIZE];
  etc1_decode_block(out.data(), first);
  EXPECT_NEAR(first[2], 220, 8);
}

TEST(Etc1, StrideAndBytesPerPixelDefaults) {
  struct Case {
    int bpp;
    int defaultStride;
  };
  // Each case gives, for its bytes per pixel, the stride that stride 0 and stride -8 must both
  // behave like.
  const Case cases[] = {{4, 6 * 4}, {1, 6 * 3}, {3, 6 * 3}, {5, 6 * 5}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Source(6, 7, c.bpp, c.defaultStride);
    std::vector<uint8_t> implicit;
    std::vector<uint8_t> explicitStride;
    std::vector<uint8_t> wrongStride;
    // The implicit, negative and explicit stride packings must come out byte for byte the same.
    ASSERT_TRUE(Pack(bytes, 6, 7, c.bpp, 0, implicit)) << c.bpp;
    ASSERT_TRUE(Pack(bytes, 6, 7, c.bpp, -8, wrongStride)) << c.bpp;
    ASSERT_TRUE(Pack(bytes, 6, 7, c.bpp, c.defaultStride, explicitStride)) << c.bpp;
    EXPECT_EQ(implicit, explicitStride) << c.bpp;
    EXPECT_EQ(wrongStride, explicitStride) << c.bpp;
  }
  // Two bytes (10, 20) pack as the colour (10, 20, 10); one byte as grey.
  std::vector<uint8_t> two(16 * 2);
  std::vector<uint8_t> three(16 * 3);
  for (int k = 0; k < 16; ++k) {
    two[k * 2] = 10;
    two[k * 2 + 1] = 20;
    three[k * 3] = 10;
    three[k * 3 + 1] = 20;
    three[k * 3 + 2] = 10;
  }
  std::vector<uint8_t> fromTwo;
  std::vector<uint8_t> fromThree;
  ASSERT_TRUE(Pack(two, 4, 4, 2, 8, fromTwo));
  ASSERT_TRUE(Pack(three, 4, 4, 3, 12, fromThree));
  EXPECT_EQ(fromTwo, fromThree);
  std::vector<uint8_t> grey(16, 90);
  std::vector<uint8_t> greyRgb(48, 90);
  std::vector<uint8_t> fromGrey;
  std::vector<uint8_t> fromGreyRgb;
  ASSERT_TRUE(Pack(grey, 4, 4, 1, 4, fromGrey));
  ASSERT_TRUE(Pack(greyRgb, 4, 4, 3, 12, fromGreyRgb));
  EXPECT_EQ(fromGrey, fromGreyRgb);
}

TEST(Etc1, RefusedSources) {
  std::vector<uint8_t> bytes = Source(8, 8, 4, 32);
  struct Case {
    const char* name;
    int width, height, bpp, stride;
    uint64_t size;
  };
  // bytes is 8x8 at 4 bytes per pixel with stride 32, so it holds 256 bytes, and every case below
  // must be refused.
  const Case cases[] = {
      {"zero width", 0, 8, 4, 32, bytes.size()},
      {"zero height", 8, 0, 4, 32, bytes.size()},
      {"negative width", -8, 8, 4, 32, bytes.size()},
      {"zero bytes per pixel", 8, 8, 0, 32, bytes.size()},
      {"negative bytes per pixel", 8, 8, -4, 32, bytes.size()},
      {"one byte short", 8, 8, 4, 32, bytes.size() - 2},
      {"stride past the end", 8, 8, 4, 33, bytes.size()},
      {"too many bytes per pixel", 8, 8, 5, 0, bytes.size()},
      {"huge stride", 8, 8, 4, INT32_MAX, bytes.size()},
      {"oversized side", 16385, 1, 1, 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(Pack(bytes, c.width, c.height, c.bpp, c.stride, out, c.size)) << c.name;
  }
  std::vector<uint8_t> exact;
  // Needs 7*32 plus 7*4+3 bytes for the last pixel's colour: 255, one less than the 256 held. The
  // one-byte-short case above offers 254.
  EXPECT_TRUE(Pack(bytes, 8, 8, 4, 32, exact, 7 * 32 + 7 * 4 + 3));  // the last alpha is never read
}

TEST(Etc1, JavaCallAnswersADirectBuffer) {
  GameClassRig g(false);
  std::vector<uint8_t> bytes = Source(5, 5, 4, 20);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(Pack(bytes, 5, 5, 4, 20, expected));
  struct Case {
    const char* name;
    uint64_t source;
    int32_t width;
    bool answered;
  };
  // A copy of the pixels serves as guest memory, and the direct-buffer case points at its host
  // address.
  std::vector<uint8_t> guestMemory = bytes;
  // Only a byte array or a direct buffer with enough bytes for 5x5 at stride 20 is answered. A
  // short array, width 0, a string or a null handle each get 0.
  const Case cases[] = {
      {"byte array", g.jvm.NewByteArray(bytes.data(), bytes.size()), 5, true},
      {"direct buffer", g.jvm.NewDirectByteBuffer(reinterpret_cast<uint64_t>(guestMemory.data()), guestMemory.size()),
       5, true},
      {"short array", g.jvm.NewByteArray(bytes.data(), bytes.size() - 2), 5, false},
      {"zero width", g.jvm.NewByteArray(bytes.data(), bytes.size()), 0, false},
      {"a string", g.Str("pixels"), 5, false},
      {"no object", 0, 5, false},
  };
  for (const Case& c : cases) {
    // The arguments are source, width, height 5, bytes per pixel 4 and stride 20.
    uint64_t buffer = g.Static(kBaker, "compressTextureToETC1", kCompressSig, 'L',
                               {c.source, JInt(c.width), JInt(5), JInt(4), JInt(20)});
    EXPECT_EQ(buffer != 0, c.answered) << c.name;
    if (buffer == 0) continue;
    auto object = g.jvm.GetObject(buffer);
    ASSERT_TRUE(object) << c.name;
    EXPECT_EQ(object->kind, JniObjectKind::DirectBuffer) << c.name;
    // Capacity 32 is 2x2 blocks of 8 bytes, and the contents must equal Pack's output for the same
    // pixels.
    EXPECT_EQ(object->capacity, 32) << c.name;
    EXPECT_EQ(object->bytes, expected) << c.name;
  }
}

}  // namespace
