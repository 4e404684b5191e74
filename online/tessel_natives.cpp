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

constexpr const char* kGetEnv = "_ZN2QO6Tessel6getEnvEv";
constexpr const char* kFindClass = "_ZN2QO6Tessel9findClassEPKc";

uint64_t TesselFindClass(FakeJvm& vm, const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  bool added = false;
  uint64_t handle = vm.FindOrAddEmptyClass(name, &added);
  if (added && IsVerboseLogging()) std::fprintf(stderr, "[OFFLINE] Auto-stubbing Tessel class: %s\n", name);
  return handle;
}

}  // namespace

std::vector<std::string> TesselNativeNames() { return {kGetEnv, kFindClass}; }

void RegisterTesselNatives(ElfLoader& loader, FakeJvm& vm) {
  FakeJvm* v = &vm;
  loader.RegisterHostFunction(kGetEnv, MakeHostFunction([v]() -> uint64_t { return v->Env(); }));
  loader.RegisterHostFunction(kFindClass,
                              MakeHostFunction([v](const char* name) -> uint64_t { return TesselFindClass(*v, name); }));
}

}  // namespace online
