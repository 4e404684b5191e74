// The window layer's pure rules and the embedded assets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "configurator/embedded_assets.h"
#include "configurator/ui_window.h"

namespace {

// A missing or empty string, no Xft.dpi line, or a value that is not a number gives 96. A value
// below 96 is raised to 96, and fractions round to the nearest whole, so 191.6 gives 192. Other
// entries around the line and a tab as separator are accepted.
TEST(UiWindow, DpiFromXResources) {
  struct Case {
    const char* resources;
    uint32_t dpi;
  };
  const Case cases[] = {
      {nullptr, 96},
      {"", 96},
      {"Xft.dpi:\t144\n", 144},
      {"Xcursor.size: 24\nXft.dpi: 120\nXft.antialias: 1\n", 120},
      {"Xft.dpi: 72\n", 96},
      {"Xft.dpi: 96.4\n", 96},
      {"Xft.dpi: 191.6\n", 192},
      {"Xft.dpi: lots\n", 96},
      {"Xft.hinting: 1\n", 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources ? c.resources : "(none)");
    EXPECT_EQ(DpiFromResources(c.resources), c.dpi);
  }
}

TEST(UiWindow, DipsRoundHalfAwayFromZero) {
  struct Case {
    double dip;
    uint32_t dpi;
    int pixels;
  };
  // Pixels are dip * dpi / 96 rounded half away from zero: 3 at 144 is 4.5 and gives 5, -3 gives
  // -5, and 1.5 at 120 is 1.875 and gives 2.
  for (const Case& c : {Case{800, 96, 800}, Case{800, 144, 1200}, Case{74.5, 96, 75}, Case{1.5, 120, 2},
                        Case{3, 144, 5}, Case{-3, 144, -5}, Case{0.3, 96, 0}, Case{560, 120, 700}}) {
    SCOPED_TRACE(std::to_string(c.dip) + " at " + std::to_string(c.dpi));
    EXPECT_EQ(DipToPixels(c.dip, c.dpi), c.pixels);
  }
}

TEST(UiWindow, CentredOriginStaysInTheUsableArea) {
  struct Case {
    int start, extent, outer, origin;
  };
  // The origin is start + (extent - outer) / 2 with whole-number division, never before start:
  // 1281 still gives 240, and -1920 + 1119 / 2 = -1361. A window as wide as the area or wider sits
  // at start.
  for (const Case& c : {Case{0, 1280, 800, 240}, Case{0, 1281, 800, 240}, Case{30, 720, 600, 90},
                        Case{30, 720, 720, 30}, Case{30, 720, 900, 30}, Case{-1920, 1920, 801, -1361}}) {
    EXPECT_EQ(CentredOrigin(c.start, c.extent, c.outer), c.origin);
  }
}

struct PictureCase {
  const char* name;
  // Returns the asset, so each row names which embedded picture to load.
  EmbeddedAsset (*asset)();
  int width, height;
};

TEST(EmbeddedAssets, PicturesDecodeAtTheirSizes) {
  const PictureCase cases[] = {
      {"side picture", SidePicturePng, 218, 512},
      {"corner picture", CornerPicturePng, 72, 72},
      {"program icon", ProgramIconPng, 64, 64},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EmbeddedAsset asset = c.asset();
    ASSERT_GT(asset.size, 8u);
    // The raw bytes must start with the PNG signature before the decoded surface is checked for
    // ARGB32 format and the expected size.
    EXPECT_EQ(std::memcmp(asset.data, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(asset.data[25], 6) << "8-bit RGBA";
    SurfacePtr picture = LoadBitmapFromMemory(asset.data, asset.size);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(cairo_image_surface_get_format(picture.get()), CAIRO_FORMAT_ARGB32);
    EXPECT_EQ(cairo_image_surface_get_width(picture.get()), c.width);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), c.height);
  }
}

TEST(EmbeddedAssets, RepositoryCopyOfTheIconIsTheProgramIcon) {
  // Links to the icon (the presence shows it) name this copy; it must stay
  // the picture the program draws.
  std::ifstream in(std::string(QXV_SOURCE_DIR) + "/" + kProgramIconRepositoryPath, std::ios::binary);
  std::vector<unsigned char> copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const EmbeddedAsset icon = ProgramIconPng();
  SurfacePtr built = LoadBitmapFromMemory(icon.data, icon.size);
  SurfacePtr kept = LoadBitmapFromMemory(copy.data(), copy.size());
  ASSERT_NE(built, nullptr);
  ASSERT_NE(kept, nullptr) << kProgramIconRepositoryPath;
  int width = cairo_image_surface_get_width(built.get());
  int height = cairo_image_surface_get_height(built.get());
  ASSERT_EQ(cairo_image_surface_get_width(kept.get()), width);
  ASSERT_EQ(cairo_image_surface_get_height(kept.get()), height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* a = cairo_image_surface_get_data(built.get()) + y * cairo_image_surface_get_stride(built.get());
    const unsigned char* b = cairo_image_surface_get_data(kept.get()) + y * cairo_image_surface_get_stride(kept.get());
    // Only width * 4 bytes per row are compared, since the stride may add padding beyond the
    // pixels.
    ASSERT_EQ(std::memcmp(a, b, static_cast<size_t>(width) * 4), 0) << "row " << y;
  }
}

TEST(EmbeddedAssets, BrokenPictureGivesNull) {
  const EmbeddedAsset asset = CornerPicturePng();
  // Half the bytes, bytes that are no picture, and a null pointer with size 0 all decode to null.
  EXPECT_EQ(LoadBitmapFromMemory(asset.data, asset.size / 2), nullptr);
  const unsigned char junk[] = "not a picture at all";
  EXPECT_EQ(LoadBitmapFromMemory(junk, sizeof(junk)), nullptr);
  EXPECT_EQ(LoadBitmapFromMemory(nullptr, 0), nullptr);
}

TEST(EmbeddedAssets, ChimeIsMonoPcmAt22050) {
  const EmbeddedAsset wave = ChimeSoundWav();
  // The size fields must agree with the 87068-byte file: the RIFF size leaves out its first 8
  // bytes (87060), and the data chunk leaves out the 44-byte header (87024).
  ASSERT_EQ(wave.size, 87068u);
  // Little-endian readers over the file bytes, as WAV headers store their numbers that way.
  auto le16 = [&](size_t at) { return wave.data[at] | (wave.data[at + 1] << 8); };
  auto le32 = [&](size_t at) { return static_cast<uint32_t>(le16(at)) | (static_cast<uint32_t>(le16(at + 2)) << 16); };
  EXPECT_EQ(std::memcmp(wave.data, "RIFF", 4), 0);
  EXPECT_EQ(le32(4), 87060u);
  EXPECT_EQ(std::memcmp(wave.data + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le16(20), 1) << "PCM";
  EXPECT_EQ(le16(22), 1) << "mono";
  EXPECT_EQ(le32(24), 22050u);
  EXPECT_EQ(le16(34), 16);
  EXPECT_EQ(std::memcmp(wave.data + 36, "data", 4), 0);
  EXPECT_EQ(le32(40), 87024u);
  SDL_AudioSpec spec{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  // Passing 1 lets SDL close the memory stream itself; the cast is there because
  // SDL_RWFromConstMem takes an int size. SDL_FreeWAV below releases the decoded samples.
  ASSERT_NE(SDL_LoadWAV_RW(SDL_RWFromConstMem(wave.data, static_cast<int>(wave.size)), 1, &spec, &samples, &length),
            nullptr)
      << SDL_GetError();
  EXPECT_EQ(spec.freq, 22050);
  EXPECT_EQ(spec.channels, 1);
  EXPECT_EQ(spec.format, AUDIO_S16LSB);
  EXPECT_EQ(length, 87024u);
  SDL_FreeWAV(samples);
}

}  // namespace
