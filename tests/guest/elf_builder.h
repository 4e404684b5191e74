/*
 * Lays the image out as a zeroed prefix, then the dynamic string, symbol, dynamic, two relocation
 * and section-name tables, then the section headers. The ELF and program headers are written into
 * the front of the prefix last, once every offset is known. Callers set the public fields and call
 * AddSymbol, then Build, and optionally Write to save the bytes to a temporary file. A single
 * PT_LOAD maps the whole file at offset 0, so a table's address is loadVaddr plus its file offset.
 */
#pragma once
// Builds small AArch64 ELF64 shared objects byte by byte, for loader cases a
// compiler will not produce on demand (symbol order, odd relocation types,
// corrupted headers).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

class ElfBuilder {
 public:
  static constexpr uint64_t kDataOffset = 0x1000;  // a 256-byte scratch area relocations may write
  static constexpr uint64_t kDataSize = 0x100;

  // bind and type are packed into one byte as bind << 4 | type, so each must fit in 4 bits.
  struct Symbol {
    std::string name;
    uint64_t value;
    uint64_t size;
    uint8_t bind;
    uint8_t type;
    uint16_t shndx;
  };
  // sym is an index returned by AddSymbol, and it is packed with type into r_info.
  struct Rela {
    uint64_t offset;
    uint32_t type;
    uint32_t sym;
    int64_t addend;
  };

  // Index 0 is the null symbol ELF reserves, so the first added symbol gets index 1.
  ElfBuilder() { symbols.push_back({"", 0, 0, 0, 0, 0}); }

  // Defaults to a global function symbol in section 1. The returned index is the one Rela.sym
  // expects.
  uint32_t AddSymbol(const std::string& name, uint64_t value, uint8_t bind = 1, uint16_t shndx = 1,
                     uint8_t type = 2, uint64_t size = 0) {
    symbols.push_back({name, value, size, bind, type, shndx});
    return static_cast<uint32_t>(symbols.size() - 1);
  }

  std::vector<uint8_t> Build() {
    // The first 0x1100 bytes start zero. The headers later overwrite the front, the scratch area
    // at kDataOffset stays zero, and every table lands after it.
    std::vector<uint8_t> out(kDataOffset + kDataSize, 0);
    // Strings.
    std::string dynstr(1, '\0');
    // Returns the offset where s starts. dynstr begins with a NUL, so offset 0 is the empty name.
    auto addString = [&](const std::string& s) {
      uint64_t at = dynstr.size();
      dynstr += s;
      dynstr.push_back('\0');
      return at;
    };
    std::vector<uint64_t> nameIndex;
    // Nameless symbols share offset 0 instead of adding an empty string.
    for (const Symbol& s : symbols) nameIndex.push_back(s.name.empty() ? 0 : addString(s.name));
    std::vector<std::pair<int64_t, uint64_t>> dyn;
    // Tags 1, 14 and 0 are DT_NEEDED, DT_SONAME and the DT_NULL terminator. dynamicExtra pairs go
    // in before the terminator.
    for (const std::string& n : needed) dyn.push_back({1, addString(n)});
    if (!soname.empty()) dyn.push_back({14, addString(soname)});
    for (auto& d : dynamicExtra) dyn.push_back(d);
    dyn.push_back({0, 0});

    // Returns the offset of the appended bytes. The size check skips memcpy when an empty vector
    // may hand over a null data pointer.
    auto append = [&](const void* data, size_t size) {
      uint64_t at = out.size();
      out.resize(at + size);
      if (size != 0) std::memcpy(out.data() + at, data, size);
      return at;
    };
    uint64_t dynstrOff = append(dynstr.data(), dynstr.size());
    std::vector<uint8_t> symBytes;
    for (size_t i = 0; i < symbols.size(); ++i) {
      uint8_t e[24] = {};
      uint32_t name = static_cast<uint32_t>(nameIndex[i]);
      std::memcpy(e, &name, 4);
      // Fills the 24-byte Elf64_Sym: name, info, a zero other byte, shndx, value and size.
      e[4] = static_cast<uint8_t>((symbols[i].bind << 4) | symbols[i].type);
      std::memcpy(e + 6, &symbols[i].shndx, 2);
      std::memcpy(e + 8, &symbols[i].value, 8);
      std::memcpy(e + 16, &symbols[i].size, 8);
      symBytes.insert(symBytes.end(), e, e + 24);
    }
    uint64_t dynsymOff = append(symBytes.data(), symBytes.size());
    std::vector<uint8_t> dynBytes;
    for (auto& [tag, value] : dyn) {
      uint8_t e[16];
      std::memcpy(e, &tag, 8);
      std::memcpy(e + 8, &value, 8);
      dynBytes.insert(dynBytes.end(), e, e + 16);
    }
    uint64_t dynamicOff = append(dynBytes.data(), dynBytes.size());
    auto relaBytes = [](const std::vector<Rela>& list) {
      std::vector<uint8_t> b;
      for (const Rela& r : list) {
        uint8_t e[24];
        // For example, sym 3 with type 1025 gives info 0x0000000300000401.
        uint64_t info = (uint64_t{r.sym} << 32) | r.type;
        std::memcpy(e, &r.offset, 8);
        std::memcpy(e + 8, &info, 8);
        std::memcpy(e + 16, &r.addend, 8);
        b.insert(b.end(), e, e + 24);
      }
      return b;
    };
    auto rd = relaBytes(relaDyn);
    auto rp = relaBytes(relaPlt);
    uint64_t relaDynOff = append(rd.data(), rd.size());
    uint64_t relaPltOff = append(rp.data(), rp.size());
    // The explicit length keeps the embedded NULs. The names start at 1, 9, 17, 26, 36 and 46, the
    // offsets the section list uses.
    std::string shstr = std::string("\0.dynstr\0.dynsym\0.dynamic\0.rela.dyn\0.rela.plt\0.shstrtab\0", 56);
    uint64_t shstrOff = append(shstr.data(), shstr.size());
    while (out.size() % 8) out.push_back(0);

    struct Sh {
      uint32_t name;
      uint64_t off, size;
    };
    // Section headers carry only name, offset and size. Type, flags and address stay zero.
    std::vector<Sh> sections = {{0, 0, 0},
                                {1, dynstrOff, dynstr.size()},
                                {9, dynsymOff, symBytes.size()},
                                {17, dynamicOff, dynBytes.size()},
                                {26, relaDynOff, rd.size()},
                                {36, relaPltOff, rp.size()},
                                {46, shstrOff, shstr.size()}};
    // The padding loop above leaves the section headers 8-byte aligned.
    uint64_t shoff = out.size();
    for (const Sh& s : sections) {
      uint8_t e[64] = {};
      std::memcpy(e, &s.name, 4);
      std::memcpy(e + 24, &s.off, 8);
      std::memcpy(e + 32, &s.size, 8);
      out.insert(out.end(), e, e + 64);
    }
    uint64_t fileSize = out.size();

    // Header.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    // Class 2, data 1 and version 1 mean 64-bit, little-endian and the current ELF version.
    std::memcpy(out.data(), ident, 16);
    auto put16 = [&](uint64_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
    auto put32 = [&](uint64_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto put64 = [&](uint64_t at, uint64_t v) { std::memcpy(out.data() + at, &v, 8); };
    // ET_DYN, the machine (183 is AArch64 by default), program headers at 64, 56-byte program and
    // 64-byte section entries, and section 6 as the name table.
    put16(16, 3);
    put16(18, machine);
    put32(20, 1);
    put64(32, 64);
    put64(40, shoff);
    put16(52, 64);
    put16(54, 56);
    put16(56, withPhdr ? 2 : 1);
    put16(58, 64);
    put16(60, static_cast<uint16_t>(sections.size()));
    put16(62, 6);
    // PT_LOAD covering the whole file, plus optional bss.
    uint64_t ph = 64;
    // PT_LOAD with flags 7, offset 0 and 64 KiB alignment. memsz exceeds filesz by bssSize.
    put32(ph, 1);
    put32(ph + 4, 7);
    put64(ph + 8, 0);
    put64(ph + 16, loadVaddr);
    put64(ph + 24, loadVaddr);
    put64(ph + 32, fileSize);
    put64(ph + 40, fileSize + bssSize);
    put64(ph + 48, 0x10000);
    if (withPhdr) {
      ph += 56;
      // PT_PHDR spans 112 bytes at offset 64, exactly the two 56-byte entries.
      put32(ph, 6);
      put64(ph + 8, 64);
      put64(ph + 16, loadVaddr + 64);
      put64(ph + 32, 112);
      put64(ph + 40, 112);
    }
    return out;
  }

  // The pid in the name keeps concurrent test processes apart. The temporary ofstream closes at
  // the end of the statement, so the file is complete when the path is returned.
  static std::filesystem::path Write(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("qxv_elf_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::vector<Symbol> symbols;
  // relaDyn fills .rela.dyn and relaPlt fills .rela.plt. Both use the same 24-byte entry layout.
  std::vector<Rela> relaDyn;
  std::vector<Rela> relaPlt;
  std::vector<std::string> needed;
  std::string soname;
  // Raw tag and value pairs, written after DT_NEEDED and DT_SONAME.
  std::vector<std::pair<int64_t, uint64_t>> dynamicExtra;
  uint16_t machine = 183;
  uint64_t loadVaddr = 0;
  uint64_t bssSize = 0;
  // Adds a second program header, and phnum becomes 2.
  bool withPhdr = false;
};
