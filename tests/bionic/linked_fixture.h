#pragma once
// The C library as the program starts it, with one guest fixture linked.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bionic_rig.h"

class LinkedFixture {
 public:
  explicit LinkedFixture(const std::string& fixture) {
    b.rig.Load(GuestFixture(fixture));
    std::vector<std::string> unresolved;
    b.rig.Link(&unresolved);
    for (const std::string& name : unresolved) ADD_FAILURE() << "unresolved " << name;
  }

  uint64_t Call(const std::string& name, std::initializer_list<uint64_t> args = {}) { return b.rig.Call(name, args); }
  int32_t CallInt(const std::string& name, std::initializer_list<uint64_t> args = {}) {
    return static_cast<int32_t>(Call(name, args));
  }

  BionicRig b;
};

template <typename T>
uint64_t G(T* p) {
  return BionicRig::Addr(p);
}
