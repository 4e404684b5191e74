#pragma once
// The ELF64 file header and program headers decoded from bytes, shared by the
// loader and the build probe (gamefiles/game_build.cpp). Pure: each caller
// reads the bytes its own way and judges the values by its own rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/little_endian.h"

inline constexpr size_t kElfHeaderSize = 64;
inline constexpr size_t kElfProgramHeaderSize = 56;
inline constexpr uint16_t kElfMachineAarch64 = 183;
inline constexpr uint16_t kElfTypeShared = 3;
inline constexpr uint32_t kPtLoad = 1;
inline constexpr uint32_t kPtPhdr = 6;

struct ElfPhdr {
  uint32_t type;
  uint32_t flags;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t paddr;
  uint64_t filesz;
  uint64_t memsz;
  uint64_t align;
};
static_assert(sizeof(ElfPhdr) == kElfProgramHeaderSize);

struct ElfHeader {
  bool elf64 = false;  // the ELF magic and the 64-bit class
  bool little_endian = false;
  uint16_t type = 0;
  uint16_t machine = 0;
  uint64_t phoff = 0;
  uint64_t shoff = 0;
  uint16_t phentsize = 0;
  uint16_t phnum = 0;
  uint16_t shentsize = 0;
  uint16_t shnum = 0;
  uint16_t shstrndx = 0;
};

// `bytes`: the file's first kElfHeaderSize bytes.
inline ElfHeader ParseElfHeader(const uint8_t* bytes) {
  ElfHeader h;
  h.elf64 = std::memcmp(bytes, "\x7f" "ELF", 4) == 0 && bytes[4] == 2;
  h.little_endian = bytes[5] == 1;
  h.type = ReadLe16(bytes + 16);
  h.machine = ReadLe16(bytes + 18);
  h.phoff = ReadLe64(bytes + 32);
  h.shoff = ReadLe64(bytes + 40);
  h.phentsize = ReadLe16(bytes + 54);
  h.phnum = ReadLe16(bytes + 56);
  h.shentsize = ReadLe16(bytes + 58);
  h.shnum = ReadLe16(bytes + 60);
  h.shstrndx = ReadLe16(bytes + 62);
  return h;
}

// The file offset of program header `index`; nullopt when it does not fit in
// 64 bits.
inline std::optional<uint64_t> ProgramHeaderOffset(const ElfHeader& header, uint16_t index) {
  uint64_t at = uint64_t{index} * header.phentsize;
  if (__builtin_add_overflow(header.phoff, at, &at)) return std::nullopt;
  return at;
}

// `bytes`: one entry's first kElfProgramHeaderSize bytes.
inline ElfPhdr ParseProgramHeader(const uint8_t* bytes) {
  ElfPhdr ph;
  ph.type = ReadLe32(bytes);
  ph.flags = ReadLe32(bytes + 4);
  ph.offset = ReadLe64(bytes + 8);
  ph.vaddr = ReadLe64(bytes + 16);
  ph.paddr = ReadLe64(bytes + 24);
  ph.filesz = ReadLe64(bytes + 32);
  ph.memsz = ReadLe64(bytes + 40);
  ph.align = ReadLe64(bytes + 48);
  return ph;
}
