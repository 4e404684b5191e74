// The online-service layer's classes: one fixed phone, no signed-in account,
// no store services, connectivity from the online flag, the game's logging,
// and its web browser in the desktop's.
#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "jvm/fake_jvm.h"
#include "online/stub_classes.h"
#include "online/web_pages.h"
#include "platform/verbose.h"

namespace online {

namespace {

using gameclasses::AddMethods;
using gameclasses::Answer;
using gameclasses::AnswerNothing;
using gameclasses::AnswerString;
using gameclasses::Nothing;

constexpr int32_t kConnectionNone = 1;
constexpr int32_t kConnectionWifi = 2;
constexpr int32_t kConnectionEthernet = 6;
constexpr int64_t kAppInstallTime = 1700000000000;

JniVal Int(int32_t v) { return JniVal::FromInt(v); }

JavaMethod Connectivity(bool online) { return Answer(Int(online ? kConnectionWifi : kConnectionNone)); }

JavaMethod AnswerHandle(uint64_t handle) { return Answer(JniVal::FromHandle(handle)); }

JavaMethod StartDownloadService(bool online) {
  return [online](FakeJvm&, uint64_t, const Args&) {
    if (!online) {
      std::fprintf(stderr,
                   "[OFFLINE] QXV requested asset download (suppressed in offline mode). If stuck on 'Downloading "
                   "assets', check that your com.qo.games.qv_row/.depot matches your APK build, or enable Online "
                   "mode for private servers.\n");
    } else if (IsVerboseLogging()) {
      std::printf("[ONLINE] SK_Component.startDownloadService() active\n");
    }
    return Nothing();
  };
}

// SK_INFO, SK_ERROR and SK_WARN: tag and message, printed only when verbose.
JavaMethod LogLine(const char* level) {
  return [level](FakeJvm& vm, uint64_t, const Args& a) {
    if (IsVerboseLogging()) {
      std::string tag = a.empty() ? std::string("SK") : gameclasses::StringArg(vm, a, 0);
      std::string message = gameclasses::StringArg(vm, a, 1);
      std::printf("[SK_%s] %s: %s\n", level, tag.c_str(), message.c_str());
    }
    return Nothing();
  };
}

}  // namespace

JavaClassInfo NetworkStatusMonitorClass(bool online) {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/NetworkStatusMonitor");
  c.staticFields["CONNECTION_TYPE_NONE"] = Int(kConnectionNone);
  c.staticFields["CONNECTION_TYPE_WIFI"] = Int(kConnectionWifi);
  c.staticFields["CONNECTION_TYPE_ETHERNET"] = Int(kConnectionEthernet);
  AddMethods(c.name, c.staticMethods, {{"getNetworkConnectivity", Connectivity(online)}});
  return c;
}

JavaClassInfo SkComponentClass(CorvalisRuntime& rt, bool online, uint64_t singleton) {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/SK_Component");
  CorvalisRuntime* r = &rt;
  AddMethods(
      c.name, c.staticMethods,
      {
          {"GetInstance", AnswerHandle(singleton)},
          {"GetActivity", [r](FakeJvm&, uint64_t, const Args&) { return JniVal::FromHandle(r->GetActivityObject()); }},
          {"getNetworkConnectivity", Connectivity(online)},
          {"getIsUsingImmersiveMode", Answer(Int(1))},
          {"setIsUsingImmersiveMode", AnswerNothing()},
          {"canCallSuspendResume", AnswerNothing()},
          {"startDownloadService", StartDownloadService(online)},
          {"stopDownloadService", AnswerNothing()},
          {"setServiceStarted", AnswerNothing()},
          {"openSettings", AnswerNothing()},
          {"staticStartActivity",
           [](FakeJvm& vm, uint64_t, const Args& a) {
             if (!a.empty()) OpenIntentUri(vm, static_cast<uint64_t>(a[0].i));
             return Nothing();
           }},
          {"getStaticSystemService", AnswerNothing()},
          {"RequestMissingPermissions", AnswerNothing()},
          {"runOnGLThreadonSkyoom", AnswerNothing()},
      });
  return c;
}

JavaClassInfo GetInfoClass(const OfflineStubValues& values) {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/util/GetInfo");
  JavaMethod storage = AnswerString("/storage/qxv");
  AddMethods(c.name, c.staticMethods,
             {
                 {"Initialize", AnswerNothing()},
                 {"IsInitialized", Answer(Int(1))},
                 {"GetApiLevel", Answer(Int(31))},
                 {"GetAdvertisingEnabled", AnswerNothing()},
                 {"GetAdvertisingID", AnswerString("")},
                 {"GetImei", AnswerString("")},
                 {"GetIsTablet", Answer(Int(1))},
                 {"GetIsRunningOnTv", Answer(Int(values.androidTv ? 1 : 0))},
                 {"GetDeviceCode", AnswerString("dm3q")},
                 {"GetDeviceName", AnswerString("samsung SM-S918B")},
                 {"GetDeviceManufacturer", AnswerString("samsung")},
                 {"GetDeviceModel", AnswerString("SM-S918B")},
                 {"GetDeviceBrand", AnswerString("samsung")},
                 {"GetDeviceFirmwareVersion", AnswerString("12")},
                 {"GetBuildVersion", AnswerString(values.gameVersion)},
                 {"GetDeviceMacAddress", AnswerString("00:00:00:00:00:00")},
                 {"GetPackageName", AnswerString("com.qo.games.qv_row")},
                 {"GetIsAmazonDevice", AnswerNothing()},
                 {"GetIsChinaBuild", AnswerNothing()},
                 {"GetDeviceUID", AnswerString(values.deviceUid)},
                 {"GetLocalIp", AnswerString("127.0.0.1")},
                 {"GetDeviceCountry", AnswerString("USA")},
                 {"GetDeviceLanguage", AnswerString("en")},
                 {"GetVolume", Answer(Int(15))},
                 {"DoesPackageExist", AnswerNothing()},
                 {"IsPackageEnabled", AnswerNothing()},
                 {"GetRequestedPermissions",
                  [](FakeJvm& vm, uint64_t, const Args&) {
                    return JniVal::FromHandle(vm.NewObjectArray(0, "java/lang/String", 0));
                  }},
                 {"getAppInstallTime", Answer(JniVal::FromLong(kAppInstallTime))},
                 {"getExternalStorageDir", storage},
                 {"getLegacyExternalStorageDirPath", storage},
                 {"ShouldUseLegacyExternalFilesDir",
                  [](FakeJvm& vm, uint64_t, const Args&) {
                    uint64_t flag = vm.NewObjectOfClass("java/lang/Boolean", {});
                    vm.SetFieldValue(flag, "value", Int(0));
                    return JniVal::FromHandle(flag);
                  }},
             });
  return c;
}

JavaClassInfo LoggingClass() {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/Logging");
  AddMethods(c.name, c.staticMethods,
             {
                 {"SK_INFO", LogLine("INFO")},
                 {"SK_ERROR", LogLine("ERR")},
                 {"SK_WARN", LogLine("WARN")},
                 {"SK_TRACE", AnswerNothing()},
             });
  return c;
}

JavaClassInfo AccountManagerClass(uint64_t singleton) {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/AndroidAccountManager");
  AddMethods(c.name, c.staticMethods, {{"getInstance", AnswerHandle(singleton)}});
  AddMethods(c.name, c.instanceMethods,
             {
                 {"isLoggedIn", AnswerNothing()},
                 {"getAccountName", AnswerString("")},
                 {"getAccountType", AnswerString("")},
                 {"login", AnswerNothing()},
                 {"logout", AnswerNothing()},
                 {"onResume", AnswerNothing()},
             });
  return c;
}

JavaClassInfo GooglePlayWorkerClass() {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/GooglePlayWorker");
  AddMethods(c.name, c.staticMethods,
             {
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
  AddMethods(c.name, c.instanceMethods,
             {
                 {"IsInitialPhaseComplete", Answer(Int(1))},
                 {"GetSessionChanged", AnswerNothing()},
                 {"Constructor", AnswerNothing()},
                 {"GetSessionValid", AnswerNothing()},
                 {"GetCurrentPlayer", AnswerNothing()},
             });
  return c;
}

JavaClassInfo FacebookWorkerClass() {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/FacebookWorker");
  AddMethods(c.name, c.staticMethods,
             {
                 {"isLoggedIn", AnswerNothing()},
                 {"login", AnswerNothing()},
                 {"logout", AnswerNothing()},
             });
  return c;
}

JavaClassInfo UserInterfaceManagerClass() {
  JavaClassInfo c = EmptyClass("com/ambervane/skyloomapi/UserInterfaceManager");
  AddBothMethods(c, {
                        {"WebBrowserCreate",
                         [](FakeJvm& vm, uint64_t, const Args&) {
                           uint64_t view = vm.NewObjectOfClass("android/webkit/WebView", {});
                           vm.PinObject(view);
                           return JniVal::FromHandle(view);
                         }},
                        {"WebBrowserOpenUrl",
                         [](FakeJvm& vm, uint64_t, const Args& a) {
                           OpenWebBrowserUrl(vm, a);
                           return Nothing();
                         }},
                    });
  return c;
}

}  // namespace online
