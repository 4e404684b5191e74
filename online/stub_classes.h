#pragma once
// The class families of the offline stubs, one definition per function, and
// the two publisher-SDK natives.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gameclasses/java_bodies.h"
#include "online/offline_stubs.h"

class CorvalisRuntime;
class ElfLoader;
class FakeJvm;

namespace online {

using gameclasses::Args;
using gameclasses::MethodMap;
using gameclasses::MethodRow;

// A class with a name (and super class) and nothing else: the VM answers
// every call on it with zero.
JavaClassInfo EmptyClass(const std::string& name, const std::string& superName = "");
// The same bodies entered as static and as instance methods.
void AddBothMethods(JavaClassInfo& c, std::initializer_list<MethodRow> rows);

// Android framework.
JavaClassInfo FileClass();
JavaClassInfo ClassLoaderClass();
JavaClassInfo UriClass();
JavaClassInfo IntentClass();
JavaClassInfo ContextClass(CorvalisRuntime& rt);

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
