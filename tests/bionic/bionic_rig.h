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

  GuestRig rig;
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};
