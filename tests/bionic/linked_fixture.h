/*
 * Loads one guest fixture into a BionicRig and links it, recording each symbol left unresolved as
 * a non-fatal failure so the test still runs. Call forwards a named guest call, and CallInt keeps
 * only the low 32 bits of its 64-bit answer.
 */
#pragma once
// The C library as the program starts it, with one guest fixture linked.
#include <gtest/gtest.h>

#include <cstdint>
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

  template <typename... A>
  uint64_t Call(const std::string& name, A... args) {
    return b.rig.Call(name, args...);
  }
  template <typename... A>
  int32_t CallInt(const std::string& name, A... args) {
    return static_cast<int32_t>(b.rig.Call(name, args...));
  }

  BionicRig b;
};
