// The two publisher-SDK natives the game library imports as functions:
// the VM's JNIEnv, and class lookup that makes an empty class for a name the
// program does not know.
#include <cstdio>
#include <string>

#include "guest/elf_loader.h"
#include "guest/host_function.h"
#include "jvm/fake_jvm.h"
#include "online/stub_classes.h"
#include "platform/verbose.h"

namespace online {

namespace {

uint64_t TesselFindClass(FakeJvm& vm, const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  bool added = false;
  uint64_t handle = vm.FindOrAddEmptyClass(name, &added);
  if (added && IsVerboseLogging()) std::fprintf(stderr, "[OFFLINE] Auto-stubbing Tessel class: %s\n", name);
  return handle;
}

}  // namespace

void RegisterTesselNatives(ElfLoader& loader, FakeJvm& vm) {
  FakeJvm* v = &vm;
  loader.RegisterHostFunction("_ZN2QO6Tessel6getEnvEv",
                              MakeHostFunction([v]() -> uint64_t { return v->Env(); }));
  loader.RegisterHostFunction("_ZN2QO6Tessel9findClassEPKc", MakeHostFunction([v](const char* name) -> uint64_t {
                                return TesselFindClass(*v, name);
                              }));
}

}  // namespace online
