/*
 * Tests the ZIP reading functions on archives that ZipBuilder makes in memory or on disk, often
 * patched afterward to break one field. They cover finding the end record, inflating, looking up
 * and reading entries by name, listing and walking the central directory leniently and strictly,
 * diagnosing directory-wide and per-entry problems, and streaming and extracting under a shared
 * ZipBudget. Every lookup is done both through a file path and through a ZipSource over memory,
 * and the answers must agree. Where the allocation watch is active, tests also check that no
 * single allocation grows to what a damaged header claims. Archives written by zip, python3, jar
 * and unzip are compared when those tools are installed.
 */
#include "gamefiles/zip_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "allocation_watch.h"
#include "game_fixtures.h"
#include "gamefiles/zip_diagnosis.h"
#include "gamefiles/zip_directory.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace fs = std::filesystem;
using game_fixtures::RunProgram;

namespace {

// 1 MiB: no single allocation may reach this while the small case archives are read, so a size
// claimed in a header is never allocated up front.
constexpr size_t kLargeAllocation = 1u << 20;

// The bytes are deterministic and vary with position and seed. The i >> 5 term stops them from
// repeating exactly every 256 bytes, so deflate has real work to do.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
  return v;
}

std::vector<uint8_t> Bytes(const std::string& s) { return ZipBuilder::Bytes(s); }

// 21 bytes is one short of the smallest end record, so the search fails and reports SIZE_MAX. An
// empty archive is exactly that 22-byte record, found at offset 0.
TEST(ZipReader, EndRecordSearch) {
  size_t offset = 0;
  std::vector<uint8_t> tiny(21, 0);
  EXPECT_FALSE(FindZipEndOfCentralDirectory(tiny.data(), tiny.size(), offset));
  EXPECT_EQ(offset, SIZE_MAX);

  ZipBuilder empty;
  std::vector<uint8_t> e = empty.Build();
  ASSERT_EQ(e.size(), 22u);
  EXPECT_TRUE(FindZipEndOfCentralDirectory(e.data(), e.size(), offset));
  EXPECT_EQ(offset, 0u);

  // A comment holding a false record: its comment length does not reach the
  // end, so the scan goes on to the real one.
  ZipBuilder z;
  z.AddStored("a.txt", "alpha");
  std::vector<uint8_t> fake(22, 0);
  // The false record's comment length is 3. It starts 40 bytes into the 100-byte comment, so it
  // ends 40 + 22 + 3 = 65 bytes in, not at the end of the file.
  PatchLe32(fake, 0, 0x06054b50);
  PatchLe16(fake, 20, 3);
  z.comment = std::string(40, 'c') + std::string(fake.begin(), fake.end()) + std::string(38, 'd');
  ASSERT_EQ(z.comment.size(), 100u);
  std::vector<uint8_t> a = z.Build();
  EXPECT_TRUE(FindZipEndOfCentralDirectory(a.data(), a.size(), offset));
  EXPECT_EQ(offset, z.layout().end_record);

  // Bytes after the comment: no record ends at the end.
  a.push_back(0);
  EXPECT_FALSE(FindZipEndOfCentralDirectory(a.data(), a.size(), offset));
  EXPECT_EQ(offset, SIZE_MAX);

  // The largest comment still leaves the record findable.
  ZipBuilder big;
  // A comment of 0xFFFF bytes pushes the record 65,535 + 22 bytes from the end, which the search
  // must still reach.
  big.comment = std::string(0xFFFF, 'x');
  std::vector<uint8_t> b = big.Build();
  EXPECT_TRUE(FindZipEndOfCentralDirectory(b.data(), b.size(), offset));
  EXPECT_EQ(offset, 0u);
}

// The expected size acts as a cap. A larger one is accepted and the output shrinks to what the
// stream produced, while a smaller one fails. The empty stream must clear a buffer that was filled
// and also work on a vector with no storage at all.
TEST(ZipReader, InflateEntry) {
  std::vector<uint8_t> text = Pattern(5000, 1);
  std::vector<uint8_t> packed = ZipBuilder::Deflate(text);
  std::vector<uint8_t> out;
  EXPECT_TRUE(InflateZipEntry(packed.data(), static_cast<uint32_t>(packed.size()), out, text.size()));
  EXPECT_EQ(out, text);
  // Expecting more shrinks to what came out.
  EXPECT_TRUE(InflateZipEntry(packed.data(), static_cast<uint32_t>(packed.size()), out, text.size() + 100));
  EXPECT_EQ(out, text);
  // Expecting less fails: the buffer never grows.
  EXPECT_FALSE(InflateZipEntry(packed.data(), static_cast<uint32_t>(packed.size()), out, text.size() - 1));
  // Truncated data fails.
  EXPECT_FALSE(InflateZipEntry(packed.data(), static_cast<uint32_t>(packed.size() / 2), out, text.size()));
  // Not deflate at all.
  const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(InflateZipEntry(junk, sizeof junk, out, 10));
  // The empty stream into an empty, previously filled buffer.
  std::vector<uint8_t> nothing = ZipBuilder::Deflate({});
  out.assign(7, 0xAA);
  EXPECT_TRUE(InflateZipEntry(nothing.data(), static_cast<uint32_t>(nothing.size()), out, 0));
  EXPECT_TRUE(out.empty());
  out.clear();
  out.shrink_to_fit();
  EXPECT_TRUE(InflateZipEntry(nothing.data(), static_cast<uint32_t>(nothing.size()), out, 0));
  EXPECT_TRUE(out.empty());
}

// build adds the entries, and damage patches the built bytes using the builder's layout. expected
// is what the output must hold afterward, empty whenever ok is false.
struct ArchiveCase {
  const char* label;
  void (*build)(ZipBuilder&);
  void (*damage)(const ZipBuilder&, std::vector<uint8_t>&);
  const char* name;
  bool ok;
  std::vector<uint8_t> expected;
};

// Used where a case keeps the archive as built.
void NoDamage(const ZipBuilder&, std::vector<uint8_t>&) {}

const std::vector<uint8_t> kAlpha = Bytes("alpha alpha alpha alpha");
const std::vector<uint8_t> kLong = Pattern(20000, 3);

std::vector<ArchiveCase> ArchiveCases() {
  return {
      {"stored entry", [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha); }, NoDamage, "a.txt", true, kAlpha},
      {"deflated entry", [](ZipBuilder& z) { z.AddDeflated("d/long.bin", kLong); }, NoDamage, "d/long.bin", true,
       kLong},
      {"second of several",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", "x");
         z.AddDeflated("b.txt", kAlpha);
         z.AddStored("c.txt", "y");
       },
       NoDamage, "b.txt", true, kAlpha},
      {"names are case-sensitive", [](ZipBuilder& z) { z.AddStored("A.txt", kAlpha); }, NoDamage, "a.txt", false, {}},
      {"missing name", [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha); }, NoDamage, "b.txt", false, {}},
      {"empty archive", [](ZipBuilder&) {}, NoDamage, "a.txt", false, {}},
      {"false signature in comment",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", kAlpha);
         z.comment = std::string("PK\x05\x06", 4) + std::string(60, 'z');
       },
       NoDamage, "a.txt", true, kAlpha},
      {"bytes after the comment",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", kAlpha);
         z.comment = "note";
       },
       [](const ZipBuilder&, std::vector<uint8_t>& a) { a.insert(a.end(), {1, 2, 3}); }, "a.txt", false, {}},
      {"directory past the end of file",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", kAlpha);
         // An offset far beyond any archive this small.
         z.directory_offset = 0x7FFFFFF0;
       },
       NoDamage, "a.txt", false, {}},
      {"directory size past the end of file",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", kAlpha);
         z.directory_size = 0xFFFFFFFF;
       },
       NoDamage, "a.txt", false, {}},
      {"duplicate name, broken first entry",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", "first");
         z.AddStored("a.txt", kAlpha);
       },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().local_headers[0]] = 'X'; }, "a.txt", false,
       {}},
      {"duplicate name, first wins",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", "first");
         z.AddStored("a.txt", kAlpha);
       },
       NoDamage, "a.txt", true, Bytes("first")},
      {"deflate longer than recorded",
       [](ZipBuilder& z) { z.AddDeflated("a.bin", kLong).uncompressed_size = 19999; }, NoDamage, "a.bin", false, {}},
      {"deflate shorter than recorded",
       [](ZipBuilder& z) { z.AddDeflated("a.bin", kLong).uncompressed_size = 20500; }, NoDamage, "a.bin", false, {}},
      {"stored entry with differing sizes",
       [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha).uncompressed_size = 3; }, NoDamage, "a.txt", false, {}},
      {"method 12", [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha).method = 12; }, NoDamage, "a.txt", false, {}},
      {"empty deflated entry", [](ZipBuilder& z) { z.AddDeflated("e", std::vector<uint8_t>{}); }, NoDamage, "e", true,
       {}},
      {"empty stored entry", [](ZipBuilder& z) { z.AddStored("e", std::vector<uint8_t>{}); }, NoDamage, "e", true, {}},
      {"size bomb",
       [](ZipBuilder& z) { z.AddDeflated("bomb", Bytes("tiny")).uncompressed_size = 0xFFFFFFF0; }, NoDamage, "bomb",
       false, {}},
      {"just above the deflate ratio",
       [](ZipBuilder& z) {
         // The data is 3000 zero bytes. The label places the claimed size just past the ratio of
         // claimed to compressed size that the reader accepts for deflate.
         auto& e = z.AddDeflated("r", std::vector<uint8_t>(3000, 0));
         e.uncompressed_size = e.compressed_size * 1032 + 1025;
       },
       NoDamage, "r", false, {}},
      {"compressed size past the end of file",
       [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha).compressed_size = 0xFFFFFFFF; }, NoDamage, "a.txt", false,
       {}},
      {"local header past the end of file",
       [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha).local_header_offset = 0xFFFFFFF0; }, NoDamage, "a.txt", false,
       {}},
      {"local header lengths differ from the directory's",
       [](ZipBuilder& z) {
         // The local header's name and extra field differ in length from the directory's. The read
         // still succeeds, so the data offset is taken from the local header's own lengths.
         auto& e = z.AddStored("a.txt", kAlpha);
         e.local_name = "a-much-longer-local-name.txt";
         e.local_extra = {1, 2, 3, 4, 5, 6, 7};
         e.central_extra = {9, 9};
         e.central_comment = "c";
       },
       NoDamage, "a.txt", true, kAlpha},
      {"entry count stops the walk",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", "x");
         z.AddStored("b.txt", kAlpha);
         // A count of 1 makes the walk stop before b.txt, even though its entry is present.
         z.total_entries = 1;
       },
       NoDamage, "b.txt", false, {}},
      {"zero entry count finds nothing",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", kAlpha);
         z.total_entries = 0;
       },
       NoDamage, "a.txt", false, {}},
      {"walk stops at a broken directory signature",
       [](ZipBuilder& z) {
         z.AddStored("a.txt", "x");
         z.AddStored("b.txt", kAlpha);
       },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().central_entries[1]] = 'X'; }, "b.txt", false,
       {}},
      {"name running past the directory",
       [](ZipBuilder& z) { z.AddStored("a.txt", kAlpha); },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) { PatchLe16(a, z.layout().central_entries[0] + 28, 200); },
       "a.txt", false, {}},
  };
}

TEST(ZipReader, ReadApkEntryCases) {
  TempFolder t;
  for (const ArchiveCase& c : ArchiveCases()) {
    ZipBuilder z;
    c.build(z);
    std::vector<uint8_t> archive = z.Build();
    c.damage(z, archive);
    fs::path file = t.path / "case.zip";
    ZipBuilder::WriteFile(file, archive);

    // out starts with junk bytes, so both a failure, which must leave it empty, and a success,
    // which must replace it, are seen.
    std::vector<uint8_t> out = {0xEE, 0xEE};
    ResetAllocationWatch();
    EXPECT_EQ(ReadApkEntry(file, c.name, out), c.ok) << c.label;
    // LargestAllocation is only meaningful when the allocation watch hooks the allocator.
    if (AllocationWatchActive()) {
      EXPECT_LT(LargestAllocation(), kLargeAllocation) << c.label;
    }
    EXPECT_EQ(out, c.expected) << c.label;

    // The same archive from memory gives the same answer.
    ZipSource memory(archive.data(), archive.size());
    ZipEntry entry;
    std::vector<uint8_t> fromMemory;
    // The memory path must reach the same result as the file path: FindZipEntry finds the entry,
    // then ReadZipEntry reads it.
    bool ok = FindZipEntry(memory, c.name, entry) && ReadZipEntry(memory, entry, fromMemory);
    EXPECT_EQ(ok, c.ok) << c.label;
    EXPECT_EQ(fromMemory, c.expected) << c.label;
  }
}

TEST(ZipReader, FilesTooSmallOrMissing) {
  TempFolder t;
  std::vector<uint8_t> out;
  EXPECT_FALSE(ReadApkEntry(t.path / "missing.zip", "a", out));
  ZipBuilder::WriteFile(t.path / "short.zip", std::vector<uint8_t>(21, 0));
  EXPECT_FALSE(ReadApkEntry(t.path / "short.zip", "a", out));
  // A folder opened as a source and a null buffer of length 0 both make listing fail.
  ZipSource folder(t.path);
  std::vector<ZipEntry> entries;
  EXPECT_FALSE(ListZipEntries(folder, entries));
  ZipSource nothing(nullptr, 0);
  EXPECT_FALSE(ListZipEntries(nothing, entries));
}

TEST(ZipReader, WalkListsEntriesAndStopsOnRequest) {
  ZipBuilder z;
  z.AddStored("one", "1");
  z.AddDeflated("two/2.bin", kLong);
  // Method 12 is still listed, but it cannot be read, as the final check shows.
  z.AddStored("three", "333").method = 12;
  std::vector<uint8_t> archive = z.Build();
  ZipSource source(archive.data(), archive.size());

  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "one");
  EXPECT_EQ(entries[1].name, "two/2.bin");
  EXPECT_EQ(entries[1].method, 8);
  EXPECT_EQ(entries[1].uncompressed_size, kLong.size());
  EXPECT_EQ(entries[1].compressed_size, z.entry(1).data.size());
  EXPECT_EQ(entries[1].local_header_offset, z.layout().local_headers[1]);
  EXPECT_EQ(entries[2].method, 12);

  int seen = 0;
  // The callback returns false on its second call, so the walk stops there, yet the walk still
  // reports true.
  EXPECT_TRUE(WalkZipDirectory(source, [&](const ZipEntry&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);

  // Caps on what one read may produce.
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadZipEntry(source, entries[1], out, kLong.size()));
  EXPECT_EQ(out, kLong);
  // A cap one byte below the entry's size fails and leaves out empty. A cap of 0 fails even for a
  // one-byte entry.
  EXPECT_FALSE(ReadZipEntry(source, entries[1], out, kLong.size() - 1));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ReadZipEntry(source, entries[0], out, 0));
  EXPECT_TRUE(ReadZipEntry(source, entries[0], out, 1));
  EXPECT_EQ(out, Bytes("1"));
  EXPECT_FALSE(ReadZipEntry(source, entries[2], out));
}

TEST(ZipReader, NamesHoldingNulAreNotOffered) {
  ZipBuilder z;
  z.AddStored("before", "b");
  // The name holds a NUL byte at position 10. It must be dropped from the listing, and the text
  // before the NUL must not match it either.
  z.AddStored(std::string("qxv_pc.ini\0.txt", 15), "x");
  z.AddStored("after", "a");
  std::vector<uint8_t> archive = z.Build();
  ZipSource source(archive.data(), archive.size());
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "before");
  EXPECT_EQ(entries[1].name, "after");
  ZipEntry found;
  EXPECT_FALSE(FindZipEntry(source, "qxv_pc.ini", found));
}

// With a limit of 100,000 bytes, reading either 200,000-byte entry must fail cleanly with empty
// output. With a limit of 16 bytes, even the directory cannot be listed.
TEST(ZipReader, AllocationFailureIsFalse) {
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  ZipBuilder z;
  z.AddDeflated("big", Pattern(200000, 5));
  z.AddStored("plain", Pattern(200000, 6));
  std::vector<uint8_t> archive = z.Build();
  ZipSource source(archive.data(), archive.size());
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  for (const ZipEntry& e : entries) {
    std::vector<uint8_t> out;
    ResetAllocationWatch(100000);
    bool ok = ReadZipEntry(source, e, out);
    ResetAllocationWatch();
    EXPECT_FALSE(ok) << e.name;
    EXPECT_TRUE(out.empty()) << e.name;
  }
  // A directory larger than the allocation limit.
  ResetAllocationWatch(16);
  bool listed = ListZipEntries(source, entries);
  ResetAllocationWatch();
  EXPECT_FALSE(listed);
}

TEST(ZipReader, ExtractEntry) {
  TempFolder t;
  ZipBuilder z;
  z.AddDeflated("lib.so", kLong);
  z.AddStored("bad", "x").method = 12;
  fs::path file = t.path / "a.zip";
  z.WriteTo(file);
  ZipSource source(file);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_TRUE(ExtractZipEntry(source, entries[0], t.path / "out.so"));
  std::string written = TempFolder::Read(t.path / "out.so");
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), kLong);
  // A failed extraction leaves no file behind.
  EXPECT_FALSE(ExtractZipEntry(source, entries[1], t.path / "bad.out"));
  EXPECT_FALSE(fs::exists(t.path / "bad.out"));
  EXPECT_FALSE(ExtractZipEntry(source, entries[0], t.path / "no/such/folder/x"));
  // A cap of 100 bytes is far below kLong's 20,000, so the extraction is refused.
  EXPECT_FALSE(ExtractZipEntry(source, entries[0], t.path / "capped", 100));
}

TEST(ZipReader, DebianUnzipAgrees) {
  TempFolder t;
  ZipBuilder z;
  z.AddStored("root.txt", "stored text\n");
  z.AddDeflated("lib/arm64-v8a/libx.so", kLong);
  z.AddDeflated("res/empty", std::vector<uint8_t>{});
  z.comment = "built by the test";
  fs::path file = t.path / "made.zip";
  z.WriteTo(file);
  // The archive must pass unzip's own test before the extracted files are trusted as a reference.
  ASSERT_EQ(RunProgram({"unzip", "-tqq", file.string()}), 0);
  ASSERT_EQ(RunProgram({"unzip", "-qq", file.string(), "-d", (t.path / "out").string()}), 0);

  ZipSource source(file);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 3u);
  for (const ZipEntry& e : entries) {
    std::vector<uint8_t> ours;
    ASSERT_TRUE(ReadZipEntry(source, e, ours)) << e.name;
    std::string theirs = TempFolder::Read(t.path / "out" / e.name);
    EXPECT_EQ(std::string(ours.begin(), ours.end()), theirs) << e.name;
  }
}

// Data that holds a whole local record of "h.txt" (kAlpha, stored) at
// offset 0, for an entry hidden inside another entry's data.
std::vector<uint8_t> HiddenRecordOfH() {
  // Builds a stored local header by hand. The signature is followed by zeros up to offset 14,
  // which sets method 0. Then come the CRC at 14, both sizes at 18 and 22, the name length and
  // extra length at 26 and 28, and the name and data from 30 on.
  std::vector<uint8_t> inner;
  AppendLe32(inner, 0x04034b50);
  inner.resize(14, 0);
  AppendLe32(inner, ZipBuilder::Crc32(kAlpha));
  AppendLe32(inner, static_cast<uint32_t>(kAlpha.size()));
  AppendLe32(inner, static_cast<uint32_t>(kAlpha.size()));
  AppendLe16(inner, 5);
  AppendLe16(inner, 0);
  inner.insert(inner.end(), {'h', '.', 't', 'x', 't'});
  inner.insert(inner.end(), kAlpha.begin(), kAlpha.end());
  return inner;
}

TEST(ZipReader, OverlappingEntriesAreNotOffered) {
  // Two directory entries over one record.
  ZipBuilder shared;
  shared.AddDeflated("a.bin", kLong);
  shared.AddDeflated("b.bin", kLong).local_header_offset = 0;
  shared.AddStored("c.txt", kAlpha);
  // A record hidden inside another entry's data.
  ZipBuilder hidden;
  const std::vector<uint8_t> inner = HiddenRecordOfH();
  hidden.AddStored("outer.bin", inner);
  ZipBuilder::Entry& h = hidden.AddStored("h.txt", kAlpha);
  // 30 is the fixed local header size and 9 the length of "outer.bin". The offset lands on the
  // first byte of outer.bin's data, where HiddenRecordOfH put a complete record.
  h.local_header_offset = 30 + 9;  // behind outer.bin's header and name
  hidden.AddStored("c.txt", kAlpha);
  for (ZipBuilder* z : {&shared, &hidden}) {
    std::vector<uint8_t> archive = z->Build();
    ZipSource source(archive.data(), archive.size());
    std::vector<ZipEntry> entries;
    // The lenient listing drops both members of each overlapping pair, leaving only c.txt.
    ASSERT_TRUE(ListZipEntries(source, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "c.txt");
  }
  // Without the hidden record's twin, its entry reads fine: the test built
  // a real record.
  ZipBuilder alone;
  alone.AddStored("outer.bin", inner);
  std::vector<uint8_t> archive = alone.Build();
  std::vector<uint8_t> out;
  ZipSource source(archive.data(), archive.size());
  // Fields in ZipEntry's order: name, method 0 (stored), both sizes, the local header offset 39
  // inside outer.bin's data, and the CRC.
  ZipEntry h2 = {"h.txt", 0, static_cast<uint32_t>(kAlpha.size()), static_cast<uint32_t>(kAlpha.size()), 39,
                 ZipBuilder::Crc32(kAlpha)};
  ASSERT_TRUE(ReadZipEntry(source, h2, out));
  EXPECT_EQ(out, kAlpha);
}

// The walk of the readers that install or update: overlapping entries
// refuse the archive, nothing is visited, and the pair is named; an archive
// without them is walked as the lenient walk does, NUL names passed over.
TEST(ZipReader, AStrictWalkRefusesOverlappingEntriesAndNamesThem) {
  ZipBuilder shared;
  shared.AddStored("c.txt", kAlpha);
  shared.AddDeflated("a.bin", kLong);
  // b.bin is a second directory entry pointing at entry 1's local record.
  shared.AddOverRecordOf(1, "b.bin");
  ZipBuilder hidden;
  const std::vector<uint8_t> inner = HiddenRecordOfH();
  hidden.AddStored("c.txt", kAlpha);
  hidden.AddStored("outer.bin", inner);
  // Built once so that layout() gives outer.bin's header offset. h.txt then adds no data of its
  // own and points inside outer.bin's data.
  hidden.Build();
  ZipBuilder::Entry& h = hidden.AddStored("h.txt", kAlpha);
  h.data.clear();
  h.local_header_offset = static_cast<uint32_t>(hidden.layout().local_headers[1] + 30 + 9);
  // An entry no reader is offered still counts.
  ZipBuilder unnamed;
  unnamed.AddStored("c.txt", kAlpha);
  // The second name holds a NUL byte, so no lookup would offer it, but it still counts as one half
  // of an overlap.
  unnamed.AddOverRecordOf(0, std::string("c.txt\0.so", 9));
  ZipBuilder clean;
  clean.AddStored("c.txt", kAlpha);
  clean.AddStored(std::string("n\0.txt", 6), kAlpha);
  clean.AddDeflated("a.bin", kLong);
  struct Case {
    const char* label;
    ZipBuilder* zip;
    ZipWalkResult result;
    ZipOverlap overlap;
    std::vector<std::string> visited;
  };
  const Case cases[] = {
      {"two names over one record", &shared, ZipWalkResult::kOverlapping, {"a.bin", "b.bin"}, {}},
      {"a record inside another's data", &hidden, ZipWalkResult::kOverlapping, {"outer.bin", "h.txt"}, {}},
      {"a name with a NUL byte over a record", &unnamed, ZipWalkResult::kOverlapping,
       {"c.txt", std::string("c.txt\0.so", 9)}, {}},
      {"no overlap", &clean, ZipWalkResult::kDone, {}, {"c.txt", "a.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> archive = c.zip->Build();
    ZipSource source(archive.data(), archive.size());
    std::vector<std::string> visited;
    // Filled with "stale" to check that a walk with no overlap clears both names.
    ZipOverlap overlap{"stale", "stale"};
    ZipWalkResult result = WalkZipDirectoryStrictly(
        source,
        [&](const ZipEntry& e) {
          visited.push_back(e.name);
          return true;
        },
        overlap);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(overlap.first, c.overlap.first);
    EXPECT_EQ(overlap.second, c.overlap.second);
    EXPECT_EQ(visited, c.visited);
    if (result == ZipWalkResult::kOverlapping) {
      EXPECT_EQ(ZipOverlapText(overlap),
                "its entries " + c.overlap.first + " and " + c.overlap.second +
                    " overlap (they share bytes in the archive)");
    }
  }
  // An unreadable archive is told apart, and a visit that stops ends the walk.
  std::vector<uint8_t> junk(100, 'j');
  ZipSource junkSource(junk.data(), junk.size());
  ZipOverlap overlap;
  EXPECT_EQ(WalkZipDirectoryStrictly(junkSource, [](const ZipEntry&) { return true; }, overlap),
            ZipWalkResult::kUnreadable);
  std::vector<uint8_t> archive = clean.Build();
  ZipSource source(archive.data(), archive.size());
  int visits = 0;
  // A visit that returns false ends the walk early, and the walk still counts as done.
  EXPECT_EQ(WalkZipDirectoryStrictly(source, [&](const ZipEntry&) { return ++visits < 1; }, overlap),
            ZipWalkResult::kDone);
  EXPECT_EQ(visits, 1);
}

// What a walk yields of an entry, to set two walks side by side.
std::string Described(const ZipEntry& e) {
  return e.name + " method " + std::to_string(e.method) + " sizes " + std::to_string(e.compressed_size) + "/" +
         std::to_string(e.uncompressed_size) + " at " + std::to_string(e.local_header_offset) + " crc " +
         std::to_string(e.crc32);
}

// The strict walk yields the lenient walk's entries, `names` in order, and
// each reads back to its recorded CRC and, where `files` knows it, its text.
void ExpectStrictWalkAsLenient(const fs::path& archive, const std::vector<std::string>& names,
                               const std::map<std::string, std::string>& files) {
  SCOPED_TRACE(archive.string());
  ZipSource source(archive);
  std::vector<ZipEntry> lenient;
  ASSERT_TRUE(ListZipEntries(source, lenient));
  std::vector<ZipEntry> strict;
  ZipOverlap overlap;
  ASSERT_EQ(WalkZipDirectoryStrictly(
                source,
                [&](const ZipEntry& e) {
                  strict.push_back(e);
                  return true;
                },
                overlap),
            ZipWalkResult::kDone)
      << ZipOverlapText(overlap);
  std::vector<std::string> strictNames, strictEntries, lenientEntries;
  for (const ZipEntry& e : strict) {
    strictNames.push_back(e.name);
    strictEntries.push_back(Described(e));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadZipEntry(source, e, bytes)) << e.name;
    EXPECT_EQ(ZipBuilder::Crc32(bytes), e.crc32) << e.name;
    EXPECT_EQ(bytes.size(), e.uncompressed_size) << e.name;
    auto known = files.find(e.name);
    if (known != files.end()) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), known->second) << e.name;
    }
  }
  for (const ZipEntry& e : lenient) lenientEntries.push_back(Described(e));
  EXPECT_EQ(strictNames, names);
  EXPECT_EQ(strictEntries, lenientEntries);
}

// Archives of ordinary tools, with data descriptors, ZIP64 records, extra
// fields and directory entries as each writes them: checked in under zips/,
// each made once by its command, and made anew here when the tool is
// installed.
TEST(ZipReader, AStrictWalkReadsArchivesOfOrdinaryToolsAsTheLenientOne) {
  const std::string text = "alpha alpha alpha alpha alpha alpha\n";
  const std::map<std::string, std::string> files = {
      {"a.txt", text}, {"dir/b.bin", std::string("\0\1\2\3binary\xff", 11)}, {"empty", ""}, {"-", text}};
  const std::vector<std::string> tree = {"a.txt", "dir/", "dir/b.bin", "empty"};
  const std::string python =
      "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer if sys.argv[1] == '-' else "
      "sys.argv[1], 'w', zipfile.ZIP_DEFLATED); [z.write('in/' + n, n) for n in ('a.txt', 'dir', 'dir/b.bin', "
      "'empty')]; z.close()\"";
  struct Case {
    const char* file;
    const char* tool;
    // make runs in the TempFolder, where in/ holds the three files.
    std::string make;  // run in a folder holding in/, makes made.zip there
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"zip_default.zip", "zip", "cd in && zip -q -r ../made.zip a.txt dir empty", tree},
      {"zip_stored.zip", "zip", "cd in && zip -q -r -0 ../made.zip a.txt dir empty", tree},
      {"zip_descriptors.zip", "zip", "cd in && zip -q -r -fd ../made.zip a.txt dir empty", tree},
      {"zip_fz.zip", "zip", "cd in && zip -q -r -fz ../made.zip a.txt dir empty", tree},
      {"zip_stdin.zip", "zip", "cat in/a.txt | zip -q made.zip -", {"-"}},
      {"zip_streamed.zip", "zip", "cat in/a.txt | zip -q - - | cat > made.zip", {"-"}},
      {"python_seekable.zip", "python3", python + " made.zip", tree},
      {"python_streamed.zip", "python3", python + " - | cat > made.zip", tree},
      {"jar.zip", "jar", "cd in && jar cf ../made.zip a.txt dir empty",
       {"META-INF/", "META-INF/MANIFEST.MF", "a.txt", "dir/", "dir/b.bin", "empty"}},
  };
  // QXV_ZIP_SAMPLES_DIR is a macro supplied to the build, pointing at the checked-in zips.
  const fs::path samples = QXV_ZIP_SAMPLES_DIR;
  for (const Case& c : cases) {
    ExpectStrictWalkAsLenient(samples / c.file, c.names, files);
    // Without the tool, only the checked-in sample is checked.
    if (RunProgram({"sh", "-c", std::string("command -v ") + c.tool}) != 0) continue;
    TempFolder t;
    for (const char* name : {"a.txt", "dir/b.bin", "empty"}) t.Put(std::string("in/") + name, files.at(name));
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + t.path.string() + "' && " + c.make}), 0) << c.make;
    ExpectStrictWalkAsLenient(t.path / "made.zip", c.names, files);
  }
}

// Puts a ZIP64 end-of-directory locator (signature and 16 bytes) right
// before the end record, as ZIP64 writers place it.
void InsertZip64Locator(const ZipBuilder& z, std::vector<uint8_t>& archive) {
  // The locator's fields after its signature are zero, so it leads to no ZIP64 end record. It is
  // inserted at the end record's old offset, between the directory and the end record.
  std::vector<uint8_t> locator;
  AppendLe32(locator, 0x07064b50);
  locator.resize(20, 0);
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(z.layout().end_record), locator.begin(), locator.end());
}

// A directory is read whole or not at all: the end record's count of whole
// entries (name, extra field and comment inside the directory), no entry
// after them, and no count held only in a ZIP64 record. Neither walk
// visits an entry of an archive refused so.
TEST(ZipReader, ADirectoryIsReadWholeOrNotAtAll) {
  const auto four = [](ZipBuilder& z) {
    // Four stored entries, each holding its own name as content.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) z.AddStored(name, name);
  };
  const auto maxCount = [](ZipBuilder& z) {
    // 65,535 empty entries, the most a 16-bit count can hold.
    for (int i = 0; i < 0xFFFF; ++i) z.AddStored(std::to_string(i), std::vector<uint8_t>{});
  };
  struct Case {
    const char* label;
    void (*build)(ZipBuilder&);
    // Applied to the built archive; the layout is the builder's.
    std::function<void(ZipBuilder&, std::vector<uint8_t>&)> damage;
    ZipArchiveProblem problem;
    // listed is the count the records claim, and read is how many entries were read before the
    // directory was found damaged.
    uint32_t listed;
    uint32_t read;
  };
  const auto none = [](ZipBuilder&, std::vector<uint8_t>&) {};
  const Case cases[] = {
      {"whole", four, none, ZipArchiveProblem::kNone, 4, 4},
      {"the third entry's signature broken", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().central_entries[2]] = 'X'; },
       ZipArchiveProblem::kDirectoryDamaged, 4, 2},
      {"the last entry's comment running past the directory", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.entry(3).central_comment = "cc";
         // "cc" makes the directory two bytes longer, but the stated size grows by one over the
         // old layout, so the last comment's second byte lies outside it.
         z.directory_size = static_cast<uint32_t>(z.layout().end_record - z.layout().directory + 1);
         a = z.Build();
       },
       ZipArchiveProblem::kDirectoryDamaged, 4, 3},
      {"a count above the entries", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.total_entries = 5;
         a = z.Build();
       },
       ZipArchiveProblem::kDirectoryDamaged, 5, 4},
      {"entries after the count, and no ZIP64 record", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.total_entries = 3;
         a = z.Build();
       },
       ZipArchiveProblem::kCountDamaged, 3, 3},
      {"65,535 entries", maxCount, none, ZipArchiveProblem::kNone, 0xFFFF, 0xFFFF},
      {"65,535 entries and a ZIP64 locator that leads to no ZIP64 end record", maxCount, InsertZip64Locator,
       ZipArchiveProblem::kNone, 0xFFFF, 0xFFFF},
      {"a ZIP64 locator beside a count of its own, as for piped input", four, InsertZip64Locator,
       ZipArchiveProblem::kNone, 4, 4},
      {"65,535 entries and a ZIP64 end record counting them, as 7z writes it", maxCount,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.zip64_end = ZipBuilder::Zip64End{};
         a = z.Build();
       },
       ZipArchiveProblem::kNone, 0xFFFF, 0xFFFF},
      {"the directory's offset only in the ZIP64 end record, as zip -fz writes it", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.zip64_end = ZipBuilder::Zip64End{};
         z.directory_offset = 0xFFFFFFFF;
         a = z.Build();
       },
       ZipArchiveProblem::kNone, 4, 4},
      {"entries after the ZIP64 end record's count", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         // The ZIP64 record counts 3 entries while four follow, which is damage just as in the
         // case without a ZIP64 record.
         z.zip64_end = ZipBuilder::Zip64End{3, {}, {}};
         z.total_entries = 3;
         a = z.Build();
       },
       ZipArchiveProblem::kCountDamaged, 3, 3},
      {"a ZIP64 end record counting 65,536 entries", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         // 65,536 is more than the end record can count, so the count lives only in the ZIP64
         // record and the archive is refused with nothing read.
         z.zip64_end = ZipBuilder::Zip64End{0x10000, {}, {}};
         z.total_entries = 0xFFFF;
         a = z.Build();
       },
       ZipArchiveProblem::kZip64, 0x10000, 0},
      {"a ZIP64 end record whose count differs from the end record's", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.zip64_end = ZipBuilder::Zip64End{5, {}, {}};
         a = z.Build();
       },
       ZipArchiveProblem::kEndRecordsDiffer, 4, 0},
      {"a ZIP64 locator that leads to no ZIP64 end record, after its count", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.total_entries = 3;
         a = z.Build();
         InsertZip64Locator(z, a);
       },
       ZipArchiveProblem::kCountDamaged, 3, 3},
      {"an entry's size in its ZIP64 field, as zip -fz writes it", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.entry(1).uncompressed_size = 0xFFFFFFFF;
         z.entry(1).central_extra = ZipBuilder::Zip64Field(5);
         a = z.Build();
       },
       ZipArchiveProblem::kNone, 4, 4},
      {"an entry's size of 4 GiB in its ZIP64 field", four,
       [](ZipBuilder& z, std::vector<uint8_t>& a) {
         z.entry(1).uncompressed_size = 0xFFFFFFFF;
         z.entry(1).central_extra = ZipBuilder::Zip64Field(1ull << 32);
         a = z.Build();
       },
       ZipArchiveProblem::kZip64, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZipBuilder z;
    c.build(z);
    // Every case carries the comment "note", so that facts.comment can be checked even for damaged
    // archives.
    z.comment = "note";
    std::vector<uint8_t> archive = z.Build();
    c.damage(z, archive);
    ZipSource source(archive.data(), archive.size());
    // Only a directory with no problem yields entries. The lenient listing and the strict walk
    // both give nothing otherwise.
    const bool whole = c.problem == ZipArchiveProblem::kNone;
    ZipDirectoryFacts facts;
    std::vector<ZipEntry> entries;
    EXPECT_EQ(ReadZipDirectory(source, facts, &entries), whole);
    EXPECT_EQ(facts.problem, c.problem);
    EXPECT_EQ(facts.listed, c.listed);
    EXPECT_EQ(facts.read, c.read);
    EXPECT_EQ(facts.comment, "note");
    EXPECT_EQ(DiagnoseZipArchive(source), c.problem);
    std::vector<ZipEntry> listed;
    EXPECT_EQ(ListZipEntries(source, listed), whole);
    EXPECT_EQ(listed.size(), whole ? c.read : 0u);
    // All entries here are stored, so their two sizes must be equal.
    for (const ZipEntry& e : listed) EXPECT_EQ(e.uncompressed_size, e.compressed_size) << e.name;
    size_t visits = 0;
    ZipOverlap overlap;
    EXPECT_EQ(WalkZipDirectoryStrictly(
                  source,
                  [&](const ZipEntry&) {
                    ++visits;
                    return true;
                  },
                  overlap),
              whole ? ZipWalkResult::kDone : ZipWalkResult::kUnreadable);
    EXPECT_EQ(visits, whole ? c.read : 0u);
  }
  // The entry number is 1-based and names the first unread entry. With 6 read, the text names
  // entry 7, and with 0 read, entry 1.
  ZipDirectoryFacts damaged;
  damaged.listed = 12;
  damaged.read = 6;
  EXPECT_EQ(ZipDamageText(damaged), "lists 12 entries, but entry 7 cannot be read");
  damaged.listed = 1;
  damaged.read = 0;
  EXPECT_EQ(ZipDamageText(damaged), "lists 1 entry, but entry 1 cannot be read");
  ZipDirectoryFacts counted;
  counted.problem = ZipArchiveProblem::kCountDamaged;
  counted.listed = 3;
  EXPECT_EQ(ZipDamageText(counted), "counts 3 entries, but lists more");
  ZipDirectoryFacts zip64;
  zip64.problem = ZipArchiveProblem::kZip64;
  zip64.listed = 70000;
  // With more than 65,535 listed, the text gives the count. With a small count, as for the 4 GiB
  // size case, it names the data at 4 GiB or beyond instead.
  EXPECT_EQ(Zip64Text(zip64), "a ZIP64 archive of 70,000 entries, more than the program reads (at most 65,535)");
  zip64.listed = 4;
  EXPECT_EQ(Zip64Text(zip64), "a ZIP64 archive with data at 4 GiB or beyond, which the program does not read");
}

// Every entry read is checked against its archive: its local header, its
// sizes, its CRC-32, encryption and method; each fault is told apart.
TEST(ZipReader, EveryEntryReadIsCheckedAgainstItsArchive) {
  using Damage = std::function<void(const ZipBuilder&, std::vector<uint8_t>&)>;
  // local(field, value) overwrites one 32-bit field of the first local header. bothSizes writes
  // the same size into both sizes of the local header and of the central entry. flags sets the
  // general purpose flags in both headers.
  const auto local = [](size_t field, uint32_t value) -> Damage {
    return [=](const ZipBuilder& z, std::vector<uint8_t>& a) { PatchLe32(a, z.layout().local_headers[0] + field, value); };
  };
  const auto bothSizes = [](uint32_t size) -> Damage {
    return [=](const ZipBuilder& z, std::vector<uint8_t>& a) {
      for (size_t at : {z.layout().local_headers[0] + 18, z.layout().central_entries[0] + 20}) {
        PatchLe32(a, at, size);
        PatchLe32(a, at + 4, size);
      }
    };
  };
  const auto flags = [](uint16_t value) -> Damage {
    return [=](const ZipBuilder& z, std::vector<uint8_t>& a) {
      PatchLe16(a, z.layout().local_headers[0] + 6, value);
      PatchLe16(a, z.layout().central_entries[0] + 8, value);
    };
  };
  // Both sizes of a stored entry held only in ZIP64 fields, in both headers.
  const auto zip64Stored = [](const std::vector<uint8_t>& bytes, uint64_t recorded) {
    return [=](ZipBuilder& z) { ZipBuilder::RecordSizesInZip64(z.AddStored("s.dat", bytes), recorded); };
  };
  const Damage none = [](const ZipBuilder&, std::vector<uint8_t>&) {};
  struct Case {
    const char* label;
    std::function<void(ZipBuilder&)> build;
    Damage damage;
    ZipEntryProblem problem;
  };
  const Case cases[] = {
      {"an intact stored entry", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); }, none, ZipEntryProblem::kNone},
      {"an intact ZIP64 entry", zip64Stored(kAlpha, kAlpha.size()), none, ZipEntryProblem::kNone},
      {"a data descriptor's zeros in the local header",
       [](ZipBuilder& z) { z.AddDeflated("s.dat", kLong); },
       [&](const ZipBuilder& z, std::vector<uint8_t>& a) {
         // Flag bit 3 with the local CRC and sizes zeroed is how a data descriptor is written. The
         // read must accept it, which means it falls back on the directory's values.
         size_t at = z.layout().local_headers[0];
         PatchLe16(a, at + 6, 1 << 3);
         for (size_t field : {14, 18, 22}) PatchLe32(a, at + field, 0);
       },
       ZipEntryProblem::kNone},
      {"a byte changed after zipping", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().local_headers[0] + 30 + 5 + 3] ^= 1; },
       ZipEntryProblem::kCrcDiffers},
      {"sizes cut in both headers", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); },
       bothSizes(static_cast<uint32_t>(kAlpha.size() - 5)), ZipEntryProblem::kCrcDiffers},
      {"ZIP64 sizes cut in both headers", zip64Stored(kAlpha, kAlpha.size() - 5), none,
       ZipEntryProblem::kCrcDiffers},
      {"ZIP64 sizes past the data in both headers", zip64Stored(kAlpha, kAlpha.size() + 20), none,
       ZipEntryProblem::kCrcDiffers},
      {"a deflated entry's size cut in both headers", [](ZipBuilder& z) { z.AddDeflated("s.dat", kLong); },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) {
         // The stream inflates to 20,000 bytes against a recorded 19,000, which is reported as a
         // size problem rather than a CRC one.
         PatchLe32(a, z.layout().local_headers[0] + 22, 19000);
         PatchLe32(a, z.layout().central_entries[0] + 24, 19000);
       },
       ZipEntryProblem::kSizeDiffers},
      {"deflated data that ends before its compressed size",
       [](ZipBuilder& z) {
         ZipBuilder::Entry& e = z.AddDeflated("s.dat", kLong);
         // Sixteen zero bytes follow the real stream, and the compressed size includes them, so
         // the stream ends before its recorded length.
         e.data.insert(e.data.end(), 16, 0);
         e.compressed_size = static_cast<uint32_t>(e.data.size());
       },
       none, ZipEntryProblem::kSizeDiffers},
      {"stored sizes that differ", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha).uncompressed_size = 3; }, none,
       ZipEntryProblem::kSizeDiffers},
      {"a damaged local header", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); }, local(0, 0x04034b51),
       ZipEntryProblem::kLocalHeader},
      {"a local CRC-32 other than the directory's", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); },
       local(14, 0x12345678), ZipEntryProblem::kLocalDiffers},
      {"a local size other than the directory's", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); }, local(22, 3),
       ZipEntryProblem::kLocalDiffers},
      {"a local method other than the directory's", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) { PatchLe16(a, z.layout().local_headers[0] + 8, 8); },
       ZipEntryProblem::kLocalDiffers},
      {"a local ZIP64 mark without its field", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); },
       local(18, 0xFFFFFFFF), ZipEntryProblem::kLocalDiffers},
      {"data past the end of the archive", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); },
       [](const ZipBuilder& z, std::vector<uint8_t>& a) { PatchLe16(a, z.layout().local_headers[0] + 28, 60000); },
       ZipEntryProblem::kPayloadBounds},
      {"a password", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); }, flags(1), ZipEntryProblem::kEncrypted},
      {"strong encryption", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha); }, flags(1 << 6),
       ZipEntryProblem::kEncrypted},
      {"AES, as 7z writes it", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha).method = 99; }, flags(1),
       ZipEntryProblem::kEncrypted},
      {"bzip2", [](ZipBuilder& z) { z.AddStored("s.dat", kAlpha).method = 12; }, none,
       ZipEntryProblem::kUnsupportedMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZipBuilder z;
    c.build(z);
    std::vector<uint8_t> archive = z.Build();
    c.damage(z, archive);
    ZipSource source(archive.data(), archive.size());
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ListZipEntries(source, entries));
    ASSERT_EQ(entries.size(), 1u);
    std::vector<uint8_t> out;
    // kReadFailed to start with, so that intact cases prove the read resets it to kNone.
    ZipEntryProblem problem = ZipEntryProblem::kReadFailed;
    EXPECT_EQ(ReadZipEntry(source, entries[0], out, kZipNoSizeCap, &problem), c.problem == ZipEntryProblem::kNone);
    EXPECT_EQ(problem, c.problem);
    // Streaming finds the same, and a sink that writes is told only once
    // every byte was checked.
    ZipEntryProblem streamed = ZipEntryProblem::kReadFailed;
    // The sink accepts every chunk. Any problem must come back as kDamaged, with the same detail
    // as the whole read.
    ZipStreamResult result =
        StreamZipEntry(source, entries[0], [](const uint8_t*, size_t) { return true; }, nullptr, &streamed);
    EXPECT_EQ(result, c.problem == ZipEntryProblem::kNone ? ZipStreamResult::kDone : ZipStreamResult::kDamaged);
    EXPECT_EQ(streamed, c.problem);
  }
}

// Archives protected by the password tools people use are told as such.
TEST(ZipReader, PasswordProtectedArchivesAreToldApart) {
  TempFolder t;
  t.Put("in/character.2.dat", "main save");
  // zip -P writes an archive protected by the password "secret". This test needs the zip tool and
  // does not skip without it.
  ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (t.path / "in").string() + "' && zip -q -P secret ../p.zip character.2.dat"}),
            0);
  ZipSource source(t.path / "p.zip");
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 1u);
  std::vector<uint8_t> out;
  ZipEntryProblem problem = ZipEntryProblem::kNone;
  EXPECT_FALSE(ReadZipEntry(source, entries[0], out, kZipNoSizeCap, &problem));
  EXPECT_EQ(problem, ZipEntryProblem::kEncrypted);
  EXPECT_EQ(ZipEntryRefusalText(problem, entries[0]), "is password-protected, which the program does not read");
}

TEST(ZipReader, ReadsDoNotAllocateTheClaimedSize) {
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  ZipBuilder z;
  ZipBuilder::Entry& e = z.AddDeflated("claim.bin", kLong);
  // The claim is 1000 times the compressed size. The real data is 20,000 bytes, so the claim far
  // exceeds it, and the largest allocation must stay under a quarter of the claim.
  e.uncompressed_size = e.compressed_size * 1000;
  std::vector<uint8_t> archive = z.Build();
  ZipSource source(archive.data(), archive.size());
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_GT(entries[0].uncompressed_size, 4 * kLong.size());
  std::vector<uint8_t> out;
  ResetAllocationWatch();
  ZipEntryProblem problem = ZipEntryProblem::kNone;
  // The claim is found out only once the data ends short of it.
  EXPECT_FALSE(ReadZipEntry(source, entries[0], out, kZipNoSizeCap, &problem));
  EXPECT_EQ(problem, ZipEntryProblem::kSizeDiffers);
  EXPECT_LT(LargestAllocation(), entries[0].uncompressed_size / 4);
  EXPECT_TRUE(out.empty());
}

TEST(ZipReader, ExtractionsDrawOnOneBudget) {
  ZipBudget budget(100, 2);
  EXPECT_TRUE(budget.TakeBytes(60));
  // 60 + 41 = 101 exceeds the 100-byte budget, so the second take is refused. The entry count
  // allows exactly two takes.
  EXPECT_FALSE(budget.TakeBytes(41));
  EXPECT_TRUE(budget.TakeEntry());
  EXPECT_TRUE(budget.TakeEntry());
  EXPECT_FALSE(budget.TakeEntry());

  TempFolder t;
  ZipBuilder z;
  z.AddDeflated("long.bin", kLong);
  z.AddStored("a.txt", kAlpha);
  z.AddStored("b.txt", kAlpha);
  fs::path file = t.path / "a.zip";
  z.WriteTo(file);
  ZipSource source(file);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  struct Case {
    const char* label;
    uint64_t bytes, count;
    std::vector<ZipStreamResult> results;  // for the three entries in order
  };
  // With 1000 bytes, the 20,000-byte entry is refused, yet both 23-byte entries still fit, so the
  // refusal leaves enough of the budget for them. With kLong.size() + kAlpha.size() bytes, the
  // third entry runs out.
  const Case cases[] = {
      {"room for all", 1 << 20, 3, {ZipStreamResult::kDone, ZipStreamResult::kDone, ZipStreamResult::kDone}},
      {"too few bytes for the long one", 1000, 3,
       {ZipStreamResult::kOverBudget, ZipStreamResult::kDone, ZipStreamResult::kDone}},
      {"bytes run out on the way", kLong.size() + kAlpha.size(), 3,
       {ZipStreamResult::kDone, ZipStreamResult::kDone, ZipStreamResult::kOverBudget}},
      {"two entries only", 1 << 20, 2,
       {ZipStreamResult::kDone, ZipStreamResult::kDone, ZipStreamResult::kOverBudget}},
  };
  for (const Case& c : cases) {
    fs::create_directory(t.path / "out");
    ZipBudget b(c.bytes, c.count);
    std::vector<std::string> expected;
    for (size_t i = 0; i < entries.size(); ++i) {
      ReplaceStage stage = ReplaceStage::kDone;
      std::error_code ec;
      fs::path target = t.path / "out" / entries[i].name;
      EXPECT_EQ(ExtractZipEntryTo(source, entries[i], target, b, stage, ec), c.results[i]) << c.label << " " << i;
      // Only entries that end kDone may leave a file, so the listing must hold exactly their
      // names, sorted.
      if (c.results[i] == ZipStreamResult::kDone) expected.push_back(entries[i].name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(game_fixtures::TreeListing(t.path / "out"), expected) << c.label;
    // Each case starts from an empty out folder.
    fs::remove_all(t.path / "out");
  }
}

}  // namespace
