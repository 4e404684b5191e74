/*
 * Checks the guest ELF loader from two kinds of input. The first kind is two fixture libraries,
 * linked against a table of host functions, which cover relocation, symbol precedence, unresolved
 * stubs and initializer order. The second is files made by ElfBuilder, optionally spoilt byte by
 * byte, which cover image layout, symbol binding rules, init entries, hand-written relocations and
 * the refusal messages for wrong or corrupt files. In the rig tests, host functions are registered
 * before Load and Link, because linking binds imports against that table. BuiltElfTest keeps the
 * last written path and removes it in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "elf_builder.h"
#include "guest/host_function.h"
#include "guest_rig.h"
#include "platform/sha256.h"

namespace {

// Reads eight bytes at a raw host address with memcpy, so an unaligned slot in a guest image can
// be read without alignment trouble.
uint64_t Load64(uint64_t address) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(address), 8);
  return v;
}

// Two clang-built libraries bound against a host table.
class RelocationTest : public ::testing::Test {
 protected:
  // Registration must come before Link, because relocation looks up the host table then.
  // "overridden" is also defined inside the fixtures, so that a later test can check which
  // definition wins.
  void SetUp() override {
    rig.loader.RegisterHostFunction("host_answer", MakeHostFunction([]() -> int32_t { return 42; }));
    rig.loader.RegisterHostFunction("overridden", MakeHostFunction([]() -> int32_t { return 99; }));
    a = rig.Load(GuestFixture("reloc_a"));
    b = rig.Load(GuestFixture("reloc_b"));
    ASSERT_TRUE(a && b);
    // Link returns the number of unresolved names and fills unresolved; both are checked in
    // UnresolvedNameGetsOneStubThatLogsAndReturnsZero.
    count = rig.Link(&unresolved);
  }

  GuestRig rig;
  LoadedLibrary* a = nullptr;
  LoadedLibrary* b = nullptr;
  size_t count = 0;
  std::vector<std::string> unresolved;
};

TEST_F(RelocationTest, RecordsImageAndDynamicInformation) {
  // The load bias and the image size both sit on 64 KiB boundaries, and the image block starts at
  // the lowest segment address moved by the bias.
  EXPECT_EQ(a->loadBias % 0x10000, 0u);
  EXPECT_EQ(a->imageBlock, a->loadBias + a->lowestAddress);
  EXPECT_EQ(a->imageSize % 0x10000, 0u);
  EXPECT_EQ(a->name, "reloc_a.so");
  // b's name is its soname rather than its file name, and a's name matches its file name.
  EXPECT_EQ(b->name, "libbee.so");
  EXPECT_EQ(b->needed, std::vector<std::string>{"reloc_a.so"});
  // The stored hash is lowercase hex of the file on disk, 64 characters for 32 bytes.
  EXPECT_EQ(a->sha256, platform::Sha256FileHex(GuestFixture("reloc_a")));
  EXPECT_EQ(a->sha256.size(), 64u);
  // lld emits PT_PHDR; the address is the program-header table in the image.
  EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(a->phdrAddress), &a->programHeaders[0], 56), 0);
  EXPECT_FALSE(a->dynamicRelocations.empty());
  EXPECT_FALSE(a->pltRelocations.empty());
}

TEST_F(RelocationTest, AppliesAllFourRelocationTypes) {
  // Each check reads a slot that one relocation kind wrote, as marked on the right.
  uint64_t shared = a->exports.at("shared_value");
  EXPECT_EQ(Load64(a->exports.at("abs_ptr")), shared);                      // ABS64
  EXPECT_EQ(rig.Call("read_shared"), 5u);                                    // GLOB_DAT
  uint64_t relPtr = Load64(a->exports.at("rel_ptr"));                        // RELATIVE
  EXPECT_EQ(*reinterpret_cast<int*>(relPtr), 7);
  // A relative slot holds bias plus addend, so it lies above the bias.
  EXPECT_GT(relPtr, a->loadBias);
  EXPECT_EQ(rig.Call("call_host_answer"), 42u);                              // JUMP_SLOT to a host row
}

TEST_F(RelocationTest, HostTableWinsOverTheLibrarysOwnDefinition) {
  // The guest call reaches the host row (99), not the library body, but FindExport below still
  // reports the library's own address.
  EXPECT_EQ(rig.Call("call_overridden"), 99u);
  // FindExport looks in the libraries first.
  EXPECT_EQ(rig.loader.FindExport("overridden"), a->exports.at("overridden"));
  // A name that no library exports falls back to the host table entry.
  EXPECT_EQ(rig.loader.FindExport("host_answer"), rig.loader.FindHostSymbol("host_answer"));
}

TEST_F(RelocationTest, FirstLoadedLibraryWins) {
  // which_lib is defined in both fixtures; b's call resolves to a's copy, which returns 1.
  EXPECT_EQ(rig.Call("b_calls_which"), 1u);
  EXPECT_EQ(rig.loader.FindExport("which_lib"), a->exports.at("which_lib"));
}

TEST_F(RelocationTest, UnresolvedNameGetsOneStubThatLogsAndReturnsZero) {
  // Only missing_fn is reported, even though two call sites (missing_addr and call_missing) use
  // it: one name gets one stub row.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(unresolved, std::vector<std::string>{"missing_fn"});
  uint64_t stub = rig.Call("missing_addr");
  EXPECT_GE(stub, rig.cpu.TrampolineBase());
  EXPECT_LT(stub, rig.cpu.TrampolineBase() + GuestCpu::kTrampolineAreaSize);
  // Trampoline rows are 8 bytes apart, so the row index is the offset from the trampoline base
  // divided by 8; the row's name carries the UNRESOLVED: prefix.
  EXPECT_EQ(rig.cpu.Row(static_cast<uint32_t>((stub - rig.cpu.TrampolineBase()) / 8)).name, "UNRESOLVED:missing_fn");
  testing::internal::CaptureStderr();
  // The stub prints one stderr line with the return address and the first three argument
  // registers, X0 being the 0x55 passed in.
  EXPECT_EQ(rig.Call("call_missing", 0x55), 1000u);
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      line, "\\[UNRESOLVED SYMBOL CALL\\] missing_fn \\(LR=0x[0-9a-f]{16} X0=0x55 X1=0x[0-9a-f]+ X2=0x[0-9a-f]+\\)\n"))
      << line;
}

// A weak import that nothing defines keeps a zero slot instead of getting a stub.
TEST_F(RelocationTest, WeakUndefinedSlotStaysZero) { EXPECT_EQ(rig.Call("weak_addr"), 0u); }

// Initializers run during Link: the init function appends "I", then the four array slots run in
// order. The test name says slots holding 0 or -1 are skipped, which leaves "1" and "2".
TEST(InitializerTest, InitFunctionFirstThenArrayInOrderSkippingZeroAndMinusOne) {
  GuestRig rig;
  LoadedLibrary* lib = rig.Load(GuestFixture("init_order"));
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(lib->initFunction, 0u);
  EXPECT_EQ(lib->initArraySlots.size(), 4u);
  rig.Link();
  EXPECT_STREQ(reinterpret_cast<const char*>(rig.Call("get_log")), "I12");
}

// Loader cases on hand-built files.
class BuiltElfTest : public ::testing::Test {
 protected:
  // Writes the built bytes to a file and loads it; path is kept so TearDown can delete it.
  LoadedLibrary* LoadBuilt(ElfBuilder& builder, const std::string& name = "built.so") {
    path = ElfBuilder::Write(builder.Build(), name);
    return loader.LoadLibrary(path);
  }
  void TearDown() override {
    if (!path.empty()) std::filesystem::remove(path);
  }

  GuestCpu cpu;
  ElfLoader loader{&cpu};
  std::filesystem::path path;
};

TEST_F(BuiltElfTest, SmallImageGetsOneBlockAtTheBias) {
  ElfBuilder builder;
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  // A minimal image is rounded up to one 64 KiB block, and with its lowest address at zero the
  // bias equals the block.
  EXPECT_EQ(lib->imageSize, 0x10000u);
  EXPECT_EQ(lib->loadBias, lib->imageBlock);
  EXPECT_EQ(lib->loadBias % 0x10000, 0u);
  EXPECT_EQ(lib->name, path.filename().string());
  // No PT_PHDR: the header offset inside the image.
  EXPECT_EQ(lib->phdrAddress, lib->loadBias + 64);
  EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(lib->loadBias), "\x7F" "ELF", 4), 0);
}

TEST_F(BuiltElfTest, BssBeyondFileSizeReadsZero) {
  ElfBuilder builder;
  builder.bssSize = 0x3000;
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  const ElfPhdr& load = lib->programHeaders[0];
  const uint8_t* bss = reinterpret_cast<const uint8_t*>(lib->loadBias + load.filesz);
  // Memory between the file size and the memory size of the first load segment must read zero,
  // across all 0x3000 bytes.
  for (uint64_t i = 0; i < 0x3000; ++i) ASSERT_EQ(bss[i], 0) << i;
}

TEST_F(BuiltElfTest, PhdrSegmentAndSonameAreUsed) {
  ElfBuilder builder;
  builder.withPhdr = true;
  builder.soname = "libnamed.so";
  builder.needed = {"liba.so", "libb.so"};
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->phdrAddress, lib->loadBias + 64);
  // With withPhdr set, the builder emits two program headers.
  EXPECT_EQ(lib->phdrCount, 2);
  EXPECT_EQ(lib->name, "libnamed.so");
  EXPECT_EQ(lib->needed, (std::vector<std::string>{"liba.so", "libb.so"}));
}

// The third AddSymbol argument is the binding; these tests use 1 and 2 for the global and weak
// order in the test name. The fourth, where given, is the section index, so 0 means undefined.
TEST_F(BuiltElfTest, WeakNeverReplacesAnEarlierDefinitionButGlobalDoes) {
  ElfBuilder builder;
  builder.AddSymbol("g_then_w", 0x100, 1);
  builder.AddSymbol("g_then_w", 0x200, 2);
  builder.AddSymbol("w_then_g", 0x300, 2);
  builder.AddSymbol("w_then_g", 0x400, 1);
  builder.AddSymbol("undefined", 0, 1, 0);
  builder.AddSymbol("local_fn", 0x500, 0);
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->exports.at("g_then_w"), lib->loadBias + 0x100);
  // A global replaces an earlier weak definition, but a weak never replaces an earlier global.
  EXPECT_EQ(lib->exports.at("w_then_g"), lib->loadBias + 0x400);
  // A symbol with binding 0 is still exported.
  EXPECT_EQ(lib->exports.at("local_fn"), lib->loadBias + 0x500);
  EXPECT_EQ(lib->exports.count("undefined"), 0u);
  // Six added symbols plus the leading null entry make seven; index 5 is "undefined", which keeps
  // section index 0 and is not exported.
  EXPECT_EQ(lib->symbols.size(), 7u);
  EXPECT_EQ(lib->symbols[5].sectionIndex, 0);
}

TEST_F(BuiltElfTest, InitEntries) {
  ElfBuilder builder;
  // The expected slots at bias+0x1000, +0x1008 and +0x1010 show that the entry of 24 bytes yields
  // three 8-byte slots starting at kDataOffset. An entry valued 0 leaves initFunction at zero.
  builder.dynamicExtra = {{12, 0}, {25, ElfBuilder::kDataOffset}, {27, 24}};
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->initFunction, 0u);
  EXPECT_EQ(lib->initArraySlots,
            (std::vector<uint64_t>{lib->loadBias + 0x1000, lib->loadBias + 0x1008, lib->loadBias + 0x1010}));
}

TEST_F(BuiltElfTest, RelativeAndUnnamedSymbolRelocations) {
  ElfBuilder builder;
  // A symbol with an empty name and value 0x40 in section 1. Its index is kept for the second
  // relocation.
  uint32_t unnamed = builder.AddSymbol("", 0x40, 0, 1);
  builder.relaDyn = {{ElfBuilder::kDataOffset, 1027, 0, 0x40},
                     {ElfBuilder::kDataOffset + 8, 257, unnamed, 0x8},
                     {ElfBuilder::kDataOffset + 16, 257, 0, 0x10}};
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  // Filling the slots with 0xAB first shows that relocation overwrites them, with addends taken
  // from the entries and not from the old contents.
  std::memset(reinterpret_cast<void*>(lib->loadBias + ElfBuilder::kDataOffset), 0xAB, 24);
  EXPECT_EQ(loader.RelocateAll(nullptr), 0u);
  // The first entry yields bias+addend (0x40). The second yields bias + symbol value 0x40 + addend
  // 8 = 0x48. The third uses symbol index 0 and yields bias+0x10 from its addend alone.
  EXPECT_EQ(Load64(lib->loadBias + 0x1000), lib->loadBias + 0x40);
  EXPECT_EQ(Load64(lib->loadBias + 0x1008), lib->loadBias + 0x48);
  EXPECT_EQ(Load64(lib->loadBias + 0x1010), lib->loadBias + 0x10);
}

TEST_F(BuiltElfTest, UndefinedDataImportGetsZeroedStorageNotATrampoline) {
  ElfBuilder builder;
  // An undefined object symbol of size 64 whose name nothing provides.
  uint32_t data = builder.AddSymbol("missing_table", 0, 1, 0, /*STT_OBJECT*/ 1, 64);
  builder.relaDyn = {{ElfBuilder::kDataOffset, 1025, data, 0}};
  LoadedLibrary* lib = LoadBuilt(builder);
  ASSERT_NE(lib, nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(loader.RelocateAll(&names), 1u);
  EXPECT_EQ(names, std::vector<std::string>{"missing_table"});
  uint64_t block = Load64(lib->loadBias + ElfBuilder::kDataOffset);
  // The slot points to fresh storage outside the trampoline area, and its 64 bytes read zero.
  EXPECT_TRUE(block < cpu.TrampolineBase() || block >= cpu.TrampolineBase() + GuestCpu::kTrampolineAreaSize);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
  // No trampoline row was taken for the data import.
  EXPECT_EQ(cpu.NextRow(), 1u);
}

TEST_F(BuiltElfTest, HostTableFindsARegisteredNameAndZeroForAnother) {
  // RegisterHostFunction returns the address it assigned, which FindHostSymbol gives back; an
  // unknown name gives 0.
  uint64_t address = loader.RegisterHostFunction("fopen", [](CpuContext&) {});
  EXPECT_EQ(loader.FindHostSymbol("fopen"), address);
  EXPECT_EQ(loader.FindHostSymbol("nothing"), 0u);
}

using HostTableDeathTest = BuiltElfTest;

// Whichever way a name was entered, entering it again stops start-up with one
// line naming it.
TEST_F(HostTableDeathTest, ANameEnteredTwiceStopsStartUp) {
  using Enter = std::function<void(ElfLoader&)>;
  const Enter function = [](ElfLoader& l) { l.RegisterHostFunction("fopen", [](CpuContext&) {}); };
  const Enter native = [](ElfLoader& l) { l.SetHostSymbol("fopen", 0x1000); };
  const Enter data = [](ElfLoader& l) { l.SetHostData("fopen", 0x2000); };
  // Four pairings put each way of entering a name (function, native address, data) in the first or
  // second place at least once. Each pairing runs in its own death-test child, so the shared
  // loader starts fresh every time.
  const std::pair<Enter, Enter> cases[] = {{function, function}, {function, native}, {native, data}, {data, function}};
  for (const auto& [first, second] : cases) {
    EXPECT_DEATH(
        {
          first(loader);
          second(loader);
        },
        "^\\[ELF FATAL\\] Host symbol registered twice: fopen\n$");
  }
}

// message says whether the file should print the "Not an AArch64 ELF64" line. A file shorter than
// the 64-byte header, or one whose program header count (offset 56) is zero, is refused silently.
TEST_F(BuiltElfTest, WrongFilesAreRefusedWithTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    bool message;
  } cases[] = {
      {"63 bytes", [](auto& b) { b.resize(63); }, false},
      {"x86-64", [](auto& b) { b[18] = 62; }, true},
      {"32-bit", [](auto& b) { b[4] = 1; }, true},
      {"bad magic", [](auto& b) { b[1] = 'X'; }, true},
      {"no program headers", [](auto& b) { b[56] = b[57] = 0; }, false},
  };
  ElfBuilder builder;
  std::vector<uint8_t> good = builder.Build();
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    path = ElfBuilder::Write(bytes, "wrong.so");
    testing::internal::CaptureStderr();
    EXPECT_EQ(loader.LoadLibrary(path), nullptr) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    if (c.message) {
      EXPECT_EQ(err, "[ELF] Not an AArch64 ELF64: " + path.string() + "\n") << c.name;
    } else {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  // Neither a path that does not exist nor a directory can be opened as a library, and both print
  // "Failed to open".
  for (const std::string& unopenable : {std::string("/nonexistent/lib.so"), testing::TempDir()}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(loader.LoadLibrary(unopenable), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ELF] Failed to open " + unopenable + "\n");
  }
  // No refused file leaves an entry in the library list.
  EXPECT_TRUE(loader.Libraries().empty());
}

// Malformed files from a user's APK: each gives null and one line, never a
// crash or a read outside the file (run under AddressSanitizer too).
TEST_F(BuiltElfTest, CorruptedFilesGiveNullWithoutCrashing) {
  ElfBuilder builder;
  uint32_t sym = builder.AddSymbol("exported", 0x100);
  builder.needed = {"libneeded.so"};
  // The relocations and the needed entry give the corruptions below real tables to point past.
  builder.relaDyn = {{ElfBuilder::kDataOffset, 257, sym, 0}};
  builder.relaPlt = {{ElfBuilder::kDataOffset + 8, 1026, sym, 0}};
  const std::vector<uint8_t> good = builder.Build();
  auto u16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
  auto u32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  auto u64 = [](std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  // Reads e_shoff from the unspoilt bytes, so section offsets come from the good file even after a
  // spoil moves them.
  auto shoff = [&] {
    uint64_t v;
    std::memcpy(&v, good.data() + 40, 8);
    return v;
  }();
  // Section headers are 64 bytes each. In the fields used here, field 24 is the section's file
  // offset and field 32 is its size. The case names tie index 1 to dynstr and 2 to dynsym.
  auto section = [&](int index, int field) { return shoff + 64 * index + field; };
  // Reads a field of a section header from the good file, used to find where that section's
  // contents start.
  auto sectionValue = [&](int index, int field) {
    uint64_t v;
    std::memcpy(&v, good.data() + section(index, field), 8);
    return v;
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"truncated after the header", [](auto& b) { b.resize(64); }},
      {"program headers past the end", [&](auto& b) { u64(b, 32, b.size() - 10); }},
      {"huge program header count", [&](auto& b) { u16(b, 56, 0xFFFF); }},
      {"program header offset overflow", [&](auto& b) { u64(b, 32, ~uint64_t{0} - 8); }},
      {"segment past the end of the file", [&](auto& b) { u64(b, 64 + 32, b.size() + 4096); }},
      {"segment offset overflow", [&](auto& b) { u64(b, 64 + 8, ~uint64_t{0} - 16); }},
      {"segment wider than the address space", [&](auto& b) { u64(b, 64 + 40, ~uint64_t{0} - 100); }},
      {"section headers past the end", [&](auto& b) { u64(b, 40, b.size() - 32); }},
      {"huge section count", [&](auto& b) { u16(b, 60, 0xFFFF); }},
      {"section name table out of range", [&](auto& b) { u16(b, 62, 200); }},
      {"section names past the end", [&](auto& b) { u64(b, section(6, 32), 1u << 30); }},
      {"dynsym size past the end", [&](auto& b) { u64(b, section(2, 32), 1u << 30); }},
      {"dynstr offset overflow", [&](auto& b) { u64(b, section(1, 24), ~uint64_t{0} - 4); }},
      {"symbol name index past dynstr", [&](auto& b) { u32(b, sectionValue(2, 24) + 24, 0x7FFFFFFF); }},
      {"needed string index past dynstr", [&](auto& b) { u64(b, sectionValue(3, 24) + 8, 1u << 20); }},
      {"relocation outside the image", [&](auto& b) { u64(b, sectionValue(4, 24), 1u << 30); }},
      {"relocation into an empty segment", [&](auto& b) { u64(b, 64 + 32, 0), u64(b, 64 + 40, 0); }},
      {"relocation symbol index out of range", [&](auto& b) { u32(b, sectionValue(5, 24) + 12, 1000); }},
      {"dynstr without terminator", [&](auto& b) { u64(b, section(1, 32), 2); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    path = ElfBuilder::Write(bytes, "corrupt.so");
    testing::internal::CaptureStderr();
    LoadedLibrary* lib = loader.LoadLibrary(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lib, nullptr) << c.name;
    // Each refusal prints exactly one line, and that line starts with "[ELF] ".
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    EXPECT_EQ(err.rfind("[ELF] ", 0), 0u) << c.name << ": " << err;
    // Each spoilt file is removed in the loop because path is overwritten on the next pass.
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(loader.Libraries().empty());
  // The unspoilt file still loads.
  path = ElfBuilder::Write(good, "good.so");
  // Loading the good file last shows the failures came from the spoils and that earlier refusals
  // left the loader usable.
  EXPECT_NE(loader.LoadLibrary(path), nullptr);
}

// An import nobody provides gets storage of its own size, so a size no real
// library declares marks the file as malformed rather than exhausting memory.
TEST_F(BuiltElfTest, UndefinedDataImportOfAbsurdSizeIsMalformed) {
  ElfBuilder builder;
  // A size of 2^62 for an undefined object import is refused at load with the "symbol size"
  // message instead of being allocated.
  uint32_t data = builder.AddSymbol("huge_table", 0, 1, 0, /*STT_OBJECT*/ 1, uint64_t{1} << 62);
  builder.relaDyn = {{ElfBuilder::kDataOffset, 1025, data, 0}};
  testing::internal::CaptureStderr();
  LoadedLibrary* lib = LoadBuilt(builder);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(err, "[ELF] Malformed ELF (symbol size): " + path.string() + "\n");
}

using BuiltElfDeathTest = BuiltElfTest;

TEST_F(BuiltElfDeathTest, UnsupportedRelocationTypeAborts) {
  ElfBuilder builder;
  builder.soname = "libtls.so";
  builder.relaPlt = {{ElfBuilder::kDataOffset, 1031, 0, 0}};
  // Loading succeeds; only RelocateAll rejects type 1031. It stops the process with a message that
  // names the type and the library's soname.
  ASSERT_NE(LoadBuilt(builder), nullptr);
  EXPECT_DEATH(loader.RelocateAll(nullptr), "\\[ELF FATAL\\] Unsupported AArch64 reloc type 1031 in libtls.so\n");
}

}  // namespace
