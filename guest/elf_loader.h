#pragma once
// Maps the game's AArch64 ELF64 shared objects into guest memory, keeps the
// host symbol table that every emulation layer fills, relocates the images
// against it and runs their initialisers.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "guest/elf_headers.h"
#include "guest/guest_cpu.h"

struct ElfSymbol {
  std::string name;
  uint64_t value = 0;
  uint64_t size = 0;
  uint8_t info = 0;
  uint16_t sectionIndex = 0;
};

struct ElfRelocation {
  uint64_t offset = 0;
  uint32_t type = 0;
  uint32_t symbolIndex = 0;
  int64_t addend = 0;
};

struct LoadedLibrary {
  std::string name;
  std::filesystem::path path;
  std::string sha256;
  uint64_t imageBlock = 0;
  uint64_t lowestAddress = 0;
  uint64_t imageSize = 0;
  uint64_t loadBias = 0;
  uint64_t phdrAddress = 0;
  uint16_t phdrCount = 0;
  uint16_t phdrEntrySize = 0;
  uint64_t initFunction = 0;
  std::vector<uint64_t> initArraySlots;
  std::vector<std::string> needed;
  std::vector<ElfPhdr> programHeaders;
  std::vector<ElfSymbol> symbols;
  std::vector<ElfRelocation> dynamicRelocations;
  std::vector<ElfRelocation> pltRelocations;
  std::unordered_map<std::string, uint64_t> exports;
};

class ElfLoader {
 public:
  explicit ElfLoader(GuestCpu* cpu);
  ~ElfLoader();
  ElfLoader(const ElfLoader&) = delete;
  ElfLoader& operator=(const ElfLoader&) = delete;

  // Null on failure (one message line for the failures that have one).
  LoadedLibrary* LoadLibrary(const std::filesystem::path& path);
  // Whether the last failed LoadLibrary already printed its message line.
  bool LastLoadReported() const { return lastLoadReported_; }

  // The host symbol table: every name the host answers, entered once. A name
  // entered again, by any of the three, stops the program with one line.
  uint64_t RegisterHostFunction(const std::string& name, HostFunction&& fn);
  void SetHostSymbol(const std::string& name, uint64_t address);
  void SetHostData(const std::string& name, uint64_t address);

  // Applies every relocation of every library; returns how many names got a
  // new unresolved stub in this pass and lists them (first-met order).
  size_t RelocateAll(std::vector<std::string>* unresolved);
  void RunInitializers();

  // A library export (load order), else the host table, else 0.
  uint64_t FindExport(const std::string& name) const;
  // The host table entry, or 0.
  uint64_t FindHostSymbol(const std::string& name) const;
  const std::unordered_map<std::string, uint64_t>& HostSymbols() const { return hostSymbols_; }

  GuestCpu* Cpu() const { return cpu_; }
  const std::deque<LoadedLibrary>& Libraries() const { return libraries_; }

 private:
  // Host table, then library exports in load order, then 0 for a weak
  // reference, then the stub made for the name.
  uint64_t ResolveSymbol(const ElfSymbol& symbol, std::vector<std::string>* unresolved);

  GuestCpu* cpu_;
  std::deque<LoadedLibrary> libraries_;
  std::unordered_map<std::string, uint64_t> hostSymbols_;
  std::unordered_map<std::string, uint64_t> unresolvedStubs_;
  std::vector<void*> dataStubs_;
  bool lastLoadReported_ = false;
};
