// The game's Platform class: device, screen, storage, locale, network and
// audio answers of one Android 12 phone; analytics, crash-report, remote
// configuration and permission calls that do nothing.
#include <SDL.h>

#include "config/pc_config.h"
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/device_uid.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"

namespace gameclasses {

namespace {

constexpr const char* kExternalStorageDir = "/storage/qxv";

JniVal NewFalseBoolean(FakeJvm& vm) {
  uint64_t box = vm.NewObjectOfClass("java/lang/Boolean", {});
  vm.SetFieldValue(box, "value", JniVal{});
  return JniVal::FromHandle(box);
}

JniVal SetClipboardText(FakeJvm& vm, const Args& a) {
  if (!a.empty()) SDL_SetClipboardText(StringArg(vm, a, 0).c_str());
  return Nothing();
}

}  // namespace

JavaClassInfo PlatformClass(CorvalisRuntime& rt, std::string appVersion) {
  JavaClassInfo c;
  c.name = "com/corvalis/zentoro/Platform";
  CorvalisRuntime* r = &rt;
  AddMethods(
      c.name, c.staticMethods,
      {
          {"getApiLevel", Answer(JniVal::FromInt(31))},
          {"IsInForeground", Answer(Bool(true))},
          {"getModelID", AnswerString("SM-S918B")},
          {"getModelName", AnswerString("dm3qxxx")},
          {"getBuildDevice", AnswerString("dm3q")},
          {"getBuildManufacturer", AnswerString("samsung")},
          {"getCpuName", AnswerString("Snapdragon 8 Gen 2")},
          {"getCpuCount", Answer(JniVal::FromInt(8))},
          {"getCpuSpeed", Answer(JniVal::FromInt(3200000))},
          {"getTotalMemory", Answer(JniVal::FromInt(8192))},
          {"getScreenWidth", [r](FakeJvm&, uint64_t, const Args&) { return JniVal::FromInt(r->RenderWidth()); }},
          {"getScreenHeight", [r](FakeJvm&, uint64_t, const Args&) { return JniVal::FromInt(r->RenderHeight()); }},
          {"getScreenDPI", Answer(JniVal::FromInt(320))},
          {"getScreenDensityName", AnswerString("xhigh")},
          {"getScreenSize", Answer(JniVal::FromInt(3))},
          {"getScreenSizeName", AnswerString("large")},
          {"getScreenRotation", Answer(JniVal::FromInt(0))},
          {"getSupportedAbis", AnswerString("arm64-v8a")},
          {"getPackageName", AnswerString("com.qo.games.qv_row")},
          {"getAppName", AnswerString("Zentoro PC Ruzo")},
          {"getAppVersion", AnswerString(std::move(appVersion))},
          {"getAppInstallTime", Answer(JniVal::FromLong(1700000000000))},
          {"getAppPath", AnswerString("/storage/qxv/base.apk")},
          {"getOsVersion", AnswerString("12")},
          {"GetDeviceHardware", AnswerString("qcom")},
          {"getDeviceUID",
           [r](FakeJvm& vm, uint64_t, const Args&) {
             return JniVal::FromHandle(vm.NewStringUtf8(GetDeviceUid(r->Settings())));
           }},
          {"getExternalStorageState", Answer(JniVal::FromInt(2))},
          {"getExternalStorageDir", AnswerString(kExternalStorageDir)},
          {"ShouldUseLegacyExternalFilesDir", [](FakeJvm& vm, uint64_t, const Args&) { return NewFalseBoolean(vm); }},
          {"getAssetManager",
           [r](FakeJvm&, uint64_t, const Args&) { return JniVal::FromHandle(r->GetAssetManagerObject()); }},
          {"getLocale", AnswerString("en_US")},
          {"getCountry", AnswerString("US")},
          {"isNetworkAvailable", [r](FakeJvm&, uint64_t, const Args&) { return Bool(r->Settings().online_mode); }},
          {"isMobileDataAvailable", Answer(Bool(false))},
          {"getMobileDataType", AnswerString("")},
          {"GetWifiSSID", AnswerString("")},
          {"getCarrier", AnswerString("")},
          {"getCarrierName", AnswerString("")},
          {"getSkyloomEnvironment", AnswerString("live")},
          {"getGlimmersetEnvironment", AnswerString("live")},
          {"getSystemMediaVolume", Answer(JniVal::FromDouble(1.0))},
          {"GetAudioSampleRate", Answer(JniVal::FromInt(48000))},
          {"GetAudioFramesPerBuffer", Answer(JniVal::FromInt(256))},
          {"getAppMemoryUsage", Answer(JniVal::FromLong(268435456))},
          {"getAppMemoryFree", Answer(JniVal::FromLong(4294967296))},
          {"getStringExtra", AnswerNothing()},
          {"toggleIdleMode", AnswerNothing()},
          {"memoryProbe", AnswerNothing()},
          {"exitApp", [r](FakeJvm&, uint64_t, const Args&) { return FinishActivity(*r); }},
          {"openURL", [r](FakeJvm&, uint64_t, const Args& a) { return PlatformOpenUrl(*r, a); }},
          {"openNetworkSettings", AnswerNothing()},
          {"isNetworkSettingsShown", Answer(Bool(false))},
          {"hasCameraPermission", Answer(Bool(false))},
          {"isNotificationPermissionGranted", Answer(Bool(false))},
          {"requestCameraPermission", AnswerNothing()},
          {"requestPostNotificationsPermission", AnswerNothing()},
          {"requestExactNotifications", AnswerNothing()},
          {"extractRes", Answer(Bool(true))},
          {"deleteDirectory", Answer(Bool(true))},
          {"SetClipboardText", [](FakeJvm& vm, uint64_t, const Args& a) { return SetClipboardText(vm, a); }},
          {"showMessage", [r](FakeJvm&, uint64_t, const Args& a) { return ShowPlatformDialog(*r, a); }},
          {"dismissMessage", AnswerNothing()},
          {"GetFloatValueFromRemoteConfig", AnswerNothing()},
          {"GetStringValueFromRemoteConfig", AnswerString("")},
          {"GetBooleanValueFromRemoteConfig", Answer(Bool(false))},
          {"setCrashlyticsInt", AnswerNothing()},
          {"setCrashlyticsFloat", AnswerNothing()},
          {"setCrashlyticsString", AnswerNothing()},
          {"addCrashlyticsLogEvent", AnswerNothing()},
          {"addAnalyticsLogEvent", AnswerNothing()},
          {"addLevelAnalyticsLogEvent", AnswerNothing()},
          {"OnLegalOptOutChanged", AnswerNothing()},
          {"InitialiseSingular", AnswerNothing()},
          {"SetSingularCustomUserId", AnswerNothing()},
          {"UnsetSingularCustomUserId", AnswerNothing()},
          {"SingularEvent", AnswerNothing()},
          {"SingularRevenue", AnswerNothing()},
          {"SingularRevenueWithProductDetails", AnswerNothing()},
          {"SingularRevenueWithPurchaseReceipt", AnswerNothing()},
          {"SingularLimitDataSharing", AnswerNothing()},
          {"saveToImageGallery", Answer(Bool(false))},
          {"getAmazonAdvertisingId", AnswerString("")},
          {"testCrashlyticsCrash", AnswerNothing()},
          {"RedirectToPlayStore", AnswerNothing()},
          {"loadTextureFromMemory", [](FakeJvm& vm, uint64_t, const Args& a) { return LoadTextureFromMemory(vm, a); }},
      });
  // The legacy folder is the same folder, answered by the same body.
  c.staticMethods["getLegacyExternalStorageDirPath"] = c.staticMethods.at("getExternalStorageDir");
  return c;
}

}  // namespace gameclasses
