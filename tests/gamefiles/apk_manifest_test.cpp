/*
 * Checks that the binary manifest reader pulls the version name and package out of the manifest
 * element, and that broken or cut bytes give empty strings without reading past the buffer. Each
 * case builds a document with AxmlWriter, sometimes patching a field afterward at an offset taken
 * from ChunkOffsets, and Parse hands an exact-size copy to ParseApkManifest. One case table drives
 * two tests: one checks the expected results, and one parses every prefix and stretches each
 * chunk's size fields, leaving out-of-bounds reads to the sanitizer build. The string helpers and
 * the zip-level ReadApkManifest are tested on their own.
 */
#include "gamefiles/apk_manifest.h"

#include <gtest/gtest.h>

#include "axml_writer.h"
#include "platform/little_endian.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

using Attr = AxmlWriter::Attribute;
// Goes in the raw-value slot when an attribute has no raw string; the case labels call it raw
// value -1, and the typed value is then read instead.
constexpr uint32_t kNone = AxmlWriter::kNone;

ApkManifestInfo Parse(const std::vector<uint8_t>& bytes) {
  // An exact-size heap copy, so a sanitizer sees any read past the end.
  std::vector<uint8_t> exact(bytes);
  exact.shrink_to_fit();
  return ParseApkManifest(exact.data(), exact.size());
}

// One table row: label is streamed on failure, make builds fresh bytes on each call so every test
// gets its own vector to cut or patch, and version and package are the expected results, empty
// where nothing should be found.
struct ManifestCase {
  const char* label;
  std::vector<uint8_t> (*make)();
  std::string version;
  std::string package;
};

// Builds a valid two-attribute manifest, then overwrites the 32-bit count that sizes the 4-byte
// offset table, 8 bytes into the first chunk (the string pool). At 1000 the table runs far past
// the pool's end; at 0x40000000 its size, 0x40000000 × 4, is 2^32 and wraps to 0 in 32-bit
// arithmetic.
std::vector<uint8_t> PoolWithCount(bool utf8, uint32_t count) {
  AxmlWriter w;
  w.AddStringPool({u"manifest", u"versionName", u"package", u"14.0.1", u"com.x"}, utf8);
  // Attributes are {name index, raw value index, value type, typed data}: versionName and package,
  // each with raw and typed value pointing at the same string.
  w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}});
  std::vector<uint8_t> m = w.Build();
  PatchLe32(m, w.ChunkOffsets()[0] + 8, count);
  return m;
}

// The expected strings show how text becomes bytes: a UTF-8 pool's bytes are kept as stored, while
// UTF-16 units outside plain ASCII, controls included, become one '?' per unit, as "14.?.1" and
// "1?2?" show. Value type 3 is read as a string and 0x10 as an integer.
const ManifestCase kCases[] = {
    {"utf-8 pool", [] { return AxmlWriter::Manifest(u"14.0.1", u"com.qo.games.qv_row", true); }, "14.0.1",
     "com.qo.games.qv_row"},
    {"utf-16 pool", [] { return AxmlWriter::Manifest(u"14.0.1", u"com.qo.games.qv_na", false); }, "14.0.1",
     "com.qo.games.qv_na"},
    {"utf-8 keeps bytes as stored", [] { return AxmlWriter::Manifest(u"14.0.1-\u00e9", u"p", true); },
     "14.0.1-\xc3\xa9", "p"},
    {"utf-16 non-ascii letter", [] { return AxmlWriter::Manifest(u"14.\u00e9.1", u"p\u4e2d", false); }, "14.?.1",
     "p?"},
    {"control unit in utf-16", [] { return AxmlWriter::Manifest(u"1\t2\u007f", u"p", false); }, "1?2?", "p"},
    {"long utf-8 string",
     [] { return AxmlWriter::Manifest(std::u16string(300, u'7'), u"p", true); }, std::string(300, '7'), "p"},
    {"long utf-16 string",
     [] { return AxmlWriter::Manifest(std::u16string(0x8003, u'8'), u"p", false); }, std::string(0x8003, '8'), "p"},
    {"version by resource id with an empty name",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"", u"package", u"15.0", u"pkg"}, false);
       // Index 1 is the empty string, but the resource map gives it the versionName id, so the
       // attribute still counts as the version.
       w.AddResourceMap({0, AxmlWriter::kVersionNameId});
       w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}});
       return w.Build();
     },
     "15.0", "pkg"},
    {"resource id wins over the package name",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"package", u"9.9.9"}, true);
       // The map gives string 1, "package", the versionName id, so the attribute is taken as the
       // version and no package is found.
       w.AddResourceMap({0, AxmlWriter::kVersionNameId});
       w.AddStartElement(0, {{1, 2, 3, 2}});
       return w.Build();
     },
     "9.9.9", ""},
    {"raw value -1 with a string typed value",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"package", u"2.0.0", u"typed.pkg"}, false);
       // Both raw values are kNone, so each value comes from its typed data, string indexes 3 and
       // 4.
       w.AddStartElement(0, {{1, kNone, 3, 3}, {2, kNone, 3, 4}});
       return w.Build();
     },
     "2.0.0", "typed.pkg"},
    {"raw value -1 with an integer typed value",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"package", u"2.0.0"}, false);
       // The version is typed as an integer, so its data is not a string index; the package's data
       // 99 lies past the four-string pool. Both come out empty.
       w.AddStartElement(0, {{1, kNone, 0x10, 3}, {2, kNone, 3, 99}});
       return w.Build();
     },
     "", ""},
    {"raw value past the pool falls back to the typed value",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"3.1.4"}, true);
       // Raw index 77 is past the three-string pool, so the typed data, index 2, gives the
       // version.
       w.AddStartElement(0, {{1, 77, 3, 2}});
       return w.Build();
     },
     "3.1.4", ""},
    {"offset table past its chunk", [] { return PoolWithCount(false, 1000); }, "", ""},
    {"offset table count overflowing", [] { return PoolWithCount(true, 0x40000000); }, "", ""},
    {"string data offset outside the chunk",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"1.2.3"}, true);
       w.AddStartElement(0, {{1, 2, 3, 2}});
       std::vector<uint8_t> m = w.Build();
       // The field 20 bytes into the pool says where its string data starts; moving it to 0x10000
       // puts every string outside the chunk.
       PatchLe32(m, w.ChunkOffsets()[0] + 20, 0x10000);
       return m;
     },
     "", ""},
    {"one string outside its chunk keeps indexes aligned",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"package", u"14.0.1", u"com.x"}, false);
       w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}});
       std::vector<uint8_t> m = w.Build();
       // Offsets start 28 bytes into the pool, 4 bytes each, so this is the offset of string 3,
       // "14.0.1". Only that string is lost; index 4 still reads "com.x".
       PatchLe32(m, w.ChunkOffsets()[0] + 28 + 4 * 3, 0x7FFFFFF0);
       return m;
     },
     "", "com.x"},
    {"utf-8 length running past its chunk",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"package", u"com.x", u"1"}, true);
       w.AddStartElement(0, {{2, 3, 3, 3}, {1, 4, 3, 4}});
       std::vector<uint8_t> m = w.Build();
       // The last string's byte count: 2-byte form, far too long.
       size_t chunk = w.ChunkOffsets()[0];
       // The pool's field 20 gives where the string data starts, and 28 + 16 is offset entry 4, so
       // last is where string "1", the version, begins; the package, string 3, stays readable.
       size_t data = chunk + ReadLe32(m.data() + chunk + 20);
       size_t last = data + ReadLe32(m.data() + chunk + 28 + 16);
       m[last + 1] = 0xFF;
       return m;
     },
     "", "com.x"},
    {"second pool appends",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName"}, true);
       // The second pool's strings follow the first's, so "package" is index 2 and "two.pools"
       // index 4, as the attributes use them.
       w.AddStringPool({u"package", u"4.5.6", u"two.pools"}, false);
       w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}});
       return w.Build();
     },
     "4.5.6", "two.pools"},
    {"other elements are passed over",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"uses-sdk", u"5.5.5", u"6.6.6"}, true);
       // The uses-sdk element (string 2) carries a versionName too, but only the manifest element
       // is read; the unknown chunk between them is stepped over by its size.
       w.AddStartElement(2, {{1, 3, 3, 3}});
       w.AddChunk({0x34, 0x12, 8, 0, 8, 0, 0, 0});  // unknown chunk
       w.AddStartElement(0, {{1, 4, 3, 4}});
       return w.Build();
     },
     "6.6.6", ""},
    {"manifest without attributes ends the walk",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"1.1.1"}, true);
       // An attribute-less manifest element ends the search, so the second one with "1.1.1" is
       // never reached.
       w.AddStartElement(0, {});
       w.AddStartElement(0, {{1, 2, 3, 2}});
       return w.Build();
     },
     "", ""},
    {"attribute records below 20 bytes",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"1.1.1"}, true);
       // The last argument sets each attribute record's size; at 16 bytes, under 20, the element's
       // attributes are not read.
       w.AddStartElement(0, {{1, 2, 3, 2}}, 16);
       return w.Build();
     },
     "", ""},
    {"a manifest with short records is passed over",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"1.1.1", u"2.2.2"}, true);
       // Unlike the attribute-less case, a manifest whose records are too short does not end the
       // walk: the next manifest element is read.
       w.AddStartElement(0, {{1, 2, 3, 2}}, 16);
       w.AddStartElement(0, {{1, 3, 3, 3}});
       return w.Build();
     },
     "2.2.2", ""},
    {"larger attribute records",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"package", u"7.7.7", u"big.rec"}, false);
       // With 28-byte records the reader steps by the declared size, so the 8 extra bytes after
       // each record are passed over.
       w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}}, 28);
       return w.Build();
     },
     "7.7.7", "big.rec"},
    {"later attribute overwrites",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"versionName", u"1.0.0", u"2.0.0"}, true);
       // Two versionName attributes: the later one's "2.0.0" is kept.
       w.AddStartElement(0, {{1, 2, 3, 2}, {1, 3, 3, 3}});
       return w.Build();
     },
     "2.0.0", ""},
    {"resource map with an oversized header",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"", u"8.8.8"}, true);
       w.AddResourceMap({0, AxmlWriter::kVersionNameId});
       w.AddStartElement(0, {{1, 2, 3, 2}});
       std::vector<uint8_t> m = w.Build();
       // ChunkOffsets()[1] is the resource map; its 16-bit header size becomes 0x100, so the map
       // is not used and the empty-named attribute matches nothing.
       PatchLe16(m, w.ChunkOffsets()[1] + 2, 0x100);
       return m;
     },
     "", ""},
    {"later resource map replaces the first",
     [] {
       AxmlWriter w;
       w.AddStringPool({u"manifest", u"", u"8.8.8"}, true);
       w.AddResourceMap({0, AxmlWriter::kVersionNameId});
       // The second map holds only index 0, so index 1 loses the versionName id.
       w.AddResourceMap({0});
       w.AddStartElement(0, {{1, 2, 3, 2}});
       return w.Build();
     },
     "", ""},
    {"chunk below 8 bytes stops the walk",
     [] {
       AxmlWriter w;
       // A leading chunk under 8 bytes stops the walk before the string pool is reached.
       w.AddChunk({0x34, 0x12, 8, 0, 4, 0, 0, 0});
       w.AddStringPool({u"manifest", u"versionName", u"1.1.1"}, true);
       w.AddStartElement(0, {{1, 2, 3, 2}});
       return w.Build();
     },
     "", ""},
    {"not a binary manifest", [] { return ZipBuilder::Bytes("<?xml version=\"1.0\"?><manifest/>"); }, "", ""},
    {"only the file header", [] { return std::vector<uint8_t>{3, 0, 8, 0, 8, 0, 0, 0}; }, "", ""},
    {"empty", [] { return std::vector<uint8_t>{}; }, "", ""},
};

// make() is called anew for each row, and the label marks which row failed.
TEST(ApkManifest, Cases) {
  for (const ManifestCase& c : kCases) {
    ApkManifestInfo info = Parse(c.make());
    EXPECT_EQ(info.version_name, c.version) << c.label;
    EXPECT_EQ(info.package, c.package) << c.label;
  }
}

// Every prefix of every case, and every chunk stretched past the data: no read
// outside the bytes (the sanitizer build checks), and the whole manifest reads.
TEST(ApkManifest, TruncatedChunksReadNothingOutside) {
  for (const ManifestCase& c : kCases) {
    std::vector<uint8_t> full = c.make();
    // The 0x8003-unit UTF-16 case is over 64 KB; cutting it at every length would parse it tens of
    // thousands of times, so rows above 4096 bytes are left out.
    if (full.size() > 4096) continue;
    // n stops one short of the size, so every strict prefix is parsed, the empty one first.
    for (size_t n = 0; n < full.size(); ++n) {
      std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      Parse(prefix);
    }
  }
  AxmlWriter w;
  w.AddStringPool({u"manifest", u"versionName", u"package", u"14.0.1", u"com.x"}, false);
  w.AddResourceMap({0, AxmlWriter::kVersionNameId});
  w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}});
  std::vector<uint8_t> full = w.Build();
  for (size_t n = 0; n < full.size(); ++n) {
    ApkManifestInfo info = Parse(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    // Cut inside the element: no attribute is read whole.
    if (n < w.ChunkOffsets()[2] + 16 + 20 + 20) {
      EXPECT_EQ(info.version_name, "") << n;
    }
  }
  EXPECT_EQ(Parse(full).version_name, "14.0.1");
  for (size_t offset : w.ChunkOffsets()) {
    // Each chunk's 32-bit size becomes the whole file's length, 0xFFFFFFF8 (offset plus 8 wraps
    // past 2^32) and 0x7FFFFFFF; then its 16-bit header size becomes 0xFFFF on top of that.
    // Results are not checked: only reads outside the bytes count.
    for (uint32_t size : {static_cast<uint32_t>(full.size()), 0xFFFFFFF8u, 0x7FFFFFFFu}) {
      std::vector<uint8_t> m = full;
      PatchLe32(m, offset + 4, size);
      Parse(m);
      PatchLe16(m, offset + 2, 0xFFFF);
      Parse(m);
    }
  }
}

TEST(ApkManifest, StringHelpers) {
  const uint8_t units[] = {'A', 0, 0x7E, 0, 0x1F, 0, 0xE9, 0, 0x2D, 0x4E, ' ', 0};
  // Each 16-bit unit gives one character, so six units give six characters; only the first two and
  // the last are kept, and the others become '?'.
  EXPECT_EQ(AxmlStringToAscii(units, 6), "A~??? ");
  EXPECT_EQ(AxmlStringToAscii(units, 6).size(), 6u);
  EXPECT_EQ(AxmlStringToAscii(units, 0), "");

  AxmlStringPool pool;
  const uint8_t text[] = "pkg";
  pool.AddUtf8(text, 3);
  pool.AddEmpty();
  pool.AddUtf16(units, 2);
  // Empty strings take a slot, so indexes follow the order of the Add calls.
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_EQ(pool.Get(0), "pkg");
  EXPECT_EQ(pool.Get(1), "");
  EXPECT_EQ(pool.Get(2), "A~");
  // Get past the end returns empty, but Equals past the end is false even for "", so a missing
  // string differs from an empty one.
  EXPECT_EQ(pool.Get(3), "");
  EXPECT_TRUE(pool.Equals(0, "pkg"));
  EXPECT_FALSE(pool.Equals(0, "pk"));
  EXPECT_TRUE(pool.Equals(1, ""));
  EXPECT_TRUE(pool.Equals(2, "A~"));
  EXPECT_FALSE(pool.Equals(3, ""));

  struct Case {
    AxmlAttribute a;
    std::string expected;
  };
  // Fields are {name, raw_value, type, data}. A raw index inside the three-string pool wins;
  // kNone, or an index at or past 3 such as 3 and 0x80000000, falls back to the typed data when
  // the type is 3, so {0, 3, 3, 0} gives string 0, "pkg"; type 0x10, or data 3 past the pool,
  // gives empty.
  const Case cases[] = {
      {{0, 0, 0, 0}, "pkg"},
      {{0, 2, 3, 0}, "A~"},
      {{0, kNone, 3, 2}, "A~"},
      {{0, kNone, 3, 3}, ""},
      {{0, kNone, 0x10, 0}, ""},
      {{0, 0x80000000, 3, 0}, "pkg"},
      {{0, 3, 3, 0}, "pkg"},
  };
  for (const Case& c : cases) EXPECT_EQ(AxmlPoolString(c.a, pool), c.expected) << c.a.raw_value;
}

// ReadApkManifest takes the entry named exactly AndroidManifest.xml, stored or deflated, and
// parses it; a lowercase name, a text manifest or a missing file all give two empty strings.
TEST(ApkManifest, ReadFromApk) {
  TempFolder t;
  struct Case {
    const char* label;
    void (*fill)(ZipBuilder&);
    std::string version;
    std::string package;
  };
  const Case cases[] = {
      {"deflated manifest",
       [](ZipBuilder& z) {
         z.AddStored("classes.dex", "dex");
         z.AddDeflated("AndroidManifest.xml", AxmlWriter::Manifest(u"14.0.1", u"com.qo.games.qv_row", false));
       },
       "14.0.1", "com.qo.games.qv_row"},
      {"stored manifest",
       [](ZipBuilder& z) { z.AddStored("AndroidManifest.xml", AxmlWriter::Manifest(u"1.2.3", u"a.b", true)); },
       "1.2.3", "a.b"},
      {"no manifest", [](ZipBuilder& z) { z.AddStored("androidmanifest.xml", "x"); }, "", ""},
      {"text manifest",
       [](ZipBuilder& z) {
         z.AddDeflated("AndroidManifest.xml", std::string("<?xml version=\"1.0\"?>\n<manifest package=\"a\"/>"));
       },
       "", ""},
  };
  for (const Case& c : cases) {
    ZipBuilder z;
    c.fill(z);
    fs::path apk = t.path / "game.apk";
    z.WriteTo(apk);
    ApkManifestInfo info = ReadApkManifest(apk);
    EXPECT_EQ(info.version_name, c.version) << c.label;
    EXPECT_EQ(info.package, c.package) << c.label;
  }
  ApkManifestInfo missing = ReadApkManifest(t.path / "none.apk");
  EXPECT_EQ(missing.version_name, "");
  EXPECT_EQ(missing.package, "");
}

}  // namespace
