#include "online/offline_stubs.h"

#include "config/pc_config.h"
#include "gameclasses/device_uid.h"
#include "gamefiles/game_build.h"
#include "jvm/fake_jvm.h"
#include "online/http_request.h"
#include "online/http_transport.h"
#include "online/java_collections.h"
#include "online/stub_classes.h"

namespace online {

JavaClassInfo EmptyClass(const std::string& name, const std::string& superName) {
  JavaClassInfo c;
  c.name = name;
  c.superName = superName;
  return c;
}

void AddBothMethods(JavaClassInfo& c, std::initializer_list<MethodRow> rows) {
  gameclasses::AddMethods(c.name, c.staticMethods, rows);
  gameclasses::AddMethods(c.name, c.instanceMethods, rows);
}

}  // namespace online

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
  const uint64_t component = NewSingleton(vm, "com/ambervane/skyloomapi/SK_Component");
  const uint64_t accounts = NewSingleton(vm, "com/ambervane/skyloomapi/AndroidAccountManager");
  std::vector<JavaClassInfo> classes;
  classes.push_back(FileClass());
  classes.push_back(ClassLoaderClass());
  classes.push_back(IteratorClass());
  classes.push_back(SetClass());
  classes.push_back(ListClass());
  classes.push_back(MapClass());
  classes.push_back(UriClass());
  classes.push_back(IntentClass());
  classes.push_back(ContextClass(rt));
  classes.push_back(EmptyClass("android/app/Activity", "android/content/Context"));
  classes.push_back(EmptyClass("android/content/res/AssetManager"));
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/SK_Activity", "android/app/Activity"));
  classes.push_back(NetworkStatusMonitorClass(values.online));
  classes.push_back(SkComponentClass(rt, values.online, component));
  classes.push_back(GetInfoClass(values));
  classes.push_back(HttpRequestClass(rt, values.online, values.gameVersion,
                                     CurlHttpTransport({values.extraTrustFile})));
  classes.push_back(LoggingClass());
  classes.push_back(AccountManagerClass(accounts));
  classes.push_back(GooglePlayWorkerClass());
  classes.push_back(FacebookWorkerClass());
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/FacebookWorker$AvatarInfo"));
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/AndroidAssetManagerService"));
  classes.push_back(EmptyClass("com/ambervane/skyloomapi/AppPromptManager"));
  classes.push_back(UserInterfaceManagerClass());
  classes.push_back(EmptyClass("android/webkit/WebView"));
  classes.push_back(TesselWebViewClass());
  for (JavaClassInfo& plugin : PluginClasses()) classes.push_back(std::move(plugin));
  return classes;
}

void RegisterOfflineStubs(ElfLoader& loader, FakeJvm& vm, CorvalisRuntime& rt, const PcConfig& settings) {
  online::RegisterTesselNatives(loader, vm);
  OfflineStubValues values;
  values.online = settings.online_mode;
  values.androidTv = settings.android_tv_mode;
  values.gameVersion = GetGameVersionString(settings);
  values.deviceUid = GetDeviceUid(settings);
  values.extraTrustFile = settings.online_ca_file;
  for (JavaClassInfo& c : OfflineStubClasses(vm, rt, values)) vm.AddClass(std::move(c));
}
