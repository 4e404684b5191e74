// The online-service layer's classes: one fixed phone, no signed-in account,
// no store services, connectivity from the online flag, the game's logging,
// and its web browser in the desktop's.
#include <cstdio>
#include <optional>
#include <string>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/url_opener.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "online/stub_classes.h"
#include "online/web_pages.h"
#include "platform/device_profile.h"
#include "platform/verbose.h"

namespace online {

namespace {

using platform::kDevice;

// Values NetworkStatusMonitor publishes as static fields; Connectivity answers only the first two,
// 2 when online and 1 when not, so the Ethernet value is published but never answered.
constexpr int32_t kConnectionNone = 1;
constexpr int32_t kConnectionWifi = 2;
constexpr int32_t kConnectionEthernet = 6;
// Answered as a Java long by getAppInstallTime, the same on every run.
constexpr int64_t kAppInstallTime = 1700000000000;

JniVal Int(int32_t v) { return JniVal::FromInt(v); }

// Shared by NetworkStatusMonitor and SK_Component so both classes report the same connectivity
// from the one flag copied at registration.
JavaMethod Connectivity(bool online) { return Answer(Int(online ? kConnectionWifi : kConnectionNone)); }

// Each call answers the same handle, which is how GetInstance and getInstance hand out the pinned
// singletons.
JavaMethod AnswerHandle(uint64_t handle) { return Answer(JniVal::FromHandle(handle)); }

// No download is started in either mode: offline, each call prints a hint to stderr; online, a
// line goes to stdout only with verbose logging.
JavaMethod StartDownloadService(bool online) {
  return MakeJavaMethod([online] {
    if (!online) {
      std::fprintf(stderr,
                   "[OFFLINE] QXV requested asset download (suppressed in offline mode). If stuck on 'Downloading "
                   "assets', check that your com.qo.games.qv_row/.depot matches your APK build, or enable Online "
                   "mode for private servers.\n");
    } else if (IsVerboseLogging()) {
      std::printf("[ONLINE] SK_Component.startDownloadService() active\n");
    }
  });
}

// SK_INFO, SK_ERROR and SK_WARN: tag and message, printed only when verbose.
JavaMethod LogLine(const char* level) {
  // A null tag prints as SK; for example SK_ERROR with tag Net and message x prints [SK_ERR] Net:
  // x, and nothing at all without verbose logging.
  return MakeJavaMethod([level](std::optional<std::string> tag, std::string message) {
    if (IsVerboseLogging()) std::printf("[SK_%s] %s: %s\n", level, tag.value_or("SK").c_str(), message.c_str());
  });
}

}  // namespace

JavaClassInfo NetworkStatusMonitorClass(bool online) {
  JavaClass c("com/ambervane/skyloomapi/NetworkStatusMonitor");
  // The field values match what getNetworkConnectivity can answer, so the game can compare against
  // them.
  c.StaticField("CONNECTION_TYPE_NONE", Int(kConnectionNone));
  c.StaticField("CONNECTION_TYPE_WIFI", Int(kConnectionWifi));
  c.StaticField("CONNECTION_TYPE_ETHERNET", Int(kConnectionEthernet));
  c.Static({{"getNetworkConnectivity", Connectivity(online)}});
  return std::move(c).Build();
}

// Built with rt so that GetActivity's body receives the runtime and answers its activity object.
JavaClassInfo SkComponentClass(CorvalisRuntime& rt, bool online, uint64_t singleton) {
  JavaClass c("com/ambervane/skyloomapi/SK_Component", rt);
  c.Static({
      {"GetInstance", AnswerHandle(singleton)},
      {"GetActivity", [](CorvalisRuntime& rt) { return rt.GetActivityObject(); }},
      {"getNetworkConnectivity", Connectivity(online)},
      {"getIsUsingImmersiveMode", Answer(Int(1))},
      {"setIsUsingImmersiveMode", AnswerNothing()},
      {"canCallSuspendResume", AnswerNothing()},
      {"startDownloadService", StartDownloadService(online)},
      {"stopDownloadService", AnswerNothing()},
      {"setServiceStarted", AnswerNothing()},
      {"openSettings", AnswerNothing()},
      {"staticStartActivity",
       [](FakeJvm& vm, std::optional<uint64_t> intent) {
         // A null intent is ignored; otherwise the intent's URI goes to OpenIntentUri.
         if (intent) OpenIntentUri(vm, *intent);
       }},
      {"getStaticSystemService", AnswerNothing()},
      {"RequestMissingPermissions", AnswerNothing()},
      {"runOnGLThreadonSkyoom", AnswerNothing()},
  });
  return std::move(c).Build();
}

// Device answers come from the fixed profile kDevice; build version, TV flag and device UID come
// from values, copied when the class is built.
JavaClassInfo GetInfoClass(const OfflineStubValues& values) {
  JavaClass c("com/ambervane/skyloomapi/util/GetInfo");
  // One body shared by both external-storage queries, so they answer the same path.
  JavaMethod storage = AnswerString(kDevice.storageRoot);
  // The device name joins maker and model with one space, and the requested permissions are a new
  // empty String array on each call.
  c.Static({
      {"Initialize", AnswerNothing()},
      {"IsInitialized", Answer(Int(1))},
      {"GetApiLevel", Answer(Int(kDevice.apiLevel))},
      {"GetAdvertisingEnabled", AnswerNothing()},
      {"GetAdvertisingID", AnswerString("")},
      {"GetImei", AnswerString("")},
      {"GetIsTablet", Answer(Int(1))},
      {"GetIsRunningOnTv", Answer(Int(values.androidTv ? 1 : 0))},
      {"GetDeviceCode", AnswerString(kDevice.device)},
      {"GetDeviceName", AnswerString(std::string(kDevice.maker) + " " + std::string(kDevice.model))},
      {"GetDeviceManufacturer", AnswerString(kDevice.maker)},
      {"GetDeviceModel", AnswerString(kDevice.model)},
      {"GetDeviceBrand", AnswerString(kDevice.maker)},
      {"GetDeviceFirmwareVersion", AnswerString(kDevice.release)},
      {"GetBuildVersion", AnswerString(values.gameVersion)},
      {"GetDeviceMacAddress", AnswerString("00:00:00:00:00:00")},
      {"GetPackageName", AnswerString(kDevice.packageName)},
      {"GetIsAmazonDevice", AnswerNothing()},
      {"GetIsChinaBuild", AnswerNothing()},
      {"GetDeviceUID", AnswerString(values.deviceUid)},
      {"GetLocalIp", AnswerString("127.0.0.1")},
      {"GetDeviceCountry", AnswerString("USA")},
      {"GetDeviceLanguage", AnswerString("en")},
      {"GetVolume", Answer(Int(15))},
      {"DoesPackageExist", AnswerNothing()},
      {"IsPackageEnabled", AnswerNothing()},
      {"GetRequestedPermissions", [](FakeJvm& vm) { return vm.NewObjectArray(0, "java/lang/String", 0); }},
      {"getAppInstallTime", Answer(JniVal::FromLong(kAppInstallTime))},
      {"getExternalStorageDir", storage},
      {"getLegacyExternalStorageDirPath", storage},
      {"ShouldUseLegacyExternalFilesDir",
       [](FakeJvm& vm) {
         // Answered as a new java/lang/Boolean object whose value field is set to 0 on each call,
         // not as a primitive.
         uint64_t flag = vm.NewObjectOfClass("java/lang/Boolean", {});
         vm.SetFieldValue(flag, "value", Int(0));
         return flag;
       }},
  });
  return std::move(c).Build();
}

JavaClassInfo LoggingClass() {
  JavaClass c("com/ambervane/skyloomapi/Logging");
  // SK_ERROR prints with the level ERR, not ERROR; SK_TRACE never prints.
  c.Static({
      {"SK_INFO", LogLine("INFO")},
      {"SK_ERROR", LogLine("ERR")},
      {"SK_WARN", LogLine("WARN")},
      {"SK_TRACE", AnswerNothing()},
  });
  return std::move(c).Build();
}

// No account is signed in: getInstance answers the pinned singleton, and the account name and type
// are empty strings.
JavaClassInfo AccountManagerClass(uint64_t singleton) {
  JavaClass c("com/ambervane/skyloomapi/AndroidAccountManager");
  c.Static({{"getInstance", AnswerHandle(singleton)}});
  c.Instance({
      {"isLoggedIn", AnswerNothing()},
      {"getAccountName", AnswerString("")},
      {"getAccountType", AnswerString("")},
      {"login", AnswerNothing()},
      {"logout", AnswerNothing()},
      {"onResume", AnswerNothing()},
  });
  return std::move(c).Build();
}

JavaClassInfo GooglePlayWorkerClass() {
  JavaClass c("com/ambervane/skyloomapi/GooglePlayWorker");
  // Both spellings of the sign-in calls are registered; only IsInitialPhaseComplete answers 1,
  // here and as an instance method, and the rest use AnswerNothing.
  c.Static({
      {"isSignedIn", AnswerNothing()},
      {"isAvailable", AnswerNothing()},
      {"isGooglePlayServicesAvailable", AnswerNothing()},
      {"IsInitialPhaseComplete", Answer(Int(1))},
      {"GetSessionChanged", AnswerNothing()},
      {"IsSignedIn", AnswerNothing()},
      {"SignIn", AnswerNothing()},
      {"SignOut", AnswerNothing()},
      {"signIn", AnswerNothing()},
      {"signOut", AnswerNothing()},
      {"onStart", AnswerNothing()},
      {"onStop", AnswerNothing()},
  });
  c.Instance({
      {"IsInitialPhaseComplete", Answer(Int(1))},
      {"GetSessionChanged", AnswerNothing()},
      {"Constructor", AnswerNothing()},
      {"GetSessionValid", AnswerNothing()},
      {"GetCurrentPlayer", AnswerNothing()},
  });
  return std::move(c).Build();
}

JavaClassInfo FacebookWorkerClass() {
  JavaClass c("com/ambervane/skyloomapi/FacebookWorker");
  // Every login call uses AnswerNothing.
  c.Static({
      {"isLoggedIn", AnswerNothing()},
      {"login", AnswerNothing()},
      {"logout", AnswerNothing()},
  });
  return std::move(c).Build();
}

JavaClassInfo UserInterfaceManagerClass() {
  JavaClass c("com/ambervane/skyloomapi/UserInterfaceManager");
  // Both bodies are registered as static and instance methods; URLs open in the desktop browser
  // through OpenWebBrowserUrl.
  c.Both({
      {"WebBrowserCreate",
       [](FakeJvm& vm) {
         // A new WebView on each call, pinned so reference releases do not free it while the game
         // holds the handle.
         uint64_t view = vm.NewObjectOfClass("android/webkit/WebView", {});
         vm.PinObject(view);
         return view;
       }},
      {"WebBrowserOpenUrl", OpenWebBrowserUrl},
  });
  return std::move(c).Build();
}

}  // namespace online
