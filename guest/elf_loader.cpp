#include "guest/elf_loader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "guest/code_changes.h"
#include "platform/fatal.h"
#include "platform/page_blocks.h"
#include "platform/sha256.h"

namespace {

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtPhdr = 6;
constexpr uint8_t kStbWeak = 2;
// An import left unresolved gets zeroed storage of its own size; no real
// library imports a variable anywhere near this large.
constexpr uint64_t kMaxDataImportSize = uint64_t{64} << 20;

constexpr uint32_t kRAbs64 = 257;
constexpr uint32_t kRGlobDat = 1025;
constexpr uint32_t kRJumpSlot = 1026;
constexpr uint32_t kRRelative = 1027;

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
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  template <typename T>
  std::optional<T> Read(uint64_t offset) const {
    if (!Has(offset, sizeof(T))) return std::nullopt;
    T v;
    std::memcpy(&v, bytes_.data() + offset, sizeof v);
    return v;
  }
  const uint8_t* At(uint64_t offset) const { return bytes_.data() + offset; }
  // The NUL-terminated string at table + index, inside [table, table + tableSize).
  std::optional<std::string> String(uint64_t table, uint64_t tableSize, uint64_t index) const {
    if (!Has(table, tableSize) || index >= tableSize) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(bytes_.data() + table + index);
    const void* end = std::memchr(start, 0, tableSize - index);
    if (!end) return std::nullopt;
    return std::string(start, static_cast<const char*>(end));
  }

 private:
  std::vector<uint8_t> bytes_;
};

struct Section {
  uint32_t nameIndex = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool present = false;
};

bool CheckedAdd(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_add_overflow(a, b, out); }
bool CheckedMul(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

void Malformed(const std::filesystem::path& path, const char* what) {
  std::fprintf(stderr, "[ELF] Malformed ELF (%s): %s\n", what, path.string().c_str());
}

// Every guest-visible name has one answer; a second one is a mistake in the
// program, caught before any guest code runs.
[[noreturn]] void RefuseSecondEntry(const std::string& name) {
  platform::FatalF("[ELF FATAL] Host symbol registered twice: %s\n", name.c_str());
}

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

}  // namespace

ElfLoader::ElfLoader(GuestCpu* cpu) : cpu_(cpu) {}

ElfLoader::~ElfLoader() {
  for (LoadedLibrary& lib : libraries_) platform::FreePageBlock(reinterpret_cast<void*>(lib.imageBlock));
  for (void* block : dataStubs_) std::free(block);
}

LoadedLibrary* ElfLoader::LoadLibrary(const std::filesystem::path& path) {
  lastLoadReported_ = true;  // cleared below on the two silent failures
  auto failedToOpen = [&]() -> LoadedLibrary* {
    std::fprintf(stderr, "[ELF] Failed to open %s\n", path.string().c_str());
    return nullptr;
  };
  // A directory opens as a stream too, with a meaningless end position.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return failedToOpen();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return failedToOpen();
  std::streamoff end = in.tellg();
  if (end < 0) return failedToOpen();
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return failedToOpen();
  in.close();
  FileView file(std::move(bytes));
  if (file.Size() < 64) {
    lastLoadReported_ = false;
    return nullptr;
  }

  const uint8_t* ident = file.At(0);
  uint16_t machine = *file.Read<uint16_t>(18);
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F' || ident[4] != 2 || machine != 183) {
    std::fprintf(stderr, "[ELF] Not an AArch64 ELF64: %s\n", path.string().c_str());
    return nullptr;
  }

  LoadedLibrary lib;
  lib.path = path;
  lib.name = path.filename().string();
  uint64_t phoff = *file.Read<uint64_t>(32);
  uint64_t shoff = *file.Read<uint64_t>(40);
  lib.phdrEntrySize = *file.Read<uint16_t>(54);
  lib.phdrCount = *file.Read<uint16_t>(56);
  uint16_t shentsize = *file.Read<uint16_t>(58);
  uint16_t shnum = *file.Read<uint16_t>(60);
  uint16_t shstrndx = *file.Read<uint16_t>(62);

  // Program headers.
  uint64_t lo = UINT64_MAX;
  uint64_t hi = 0;
  bool anyLoad = false;
  uint64_t phdrVaddr = 0;
  bool hasPhdr = false;
  for (uint16_t i = 0; i < lib.phdrCount; ++i) {
    uint64_t at;
    if (!CheckedMul(i, lib.phdrEntrySize, &at) || !CheckedAdd(phoff, at, &at) || !file.Has(at, 56)) {
      Malformed(path, "program header outside the file");
      return nullptr;
    }
    ElfPhdr ph;
    std::memcpy(&ph, file.At(at), 56);
    lib.programHeaders.push_back(ph);
    if (ph.type == kPtPhdr) {
      phdrVaddr = ph.vaddr;
      hasPhdr = true;
    }
    if (ph.type != kPtLoad) continue;
    uint64_t segEnd;
    if (!CheckedAdd(ph.vaddr, ph.memsz, &segEnd) || !CheckedAdd(segEnd, 0xFFF, &segEnd) || ph.filesz > ph.memsz) {
      Malformed(path, "segment size");
      return nullptr;
    }
    uint64_t fileEnd;
    if (ph.filesz != 0 && (!CheckedAdd(ph.offset, ph.filesz, &fileEnd) || fileEnd > file.Size())) {
      Malformed(path, "segment outside the file");
      return nullptr;
    }
    lo = std::min(lo, ph.vaddr & ~uint64_t{0xFFF});
    hi = std::max(hi, segEnd & ~uint64_t{0xFFF});
    anyLoad = true;
  }
  if (!anyLoad) {
    lastLoadReported_ = false;
    return nullptr;
  }

  uint64_t span = hi - lo;
  uint64_t imageSize;
  if (!CheckedAdd(span, 0xFFFF, &imageSize) || imageSize > (uint64_t{1} << 40)) {
    Malformed(path, "image size");
    return nullptr;
  }
  imageSize &= ~uint64_t{0xFFFF};
  if (imageSize == 0) imageSize = 0x10000;
  // Segments are aligned to 64 KiB, so the bias must be too.
  void* block = platform::AllocAlignedPageBlock(imageSize, 0x10000);
  if (!block) {
    std::fprintf(stderr, "[ELF] VirtualAlloc failed (%llu bytes) for %s\n", static_cast<unsigned long long>(imageSize),
                 lib.name.c_str());
    return nullptr;
  }
  lib.imageBlock = reinterpret_cast<uint64_t>(block);
  lib.lowestAddress = lo;
  lib.imageSize = imageSize;
  lib.loadBias = lib.imageBlock - lo;
  auto fail = [&](const char* what) -> LoadedLibrary* {
    Malformed(path, what);
    platform::FreePageBlock(block);
    return nullptr;
  };
  for (const ElfPhdr& ph : lib.programHeaders) {
    if (ph.type != kPtLoad || ph.filesz == 0) continue;
    std::memcpy(reinterpret_cast<void*>(lib.loadBias + ph.vaddr), file.At(ph.offset), ph.filesz);
  }
  lib.phdrAddress = lib.loadBias + (hasPhdr ? phdrVaddr : phoff);

  // Section headers, found by name.
  Section dynstr, dynsym, dynamic, relaDyn, relaPlt;
  if (shnum != 0) {
    auto sectionAt = [&](uint16_t index) -> std::optional<Section> {
      uint64_t at;
      if (!CheckedMul(index, shentsize, &at) || !CheckedAdd(shoff, at, &at) || !file.Has(at, 64)) return std::nullopt;
      Section s;
      s.nameIndex = *file.Read<uint32_t>(at);
      s.offset = *file.Read<uint64_t>(at + 24);
      s.size = *file.Read<uint64_t>(at + 32);
      s.present = true;
      return s;
    };
    std::optional<Section> names = sectionAt(shstrndx);
    if (!names || !file.Has(names->offset, names->size)) return fail("section names");
    for (uint16_t i = 0; i < shnum; ++i) {
      std::optional<Section> s = sectionAt(i);
      if (!s) return fail("section header outside the file");
      std::optional<std::string> name = file.String(names->offset, names->size, s->nameIndex);
      if (!name) continue;
      Section* slot = *name == ".dynstr"    ? &dynstr
                      : *name == ".dynsym"   ? &dynsym
                      : *name == ".dynamic"  ? &dynamic
                      : *name == ".rela.dyn" ? &relaDyn
                      : *name == ".rela.plt" ? &relaPlt
                                             : nullptr;
      if (!slot || slot->present) continue;
      if (!file.Has(s->offset, s->size)) return fail("section outside the file");
      *slot = *s;
    }
  }

  if (dynsym.present && dynstr.present) {
    uint64_t count = dynsym.size / 24;
    lib.symbols.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = dynsym.offset + 24 * i;
      ElfSymbol sym;
      std::optional<std::string> name = file.String(dynstr.offset, dynstr.size, *file.Read<uint32_t>(at));
      if (!name) return fail("symbol name");
      sym.name = std::move(*name);
      sym.info = *file.Read<uint8_t>(at + 4);
      sym.sectionIndex = *file.Read<uint16_t>(at + 6);
      sym.value = *file.Read<uint64_t>(at + 8);
      sym.size = *file.Read<uint64_t>(at + 16);
      if (sym.sectionIndex == 0 && sym.size > kMaxDataImportSize) return fail("symbol size");
      if (sym.sectionIndex != 0 && !sym.name.empty()) {
        auto it = lib.exports.find(sym.name);
        if (it == lib.exports.end() || (sym.info >> 4) != kStbWeak) lib.exports[sym.name] = lib.loadBias + sym.value;
      }
      lib.symbols.push_back(std::move(sym));
    }
  }

  // Every relocation must write inside the image and name a symbol that exists.
  auto readRelocations = [&](const Section& s, std::vector<ElfRelocation>& out) {
    if (!s.present) return true;
    uint64_t count = s.size / 24;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = s.offset + 24 * i;
      uint64_t info = *file.Read<uint64_t>(at + 8);
      ElfRelocation rel{*file.Read<uint64_t>(at), static_cast<uint32_t>(info), static_cast<uint32_t>(info >> 32),
                        *file.Read<int64_t>(at + 16)};
      if (rel.offset < lo || rel.offset > hi || hi - rel.offset < 8) return false;
      if (rel.type != kRRelative && rel.symbolIndex != 0 && rel.symbolIndex >= lib.symbols.size()) return false;
      out.push_back(rel);
    }
    return true;
  };
  if (!readRelocations(relaDyn, lib.dynamicRelocations) || !readRelocations(relaPlt, lib.pltRelocations)) {
    return fail("relocation outside the image");
  }

  if (dynamic.present && dynstr.present) {
    uint64_t initArray = 0;
    uint64_t initArraySize = 0;
    for (uint64_t i = 0; i < dynamic.size / 16; ++i) {
      int64_t tag = *file.Read<int64_t>(dynamic.offset + 16 * i);
      uint64_t value = *file.Read<uint64_t>(dynamic.offset + 16 * i + 8);
      if (tag == kDtNull) break;
      if (tag == kDtNeeded || tag == kDtSoname) {
        std::optional<std::string> text = file.String(dynstr.offset, dynstr.size, value);
        if (!text) return fail("dynamic string");
        if (tag == kDtNeeded) {
          lib.needed.push_back(std::move(*text));
        } else {
          lib.name = std::move(*text);
        }
      } else if (tag == kDtInit) {
        if (value != 0) lib.initFunction = lib.loadBias + value;
      } else if (tag == kDtInitArray) {
        initArray = value;
      } else if (tag == kDtInitArraySz) {
        initArraySize = value;
      }
    }
    if (initArray != 0 && initArraySize != 0) {
      uint64_t arrayEnd;
      if (!CheckedAdd(initArray, initArraySize, &arrayEnd) || initArray < lo || arrayEnd > hi) {
        return fail("init array outside the image");
      }
      for (uint64_t k = 0; k < initArraySize / 8; ++k) lib.initArraySlots.push_back(lib.loadBias + initArray + 8 * k);
    }
  }
  if (lib.initFunction != 0 && (lib.initFunction < lib.loadBias + lo || lib.initFunction >= lib.loadBias + hi)) {
    return fail("init function outside the image");
  }

  lib.sha256 = platform::Sha256FileHex(path);
  libraries_.push_back(std::move(lib));
  return &libraries_.back();
}

uint64_t ElfLoader::RegisterHostFunction(const std::string& name, HostFunction&& fn) {
  if (hostSymbols_.contains(name)) RefuseSecondEntry(name);
  uint64_t address = cpu_->RegisterTrampoline(name, std::move(fn));
  hostSymbols_.emplace(name, address);
  return address;
}

void ElfLoader::SetHostSymbol(const std::string& name, uint64_t address) {
  if (!hostSymbols_.emplace(name, address).second) RefuseSecondEntry(name);
}

void ElfLoader::SetHostData(const std::string& name, uint64_t address) {
  if (!hostSymbols_.emplace(name, address).second) RefuseSecondEntry(name);
}

uint64_t ElfLoader::ResolveSymbol(const ElfSymbol& symbol, std::vector<std::string>* unresolved) {
  const std::string& name = symbol.name;
  if (auto it = hostSymbols_.find(name); it != hostSymbols_.end()) return it->second;
  for (const LoadedLibrary& lib : libraries_) {
    if (auto it = lib.exports.find(name); it != lib.exports.end()) return it->second;
  }
  if ((symbol.info >> 4) == kStbWeak) return 0;
  if (auto it = unresolvedStubs_.find(name); it != unresolvedStubs_.end()) return it->second;
  if (unresolved) unresolved->push_back(name);
  uint64_t address;
  constexpr uint8_t kSttObject = 1;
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
    for (const std::vector<ElfRelocation>* list : {&lib.dynamicRelocations, &lib.pltRelocations}) {
      for (const ElfRelocation& rel : *list) {
        uint64_t value;
        switch (rel.type) {
          case kRAbs64:
          case kRGlobDat:
          case kRJumpSlot: {
            // Index 0 of a library without symbols stands for the null symbol.
            const ElfSymbol* sym = rel.symbolIndex < lib.symbols.size() ? &lib.symbols[rel.symbolIndex] : nullptr;
            uint64_t s = (!sym || sym->name.empty()) ? lib.loadBias + (sym ? sym->value : 0) : ResolveSymbol(*sym, &names);
            value = s + static_cast<uint64_t>(rel.addend);
            break;
          }
          case kRRelative:
            value = lib.loadBias + static_cast<uint64_t>(rel.addend);
            break;
          default:
            platform::FatalF("[ELF FATAL] Unsupported AArch64 reloc type %u in %s\n", rel.type, lib.name.c_str());
        }
        uint64_t place = lib.loadBias + rel.offset;
        std::memcpy(reinterpret_cast<void*>(place), &value, sizeof value);
      }
    }
    // A relocation may patch code that a kept recompiler instance translated.
    guest::NoteCodeChanged(lib.imageBlock, lib.imageSize);
  }
  size_t count = names.size();
  if (unresolved) *unresolved = std::move(names);
  return count;
}

void ElfLoader::RunInitializers() {
  cpu_->EnsureThreadContext();
  for (const LoadedLibrary& lib : libraries_) {
    if (lib.initFunction != 0) cpu_->CallGuest(lib.initFunction);
    for (uint64_t slot : lib.initArraySlots) {
      uint64_t fn;
      std::memcpy(&fn, reinterpret_cast<const void*>(slot), sizeof fn);
      if (fn != 0 && fn != UINT64_MAX) cpu_->CallGuest(fn);
    }
  }
}

uint64_t ElfLoader::FindExport(const std::string& name) const {
  for (const LoadedLibrary& lib : libraries_) {
    if (auto it = lib.exports.find(name); it != lib.exports.end()) return it->second;
  }
  return FindHostSymbol(name);
}

uint64_t ElfLoader::FindHostSymbol(const std::string& name) const {
  auto it = hostSymbols_.find(name);
  return it == hostSymbols_.end() ? 0 : it->second;
}
