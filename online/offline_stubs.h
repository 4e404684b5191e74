#pragma once
// Host answers for every Java class the game's libraries reach besides the
// game's own and the VM's builtin ones: the Android framework pieces (defined
// with the game classes), the online-service layer, the publisher SDK and its
// plug-ins, and the publisher SDK's two natives.
#include <string>
#include <vector>

#include "jvm/class_registry.h"
#include "online/http_request.h"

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
  // How the game's requests are carried out; without one, over curl.
  HttpTransport transport;
};

// Once, on the main thread: after CorvalisRuntime::RegisterClasses (whose
// activity chain and asset manager the classes complete) and before the guest
// libraries are relocated, since the game imports the two natives. Tests hand
// in a `transport` of their own.
void RegisterOfflineStubs(ElfLoader& loader, FakeJvm& vm, CorvalisRuntime& rt, const PcConfig& settings,
                          HttpTransport transport = {});

// The class definitions in registration order. Makes the two pinned
// singleton objects that the bodies hand out.
std::vector<JavaClassInfo> OfflineStubClasses(FakeJvm& vm, CorvalisRuntime& rt, const OfflineStubValues& values);
