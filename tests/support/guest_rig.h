#pragma once
// A guest CPU and loader for tests: load fixtures built from tests' guest/*.c,
// relocate them against whatever the test registered, and call their exports.
#include <initializer_list>
#include <string>
#include <vector>

#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"

#ifdef QXV_GUEST_DIR
// Path of the fixture built from guest/<name>.c beside the calling test.
inline std::string GuestFixture(const std::string& name) { return std::string(QXV_GUEST_DIR) + "/" + name + ".so"; }
#endif

class GuestRig {
 public:
  GuestRig() : loader(&cpu) {}

  // Loads a library; fails the test when it does not load.
  LoadedLibrary* Load(const std::string& path);
  // Relocates everything loaded so far and runs the initialisers.
  size_t Link(std::vector<std::string>* unresolved = nullptr);
  // An export's address; fails the test when missing.
  uint64_t Export(const std::string& name);
  uint64_t Call(const std::string& name, std::initializer_list<uint64_t> args = {});

  GuestCpu cpu;
  ElfLoader loader;
};
