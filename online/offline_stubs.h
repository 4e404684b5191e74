#pragma once
// Host answers for every Java class the game's libraries reach besides the
// game's own and the VM's builtin ones: the Android framework pieces, the
// online-service layer, the publisher SDK and its plug-ins, the read-only
// collections of the online layer, and the publisher SDK's two natives.
#include <string>
#include <vector>

#include "jvm/class_registry.h"

class CorvalisRuntime;
class ElfLoader;
class FakeJvm;
struct PcConfig;

// Settings the bodies copy at registration; later changes do not reach them.
struct OfflineStubValues {
  bool online = false;
  bool androidTv = false;
  std::string gameVersion;
  std::string deviceUid;
  // PEM file of authorities the game's HTTPS requests trust besides the system's.
  std::string extraTrustFile;
};

// Once, on the main thread: after CorvalisRuntime::RegisterClasses (whose
// activity chain and asset manager the classes complete, and after the VM's
// builtin List and Map, which it replaces) and before the guest libraries are
// relocated, since the game imports the two natives.
void RegisterOfflineStubs(ElfLoader& loader, FakeJvm& vm, CorvalisRuntime& rt, const PcConfig& settings);

// The class definitions in registration order. Makes the two pinned
// singleton objects that the bodies hand out.
std::vector<JavaClassInfo> OfflineStubClasses(FakeJvm& vm, CorvalisRuntime& rt, const OfflineStubValues& values);
