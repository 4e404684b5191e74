#pragma once
// A guest rig with the whole C library registered, as the program starts it.
#include "bionic/bionic_runtime.h"
#include "guest_rig.h"

struct BionicRig {
  BionicRig() {
    runtime.RegisterAll();
    runtime.RegisterSdkStubs();
  }

  uint64_t Symbol(const char* name) { return rig.loader.FindHostSymbol(name); }
  template <typename T>
  static uint64_t Addr(T* p) {
    return reinterpret_cast<uint64_t>(p);
  }

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};
