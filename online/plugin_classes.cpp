// The publisher SDK's web view and the plug-in classes: each is found by the
// game's class lookups; only a component registration that succeeds
// silently, notifications that do nothing, a graphics-device description and
// URL openers have bodies.
#include <iterator>
#include <span>

#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "online/stub_classes.h"
#include "online/web_pages.h"

namespace online {

namespace {

// The three plug-in classes that get bodies; the list below uses these same constants, and
// AddPluginMethods matches c.Name() against them.
constexpr const char* kComponentRegistrar = "com/qo/tessel/bridge/TesselCppComponentRegistrar";
constexpr const char* kNotificationsCenter = "com/corvalis/zentoro/LocalNotificationsCenter";
constexpr const char* kAndroidPlatform = "nvrp/vexcentralservices/util/AndroidPlatform";

// In registration order.
constexpr const char* kPluginClassNames[] = {
    kComponentRegistrar,
    "com/qo/tessel/ITesselLocalNotifications",
    "com/qo/tessel/TesselLocalNotifications",
    "com/qo/tessel/wyndle/IPushNotification",
    "com/qo/tessel/wyndle/PushNotification",
    "com/corvalis/zentoro/GoogleNativeAdManager",
    kNotificationsCenter,
    "com/vex/plugins/vexanalytics/AnalyticsFactory",
    "com/vex/plugins/vexanalytics/GeoLocation",
    "com/vex/plugins/vexanalytics/PerfMeasure",
    kAndroidPlatform,
    "nvrp/vexcentralservices/eventbus/ServerEventBus",
    "nvrp/vexads/VexAdsNativeBridge",
    "nvrp/vexads/Reward",
    "nvrp/vexcustomersupport/NativeBridge",
    "nvrp/vexcustomersupport/Consts",
};
// Adding or removing a plug-in name needs this count changed too.
static_assert(std::size(kPluginClassNames) == 16);

// Any class not matched below is left with no methods and only answers class lookups.
void AddPluginMethods(JavaClass<>& c) {
  if (c.Name() == kComponentRegistrar) {
    // register does nothing, so component registration looks successful to the caller.
    c.Static({{"register", AnswerNothing()}});
  } else if (c.Name() == kNotificationsCenter) {
    // Nothing is scheduled, cancelled, saved or loaded.
    JavaMethod none = AnswerNothing();
    c.Static({
        {"showNotification", none},
        {"CancelAllNotifications", none},
        {"CancelNotification", none},
        {"SaveNotifications", none},
        {"LoadNotifications", none},
    });
  } else if (c.Name() == kAndroidPlatform) {
    // Fixed graphics-device strings; the request, scheduling and download calls do nothing.
    c.Instance({
        {"getGpuDeviceVendor", AnswerString("PC")},
        {"getGpuDeviceName", AnswerString("Direct3D 11")},
        {"sendHTTPRequest", AnswerNothing()},
        {"scheduleEvent", AnswerNothing()},
        {"downloadFile", AnswerNothing()},
    });
    // Registered both as static and as instance methods, so either call form opens each non-empty
    // String argument in the desktop browser.
    c.Both({
        {"openURL", OpenStringArguments},
        {"showWebView", OpenStringArguments},
    });
  }
}

}  // namespace

JavaClassInfo TesselWebViewClass() {
  // The same opener as the plug-in URL calls, under both display and show, static or instance.
  JavaClass c("com/qo/tessel/WebView");
  c.Both({
      {"display", OpenStringArguments},
      {"show", OpenStringArguments},
  });
  return std::move(c).Build();
}

// One definition per name, in list order; each is built after its bodies are added.
std::vector<JavaClassInfo> PluginClasses() {
  std::vector<JavaClassInfo> classes;
  for (const char* name : kPluginClassNames) {
    JavaClass c(name);
    AddPluginMethods(c);
    classes.push_back(std::move(c).Build());
  }
  return classes;
}

}  // namespace online
