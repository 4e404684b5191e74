/*
 * Tests how guest compressed-texture uploads reach the host GL through GlesRig: which levels go to
 * the host still compressed, which are decoded to RGBA first, and which pass through unchanged so
 * the host reports its own error. The fixture builds the rig with kTextureFamilyDxt, requires host
 * DXT support, and links the guest fixtures whose upload_compressed, update_compressed,
 * bind_unpack_buffer and set_pixel_store calls drive the tests. Results are read back from the
 * host through GL_TEXTURE_COMPRESSED, SampleTexture and the bridge's set of decoded textures. Each
 * is compared with DecodeCompressedTexture's output for the same bytes or with the host's answer
 * to the same call made directly.
 */
#include <GLES2/gl2.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "config/texture_family.h"
#include "gles/block_decoders.h"
#include "gles_rig.h"
#include "texture_probe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Same layout as the fixture's struct SubImage.
struct SubImage {
  uint32_t texture;
  int32_t level, x, y;
  int32_t width, height;
  uint32_t format;
  int32_t imageSize;
  const void* data;
};

// Blocks that decode to something other than one flat colour.
Bytes Pattern(uint64_t bytes, uint8_t seed) {
  Bytes data(bytes);
  // Each byte mixes the seed, 37 times its index and a term that steps every 8 bytes, so
  // neighbouring blocks differ.
  for (uint64_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + 37 * i + (i >> 3));
  return data;
}

// Reference pixels for a level, produced by the same decoder.
Bytes Decoded(uint32_t format, int width, int height, const Bytes& data) {
  Bytes out;
  EXPECT_TRUE(DecodeCompressedTexture(format, width, height, data.data(), static_cast<int64_t>(data.size()), out));
  return out;
}

class CompressedUploadsTest : public ::testing::Test {
 protected:
  CompressedUploadsTest() : g(320, 240, TestSettings(), 0, kTextureFamilyDxt) {}
  void SetUp() override {
    // Both checks are assertions in SetUp, so a rig that failed to start or a host without DXT
    // stops every test before its body runs.
    ASSERT_TRUE(g.ready);
    ASSERT_TRUE(g.bridge.HostHasDxt()) << g.bridge.HostExtensions();
    g.LinkFixtures({"gles_calls", "gles_textures"});
  }
  GLuint NewTexture() {
    GLuint id = 0;
    glGenTextures(1, &id);
    return id;
  }
  // Uploads through the guest; data sized for the format unless told.
  void Upload(GLuint texture, GLint level, uint32_t format, int width, int height, const Bytes& data) {
    // Guest calls take 64-bit arguments; the data goes as a guest address through Addr, or as a
    // buffer offset where tests pass a number.
    g.guest.Call("upload_compressed", {texture, static_cast<uint64_t>(level), format, static_cast<uint64_t>(width),
                                       static_cast<uint64_t>(height), data.size(), Addr(data.data())});
  }
  void Update(GLuint texture, GLint level, int x, int y, uint32_t format, int width, int height, const Bytes& data) {
    // The whole SubImage goes by address as one argument, so its field order and widths must match
    // the guest fixture's struct.
    SubImage s = {texture, level, x, y, width, height, format, static_cast<int32_t>(data.size()), data.data()};
    g.guest.Call("update_compressed", {Addr(&s)});
  }
  bool IsCompressed(GLuint texture, GLint level) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint compressed = -1;
    // If the query fails, compressed keeps -1 and the check above the return reports it.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
    EXPECT_NE(compressed, -1);
    return compressed == 1;
  }
  // The bridge lists the textures whose levels it decodes; an entry here means later levels of
  // that texture are decoded as well.
  bool Tracked(GLuint texture) { return g.bridge.DecodedTextures().count(texture) != 0; }
  // A pixel-unpack buffer holding the pieces one after another, left unbound.
  GLuint UnpackBufferOf(std::initializer_list<const Bytes*> pieces) {
    Bytes contents;
    for (const Bytes* piece : pieces) contents.insert(contents.end(), piece->begin(), piece->end());
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(contents.size()), contents.data(), GL_STATIC_DRAW);
    // Left unbound, so the guest must bind it itself and the test's own host calls keep reading
    // client memory.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return buffer;
  }
  GLuint BoundUnpackBuffer() {
    GLint bound = -1;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    return static_cast<GLuint>(bound);
  }
  GlesRig g;
};

TEST_F(CompressedUploadsTest, AlignedS3tcStaysCompressedOnEveryLevel) {
  GLuint texture = NewTexture();
  // Level 0 is 256, a multiple of 4, and the 2 x 2 and 1 x 1 levels below it stay compressed and
  // untracked too.
  for (int level = 0, size = 256; size >= 1; ++level, size /= 2) {
    Upload(texture, level, kFormatDxt5, size, size, Pattern(CompressedImageBytes(kFormatDxt5, size, size), 1));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << size;
    EXPECT_TRUE(IsCompressed(texture, level)) << size;
    EXPECT_FALSE(Tracked(texture)) << size;
  }
}

// 250 is not a multiple of 4, so level 0 is decoded and the texture enters the tracked set.
TEST_F(CompressedUploadsTest, UnalignedLevelZeroIsDecodedWithItsLaterLevels) {
  GLuint texture = NewTexture();
  Bytes level0 = Pattern(CompressedImageBytes(kFormatDxt1Rgb, 250, 250), 3);
  Upload(texture, 0, kFormatDxt1Rgb, 250, 250, level0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(IsCompressed(texture, 0));
  EXPECT_TRUE(Tracked(texture));
  EXPECT_EQ(SampleTexture(texture, 250, 250), Decoded(kFormatDxt1Rgb, 250, 250, level0));
  // Later levels follow, also the aligned ones.
  for (int level = 1, size = 125; size >= 1; ++level, size /= 2) {
    Bytes data = Pattern(CompressedImageBytes(kFormatDxt1Rgb, size, size), static_cast<uint8_t>(level));
    Upload(texture, level, kFormatDxt1Rgb, size, size, data);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << size;
    EXPECT_FALSE(IsCompressed(texture, level)) << size;
    if (size == 7) {
      EXPECT_EQ(SampleTexture(texture, 7, 7, level), Decoded(kFormatDxt1Rgb, 7, 7, data));
    }
  }
  EXPECT_TRUE(Tracked(texture));
  // An aligned level 0 of the same texture goes compressed and leaves the set.
  Upload(texture, 0, kFormatDxt1Rgb, 256, 256, Pattern(CompressedImageBytes(kFormatDxt1Rgb, 256, 256), 5));
  EXPECT_TRUE(IsCompressed(texture, 0));
  EXPECT_FALSE(Tracked(texture));
  // Deleting a tracked texture forgets it.
  GLuint other = NewTexture();
  Upload(other, 0, kFormatDxt3, 6, 6, Pattern(CompressedImageBytes(kFormatDxt3, 6, 6), 7));
  EXPECT_TRUE(Tracked(other));
  // Deletion goes through the guest so the bridge sees it.
  g.guest.Call("call_glDeleteTextures", {1, Addr(&other)});
  EXPECT_FALSE(Tracked(other));
}

// Within an aligned 16 x 16 texture the patch stays compressed and the host decodes it, so a
// difference of 1 per channel is allowed; within the tracked 18 x 18 texture the patch is decoded
// as well and must match exactly.
TEST_F(CompressedUploadsTest, SubImagesFollowTheirTexture) {
  Bytes patch = Pattern(CompressedImageBytes(kFormatDxt1Rgba, 8, 8), 9);
  Bytes patchPixels = Decoded(kFormatDxt1Rgba, 8, 8, patch);
  // Copies rows and columns 4 to 11 of an RGBA image: the 8 x 8 square the patch covers.
  auto region = [](const Bytes& pixels, int width) {
    Bytes out;
    for (int y = 4; y < 12; ++y) {
      out.insert(out.end(), pixels.begin() + (y * width + 4) * 4, pixels.begin() + (y * width + 12) * 4);
    }
    return out;
  };

  GLuint kept = NewTexture();
  Upload(kept, 0, kFormatDxt1Rgba, 16, 16, Pattern(CompressedImageBytes(kFormatDxt1Rgba, 16, 16), 2));
  Update(kept, 0, 4, 4, kFormatDxt1Rgba, 8, 8, patch);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(IsCompressed(kept, 0));
  EXPECT_LE(MaxChannelDifference(region(SampleTexture(kept, 16, 16), 16), patchPixels), 1);

  GLuint decoded = NewTexture();
  Upload(decoded, 0, kFormatDxt1Rgba, 18, 18, Pattern(CompressedImageBytes(kFormatDxt1Rgba, 18, 18), 2));
  ASSERT_TRUE(Tracked(decoded));
  Update(decoded, 0, 4, 4, kFormatDxt1Rgba, 8, 8, patch);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(IsCompressed(decoded, 0));
  EXPECT_TRUE(Tracked(decoded));
  EXPECT_EQ(region(SampleTexture(decoded, 18, 18), 18), patchPixels);
}

TEST_F(CompressedUploadsTest, WithoutHostDxtEveryS3tcIsDecoded) {
  // With host DXT turned off, even an aligned 64 x 64 DXT5 level is decoded and tracked.
  g.bridge.SetHostHasDxt(false);
  GLuint aligned = NewTexture();
  Bytes data = Pattern(CompressedImageBytes(kFormatDxt5, 64, 64), 4);
  Upload(aligned, 0, kFormatDxt5, 64, 64, data);
  EXPECT_FALSE(IsCompressed(aligned, 0));
  EXPECT_TRUE(Tracked(aligned));
  EXPECT_EQ(SampleTexture(aligned, 64, 64), Decoded(kFormatDxt5, 64, 64, data));

  // Equal end points, every pixel on index 3: black, opaque or transparent.
  const Bytes threeColor = {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    uint32_t format;
    uint8_t alpha;
  } cases[] = {{kFormatDxt1Rgb, 255}, {kFormatDxt1Rgba, 0}};
  for (const Case& c : cases) {
    GLuint texture = NewTexture();
    Upload(texture, 0, c.format, 4, 4, threeColor);
    Bytes pixels = SampleTexture(texture, 4, 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      EXPECT_EQ(Bytes(pixels.begin() + i, pixels.begin() + i + 4), (Bytes{0, 0, 0, c.alpha})) << std::hex << c.format;
    }
  }

  // Sub-images of a texture nobody tracks are decoded too.
  GLuint untracked = NewTexture();
  glBindTexture(GL_TEXTURE_2D, untracked);
  // A plain RGBA texture made on the host directly, so the bridge never saw a compressed level for
  // it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  Update(untracked, 0, 0, 0, kFormatDxt1Rgba, 4, 4, threeColor);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(SampleTexture(untracked, 4, 4), Decoded(kFormatDxt1Rgba, 4, 4, threeColor));
  EXPECT_FALSE(Tracked(untracked));
}

// These formats are decoded whatever their size, yet the textures never enter the tracked set; 5 x
// 3 ETC1 also checks the cut edge blocks.
TEST_F(CompressedUploadsTest, EtcAtcAndPvrtcAreAlwaysDecoded) {
  struct Case {
    uint32_t format;
    int width, height;
  } cases[] = {
      {kFormatEtc1, 8, 8},     {kFormatEtc1, 5, 3},   {kFormatAtcRgb, 12, 4}, {kFormatAtcInterpolatedAlpha, 4, 8},
      {kFormatPvrtcRgba4, 8, 8}, {kFormatPvrtcRgb2, 16, 8},
  };
  for (const Case& c : cases) {
    GLuint texture = NewTexture();
    Bytes data = Pattern(CompressedImageBytes(c.format, c.width, c.height), 6);
    Upload(texture, 0, c.format, c.width, c.height, data);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << c.format;
    EXPECT_FALSE(IsCompressed(texture, 0)) << std::hex << c.format;
    EXPECT_FALSE(Tracked(texture));
    EXPECT_EQ(SampleTexture(texture, c.width, c.height), Decoded(c.format, c.width, c.height, data))
        << std::hex << c.format << std::dec << " " << c.width << "x" << c.height;
  }
  // The 1 x 1 level of a PVRTC chain comes from a 2 x 2 grid of blocks.
  GLuint chain = NewTexture();
  for (int level = 0, size = 8; size >= 1; ++level, size /= 2) {
    // 32 bytes is 2 x 2 blocks at 4 bpp, right for the 8 x 8 level, and the smaller levels still
    // need the same 2 x 2 grid.
    Bytes data = Pattern(32, static_cast<uint8_t>(level * 11));
    Upload(chain, level, kFormatPvrtcRgb4, size, size, data);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << size;
    if (size == 1) {
      EXPECT_EQ(SampleTexture(chain, 1, 1, level), Decoded(kFormatPvrtcRgb4, 1, 1, data));
    }
  }
  // An ETC1 sub-image lands decoded in a plain texture.
  GLuint plain = NewTexture();
  glBindTexture(GL_TEXTURE_2D, plain);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  Bytes patch = Pattern(8, 12);
  // One 8-byte ETC1 block placed at x = 4 of the 8 x 8 plain texture.
  Update(plain, 0, 4, 0, kFormatEtc1, 4, 4, patch);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  Bytes pixels = SampleTexture(plain, 8, 8);
  Bytes want = Decoded(kFormatEtc1, 4, 4, patch);
  for (int y = 0; y < 4; ++y) {
    // Each patch row is 4 pixels, 16 bytes, landing at columns 4 to 7 of row y.
    EXPECT_EQ(Bytes(pixels.begin() + (y * 8 + 4) * 4, pixels.begin() + (y * 8 + 8) * 4),
              Bytes(want.begin() + y * 16, want.begin() + (y + 1) * 16))
        << y;
  }
}

// The host's error and storage for a call made on the host directly.
struct HostAnswer {
  GLenum error;
  bool compressed;
  // The defaulted == lets EXPECT_EQ compare error and storage together.
  bool operator==(const HostAnswer&) const = default;
};

TEST_F(CompressedUploadsTest, ShortUnknownAndOversizedLevelsReachTheHostUnchanged) {
  const int maxSize = g.bridge.MaxTextureSize();
  ASSERT_GT(maxSize, 0);
  Bytes plenty = Pattern(64, 8);
  struct Case {
    const char* what;
    uint32_t format;
    int width, height;
    int32_t imageSize;
    // An unaligned S3TC level 0 is entered before its decode is tried.
    bool tracked;
  } cases[] = {
      {"ETC1 one byte short", kFormatEtc1, 8, 8, 31, false},
      {"DXT1 one byte short", kFormatDxt1Rgb, 6, 6, 31, true},
      {"PVRTC one byte short", kFormatPvrtcRgb4, 4, 4, 31, false},
      {"an ASTC level", 0x93B0, 4, 4, 16, false},
      {"wider than the host allows", kFormatEtc1, maxSize + 4, 4, 8, false},
      {"hostile size", kFormatAtcRgb, 1 << 30, 1 << 30, INT_MAX, false},
  };
  for (const Case& c : cases) {
    GLuint direct = NewTexture();
    glBindTexture(GL_TEXTURE_2D, direct);
    // The same 64 bytes serve every case; imageSize, not the buffer, says how many the call
    // claims.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, c.format, c.width, c.height, 0, c.imageSize, plenty.data());
    HostAnswer host = {glGetError(), IsCompressed(direct, 0)};

    GLuint texture = NewTexture();
    // The guest call must leave the same GL error and the same compressed-or-not state as the
    // direct call above.
    g.guest.Call("upload_compressed", {texture, 0, c.format, static_cast<uint64_t>(c.width),
                                       static_cast<uint64_t>(c.height), static_cast<uint64_t>(c.imageSize),
                                       Addr(plenty.data())});
    HostAnswer guest = {glGetError(), IsCompressed(texture, 0)};
    EXPECT_EQ(guest, host) << c.what << ": error 0x" << std::hex << guest.error << " against 0x" << host.error;
    EXPECT_EQ(Tracked(texture), c.tracked) << c.what;
  }
}

// With a pixel-unpack buffer bound the data address is an offset into it.
TEST_F(CompressedUploadsTest, DataInAnUnpackBufferIsDecodedFromTheBuffer) {
  // Pixel-unpack buffers need GLES 3.0 on the host.
  ASSERT_GE(g.bridge.HostGlesVersion(), 30);
  const Bytes first = Pattern(CompressedImageBytes(kFormatAtcRgb, 8, 8), 14);
  const Bytes second = Pattern(CompressedImageBytes(kFormatAtcRgb, 8, 8), 15);
  const Bytes patch = Pattern(CompressedImageBytes(kFormatAtcRgb, 4, 4), 16);
  const uint64_t end = first.size() + second.size() + patch.size();
  GLuint buffer = UnpackBufferOf({&first, &second, &patch});

  struct Case {
    uint64_t offset;
    const Bytes* data;
  } cases[] = {{0, &first}, {first.size(), &second}};
  for (const Case& c : cases) {
    GLuint texture = NewTexture();
    g.guest.Call("bind_unpack_buffer", {buffer});
    // With the buffer bound, the last argument is an offset into it, 0 or first.size(), not a
    // client pointer.
    g.guest.Call("upload_compressed", {texture, 0, kFormatAtcRgb, 8, 8, c.data->size(), c.offset});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.offset;
    // The guest's binding must still be in place after a decoded upload.
    EXPECT_EQ(BoundUnpackBuffer(), buffer) << c.offset;
    // Unbound so the host calls made directly by the test read client memory.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    EXPECT_EQ(SampleTexture(texture, 8, 8), Decoded(kFormatAtcRgb, 8, 8, *c.data)) << c.offset;
  }

  // A sub-image from the buffer lands decoded as well.
  GLuint texture = NewTexture();
  // Uploaded from client memory before the buffer is bound, as the base the patch lands on.
  g.guest.Call("upload_compressed", {texture, 0, kFormatAtcRgb, 8, 8, first.size(), Addr(first.data())});
  g.guest.Call("bind_unpack_buffer", {buffer});
  SubImage sub = {texture, 0, 4, 0, 4, 4, kFormatAtcRgb, static_cast<int32_t>(patch.size()),
                  reinterpret_cast<const void*>(first.size() + second.size())};
  g.guest.Call("update_compressed", {Addr(&sub)});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(BoundUnpackBuffer(), buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  Bytes want = Decoded(kFormatAtcRgb, 8, 8, first);
  Bytes patchPixels = Decoded(kFormatAtcRgb, 4, 4, patch);
  for (int y = 0; y < 4; ++y) {
    // Pastes the 4 x 4 patch at x = 4: each 16-byte patch row goes to byte (y * 8 + 4) * 4 of the
    // 8-pixel-wide image.
    std::copy(patchPixels.begin() + y * 16, patchPixels.begin() + (y + 1) * 16, want.begin() + (y * 8 + 4) * 4);
  }
  EXPECT_EQ(SampleTexture(texture, 8, 8), want);

  // Data that runs past the buffer's end goes to the host as it is.
  GLuint direct = NewTexture();
  glBindTexture(GL_TEXTURE_2D, direct);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  // An 8 x 8 ATC level needs first.size() bytes, but only 8 remain after end - 8, so the host
  // refuses; the guest must get that same error.
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, kFormatAtcRgb, 8, 8, 0, static_cast<GLsizei>(first.size()),
                         reinterpret_cast<const void*>(end - 8));
  GLenum hostError = glGetError();
  EXPECT_NE(hostError, static_cast<GLenum>(GL_NO_ERROR));
  g.guest.Call("upload_compressed", {NewTexture(), 0, kFormatAtcRgb, 8, 8, first.size(), end - 8});
  EXPECT_EQ(glGetError(), hostError);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
}

TEST_F(CompressedUploadsTest, EveryUnpackSettingIsRestored) {
  // The compressed bytes come from the game's unpack buffer, the decoded
  // pixels from client memory.
  Bytes data = Pattern(CompressedImageBytes(kFormatEtc1, 5, 7), 10);
  Bytes patch = Pattern(8, 13);
  GLuint buffer = UnpackBufferOf({&data, &patch});
  struct Setting {
    GLenum name;
    GLint value;
  } settings[] = {
      {GL_UNPACK_ALIGNMENT, 8},
      {GL_UNPACK_ROW_LENGTH, 7},
      {GL_UNPACK_SKIP_ROWS, 2},
      {GL_UNPACK_SKIP_PIXELS, 3},
  };
  // The guest sets odd unpack values; a 5 x 7 ETC1 level is 2 x 2 blocks, 32 bytes, so the patch
  // block sits at offset 32.
  for (const Setting& s : settings) g.guest.Call("set_pixel_store", {s.name, static_cast<uint64_t>(s.value)});
  g.guest.Call("bind_unpack_buffer", {buffer});

  GLuint texture = NewTexture();
  g.guest.Call("upload_compressed", {texture, 0, kFormatEtc1, 5, 7, data.size(), 0});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  SubImage sub = {texture, 0, 1, 1, 3, 3, kFormatEtc1, static_cast<int32_t>(patch.size()),
                  reinterpret_cast<const void*>(data.size())};
  g.guest.Call("update_compressed", {Addr(&sub)});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // After the decoded uploads the guest's pixel-store values and buffer binding must be as it left
  // them.
  for (const Setting& s : settings) {
    GLint value = -1;
    glGetIntegerv(s.name, &value);
    EXPECT_EQ(value, s.value) << std::hex << s.name;
  }
  EXPECT_EQ(BoundUnpackBuffer(), buffer);

  // The uploads read tightly packed rows all the same.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  Bytes want = Decoded(kFormatEtc1, 5, 7, data);
  Bytes patchPixels = Decoded(kFormatEtc1, 3, 3, patch);
  for (int y = 0; y < 3; ++y) {
    // Each 3-pixel, 12-byte patch row lands at column 1 of row y + 1 in the 5-pixel-wide image.
    std::copy(patchPixels.begin() + y * 12, patchPixels.begin() + (y + 1) * 12, want.begin() + ((y + 1) * 5 + 1) * 4);
  }
  EXPECT_EQ(SampleTexture(texture, 5, 7), want);
  glDeleteBuffers(1, &buffer);
}

}  // namespace
