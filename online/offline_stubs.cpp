/*
 * Builds the host class definitions for the offline stubs and enters them into the VM.
 * RegisterOfflineStubs registers the two publisher-SDK natives with the loader, copies the needed
 * PcConfig settings into an OfflineStubValues, then adds every class OfflineStubClasses returns,
 * in list order. OfflineStubClasses first makes the two pinned singletons whose handles the
 * SK_Component and account-manager bodies hand out. It then lists the Android framework classes,
 * the online-service layer, the HTTP request class with its transport, and last the plug-in
 * classes.
 */
#include "online/offline_stubs.h"

#include "config/pc_config.h"
#include "gameclasses/device_uid.h"
#include "gameclasses/java_bodies.h"
#include "gamefiles/game_build.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "online/http_request.h"
#include "online/http_transport.h"
#include "online/stub_classes.h"

namespace {

// One object for the whole run, made before its class is entered and never
// freed by any reference release.
uint64_t NewSingleton(FakeJvm& vm, const char* className) {
  uint64_t object = vm.NewObjectOfClass(className, {});
  vm.PinObject(object);
  return object;
}

}  // namespace

std::vector<JavaClassInfo> OfflineStubClasses(FakeJvm& vm, CorvalisRuntime& rt, const OfflineStubValues& values) {
  using namespace online;
  // The singleton handles are fixed here and captured by the class bodies, so each GetInstance or
  // getInstance call answers the same object.
  const uint64_t component = NewSingleton(vm, "com/ambervane/skyloomapi/SK_Component");
  const uint64_t accounts = NewSingleton(vm, "com/ambervane/skyloomapi/AndroidAccountManager");
  std::vector<JavaClassInfo> classes;
  classes.push_back(gameclasses::FileClass());
  classes.push_back(gameclasses::ClassLoaderClass());
  classes.push_back(gameclasses::UriClass());
  classes.push_back(gameclasses::IntentClass());
  classes.push_back(gameclasses::ContextClass(rt));
  classes.push_back(gameclasses::ActivityClass());
  classes.push_back(gameclasses::AssetManagerClass());
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/SK_Activity", "android/app/Activity"));
  classes.push_back(NetworkStatusMonitorClass(values.online));
  classes.push_back(SkComponentClass(rt, values.online, component));
  classes.push_back(GetInfoClass(values));
  // A transport passed in is used only when its perform member is set; the default empty one from
  // RegisterOfflineStubs falls back to curl with the extra trust file.
  HttpTransport transport = values.transport.perform ? values.transport : CurlHttpTransport({values.extraTrustFile});
  classes.push_back(HttpRequestClass(rt, values.online, values.gameVersion, std::move(transport)));
  classes.push_back(LoggingClass());
  classes.push_back(AccountManagerClass(accounts));
  classes.push_back(GooglePlayWorkerClass());
  classes.push_back(FacebookWorkerClass());
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/FacebookWorker$AvatarInfo"));
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/AndroidAssetManagerService"));
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/AppPromptManager"));
  classes.push_back(UserInterfaceManagerClass());
  classes.push_back(gameclasses::WebViewClass());
  classes.push_back(TesselWebViewClass());
  for (JavaClassInfo& plugin : PluginClasses()) classes.push_back(std::move(plugin));
  return classes;
}

void RegisterOfflineStubs(ElfLoader& loader, FakeJvm& vm, CorvalisRuntime& rt, const PcConfig& settings,
                          HttpTransport transport) {
  online::RegisterTesselNatives(loader, vm);
  OfflineStubValues values;
  values.online = settings.online_mode;
  values.androidTv = settings.android_tv_mode;
  values.gameVersion = GetGameVersionString(settings);
  values.deviceUid = GetDeviceUid(settings);
  values.extraTrustFile = settings.online_ca_file;
  values.transport = std::move(transport);
  // Each definition is moved into the VM; the returned vector is not kept.
  for (JavaClassInfo& c : OfflineStubClasses(vm, rt, values)) vm.AddClass(std::move(c));
}
