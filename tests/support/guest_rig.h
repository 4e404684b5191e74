#pragma once
// A guest CPU and loader for tests: load fixtures built from tests' guest/*.c,
// relocate them against whatever the test registered, and call their exports.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"

#ifdef QXV_GUEST_DIR
// Path of the fixture built from guest/<name>.c beside the calling test.
inline std::string GuestFixture(const std::string& name) {
  return (std::filesystem::path(QXV_GUEST_DIR) / (name + ".so")).string();
}
#endif

// RET, and MOVZ X<reg>, #value: enough AArch64 to write a function that answers.
inline constexpr uint32_t kRet = 0xD65F03C0;
inline uint32_t MovX(uint32_t reg, uint16_t value) { return 0xD2800000u | (uint32_t{value} << 5) | reg; }
inline uint32_t MovX0(uint16_t value) { return MovX(0, value); }

// The 32-bit int a guest function returned, from its x0.
inline int32_t ReturnedInt(uint64_t x0) { return static_cast<int32_t>(static_cast<uint32_t>(x0)); }

// One guest argument word: a pointer's address, or an integer extended to 64
// bits (signed ones with their sign).
template <typename T>
uint64_t GuestWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uint64_t>(value);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return 0;
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a guest argument word is a pointer or an integer");
    return static_cast<uint64_t>(value);
  }
}

class GuestRig {
 public:
  GuestRig() : loader(&cpu) {}

  // Loads a library; fails the test when it does not load.
  LoadedLibrary* Load(const std::string& path);
  // Relocates everything loaded so far and runs the initialisers.
  size_t Link(std::vector<std::string>* unresolved = nullptr);
  // An export's address. A missing export fails the test and ends it, rather
  // than letting the test jump to address 0.
  uint64_t Export(const std::string& name);
  uint64_t Call(const std::string& name, std::initializer_list<uint64_t> args = {});
  // Pointers and integers as they are: rig.Call("fill", buffer, sizeof buffer).
  template <typename... A>
  uint64_t Call(const std::string& name, A... args) {
    return Call(name, {GuestWord(args)...});
  }

  GuestCpu cpu;
  ElfLoader loader;
};
