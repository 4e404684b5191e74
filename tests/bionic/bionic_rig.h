#pragma once
// A guest rig with the whole C library registered and one fixture linked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "guest_rig.h"

class BionicRig {
 public:
  explicit BionicRig(const std::string& fixture) {
    runtime.RegisterAll();
    rig.Load(GuestFixture(fixture));
    std::vector<std::string> unresolved;
    rig.Link(&unresolved);
    for (const std::string& name : unresolved) ADD_FAILURE() << "unresolved " << name;
  }

  uint64_t Call(const std::string& name, std::initializer_list<uint64_t> args = {}) { return rig.Call(name, args); }
  int32_t CallInt(const std::string& name, std::initializer_list<uint64_t> args = {}) {
    return static_cast<int32_t>(Call(name, args));
  }

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};

template <typename T>
uint64_t G(T* p) {
  return reinterpret_cast<uint64_t>(p);
}
