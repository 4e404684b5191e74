#pragma once

// Loading a benchmark's guest library. A benchmark cannot go on without its
// guest, so each failure names what is missing and ends the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "guest/elf_loader.h"

namespace bench {

// Loads `library`, binds it and runs its initializers.
inline void LoadGuestOrAbort(ElfLoader& loader, const char* library) {
  if (!loader.LoadLibrary(library)) {
    std::fprintf(stderr, "could not load %s\n", library);
    std::abort();
  }
  loader.RelocateAll(nullptr);
  loader.RunInitializers();
}

inline uint64_t ExportOrAbort(const ElfLoader& loader, const char* name) {
  uint64_t address = loader.FindExport(name);
  if (address == 0) {
    std::fprintf(stderr, "no export %s\n", name);
    std::abort();
  }
  return address;
}

}  // namespace bench
