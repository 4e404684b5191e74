#pragma once
// The class families of the offline stubs, one definition per function, and
// the two publisher-SDK natives.
#include <cstdint>
#include <string>
#include <vector>

#include "online/offline_stubs.h"

class CorvalisRuntime;
class ElfLoader;
class FakeJvm;

namespace online {

// Online-service layer.
JavaClassInfo NetworkStatusMonitorClass(bool online);
JavaClassInfo SkComponentClass(CorvalisRuntime& rt, bool online, uint64_t singleton);
JavaClassInfo GetInfoClass(const OfflineStubValues& values);
JavaClassInfo LoggingClass();
JavaClassInfo AccountManagerClass(uint64_t singleton);
JavaClassInfo GooglePlayWorkerClass();
JavaClassInfo FacebookWorkerClass();
JavaClassInfo UserInterfaceManagerClass();

// Publisher SDK and plug-ins.
JavaClassInfo TesselWebViewClass();
std::vector<JavaClassInfo> PluginClasses();

// QO::Tessel::getEnv() and QO::Tessel::findClass(char const*) in the
// loader's host table.
void RegisterTesselNatives(ElfLoader& loader, FakeJvm& vm);
// Their mangled names, as the game library imports them.
std::vector<std::string> TesselNativeNames();

}  // namespace online
