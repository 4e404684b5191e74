// The publisher SDK's web view and the plug-in classes: each is found by the
// game's class lookups; only a component registration that succeeds
// silently, notifications that do nothing, a graphics-device description and
// URL openers have bodies.
#include <iterator>

#include "jvm/fake_jvm.h"
#include "online/stub_classes.h"
#include "online/web_pages.h"

namespace online {

namespace {

using gameclasses::AddMethods;
using gameclasses::AnswerNothing;
using gameclasses::AnswerString;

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
static_assert(std::size(kPluginClassNames) == 16);

JavaMethod OpenStrings() {
  return [](FakeJvm& vm, uint64_t, const Args& a) {
    OpenStringArguments(vm, a);
    return gameclasses::Nothing();
  };
}

void AddPluginMethods(JavaClassInfo& c) {
  if (c.name == kComponentRegistrar) {
    AddMethods(c.name, c.staticMethods, {{"register", AnswerNothing()}});
  } else if (c.name == kNotificationsCenter) {
    // Nothing is scheduled, cancelled, saved or loaded.
    JavaMethod none = AnswerNothing();
    AddMethods(c.name, c.staticMethods,
               {
                   {"showNotification", none},
                   {"CancelAllNotifications", none},
                   {"CancelNotification", none},
                   {"SaveNotifications", none},
                   {"LoadNotifications", none},
               });
  } else if (c.name == kAndroidPlatform) {
    AddMethods(c.name, c.instanceMethods,
               {
                   {"getGpuDeviceVendor", AnswerString("PC")},
                   {"getGpuDeviceName", AnswerString("Direct3D 11")},
                   {"sendHTTPRequest", AnswerNothing()},
                   {"scheduleEvent", AnswerNothing()},
                   {"downloadFile", AnswerNothing()},
               });
    AddBothMethods(c, {
                          {"openURL", OpenStrings()},
                          {"showWebView", OpenStrings()},
                      });
  }
}

}  // namespace

JavaClassInfo TesselWebViewClass() {
  JavaClassInfo c = EmptyClass("com/qo/tessel/WebView");
  AddBothMethods(c, {
                        {"display", OpenStrings()},
                        {"show", OpenStrings()},
                    });
  return c;
}

std::vector<JavaClassInfo> PluginClasses() {
  std::vector<JavaClassInfo> classes;
  for (const char* name : kPluginClassNames) {
    classes.push_back(EmptyClass(name));
    AddPluginMethods(classes.back());
  }
  return classes;
}

}  // namespace online
