/*
 * Tests how game builds are recognised. The code probes a library's ELF64 program headers for
 * known instruction words at virtual addresses, scans a library for private-server marker text,
 * names a build from its APK manifest, library digest and file name, matches stock digests and
 * extracts version numbers. Library files are made sparse with ftruncate and pwrite, so files of
 * several megabytes cost almost no disk. APKs are assembled with ZipBuilder around an AxmlWriter
 * manifest. Each test runs a case table in one temporary folder, rewriting the same file name for
 * each case.
 */
#include "gamefiles/game_build.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "axml_writer.h"
#include "platform/sha256.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The smallest library size a probe accepts: the "one byte short" case fails and "larger file"
// passes.
constexpr uint64_t kVariantSize = 0x1300000;

// A sparse library file: an ELF64 header, program headers and words at file
// offsets; everything else reads as zeros without taking disk space.
struct SparseElf {
  // Type 1 marks a loadable segment, as in the ELF format; the other types used here, 4 and 6, are
  // not loaded.
  struct Segment {
    uint32_t type;
    uint64_t vaddr;
    uint64_t offset;
    uint64_t filesz;
  };
  uint64_t size = kVariantSize;
  uint64_t phoff = 64;
  uint16_t phentsize = 56;
  std::optional<uint16_t> phnum;  // default: the segment count
  // 2 in e_ident means ELF64; 1 gives the 32-bit class the probe must reject.
  uint8_t elfClass = 2;
  std::vector<Segment> segments;
  std::vector<std::pair<uint64_t, uint32_t>> words;  // file offset, word

  void Write(const fs::path& path) const {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Setting the full size first means every later pwrite lands inside the file, and unwritten
    // ranges read back as zeros.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    std::vector<uint8_t> header(64, 0);
    // The ELF magic, then the class, little-endian data encoding and version 1; the rest of
    // e_ident stays zero.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', elfClass, 1, 1};
    std::copy(std::begin(ident), std::end(ident), header.begin());
    // Offsets 32, 54 and 56 are e_phoff, e_phentsize and e_phnum in the ELF64 header.
    Put(header, 32, phoff, 8);
    Put(header, 54, phentsize, 2);
    Put(header, 56, phnum.value_or(static_cast<uint16_t>(segments.size())), 2);
    Pwrite(fd, header, 0);
    for (size_t i = 0; i < segments.size(); ++i) {
      // Entries are spaced by phentsize but always written as 56 bytes, so a 64-byte stride leaves
      // gaps and a 32-byte stride overwrites the tail of the previous entry.
      uint64_t at = phoff + i * phentsize;
      // at < phoff catches a stride sum that wrapped past 2^64, and size - at is only computed
      // once at <= size, so it cannot underflow.
      if (at < phoff || at > size || size - at < 56) break;  // a table placed outside the file stays unwritten
      std::vector<uint8_t> ph(56, 0);
      Put(ph, 0, segments[i].type, 4);
      // ELF64 program-header fields: p_type at 0, p_offset at 8, p_vaddr at 16 and p_filesz at 32;
      // flags, paddr, memsz and align stay zero.
      Put(ph, 8, segments[i].offset, 8);
      Put(ph, 16, segments[i].vaddr, 8);
      Put(ph, 32, segments[i].filesz, 8);
      Pwrite(fd, ph, at);
    }
    for (const auto& [offset, word] : words) {
      std::vector<uint8_t> w(4, 0);
      Put(w, 0, word, 4);
      Pwrite(fd, w, offset);
    }
    close(fd);
  }

  // Little-endian: byte i holds bits 8i to 8i+7, so writing 56 with width 2 at offset 54 stores
  // 0x38 then 0x00.
  static void Put(std::vector<uint8_t>& out, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static void Pwrite(int fd, const std::vector<uint8_t>& bytes, uint64_t at) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
  }
};

// Two loadable segments; the probes sit in both.
KnownBuildTable TwoSegmentProbeTable() {
  KnownBuildTable t;
  t.probe_words = {{0x800000, 0xD503201F}, {0x1200000, 0x52800061}, {0x1200ffc, 0x94000000}};
  return t;
}

SparseElf MatchingLibrary() {
  SparseElf e;
  e.segments = {{6, 0, 0x40, 0x1000},  // a non-load entry comes first
                {1, 0, 0, 0x1000000},
                {1, 0x1100000, 0x1010000, 0x2F0000}};
  // Words sit at the file offset of each probe address. 0x800000 lies in the first load segment,
  // where vaddr equals offset. 0x1200000 maps through the second to 0x1200000 - 0x1100000 +
  // 0x1010000 = 0x1110000. The second segment ends at 0x1010000 + 0x2F0000 = 0x1300000, exactly
  // the file size.
  e.words = {{0x800000, 0xD503201F}, {0x1110000, 0x52800061}, {0x1110ffc, 0x94000000}};
  return e;
}

// Each case changes one thing in a matching library or table. The cases pin the rules: size at
// least kVariantSize, a 64-bit class, a non-empty probe list, 1 to 64 header entries lying inside
// the file, and 32-byte entries refused. Each probe word must lie whole inside the first load
// segment covering its address, and that segment's file range must stay inside the file.
TEST(GameBuild, ProbeCases) {
  struct Case {
    const char* label;
    void (*change)(SparseElf&, KnownBuildTable&);
    bool expected;
  };
  const Case cases[] = {
      {"matching library", [](SparseElf&, KnownBuildTable&) {}, true},
      {"one byte short", [](SparseElf& e, KnownBuildTable&) { e.size = kVariantSize - 1; }, false},
      {"larger file", [](SparseElf& e, KnownBuildTable&) { e.size = kVariantSize + 12345; }, true},
      {"no probe rows", [](SparseElf&, KnownBuildTable& t) { t.probe_words.clear(); }, false},
      {"one word differs", [](SparseElf& e, KnownBuildTable&) { e.words[2].second ^= 1; }, false},
      {"65 program headers", [](SparseElf& e, KnownBuildTable&) { e.phnum = 65; }, false},
      {"64 program headers",
       [](SparseElf& e, KnownBuildTable&) {
         while (e.segments.size() < 64) e.segments.push_back({4, 0, 0, 0});
       },
       true},
      {"no program headers", [](SparseElf& e, KnownBuildTable&) { e.phnum = 0; }, false},
      {"entry size 32", [](SparseElf& e, KnownBuildTable&) { e.phentsize = 32; }, false},
      {"entry size 64", [](SparseElf& e, KnownBuildTable&) { e.phentsize = 64; }, true},
      {"32-bit class", [](SparseElf& e, KnownBuildTable&) { e.elfClass = 1; }, false},
      {"headers past the end",
       [](SparseElf& e, KnownBuildTable&) {
         // The first entry fits in the last 100 bytes, but the second would start 44 bytes before
         // the end, so only one of the two declared entries is written.
         e.phoff = kVariantSize - 100;
         e.segments.resize(2);
       },
       false},
      {"header offset wrapping around", [](SparseElf& e, KnownBuildTable&) { e.phoff = 0xFFFFFFFFFFFFFFF0ull; }, false},
      {"probe outside every segment",
       [](SparseElf&, KnownBuildTable& t) { t.probe_words.push_back({0x1000000, 0}); }, false},
      {"probe across a segment end",
       [](SparseElf&, KnownBuildTable& t) { t.probe_words.push_back({0x13EFFFE, 0}); }, false},
      {"probe at the top of the address space",
       [](SparseElf&, KnownBuildTable& t) { t.probe_words.push_back({0xFFFFFFFFFFFFFFFEull, 0}); }, false},
      {"probe only in a non-load segment",
       [](SparseElf& e, KnownBuildTable& t) {
         // Type 6 is not loadable, so a probe that only this segment covers has no file offset,
         // even though it lies inside the segment's range.
         e.segments[0] = {6, 0x5000000, 0x100, 0x1000};
         t.probe_words.push_back({0x5000010, 0});
       },
       false},
      {"segment mapping past the end of file",
       [](SparseElf& e, KnownBuildTable&) { e.segments[2].offset = kVariantSize - 0x100; }, false},
      {"first covering segment decides",
       [](SparseElf& e, KnownBuildTable&) { e.segments.insert(e.segments.begin(), {1, 0x1200000, 0x20000, 0x100}); },
       false},
  };
  TempFolder t;
  for (const Case& c : cases) {
    SparseElf elf = MatchingLibrary();
    KnownBuildTable table = TwoSegmentProbeTable();
    c.change(elf, table);
    // Every case writes to the same name; Write opens with O_TRUNC, so nothing from the previous
    // case survives.
    fs::path lib = t.path / "libZentoro.so";
    elf.Write(lib);
    EXPECT_EQ(ProbeGameLibraryVariant(lib, table), c.expected) << c.label;
  }
  SparseElf elf = MatchingLibrary();
  elf.Write(t.path / "lib.so");
  // A table with no probes never matches; the "no probe rows" case shows the same.
  EXPECT_FALSE(ProbeGameLibraryVariant(t.path / "lib.so")) << "the default table holds no probes";
  // A missing library yields false rather than an error.
  EXPECT_FALSE(ProbeGameLibraryVariant(t.path / "missing.so", TwoSegmentProbeTable()));
}

TEST(GameBuild, ServerMarkers) {
  // The boundary cases put a marker across the 1 MiB and 2 MiB offsets, and "vmk|LOG" ends on the
  // file's last byte. Matching ignores case, and near spellings do not count.
  constexpr uint64_t kMiB = 1 << 20;
  struct Case {
    const char* label;
    uint64_t size;
    uint64_t at;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"lower case", 5000, 100, "halcyra", true},
      {"capitals", 5000, 100, "HALCYRA", true},
      {"mixed case", 5000, 100, "vMk WeBsItE", true},
      {"vmk offline", 5000, 0, "VMK|Offline", true},
      {"vmk log at the very end", 5000, 5000 - 7, "vmk|LOG", true},
      {"across the first boundary", 3 * kMiB, kMiB - 3, "Halcyra", true},
      {"across the second boundary", 3 * kMiB, 2 * kMiB - 5, "vmk website", true},
      {"right after a boundary", 3 * kMiB, kMiB, "halcyra", true},
      {"a near miss", 5000, 100, "halcyr4 vmk-log vmk offline", false},
      {"nothing", 2 * kMiB + 7, 0, "", false},
  };
  TempFolder t;
  for (const Case& c : cases) {
    fs::path file = t.path / "lib.so";
    {
      int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      // The file is sized first and the text written at its offset, so everything else reads as
      // zeros.
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
      ASSERT_EQ(pwrite(fd, c.text.data(), c.text.size(), static_cast<off_t>(c.at)),
                static_cast<ssize_t>(c.text.size()));
      close(fd);
    }
    EXPECT_EQ(FileHasServerMarkers(file), c.expected) << c.label;
  }
  EXPECT_FALSE(FileHasServerMarkers(t.path / "missing.so"));
  // An empty file holds no markers.
  EXPECT_FALSE(FileHasServerMarkers(t.Put("empty.so", "")));
}

// An empty version and package together leave out the manifest, which is what the no-manifest
// cases need. The library entry is never the one classified, since its path is passed in
// separately.
fs::path MakeApk(const TempFolder& t, const std::string& fileName, const std::u16string& version,
                 const std::u16string& package) {
  ZipBuilder z;
  if (!version.empty() || !package.empty()) {
    z.AddDeflated("AndroidManifest.xml", AxmlWriter::Manifest(version, package, false));
  }
  z.AddStored("lib/arm64-v8a/libZentoro.so", "not read here");
  fs::path apk = t.path / fileName;
  z.WriteTo(apk);
  return apk;
}

// A server marker in the library names the build Halcyra ahead of every other rule, even Premium,
// unless the library's digest is the stock one. Otherwise the manifest version gives
// QXV-v<version> plus a suffix. The suffix is Premium from the file name in any case, NA or the
// last dotted part from a foreign package, or Mod when the library differs from a known stock
// digest at 14.0.1.
TEST(GameBuild, ClassifyNames) {
  TempFolder t;
  fs::path stockLib = t.Put("stock/libZentoro.so", "the stock library bytes");
  fs::path changedLib = t.Put("changed/libZentoro.so", "a changed library");
  fs::path serverLib = t.Put("server/libZentoro.so", "welcome to the HALCYRA server");
  fs::path stockWithMarker = t.Put("stock2/libZentoro.so", "stock but mentions vmk|log");
  KnownBuildTable known;
  known.stock_digest = platform::Sha256FileHex(stockLib);
  // The stock digest is kept as 64 characters of hex text; the length check ensures the table
  // holds a real digest.
  ASSERT_EQ(known.stock_digest.size(), 64u);
  KnownBuildTable knownMarked;
  // A table whose stock digest is the marked library's, so the stock match can be checked against
  // the marker.
  knownMarked.stock_digest = platform::Sha256FileHex(stockWithMarker);
  const KnownBuildTable none;

  struct Case {
    const char* label;
    std::string file;
    std::u16string version;
    std::u16string package;
    fs::path library;
    const KnownBuildTable* table;
    std::string expected;
  };
  const std::u16string stockPkg = u"com.qo.games.qv_row";
  const Case cases[] = {
      {"premium in any case", "Zentoro PreMIUM.apk", u"14.0.1", u"org.example.racer", changedLib, &known,
       "QXV-v14.0.1-Premium"},
      {"north american package", "x.apk", u"14.0.1", u"com.qo.games.qv_na", changedLib, &known, "QXV-v14.0.1-NA"},
      {"other package", "x.apk", u"14.0.1", u"org.example.racer", stockLib, &known, "QXV-v14.0.1-racer"},
      {"package without dots", "x.apk", u"14.0.1", u"racer", stockLib, &known, "QXV-v14.0.1-racer"},
      {"stock package, changed library", "x.apk", u"14.0.1", stockPkg, changedLib, &known, "QXV-v14.0.1-Mod"},
      {"no package, changed library", "x.apk", u"14.0.1", u"", changedLib, &known, "QXV-v14.0.1-Mod"},
      {"stock package, stock library", "x.apk", u"14.0.1", stockPkg, stockLib, &known, "QXV-v14.0.1"},
      {"no stock digest known: never a mod", "x.apk", u"14.0.1", stockPkg, changedLib, &none, "QXV-v14.0.1"},
      {"no library given", "x.apk", u"14.0.1", stockPkg, fs::path(), &known, "QXV-v14.0.1"},
      {"unreadable library", "x.apk", u"14.0.1", stockPkg, t.path / "nope.so", &known, "QXV-v14.0.1"},
      {"other version is no mod", "x.apk", u"14.0.2", stockPkg, changedLib, &known, "QXV-v14.0.2"},
      {"version text sanitised", "x.apk", u"14.0.1 (beta)!", u"a.b.c", changedLib, &none, "QXV-v14.0.1-beta-c"},
      {"no manifest, changed library", "My Build.apk", u"", u"", changedLib, &known, "My-Build"},
      {"no manifest, stock library", "whatever.apk", u"", u"", stockLib, &known, "QXV-v14.0.1"},
      {"no manifest, nothing usable", "!!!.apk", u"", u"", fs::path(), &none, "QXV-Custom"},
      {"private server with a version", "x.apk", u"14.0.1", stockPkg, serverLib, &known, "Halcyra"},
      {"private server without a table", "Premium.apk", u"14.0.1", u"", serverLib, &none, "Halcyra"},
      {"stock library with a marker", "x.apk", u"14.0.1", stockPkg, stockWithMarker, &knownMarked, "QXV-v14.0.1"},
  };
  for (const Case& c : cases) {
    // Each APK is written under its case's file name and removed afterwards, so no case finds an
    // APK left by another.
    fs::path apk = MakeApk(t, c.file, c.version, c.package);
    EXPECT_EQ(ClassifyGameBuild(apk, c.library, *c.table), c.expected) << c.label;
    fs::remove(apk);
  }
  // The program's own table recognises no stock build.
  fs::path apk = MakeApk(t, "x.apk", u"14.0.1", stockPkg);
  // Without a table the default is used, and it knows no stock digest, so the name comes from the
  // manifest version alone.
  EXPECT_EQ(ClassifyGameBuild(apk, stockLib), "QXV-v14.0.1");
  // This APK does not exist, so it is treated like one without a manifest and the name falls back
  // to the sanitised file name.
  EXPECT_EQ(ClassifyGameBuild(t.path / "My Build.apk", changedLib), "My-Build");
  EXPECT_TRUE(DefaultKnownBuilds().stock_digest.empty());
  EXPECT_TRUE(DefaultKnownBuilds().probe_words.empty());
}

// A match needs an exact, case-sensitive equal; an empty input never matches, and a stored value
// not 64 characters long does not even match itself.
TEST(GameBuild, IsStockDigest) {
  KnownBuildTable t;
  EXPECT_FALSE(IsStockDigest("", t));
  t.stock_digest = std::string(64, 'a');
  EXPECT_TRUE(IsStockDigest(std::string(64, 'a'), t));
  EXPECT_FALSE(IsStockDigest(std::string(64, 'A'), t));
  EXPECT_FALSE(IsStockDigest(std::string(63, 'a'), t));
  t.stock_digest = "abc";
  EXPECT_FALSE(IsStockDigest("abc", t));
}

// Sources are tried in order: the manifest version, then a number in the active version name, then
// one in the APK's file name. Folders in the APK path are ignored, and a missing file still
// counts. 14.0.1 is used when none gives a number.
TEST(GameBuild, VersionString) {
  TempFolder t;
  fs::path withManifest = MakeApk(t, "QXV 14.2.3.apk", u"13.9.9", u"com.qo.games.qv_row");
  fs::path noManifest = MakeApk(t, "build-v14.2.apk", u"", u"");
  struct Case {
    const char* label;
    std::string apk;
    std::string active;
    std::string expected;
  };
  const Case cases[] = {
      {"manifest first", withManifest.string(), "QXV-v15.1.0", "13.9.9"},
      {"version folder", "", "QXV-v15.1.0", "15.1.0"},
      {"folder before file name", noManifest.string(), "QXV-v15.1.0", "15.1.0"},
      {"file name of an apk without manifest", noManifest.string(), "Custom", "14.2"},
      {"file name of a missing apk", (t.path / "QXV 14.0.7.apk").string(), "", "14.0.7"},
      {"folder names do not count", (t.path / "v1.2.3/game.apk").string(), "", "14.0.1"},
      {"nothing", "", "", "14.0.1"},
      {"nothing usable", (t.path / "game.apk").string(), "Mine", "14.0.1"},
  };
  for (const Case& c : cases) {
    PcConfig cfg;
    cfg.apk_path = c.apk;
    cfg.active_version = c.active;
    EXPECT_EQ(GetGameVersionString(cfg), c.expected) << c.label;
  }
}

TEST(GameBuild, ExtractVersionNumberTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"QXV 14.0.1.apk", "14.0.1"},
      {"build-v14.2", "14.2"},
      {"build-V14.2", "14.2"},
      {"14.2", ""},
      {"x14.2", ""},
      {"QXV-v15.1.0", "15.1.0"},
      {"1.2 then 3.4.5", "3.4.5"},
      {"v1. then 2.3.4.", "2.3.4"},
      {"1..2.3", ""},
      {"v1..2", ""},
      {"10.20.30.40", "10.20.30.40"},
      {"version 7", ""},
      {"", ""},
      {"v.1.2", ""},
      {"a1.2.3b", "1.2.3"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExtractVersionNumber(in), out) << in;
}

}  // namespace
