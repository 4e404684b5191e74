/*
 * Checks that guest code in the "zlib_calls" fixture reaches the host zlib through BionicRuntime:
 * streaming deflate and inflate, stream reset, calls on dead streams, checksums, one-shot compress
 * calls, version and error texts, and the gz file calls. Each fixture builds a GuestRig, registers
 * the runtime's functions, then loads and links the fixture before any test calls a guest function
 * by name. GzTest also gives the runtime a VirtualFs over fresh data and user folders. It uses
 * host zlib directly to write input files and to read back what the guest wrote, so results are
 * checked outside the mapping.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "bionic/virtual_fs.h"
#include "guest_rig.h"
#include "temp_roots.h"

namespace {


// Text with enough repetition to compress and enough variety to need many blocks of output.
std::vector<uint8_t> SampleData() {
  std::string text;
  // 7919 mod 1000 is 919, which shares no factor with 1000, so all 300 lines carry different
  // numbers (i=1 gives 919, i=2 gives 838) while the rest of each line repeats.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample;\n";
  return {text.begin(), text.end()};
}

class ZlibTest : public ::testing::Test {
 protected:
  // The runtime gets no virtual file system here, so these tests only reach calls that need no
  // path mapping; linking comes last, after registration and loading.
  ZlibTest() : rt(&rig.cpu, &rig.loader, nullptr) {
    rt.RegisterAll();
    rig.Load(GuestFixture("zlib_calls"));
    rig.Link();
  }

  template <typename... A>
  int64_t Call(const std::string& name, A... args) {
    return static_cast<int64_t>(rig.Call(name, args...));
  }
  template <typename... A>
  int32_t Call32(const std::string& name, A... args) {
    // Keeps only the low 32 bits, so an int result such as Z_STREAM_ERROR reads as -2 even when
    // the upper half of the returned word is zero.
    return static_cast<int32_t>(rig.Call(name, args...));
  }

  // Must stay declared before rt: members are built in declaration order and rt's constructor
  // takes pointers into rig.
  GuestRig rig;
  BionicRuntime rt;
};

TEST_F(ZlibTest, DeflateInflateRoundTripThroughGuestStreamsWithTinyBuffers) {
  const std::vector<uint8_t> data = SampleData();
  // raw 0 is the only case checked as a zlib stream, while raw 1 is only round-tripped through the
  // guest's own inflate.
  for (uint64_t raw : {0, 1}) {
    for (uint64_t chunk : {1, 7, 64}) {
      // 256 spare bytes leave room for stream framing beyond the input size.
      std::vector<uint8_t> packed(data.size() + 256);
      int64_t packedSize =
          Call("g_deflate", data.data(), data.size(), packed.data(), packed.size(), chunk, raw);
      ASSERT_GT(packedSize, 0) << "raw " << raw << " chunk " << chunk;
      // The repetitive sample must shrink to under half its size.
      EXPECT_LT(static_cast<size_t>(packedSize), data.size() / 2);
      if (!raw) {
        // The guest's stream is a real zlib stream.
        std::vector<uint8_t> check(data.size());
        uLongf checkSize = check.size();
        ASSERT_EQ(uncompress(check.data(), &checkSize, packed.data(), packedSize), Z_OK);
        EXPECT_EQ(check, data);
      }
      // The 16 spare bytes let an overlong result show up as a wrong size rather than filling the
      // buffer exactly.
      std::vector<uint8_t> out(data.size() + 16);
      int64_t outSize =
          Call("g_inflate", packed.data(), static_cast<uint64_t>(packedSize), out.data(), out.size(), chunk, raw);
      ASSERT_EQ(outSize, static_cast<int64_t>(data.size())) << "raw " << raw << " chunk " << chunk;
      out.resize(outSize);
      EXPECT_EQ(out, data);
    }
  }
}

TEST_F(ZlibTest, ResetKeepsTheGuestsBuffersAndClearsTheTotals) {
  const std::vector<uint8_t> data = SampleData();
  std::vector<uint8_t> packed(compressBound(data.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, data.data(), data.size()), Z_OK);
  std::vector<uint8_t> out(data.size());
  // -9 marks any slot the guest left unwritten.
  int64_t results[4] = {-9, -9, -9, -9};
  EXPECT_EQ(Call("g_inflate_reset", packed.data(), packedSize, out.data(), out.size(), results),
            static_cast<int64_t>(data.size()));
  EXPECT_EQ(results[0], Z_OK);
  EXPECT_EQ(results[1], 1);  // next_in, avail_in, next_out, avail_out as the guest set them
  EXPECT_EQ(results[2], 0);  // total_in + total_out
  EXPECT_EQ(results[3], Z_STREAM_END);
  EXPECT_EQ(out, data);
}

TEST_F(ZlibTest, StreamsThatAreNotLiveAnswerStreamError) {
  int64_t results[8];
  // The 0x55 fill makes an unwritten slot read as a large value that matches no expected result.
  std::memset(results, 0x55, sizeof results);
  rig.Call("g_dead_streams", results);
  EXPECT_EQ(results[0], Z_STREAM_ERROR);  // zeroed stream
  EXPECT_EQ(results[1], Z_OK);            // init with no input yet
  EXPECT_EQ(results[2], 1);
  EXPECT_EQ(results[3], Z_OK);
  EXPECT_EQ(results[4], Z_STREAM_ERROR);  // ended twice
  EXPECT_EQ(results[5], 0);
  EXPECT_EQ(results[6], Z_STREAM_ERROR);
  EXPECT_EQ(results[7], Z_STREAM_ERROR);
}

TEST_F(ZlibTest, ChecksumsOfTheStandardCheckString) {
  const char* check = "123456789";
  // These are the standard check values of CRC-32 and Adler-32 for "123456789"; Adler-32 starts
  // from 1, CRC-32 from 0.
  EXPECT_EQ(Call("g_crc32", 0, check, 9), 0xCBF43926);
  EXPECT_EQ(Call("g_adler32", 1, check, 9), 0x091E01DE);
  // Running values continue across calls.
  uint64_t first = Call("g_crc32", 0, check, 4);
  // Seeding with the CRC of "1234" and feeding "56789" must give the same value as all nine bytes
  // at once.
  EXPECT_EQ(Call("g_crc32", first, check + 4, 5), 0xCBF43926);
  // A null buffer gives back 0 here.
  EXPECT_EQ(Call("g_crc32", 0, 0, 9), 0);
}

TEST_F(ZlibTest, OneShotCallsUseTheGuestsLengthWords) {
  const std::vector<uint8_t> data = SampleData();
  uint64_t bound = Call("g_compress_bound", data.size());
  EXPECT_EQ(bound, compressBound(data.size()));
  std::vector<uint8_t> packed(bound);
  // A length word far beyond what the buffer needs still comes back as the real size.
  uint64_t packedSize = (uint64_t{1} << 32) + 10;
  ASSERT_EQ(Call32("g_compress", packed.data(), &packedSize, data.data(), data.size()), Z_OK);
  EXPECT_GT(packedSize, 0u);
  EXPECT_LT(packedSize, bound);
  std::vector<uint8_t> out(data.size());
  uint64_t outSize = out.size();
  ASSERT_EQ(Call32("g_uncompress", out.data(), &outSize, packed.data(), packedSize), Z_OK);
  EXPECT_EQ(outSize, data.size());
  EXPECT_EQ(out, data);
  uint64_t small = 10;
  // A 10-byte output length cannot hold the stream at level 9.
  EXPECT_EQ(Call32("g_compress2", packed.data(), &small, data.data(), data.size(), 9), Z_BUF_ERROR);
  uint64_t any = 100;
  EXPECT_EQ(Call32("g_compress", 0, &any, data.data(), data.size()), Z_STREAM_ERROR);
  EXPECT_EQ(Call32("g_uncompress", out.data(), 0, packed.data(), packedSize), Z_STREAM_ERROR);
}

TEST_F(ZlibTest, VersionAndErrorTextsAreTheLinkedLibrarys) {
  EXPECT_STREQ(reinterpret_cast<const char*>(rig.Call("g_zlib_version")), zlibVersion());
  // -2 is passed sign-extended to 64 bits and must still map to Z_STREAM_ERROR's text.
  EXPECT_STREQ(reinterpret_cast<const char*>(rig.Call("g_zerror", static_cast<uint64_t>(-2))), "stream error");
}

TEST_F(ZlibTest, GzipCallsWithoutAFileAnswerTheirFailureValues) {
  char buffer[8];
  // Each call gets a null file and must answer its own failure value: -1, 0, null and
  // Z_STREAM_ERROR.
  EXPECT_EQ(Call32("g_gzread", 0, buffer, sizeof buffer), -1);
  EXPECT_EQ(Call32("g_gzwrite", 0, buffer, sizeof buffer), 0);
  EXPECT_EQ(rig.Call("g_gzgets", 0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(Call32("g_gzclose", 0), Z_STREAM_ERROR);
}

namespace fs = std::filesystem;

// gz files through the path mapping onto a fresh game-data and user folder.
class GzTest : public ::testing::Test {
 protected:
  // Members are declared roots, vfs, rig, rt, so the folders exist before vfs.Init and rt receives
  // the ready vfs.
  GzTest() : rt(&rig.cpu, &rig.loader, &vfs) {
    vfs.Init(roots.data, roots.user);
    rt.RegisterAll();
    rig.Load(GuestFixture("zlib_calls"));
    rig.Link();
  }

  // A failed ASSERT here returns only from this helper, so the calling test carries on.
  void WriteGz(const fs::path& path, const std::string& text) {
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
    gzclose(file);
  }
  std::string ReadGz(const fs::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return "<none>";
    char buffer[256];
    int n = gzread(file, buffer, sizeof buffer);
    gzclose(file);
    // A negative gzread result becomes an empty string.
    return std::string(buffer, n > 0 ? n : 0);
  }

  TempRoots roots;
  VirtualFs vfs;
  GuestRig rig;
  BionicRuntime rt;
};

TEST_F(GzTest, ModesResolveThroughThePathMapping) {
  WriteGz(roots.data / "shipped.gz", "from the game data\n");
  struct Case {
    const char* mode;
    const char* path;
    bool opens;
    const char* writtenAt;  // the user-folder file the write lands in, or null for reads
  };
  const Case cases[] = {
      {"wb", "/storage/qxv/new.gz", true, "new.gz"},
      {"w9", "/storage/qxv/level9.gz", true, "level9.gz"},
      {"ab", "/storage/qxv/shipped.gz", true, "shipped.gz"},  // a fresh file, no copy of the shipped one
      {"rb", "/storage/qxv/shipped.gz", true, nullptr},
      {"rb", "/storage/qxv/missing.gz", false, nullptr},
      {"wb", "/etc/refused.gz", false, nullptr},
  };
  for (const Case& c : cases) {
    uint64_t file = rig.Call("g_gzopen", c.path, c.mode);
    EXPECT_EQ(file != 0, c.opens) << c.mode << " " << c.path;
    if (file == 0) continue;
    if (c.writtenAt != nullptr) {
      // gzwrite answers the count of uncompressed bytes taken, 8 here.
      EXPECT_EQ(static_cast<int32_t>(rig.Call("g_gzwrite", file, "written\n", 8)), 8) << c.mode;
    }
    // Closing first flushes the compressed data, so ReadGz below sees the whole file.
    EXPECT_EQ(static_cast<int32_t>(rig.Call("g_gzclose", file)), Z_OK);
    if (c.writtenAt != nullptr) {
      EXPECT_EQ(ReadGz(roots.user / c.writtenAt), "written\n") << c.mode << " " << c.path;
    }
  }
  EXPECT_EQ(ReadGz(roots.data / "shipped.gz"), "from the game data\n");  // never changed
  EXPECT_FALSE(fs::exists("/etc/refused.gz"));
}

TEST_F(GzTest, ReadsLinesAndBlocksOfAGameDataFile) {
  WriteGz(roots.data / "lines.gz", "first line\nsecond line\nrest");
  uint64_t file = rig.Call("g_gzopen", "/storage/qxv/lines.gz", "rb");
  ASSERT_NE(file, 0u);
  char line[64] = {};
  // gzgets returns its buffer, which the guest knows by the address GuestWord gives for line.
  EXPECT_EQ(rig.Call("g_gzgets", file, line, sizeof line), GuestWord(line));
  EXPECT_STREQ(line, "first line\n");
  // A length of 7 reads at most 6 characters plus the terminator, so "second" stops before the
  // space.
  EXPECT_EQ(rig.Call("g_gzgets", file, line, 7), GuestWord(line));
  EXPECT_STREQ(line, "second");
  char rest[64] = {};
  // Only 10 bytes remain, so the read returns 10 although the buffer holds 64.
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_gzread", file, rest, sizeof rest)), 10);
  EXPECT_EQ(std::string(rest, 10), " line\nrest");
  EXPECT_EQ(static_cast<int32_t>(rig.Call("g_gzclose", file)), Z_OK);
}

}  // namespace
