/*
 * Tests the PNG writer by writing pixels and decoding them back with DecodePng, by checking the
 * byte layout of a chunk, and by giving it pictures it must refuse and paths it cannot write. Each
 * refusal has an exact reason string. A write that fails partway must leave nothing behind, and
 * that case runs in a forked child so that its file-size limit and ignored signal stay out of the
 * test process.
 */
#include "app/png_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "png_decode.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(PngWriter, ImagesDecodeBackExactly) {
  TempFolder t;
  struct Case {
    size_t width;
    size_t height;
    std::vector<uint8_t> pixels;
  };
  std::vector<uint8_t> gradient;
  // Bytes vary from one to the next, so a swapped row or channel shows up; for example, i=10 gives
  // 70+2=72.
  for (int i = 0; i < 37 * 19 * 4; ++i) gradient.push_back(static_cast<uint8_t>(i * 7 + i / 5));
  // The cases are a single pixel, a wide and a single-column picture, and a larger one; the 3x2
  // case ends on an alpha of 0.
  const Case cases[] = {
      {1, 1, {255, 0, 0, 255}},
      {3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 0}},
      {1, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
      {37, 19, gradient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    fs::path file = t.path / ("img_" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    ASSERT_TRUE(WritePng(file, c.pixels.data(), c.width, c.height));
    Decoded d = DecodePng(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    // DecodePng converts to RGBA on its own, so these two lines check what the file's header
    // states: 8-bit RGBA.
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(d.pixels, c.pixels);
  }
}

TEST(PngWriter, ChunkLayout) {
  std::vector<uint8_t> buffer;
  WriteBigEndian32(buffer, 0x01020304);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4}));
  buffer.clear();
  // With no data, the chunk's length field is four zero bytes and only the type goes into the CRC.
  WritePngChunk(buffer, "IEND", nullptr, 0);
  // The IEND chunk of every PNG file: its CRC is the well-known AE 42 60 82.
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, CreatesMissingFolders) {
  TempFolder t;
  const uint8_t pixel[4] = {0, 255, 0, 255};
  // Neither a nor b exists yet, so WritePng must make both folders.
  fs::path file = t.path / "a" / "b" / "c.png";
  ASSERT_TRUE(WritePng(file, pixel, 1, 1));
  EXPECT_TRUE(DecodePng(file).ok);
}

TEST(PngWriter, RefusedInputsAndUnwritablePaths) {
  TempFolder t;
  const uint8_t pixel[4] = {1, 2, 3, 4};
  // A plain file that the later cases use as if it were a folder.
  std::ofstream(t.path / "plain") << "x";
  const std::string plain = (t.path / "plain").string();
  struct Case {
    fs::path path;
    const uint8_t* pixels;
    size_t width;
    size_t height;
    std::string why;
  };
  // A failed folder names the deepest folder that was asked for (plain/sub, not plain) along with
  // the system's message.
  const Case cases[] = {
      {t.path / "x.png", nullptr, 1, 1, "no picture to write"},
      {t.path / "x.png", pixel, 0, 1, "no picture to write"},
      {t.path / "x.png", pixel, 1, 0, "no picture to write"},
      {t.path / "x.png", pixel, size_t{1} << 32, 1, "the picture is too large for a PNG file"},
      {t.path / "plain" / "x.png", pixel, 1, 1, "cannot create the folder " + plain + ": Not a directory"},
      {t.path / "plain" / "sub" / "x.png", pixel, 1, 1,
       "cannot create the folder " + plain + "/sub: Not a directory"},
      {"/proc/qxv_no_such_place/x.png", pixel, 1, 1,
       "cannot create the folder /proc/qxv_no_such_place: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(WritePng(c.path, c.pixels, c.width, c.height, &why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
  }
  // No case, refused or failed, left the target file behind.
  EXPECT_FALSE(fs::exists(t.path / "x.png"));
}

TEST(PngWriter, FailedWriteLeavesNoFile) {
  TempFolder t;
  // 256x256 pixels of pseudo-random bytes compress poorly, so the file outgrows the 4096-byte
  // limit set below.
  std::vector<uint8_t> noise(256 * 256 * 4);
  uint32_t x = 12345;
  for (uint8_t& b : noise) {
    // A fixed seed gives the same noise on every run; each byte is taken from bits 16-23 of the
    // state.
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  fs::path file = t.path / "big.png";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If SIGXFSZ were not ignored, the write past the limit would kill the child; with it ignored,
    // the write fails with "File too large".
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string why;
    // The child exits 1 if the write succeeded, 2 if it failed with another reason, and 0 if it
    // failed with the expected one.
    if (WritePng(file, noise.data(), 256, 256, &why)) _exit(1);
    _exit(why == "cannot write " + file.string() + ": File too large" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The folder is empty, so neither the picture nor any other file of the write was left.
  EXPECT_TRUE(fs::is_empty(t.path));
}

}  // namespace
