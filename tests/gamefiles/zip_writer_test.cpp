/*
 * Tests the ZIP writer by building archives in memory and checking them three ways: field by field
 * against the ZIP layout, through the project's own reader, and, for the archive comment, with the
 * unzip program. DeflateRaw is round-tripped through InflateZipEntry. ZipWriter is driven in its
 * order of use: Add for each entry, then entries() and length(), then Finish. ZipEntryLimitProblem
 * is checked as a table of count, size and name limits, and a full writer shows that a refused Add
 * leaves the earlier entries intact.
 */
#include "gamefiles/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "game_fixtures.h"
#include "gamefiles/zip_reader.h"
#include "platform/little_endian.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// Empty, highly repetitive and random-looking input must each inflate back to the same bytes; the
// original length is passed as the expected inflated size.
TEST(ZipWriter, DeflateRawRoundTrips) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, ZipBuilder::Bytes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), RandomLike(5000, 3)};
  for (const auto& in : inputs) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(DeflateRaw(in, packed)) << in.size();
    std::vector<uint8_t> back;
    ASSERT_TRUE(InflateZipEntry(packed.data(), static_cast<uint32_t>(packed.size()), back, in.size()));
    EXPECT_EQ(back, in);
  }
}

// The three entries cover the three cases: data that shrinks, data that does not, and no data at
// all.
TEST(ZipWriter, LayoutOfThreeEntries) {
  const std::vector<uint8_t> text = ZipBuilder::Bytes(std::string(3000, 'x') + "end");
  const std::vector<uint8_t> noise = RandomLike(2000, 9);
  ZipWriter w;
  std::string message;
  ASSERT_TRUE(w.Add("text.dat", text, message));
  ASSERT_TRUE(w.Add("sub/noise.dat", noise, message));
  ASSERT_TRUE(w.Add("empty.dat", {}, message));
  const std::vector<ZipWriteEntry> written = w.entries();
  // Read before Finish, this counts only the local headers and their data, so the end record must
  // name it as the central directory's offset.
  size_t localLength = w.length();
  std::vector<uint8_t> archive;
  w.Finish(archive);

  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].method, 8);
  // Text that shrinks is kept deflated as method 8; the random bytes and the empty entry are
  // stored as method 0 with their size unchanged.
  EXPECT_LT(written[0].compressed_size, text.size());
  EXPECT_EQ(written[1].method, 0);  // does not compress
  EXPECT_EQ(written[1].compressed_size, noise.size());
  EXPECT_EQ(written[2].method, 0);
  EXPECT_EQ(written[2].compressed_size, 0u);
  EXPECT_EQ(written[2].uncompressed_size, 0u);
  EXPECT_EQ(written[1].crc, ZipBuilder::Crc32(noise));
  EXPECT_EQ(written[0].local_header_offset, 0u);
  // A local header is 30 bytes plus the name, and "text.dat" has 8 bytes, so entry 1 starts at 38
  // plus entry 0's compressed size.
  EXPECT_EQ(written[1].local_header_offset, 30 + 8 + written[0].compressed_size);

  // With no comment the end-of-central-directory record is exactly 22 bytes, so it begins 22 bytes
  // before the archive's end.
  size_t end = archive.size() - 22;
  EXPECT_EQ(ReadLe32(&archive[end]), 0x06054b50u);
  // Offsets 8 and 10 hold the entry counts for this disk and in total, 12 the directory's size, 16
  // its offset and 20 the comment length.
  EXPECT_EQ(ReadLe16(&archive[end + 8]), 3);
  EXPECT_EQ(ReadLe16(&archive[end + 10]), 3);
  EXPECT_EQ(ReadLe32(&archive[end + 16]), localLength);
  EXPECT_EQ(ReadLe32(&archive[end + 12]), end - localLength);
  EXPECT_EQ(ReadLe16(&archive[end + 20]), 0);
  // Local header fields.
  EXPECT_EQ(ReadLe32(&archive[0]), 0x04034b50u);
  // Version needed 20, no flags and method 8 sit at offsets 4, 6 and 8, the CRC at 14, and the
  // name and extra-field lengths at 26 and 28.
  EXPECT_EQ(ReadLe16(&archive[4]), 20);
  EXPECT_EQ(ReadLe16(&archive[6]), 0);
  EXPECT_EQ(ReadLe16(&archive[8]), 8);
  EXPECT_EQ(ReadLe32(&archive[14]), ZipBuilder::Crc32(text));
  EXPECT_EQ(ReadLe16(&archive[26]), 8);
  EXPECT_EQ(ReadLe16(&archive[28]), 0);

  ZipSource source(archive.data(), archive.size());
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 3u);
  // The empty entry has no source vector and is compared with an empty one.
  const std::vector<uint8_t>* originals[] = {&text, &noise, nullptr};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].name, written[i].name);
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadZipEntry(source, entries[i], back)) << i;
    EXPECT_EQ(back, originals[i] ? *originals[i] : std::vector<uint8_t>{}) << i;
  }
}

// The archive's comment ends the end record, as readers and Debian's unzip
// find it; one past the format's length is cut to 65,535 bytes.
TEST(ZipWriter, TheCommentEndsTheArchive) {
  // kept is the comment the reader must report after any cut.
  struct Case {
    const char* label;
    std::string comment;
    std::string kept;
  };
  const Case cases[] = {
      {"none", "", ""},
      {"a mark", "qxv_pc save export", "qxv_pc save export"},
      {"past the format's length", std::string(0xFFFF, 'c') + "cut", std::string(0xFFFF, 'c')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZipWriter w;
    std::string message;
    ASSERT_TRUE(w.Add("a.dat", ZipBuilder::Bytes("a"), message));
    std::vector<uint8_t> archive;
    w.Finish(archive, c.comment);
    ZipSource source(archive.data(), archive.size());
    ZipDirectoryFacts facts;
    std::vector<ZipEntry> entries;
    // The reader has to find the end record through the comment that follows it, so a wrong
    // comment length would lose the directory.
    ASSERT_TRUE(ReadZipDirectory(source, facts, &entries));
    EXPECT_EQ(facts.comment, c.kept);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.dat");
    TempFolder t;
    ZipBuilder::WriteFile(t.path / "a.zip", archive);
    // unzip -tqq tests every entry quietly; exit status 0 means it found the archive sound.
    EXPECT_EQ(RunProgram({"unzip", "-tqq", (t.path / "a.zip").string()}), 0);
  }
}

// Each case passes running totals plus the new entry's name, full size and stored size; the
// message names the first limit the entry would break.
TEST(ZipWriter, LimitTable) {
  constexpr uint64_t k4G = 0x100000000ull;
  struct Case {
    const char* label;
    ZipTotals totals;
    size_t nameLength;
    uint64_t size;
    uint64_t stored;
    const char* expected;  // start of the message; empty when it fits
  };
  const Case cases[] = {
      {"first entry", {0, 0, 0}, 5, 100, 60, ""},
      {"65,535th entry", {65534, 1000, 1000}, 5, 0, 0, ""},
      {"65,536th entry", {65535, 1000, 1000}, 5, 0, 0, "Too many files"},
      {"entry of 4 GiB", {0, 0, 0}, 5, k4G, 100, "File too large"},
      {"stored part of 4 GiB", {0, 0, 0}, 5, 10, k4G, "File too large"},
      {"entry just below 4 GiB alone", {0, 0, 0}, 5, k4G - 1, 1000, ""},
      {"archive reaching 4 GiB exactly", {1, k4G - 200, 60}, 5, 10, 200 - 60 - 30 - 5 - 46 - 5 - 22, "ZIP archive would reach"},
      {"archive one byte below 4 GiB", {1, k4G - 200, 60}, 5, 10, 200 - 60 - 30 - 5 - 46 - 5 - 22 - 1, ""},
      {"name of 65,536 bytes", {0, 0, 0}, 65536, 1, 1, "File name too long"},
  };
  for (const Case& c : cases) {
    std::string problem = ZipEntryLimitProblem(c.totals, std::string(c.nameLength, 'n'), c.size, c.stored);
    // rfind with position 0 tests for a prefix, and an empty prefix matches any message, so the
    // next line checks separately that fitting entries give an empty one.
    EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.label << ": " << problem;
    EXPECT_EQ(problem.empty(), std::string(c.expected).empty()) << c.label;
  }
}

// A refused Add must leave the writer able to finish an archive holding all 65,535 earlier
// entries.
TEST(ZipWriter, RefusesTheEntryAfter65535) {
  ZipWriter w;
  std::string message;
  for (int i = 0; i < 65535; ++i) {
    ASSERT_TRUE(w.Add("f" + std::to_string(i), {}, message)) << i;
  }
  EXPECT_FALSE(w.Add("one-too-many", {}, message));
  EXPECT_EQ(message, "Too many files for one ZIP archive (at most 65,535).");
  std::vector<uint8_t> archive;
  w.Finish(archive);
  ZipSource source(archive.data(), archive.size());
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  EXPECT_EQ(entries.size(), 65535u);
  EXPECT_EQ(entries.back().name, "f65534");
}

}  // namespace
