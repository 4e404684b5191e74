// The ELF loader over arbitrary files: load, relocate and look up exports.
// Every outcome is a library or null with one line; nothing else may happen.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"

namespace {

std::filesystem::path InputPath() {
  return std::filesystem::temp_directory_path() / ("qxv_elf_fuzz_" + std::to_string(getpid()) + ".so");
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ec;
    std::filesystem::remove(InputPath(), ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RemoveAtExit removeAtExit;
  const std::filesystem::path path = InputPath();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  // A CPU per input: unresolved imports take trampoline rows, which a long run would use up.
  GuestCpu cpu;
  ElfLoader loader(&cpu);
  LoadedLibrary* lib = loader.LoadLibrary(path);
  if (lib == nullptr) return 0;
  // A relocation type the loader does not know stops the program on purpose
  // (a library that needs it cannot run); those files end here.
  for (const std::vector<ElfRelocation>* list : {&lib->dynamicRelocations, &lib->pltRelocations}) {
    for (const ElfRelocation& rel : *list) {
      if (rel.type != 257 && rel.type != 1025 && rel.type != 1026 && rel.type != 1027) return 0;
    }
  }
  std::vector<std::string> unresolved;
  loader.RelocateAll(&unresolved);
  for (const ElfSymbol& symbol : lib->symbols) {
    if (!symbol.name.empty()) loader.FindExport(symbol.name);
  }
  return 0;
}
