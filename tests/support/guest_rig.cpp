/*
 * Wraps the rig's loader and guest CPU. Load records a failed load as a test failure, Link
 * relocates and then initialises, and Call looks up an export by name before running it.
 */
#include "guest_rig.h"

#include <gtest/gtest.h>

#include <stdexcept>

LoadedLibrary* GuestRig::Load(const std::string& path) {
  LoadedLibrary* lib = loader.LoadLibrary(path);
  EXPECT_NE(lib, nullptr) << "could not load " << path;
  return lib;
}

size_t GuestRig::Link(std::vector<std::string>* unresolved) {
  size_t count = loader.RelocateAll(unresolved);
  // Initialisers run only after relocation, so their code sees resolved addresses.
  loader.RunInitializers();
  return count;
}

uint64_t GuestRig::Export(const std::string& name) {
  uint64_t address = loader.FindExport(name);
  // gtest reports an exception from the test body as a failure of that test.
  if (address == 0) throw std::runtime_error("no guest export " + name);
  return address;
}

uint64_t GuestRig::Call(const std::string& name, std::initializer_list<uint64_t> args) {
  return cpu.CallGuest(Export(name), args);
}
