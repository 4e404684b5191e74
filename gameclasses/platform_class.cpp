// The game's Platform class: device, screen, storage, locale, network and
// audio answers of one Android 12 phone; analytics, crash-report, remote
// configuration and permission calls that do nothing.
#include <SDL.h>

#include <optional>

#include "config/pc_config.h"
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/device_uid.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/url_opener.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "platform/device_profile.h"

namespace gameclasses {

namespace {

using platform::kDevice;

// Answers ShouldUseLegacyExternalFilesDir with an object handle of class java/lang/Boolean rather
// than the primitive JniVal that the other boolean answers use.
uint64_t NewFalseBoolean(FakeJvm& vm) {
  uint64_t box = vm.NewObjectOfClass("java/lang/Boolean", {});
  // The value field is written with a default-constructed JniVal after the object is made, so its
  // content does not depend on what NewObjectOfClass left there.
  vm.SetFieldValue(box, "value", JniVal{});
  return box;
}

}  // namespace

// appVersion is taken by value and moved into the getAppVersion body, so the caller's string is
// consumed here. Every method is registered as static. The bodies are fixed answers (Answer,
// AnswerString, AnswerNothing), shared bodies such as FinishActivity and LoadTextureFromMemory, or
// lambdas. Each lambda's parameters show what it reads: the runtime, the VM or the call's own
// arguments.
JavaClassInfo PlatformClass(CorvalisRuntime& rt, std::string appVersion) {
  // Several bodies below take a CorvalisRuntime&; classes whose bodies take none, such as
  // InputClass, are built without a runtime.
  JavaClass c("com/corvalis/zentoro/Platform", rt);
  // The legacy folder is the same folder, answered by the same body.
  JavaMethod storage = AnswerString(kDevice.storageRoot);
  // Most answers are fixed when the class is built, from kDevice or from literals here (CPU,
  // memory, screen density and size, audio), and they do not change while running. getScreenWidth,
  // getScreenHeight, getDeviceUID, getAssetManager and isNetworkAvailable are instead read at each
  // call. The screen size therefore follows the render size, and network availability follows the
  // online_mode setting. getDeviceUID makes a new Java string on every call. Of the
  // remote-configuration getters, the float one answers nothing, while the string and boolean ones
  // answer empty and false.
  c.Static({
      {"getApiLevel", Answer(JniVal::FromInt(kDevice.apiLevel))},
      {"IsInForeground", Answer(JniVal::FromBool(true))},
      {"getModelID", AnswerString(kDevice.model)},
      {"getModelName", AnswerString(kDevice.product)},
      {"getBuildDevice", AnswerString(kDevice.device)},
      {"getBuildManufacturer", AnswerString(kDevice.maker)},
      {"getCpuName", AnswerString("Snapdragon 8 Gen 2")},
      {"getCpuCount", Answer(JniVal::FromInt(8))},
      {"getCpuSpeed", Answer(JniVal::FromInt(3200000))},
      {"getTotalMemory", Answer(JniVal::FromInt(8192))},
      {"getScreenWidth", [](CorvalisRuntime& rt) { return rt.RenderWidth(); }},
      {"getScreenHeight", [](CorvalisRuntime& rt) { return rt.RenderHeight(); }},
      {"getScreenDPI", Answer(JniVal::FromInt(320))},
      {"getScreenDensityName", AnswerString("xhigh")},
      {"getScreenSize", Answer(JniVal::FromInt(3))},
      {"getScreenSizeName", AnswerString("large")},
      {"getScreenRotation", Answer(JniVal::FromInt(0))},
      {"getSupportedAbis", AnswerString("arm64-v8a")},
      {"getPackageName", AnswerString(kDevice.packageName)},
      {"getAppName", AnswerString("Zentoro PC Ruzo")},
      {"getAppVersion", AnswerString(std::move(appVersion))},
      {"getAppInstallTime", Answer(JniVal::FromLong(1700000000000))},
      {"getAppPath", AnswerString(platform::StoragePath("/base.apk"))},
      {"getOsVersion", AnswerString(kDevice.release)},
      {"GetDeviceHardware", AnswerString(kDevice.hardware)},
      {"getDeviceUID",
       [](CorvalisRuntime& rt, FakeJvm& vm) { return vm.NewStringUtf8(GetDeviceUid(rt.Settings())); }},
      {"getExternalStorageState", Answer(JniVal::FromInt(2))},
      {"getExternalStorageDir", storage},
      {"getLegacyExternalStorageDirPath", storage},
      {"ShouldUseLegacyExternalFilesDir", NewFalseBoolean},
      {"getAssetManager", [](CorvalisRuntime& rt) { return rt.GetAssetManagerObject(); }},
      {"getLocale", AnswerString("en_US")},
      {"getCountry", AnswerString("US")},
      {"isNetworkAvailable", [](CorvalisRuntime& rt) { return rt.Settings().online_mode; }},
      {"isMobileDataAvailable", Answer(JniVal::FromBool(false))},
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
      {"exitApp", FinishActivity},
      {"openURL",
       [](std::optional<std::string> url) {
         // An argument with no string opens nothing; a string that is present goes to OpenWebUrl
         // unchanged.
         if (url) OpenWebUrl(*url);
       }},
      {"openNetworkSettings", AnswerNothing()},
      {"isNetworkSettingsShown", Answer(JniVal::FromBool(false))},
      {"hasCameraPermission", Answer(JniVal::FromBool(false))},
      {"isNotificationPermissionGranted", Answer(JniVal::FromBool(false))},
      {"requestCameraPermission", AnswerNothing()},
      {"requestPostNotificationsPermission", AnswerNothing()},
      {"requestExactNotifications", AnswerNothing()},
      {"extractRes", Answer(JniVal::FromBool(true))},
      {"deleteDirectory", Answer(JniVal::FromBool(true))},
      {"SetClipboardText",
       [](std::optional<std::string> text) {
         // With no string the clipboard is left as it is; otherwise SDL receives the text's bytes
         // up to the first NUL.
         if (text) SDL_SetClipboardText(text->c_str());
       }},
      // Arguments 2 to 4 are not read.
      {"showMessage",
       [](CorvalisRuntime& rt, std::string title, std::string message, JniVal, JniVal, JniVal,
          uint64_t callback) { ShowPlatformDialog(rt, title, message, callback); }},
      {"dismissMessage", AnswerNothing()},
      {"GetFloatValueFromRemoteConfig", AnswerNothing()},
      {"GetStringValueFromRemoteConfig", AnswerString("")},
      {"GetBooleanValueFromRemoteConfig", Answer(JniVal::FromBool(false))},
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
      {"saveToImageGallery", Answer(JniVal::FromBool(false))},
      {"getAmazonAdvertisingId", AnswerString("")},
      {"testCrashlyticsCrash", AnswerNothing()},
      {"RedirectToPlayStore", AnswerNothing()},
      {"loadTextureFromMemory", LoadTextureFromMemory},
  });
  // Build is called on an rvalue, so c is spent and must not be used after this line.
  return std::move(c).Build();
}

}  // namespace gameclasses
