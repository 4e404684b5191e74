/*
 * Loads AArch64 ELF64 shared objects into one host memory block each, where guest addresses are
 * host addresses, and then links them. LoadLibrary reads the whole file into a size-checked
 * FileView and runs a fixed chain. Program headers give the page span, MapImage allocates and
 * copies the segments, and then the section, symbol, relocation and dynamic-table readers fill the
 * LoadedLibrary; each returns null or a short message. Libraries sit in a deque, so pointers
 * already handed out stay valid as more are loaded. RelocateAll resolves against the host table as
 * it stands at that moment, so host names must be registered first, and RunInitializers should
 * follow it so that it reads relocated init slots.
 */
#include "guest/elf_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "guest/code_changes.h"
#include "platform/fatal.h"
#include "platform/page_blocks.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;

namespace {

// The binding sits in the high four bits of a symbol's info byte; ReadSymbols and ResolveSymbol
// compare `info >> 4` with this.
constexpr uint8_t kStbWeak = 2;
// An import left unresolved gets zeroed storage of its own size; no real
// library imports a variable anywhere near this large.
constexpr uint64_t kMaxDataImportSize = uint64_t{64} << 20;

// The relocation types RelocateAll knows; any other type stops the program there with one line.
constexpr uint32_t kRAbs64 = 257;
constexpr uint32_t kRGlobDat = 1025;
constexpr uint32_t kRJumpSlot = 1026;
constexpr uint32_t kRRelative = 1027;

// Tags ReadDynamicTable acts on; kDtNull ends the scan and every other tag is skipped.
constexpr int64_t kDtNull = 0;
constexpr int64_t kDtNeeded = 1;
constexpr int64_t kDtInit = 12;
constexpr int64_t kDtSoname = 14;
constexpr int64_t kDtInitArray = 25;
constexpr int64_t kDtInitArraySz = 27;

// The file as read, with every access checked against its size: the
// libraries come from the user's APK, so no offset or count is trusted.
class FileView {
 public:
  explicit FileView(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  uint64_t Size() const { return bytes_.size(); }
  // Tests offset first, so `size - offset` cannot wrap. Example: size 100, offset 96, length 8
  // gives 8 <= 4, false, where adding offset and length could have overflowed for huge values.
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  template <typename T>
  std::optional<T> Read(uint64_t offset) const {
    // memcpy makes unaligned offsets fine. Callers dereference the result directly only where an
    // enclosing Has check already covers the bytes.
    if (!Has(offset, sizeof(T))) return std::nullopt;
    T v;
    std::memcpy(&v, bytes_.data() + offset, sizeof v);
    return v;
  }
  // No check here; every caller tests Has on the range first.
  const uint8_t* At(uint64_t offset) const { return bytes_.data() + offset; }
  // The NUL-terminated string at table + index, inside [table, table + tableSize).
  std::optional<std::string> String(uint64_t table, uint64_t tableSize, uint64_t index) const {
    if (!Has(table, tableSize) || index >= tableSize) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(bytes_.data() + table + index);
    // The search is limited to tableSize - index bytes, so a string that runs past its table's end
    // is refused. Example: table size 10, index 8 searches only 2 bytes.
    const void* end = std::memchr(start, 0, tableSize - index);
    if (!end) return std::nullopt;
    return std::string(start, static_cast<const char*>(end));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Only the name offset, file offset and size of a section header. `present` marks a slot as
// already filled, which makes the first section of each name win.
struct Section {
  uint32_t nameIndex = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool present = false;
};

// The sections the loader reads, found by name.
struct DynamicSections {
  Section dynstr, dynsym, dynamic, relaDyn, relaPlt;
};

// The page span [lo, hi) of the loadable segments, before the load bias.
struct ImageSpan {
  // Starting lo at the maximum and hi at 0 lets the first loadable segment set both through
  // min/max. anyLoad tells an empty span from a real one.
  uint64_t lo = UINT64_MAX;
  uint64_t hi = 0;
  bool anyLoad = false;
};

// True when a + b fits in 64 bits.
bool CheckedAdd(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_add_overflow(a, b, out); }

// Prints the failure's one line; callers return null right after it, and lastLoadReported_ stays
// true.
void Malformed(const fs::path& path, const char* what) {
  std::fprintf(stderr, "[ELF] Malformed ELF (%s): %s\n", what, path.string().c_str());
}

// Every guest-visible name has one answer; a second one is a mistake in the
// program, caught before any guest code runs.
[[noreturn]] void RefuseSecondEntry(const std::string& name) {
  platform::FatalF("[ELF FATAL] Host symbol registered twice: %s\n", name.c_str());
}

// Trampoline body for a function import nobody provides. It logs the name, return address and
// first three arguments, flushes stderr at once and returns 0 in X0, so the guest call returns
// instead of jumping to a bad address.
struct UnresolvedSymbolStub {
  std::string name;
  void operator()(CpuContext& ctx) const {
    std::fprintf(stderr, "[UNRESOLVED SYMBOL CALL] %s (LR=0x%016llx X0=0x%llx X1=0x%llx X2=0x%llx)\n", name.c_str(),
                 static_cast<unsigned long long>(ctx.GetLr()), static_cast<unsigned long long>(ctx.GetX(0)),
                 static_cast<unsigned long long>(ctx.GetX(1)), static_cast<unsigned long long>(ctx.GetX(2)));
    std::fflush(stderr);
    ctx.SetX(0, 0);
  }
};

// The whole file; nullopt when it is not a regular file or cannot be read.
std::optional<FileView> ReadWholeFile(const fs::path& path) {
  // A directory opens as a stream too, with a meaningless end position.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // Opened at the end, so tellg gives the size; tellg reports -1 on failure, and a short read
  // leaves the stream failed.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff end = in.tellg();
  if (end < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::nullopt;
  return FileView(std::move(bytes));
}

// Program headers: every entry kept, every loadable segment checked against
// the file and counted into the span. Null, or what is malformed.
const char* ReadProgramHeaders(const FileView& file, const ElfHeader& header, LoadedLibrary& lib, ImageSpan& span) {
  // Entry i lies at phoff + i * phentsize, with the stride taken from the file while each entry is
  // parsed as 56 bytes. Example: phoff 64, phentsize 56, i 2 gives 176.
  for (uint16_t i = 0; i < header.phnum; ++i) {
    std::optional<uint64_t> at = ProgramHeaderOffset(header, i);
    if (!at || !file.Has(*at, kElfProgramHeaderSize)) return "program header outside the file";
    ElfPhdr ph = ParseProgramHeader(file.At(*at));
    // Every entry is kept, not just the loadable ones; MapImage looks among them for PT_PHDR.
    lib.programHeaders.push_back(ph);
    if (ph.type != kPtLoad) continue;
    uint64_t segEnd;
    // segEnd is vaddr + memsz rounded up to a page through +0xFFF and the mask below. Example:
    // vaddr 0x1234, memsz 0x100 gives 0x2333, masked to 0x2000, with lo 0x1000. filesz above memsz
    // is refused, because filesz bytes get copied into a memsz-sized region.
    if (!CheckedAdd(ph.vaddr, ph.memsz, &segEnd) || !CheckedAdd(segEnd, 0xFFF, &segEnd) || ph.filesz > ph.memsz) {
      return "segment size";
    }
    uint64_t fileEnd;
    // A segment with no file bytes needs no file range, so its offset is not checked.
    if (ph.filesz != 0 && (!CheckedAdd(ph.offset, ph.filesz, &fileEnd) || fileEnd > file.Size())) {
      return "segment outside the file";
    }
    span.lo = std::min(span.lo, ph.vaddr & ~uint64_t{0xFFF});
    span.hi = std::max(span.hi, segEnd & ~uint64_t{0xFFF});
    span.anyLoad = true;
  }
  return nullptr;
}

// Mapping: one block for the image at a 64 KiB-aligned bias, the segments
// copied in, the program-header table's guest address. False after the
// failure's message line.
bool MapImage(const fs::path& path, const FileView& file, const ElfHeader& header, const ImageSpan& span,
              LoadedLibrary& lib) {
  uint64_t imageSize;
  // The span is rounded up to 64 KiB and capped at 2^40 bytes. Example: span 0x1000..0x23000 gives
  // 0x22000 + 0xFFFF = 0x31FFF, masked to 0x30000.
  if (!CheckedAdd(span.hi - span.lo, 0xFFFF, &imageSize) || imageSize > (uint64_t{1} << 40)) {
    Malformed(path, "image size");
    return false;
  }
  imageSize &= ~uint64_t{0xFFFF};
  // lo equals hi when the only segments have memsz 0 at a page boundary; one 64 KiB block is still
  // allocated.
  if (imageSize == 0) imageSize = 0x10000;
  // Segments are aligned to 64 KiB, so the bias must be too.
  void* block = platform::AllocAlignedPageBlock(imageSize, 0x10000);
  if (!block) {
    std::fprintf(stderr, "[ELF] VirtualAlloc failed (%llu bytes) for %s\n", static_cast<unsigned long long>(imageSize),
                 lib.name.c_str());
    return false;
  }
  lib.imageBlock = reinterpret_cast<uint64_t>(block);
  lib.lowestAddress = span.lo;
  lib.imageSize = imageSize;
  // The bias places guest address span.lo at the block's first byte. Every later guest address is
  // bias + vaddr.
  lib.loadBias = lib.imageBlock - span.lo;
  const ElfPhdr* tableSegment = nullptr;
  for (const ElfPhdr& ph : lib.programHeaders) {
    // When several PT_PHDR entries exist, the last one is used.
    if (ph.type == kPtPhdr) tableSegment = &ph;
    if (ph.type != kPtLoad || ph.filesz == 0) continue;
    // Lies in bounds because ReadProgramHeaders checked offset + filesz against the file and vaddr
    // + memsz against the span.
    std::memcpy(reinterpret_cast<void*>(lib.loadBias + ph.vaddr), file.At(ph.offset), ph.filesz);
  }
  // With no PT_PHDR entry, the file offset phoff is used as a virtual address.
  lib.phdrAddress = lib.loadBias + (tableSegment ? tableSegment->vaddr : header.phoff);
  return true;
}

// Section headers: the five the loader reads, by name (the first of each).
// Null, or what is malformed.
const char* FindSections(const FileView& file, const ElfHeader& header, DynamicSections& found) {
  // Without section headers nothing is marked present. The readers below then skip their work, and
  // the library loads with no symbols, relocations or dynamic data.
  if (header.shnum == 0) return nullptr;
  // Each header is read as 64 bytes at a stride of shentsize: name at +0, file offset at +24, size
  // at +32. The dereferences rely on the Has(at, 64) check.
  auto sectionAt = [&](uint16_t index) -> std::optional<Section> {
    uint64_t at = uint64_t{index} * header.shentsize;
    if (!CheckedAdd(header.shoff, at, &at) || !file.Has(at, 64)) return std::nullopt;
    Section s;
    s.nameIndex = *file.Read<uint32_t>(at);
    s.offset = *file.Read<uint64_t>(at + 24);
    s.size = *file.Read<uint64_t>(at + 32);
    s.present = true;
    return s;
  };
  std::optional<Section> names = sectionAt(header.shstrndx);
  // The name table is bounds-checked once here, so String only has to check each index.
  if (!names || !file.Has(names->offset, names->size)) return "section names";
  for (uint16_t i = 0; i < header.shnum; ++i) {
    std::optional<Section> s = sectionAt(i);
    if (!s) return "section header outside the file";
    std::optional<std::string> name = file.String(names->offset, names->size, s->nameIndex);
    // A section whose name cannot be read is skipped, not refused.
    if (!name) continue;
    Section* slot = *name == ".dynstr"    ? &found.dynstr
                    : *name == ".dynsym"   ? &found.dynsym
                    : *name == ".dynamic"  ? &found.dynamic
                    : *name == ".rela.dyn" ? &found.relaDyn
                    : *name == ".rela.plt" ? &found.relaPlt
                                           : nullptr;
    // Only a section that fills a slot is checked against the file, and a later duplicate name is
    // ignored before that check.
    if (!slot || slot->present) continue;
    if (!file.Has(s->offset, s->size)) return "section outside the file";
    *slot = *s;
  }
  return nullptr;
}

// Symbols: every dynamic symbol, and the exports (a weak definition never
// replaces an earlier one). Null, or what is malformed.
const char* ReadSymbols(const FileView& file, const DynamicSections& sections, LoadedLibrary& lib) {
  const Section& dynsym = sections.dynsym;
  const Section& dynstr = sections.dynstr;
  if (!dynsym.present || !dynstr.present) return nullptr;
  // Symbol entries are 24 bytes each, and leftover bytes are ignored. Every read below stays
  // inside the range FindSections checked.
  uint64_t count = dynsym.size / 24;
  lib.symbols.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = dynsym.offset + 24 * i;
    ElfSymbol sym;
    std::optional<std::string> name = file.String(dynstr.offset, dynstr.size, *file.Read<uint32_t>(at));
    if (!name) return "symbol name";
    sym.name = std::move(*name);
    sym.info = *file.Read<uint8_t>(at + 4);
    sym.sectionIndex = *file.Read<uint16_t>(at + 6);
    sym.value = *file.Read<uint64_t>(at + 8);
    sym.size = *file.Read<uint64_t>(at + 16);
    // An undefined symbol's size is what ResolveSymbol would calloc for it, so sizes above 64 MiB
    // are refused here.
    if (sym.sectionIndex == 0 && sym.size > kMaxDataImportSize) return "symbol size";
    if (sym.sectionIndex != 0 && !sym.name.empty()) {
      auto it = lib.exports.find(sym.name);
      // The first definition of a name is recorded, a later non-weak one overwrites it, and a
      // later weak one does not. Example: weak foo then global foo keeps the global; global then
      // weak also keeps the global. This needs loadBias, so it runs after MapImage.
      if (it == lib.exports.end() || (sym.info >> 4) != kStbWeak) lib.exports[sym.name] = lib.loadBias + sym.value;
    }
    // Kept in table order, so a relocation's symbol index indexes this vector directly;
    // ReadRelocations therefore runs after this.
    lib.symbols.push_back(std::move(sym));
  }
  return nullptr;
}

// Relocations: each must write inside the image and name a symbol that
// exists. Null, or what is malformed.
const char* ReadRelocations(const FileView& file, const DynamicSections& sections, const ImageSpan& span,
                            LoadedLibrary& lib) {
  // Returns false at the first bad entry; entries are 24 bytes, and a trailing partial entry is
  // ignored.
  auto read = [&](const Section& s, std::vector<ElfRelocation>& out) {
    if (!s.present) return true;
    uint64_t count = s.size / 24;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = s.offset + 24 * i;
      // The info word holds the type in its low 32 bits and the symbol index in its high 32.
      uint64_t info = *file.Read<uint64_t>(at + 8);
      ElfRelocation rel{*file.Read<uint64_t>(at), static_cast<uint32_t>(info), static_cast<uint32_t>(info >> 32),
                        *file.Read<int64_t>(at + 16)};
      // RelocateAll writes 8 bytes at bias + offset, so those 8 bytes must lie within [lo, hi).
      // The order of tests avoids underflow. Example: lo 0, hi 0x3000 accepts 0x2FF8 and refuses
      // 0x2FFC.
      if (rel.offset < span.lo || rel.offset > span.hi || span.hi - rel.offset < 8) return false;
      // RELATIVE ignores its symbol. Index 0 passes even with an empty symbol table, and
      // RelocateAll then treats it as the null symbol.
      if (rel.type != kRRelative && rel.symbolIndex != 0 && rel.symbolIndex >= lib.symbols.size()) return false;
      out.push_back(rel);
    }
    return true;
  };
  if (!read(sections.relaDyn, lib.dynamicRelocations) || !read(sections.relaPlt, lib.pltRelocations)) {
    return "relocation outside the image";
  }
  return nullptr;
}

// Dynamic table: needed libraries, the library's own name and its
// initialisers, which must lie inside the image. Null, or what is malformed.
const char* ReadDynamicTable(const FileView& file, const DynamicSections& sections, const ImageSpan& span,
                             LoadedLibrary& lib) {
  const Section& dynamic = sections.dynamic;
  const Section& dynstr = sections.dynstr;
  if (dynamic.present && dynstr.present) {
    uint64_t initArray = 0;
    uint64_t initArraySize = 0;
    // Dynamic entries are 16 bytes: tag, then value.
    for (uint64_t i = 0; i < dynamic.size / 16; ++i) {
      int64_t tag = *file.Read<int64_t>(dynamic.offset + 16 * i);
      uint64_t value = *file.Read<uint64_t>(dynamic.offset + 16 * i + 8);
      if (tag == kDtNull) break;
      if (tag == kDtNeeded || tag == kDtSoname) {
        // For both tags the value is an offset into the dynamic string table; a SONAME replaces
        // the file name LoadLibrary set.
        std::optional<std::string> text = file.String(dynstr.offset, dynstr.size, value);
        if (!text) return "dynamic string";
        if (tag == kDtNeeded) {
          lib.needed.push_back(std::move(*text));
        } else {
          lib.name = std::move(*text);
        }
      } else if (tag == kDtInit) {
        // A zero DT_INIT means none; the range check comes after the loop.
        if (value != 0) lib.initFunction = lib.loadBias + value;
      } else if (tag == kDtInitArray) {
        initArray = value;
      } else if (tag == kDtInitArraySz) {
        initArraySize = value;
      }
    }
    // Both tags are needed. The array [initArray, initArray + size) must lie inside the span, and
    // the add is checked.
    if (initArray != 0 && initArraySize != 0) {
      uint64_t arrayEnd;
      if (!CheckedAdd(initArray, initArraySize, &arrayEnd) || initArray < span.lo || arrayEnd > span.hi) {
        return "init array outside the image";
      }
      // Slot addresses, not their contents, are stored: RunInitializers reads them later, so
      // relocations applied to the slots are seen. Example: size 20 gives 2 slots.
      for (uint64_t k = 0; k < initArraySize / 8; ++k) lib.initArraySlots.push_back(lib.loadBias + initArray + 8 * k);
    }
  }
  // Outside the `if`, but initFunction is only non-zero when set by the loop above.
  if (lib.initFunction != 0 &&
      (lib.initFunction < lib.loadBias + span.lo || lib.initFunction >= lib.loadBias + span.hi)) {
    return "init function outside the image";
  }
  return nullptr;
}

}  // namespace

ElfLoader::ElfLoader(GuestCpu* cpu) : cpu_(cpu) {}

ElfLoader::~ElfLoader() {
  // Frees each image block and each calloc'd data stub; trampolines registered with cpu_ are not
  // released here.
  for (LoadedLibrary& lib : libraries_) platform::FreePageBlock(reinterpret_cast<void*>(lib.imageBlock));
  for (void* block : dataStubs_) std::free(block);
}

LoadedLibrary* ElfLoader::LoadLibrary(const fs::path& path) {
  // Callers use LastLoadReported to tell whether a null result has already printed its line.
  lastLoadReported_ = true;  // cleared below on the two silent failures
  std::optional<FileView> file = ReadWholeFile(path);
  if (!file) {
    std::fprintf(stderr, "[ELF] Failed to open %s\n", path.string().c_str());
    return nullptr;
  }
  // Too short to hold a header: null with no message.
  if (file->Size() < kElfHeaderSize) {
    lastLoadReported_ = false;
    return nullptr;
  }
  ElfHeader header = ParseElfHeader(file->At(0));
  // Only the magic, the 64-bit class and the machine are required here.
  if (!header.elf64 || header.machine != kElfMachineAarch64) {
    std::fprintf(stderr, "[ELF] Not an AArch64 ELF64: %s\n", path.string().c_str());
    return nullptr;
  }

  LoadedLibrary lib;
  lib.path = path;
  lib.name = path.filename().string();
  lib.phdrEntrySize = header.phentsize;
  lib.phdrCount = header.phnum;
  ImageSpan span;
  if (const char* fault = ReadProgramHeaders(*file, header, lib, span)) {
    Malformed(path, fault);
    return nullptr;
  }
  // No loadable segment at all: null with no message.
  if (!span.anyLoad) {
    lastLoadReported_ = false;
    return nullptr;
  }
  // MapImage prints its own line on failure.
  if (!MapImage(path, *file, header, span, lib)) return nullptr;
  DynamicSections sections;
  // The chain stops at the first fault. Each reader depends on earlier ones: exports need
  // loadBias, and relocations need the symbol count.
  const char* fault = FindSections(*file, header, sections);
  if (!fault) fault = ReadSymbols(*file, sections, lib);
  if (!fault) fault = ReadRelocations(*file, sections, span, lib);
  if (!fault) fault = ReadDynamicTable(*file, sections, span, lib);
  if (fault) {
    Malformed(path, fault);
    // The library is dropped, so its block is freed here; the destructor only frees blocks of kept
    // libraries.
    platform::FreePageBlock(reinterpret_cast<void*>(lib.imageBlock));
    return nullptr;
  }

  // Sha256FileHex takes the path, so the file is read again for the hash.
  lib.sha256 = platform::Sha256FileHex(path);
  // deque push_back leaves earlier elements in place, so the returned pointer stays valid for the
  // loader's lifetime.
  libraries_.push_back(std::move(lib));
  return &libraries_.back();
}

uint64_t ElfLoader::RegisterHostFunction(const std::string& name, HostFunction&& fn) {
  // Checked before a trampoline is registered, so a duplicate name never gets one.
  if (hostSymbols_.contains(name)) RefuseSecondEntry(name);
  uint64_t address = cpu_->RegisterTrampoline(name, std::move(fn));
  hostSymbols_.emplace(name, address);
  return address;
}

void ElfLoader::SetHostSymbol(const std::string& name, uint64_t address) {
  // emplace returns false when the name is already present, which leaves the old entry untouched.
  if (!hostSymbols_.emplace(name, address).second) RefuseSecondEntry(name);
}

void ElfLoader::SetHostData(const std::string& name, uint64_t address) {
  if (!hostSymbols_.emplace(name, address).second) RefuseSecondEntry(name);
}

uint64_t ElfLoader::ResolveSymbol(const ElfSymbol& symbol, std::vector<std::string>* unresolved) {
  const std::string& name = symbol.name;
  // The host table is consulted before any library export, so a host entry overrides a guest
  // definition of the same name.
  if (auto it = hostSymbols_.find(name); it != hostSymbols_.end()) return it->second;
  for (const LoadedLibrary& lib : libraries_) {
    if (auto it = lib.exports.find(name); it != lib.exports.end()) return it->second;
  }
  // An unresolved weak reference becomes 0, with no stub and no entry in the unresolved list.
  if ((symbol.info >> 4) == kStbWeak) return 0;
  // One stub per name across all passes, so a name is listed, and counted, only in the pass that
  // first creates its stub.
  if (auto it = unresolvedStubs_.find(name); it != unresolvedStubs_.end()) return it->second;
  if (unresolved) unresolved->push_back(name);
  uint64_t address;
  constexpr uint8_t kSttObject = 1;
  // Type 1 in the low four bits is a data object. A sized one gets calloc'd storage; functions and
  // zero-size objects get a logging trampoline.
  if ((symbol.info & 0xF) == kSttObject && symbol.size > 0) {
    // A data import nobody provides gets zeroed storage of its own size, so a
    // guest write through it can never land on trampoline words.
    void* block = std::calloc(1, symbol.size);
    if (!block) platform::FatalF("[ELF FATAL] no memory for unresolved data symbol %s\n", name.c_str());
    dataStubs_.push_back(block);
    address = reinterpret_cast<uint64_t>(block);
  } else {
    address = cpu_->RegisterTrampoline("UNRESOLVED:" + name, UnresolvedSymbolStub{name});
  }
  unresolvedStubs_[name] = address;
  return address;
}

size_t ElfLoader::RelocateAll(std::vector<std::string>* unresolved) {
  std::vector<std::string> names;
  for (LoadedLibrary& lib : libraries_) {
    // Each library's .rela.dyn entries are applied, then its .rela.plt ones, library by library in
    // load order.
    for (const std::vector<ElfRelocation>* list : {&lib.dynamicRelocations, &lib.pltRelocations}) {
      for (const ElfRelocation& rel : *list) {
        uint64_t value;
        switch (rel.type) {
          case kRAbs64:
          case kRGlobDat:
          case kRJumpSlot: {
            // Index 0 of a library without symbols stands for the null symbol.
            const ElfSymbol* sym = rel.symbolIndex < lib.symbols.size() ? &lib.symbols[rel.symbolIndex] : nullptr;
            // An unnamed symbol resolves to its own library (bias + value, or the bias alone). A
            // named one always goes through ResolveSymbol, even when defined in this library, so
            // host entries and earlier exports take precedence.
            uint64_t s = (!sym || sym->name.empty()) ? lib.loadBias + (sym ? sym->value : 0) : ResolveSymbol(*sym, &names);
            // Unsigned arithmetic wraps, so a negative addend subtracts. Example: S 0x1000, addend
            // -8 gives 0xFF8.
            value = s + static_cast<uint64_t>(rel.addend);
            break;
          }
          case kRRelative:
            value = lib.loadBias + static_cast<uint64_t>(rel.addend);
            break;
          default:
            platform::FatalF("[ELF FATAL] Unsupported AArch64 reloc type %u in %s\n", rel.type, lib.name.c_str());
        }
        // ReadRelocations checked that these 8 bytes lie inside the image.
        uint64_t place = lib.loadBias + rel.offset;
        std::memcpy(reinterpret_cast<void*>(place), &value, sizeof value);
      }
    }
    // A relocation may patch code that a kept recompiler instance translated.
    guest::NoteCodeChanged(lib.imageBlock, lib.imageSize);
  }
  // Only names whose stub was created in this pass went into `names`.
  size_t count = names.size();
  if (unresolved) *unresolved = std::move(names);
  return count;
}

void ElfLoader::RunInitializers() {
  // A thread context must exist before the first guest call.
  cpu_->EnsureThreadContext();
  for (const LoadedLibrary& lib : libraries_) {
    // Libraries run in load order; within each, DT_INIT runs first, then the init array in slot
    // order.
    if (lib.initFunction != 0) cpu_->CallGuest(lib.initFunction);
    for (uint64_t slot : lib.initArraySlots) {
      uint64_t fn;
      // Read now, after relocation; entries of 0 or all ones are skipped.
      std::memcpy(&fn, reinterpret_cast<const void*>(slot), sizeof fn);
      if (fn != 0 && fn != UINT64_MAX) cpu_->CallGuest(fn);
    }
  }
}

// Exports come before the host table here, which is the reverse of ResolveSymbol's order.
uint64_t ElfLoader::FindExport(const std::string& name) const {
  for (const LoadedLibrary& lib : libraries_) {
    if (auto it = lib.exports.find(name); it != lib.exports.end()) return it->second;
  }
  return FindHostSymbol(name);
}

uint64_t ElfLoader::FindHostSymbol(const std::string& name) const {
  auto it = hostSymbols_.find(name);
  // 0 for an absent name, so a name entered with address 0 looks absent.
  return it == hostSymbols_.end() ? 0 : it->second;
}
