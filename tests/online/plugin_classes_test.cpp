#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "online_rig.h"

namespace {

constexpr const char* kRegistrar = "com/qo/tessel/bridge/TesselCppComponentRegistrar";
constexpr const char* kCenter = "com/corvalis/zentoro/LocalNotificationsCenter";
constexpr const char* kAndroidPlatform = "nvrp/vexcentralservices/util/AndroidPlatform";
constexpr const char* kTesselWebView = "com/qo/tessel/WebView";

// Every class here has no static or instance methods at all, and EmptyClassesAnswerZeroEitherWay
// asserts that. A class that gains a method must leave this list and get rows in kPluginAnswers.
const char* const kEmptyPlugins[] = {
    "com/qo/tessel/ITesselLocalNotifications",
    "com/qo/tessel/TesselLocalNotifications",
    "com/qo/tessel/wyndle/IPushNotification",
    "com/qo/tessel/wyndle/PushNotification",
    "com/corvalis/zentoro/GoogleNativeAdManager",
    "com/vex/plugins/vexanalytics/AnalyticsFactory",
    "com/vex/plugins/vexanalytics/GeoLocation",
    "com/vex/plugins/vexanalytics/PerfMeasure",
    "nvrp/vexcentralservices/eventbus/ServerEventBus",
    "nvrp/vexads/VexAdsNativeBridge",
    "nvrp/vexads/Reward",
    "nvrp/vexcustomersupport/NativeBridge",
    "nvrp/vexcustomersupport/Consts",
};

using K = CallKind;
using W = Want;

// Void methods carry the letter 'I' and expect Int 0. openURL, showWebView, display and show are
// registered both ways and the rest one way only, so CheckAnswer also expects zero on the
// unregistered side.
const AnswerRow kPluginAnswers[] = {
    {kRegistrar, "register", "()V", 'I', K::Static, W::Int, 0},
    {kCenter, "showNotification", "(Ljava/lang/String;I)V", 'I', K::Static, W::Int, 0},
    {kCenter, "CancelAllNotifications", "()V", 'I', K::Static, W::Int, 0},
    {kCenter, "CancelNotification", "(I)V", 'I', K::Static, W::Int, 0},
    {kCenter, "SaveNotifications", "()V", 'I', K::Static, W::Int, 0},
    {kCenter, "LoadNotifications", "()V", 'I', K::Static, W::Int, 0},
    {kAndroidPlatform, "getGpuDeviceVendor", "()Ljava/lang/String;", 'L', K::Instance, W::Text, 0, "PC"},
    {kAndroidPlatform, "getGpuDeviceName", "()Ljava/lang/String;", 'L', K::Instance, W::Text, 0, "Direct3D 11"},
    {kAndroidPlatform, "sendHTTPRequest", "(Ljava/lang/String;)V", 'I', K::Instance, W::Int, 0},
    {kAndroidPlatform, "scheduleEvent", "()V", 'I', K::Instance, W::Int, 0},
    {kAndroidPlatform, "downloadFile", "(Ljava/lang/String;)V", 'I', K::Instance, W::Int, 0},
    {kAndroidPlatform, "openURL", "()V", 'I', K::Both, W::Int, 0},
    {kAndroidPlatform, "showWebView", "()V", 'I', K::Both, W::Int, 0},
    {kTesselWebView, "display", "()V", 'I', K::Both, W::Int, 0},
    {kTesselWebView, "show", "()V", 'I', K::Both, W::Int, 0},
};

// The four classes with answer rows are checked as well. The guest's FindClass must return the
// very handle the VM already holds, not a new one, so both lookup paths share a single class
// object.
TEST(PluginClasses, EveryClassIsFoundRightAfterRegistration) {
  OnlineRig g;
  std::vector<const char*> names(std::begin(kEmptyPlugins), std::end(kEmptyPlugins));
  for (const char* name : {kRegistrar, kCenter, kAndroidPlatform, kTesselWebView}) names.push_back(name);
  for (const char* name : names) {
    uint64_t handle = g.jvm.FindClassObject(name);
    EXPECT_NE(handle, 0u) << name;
    EXPECT_EQ(g.FindClass(name), handle) << name;
  }
}

// The method names called here are not registered on any of these classes. Each call must still
// answer zero, both statically and on an instance.
TEST(PluginClasses, EmptyClassesAnswerZeroEitherWay) {
  OnlineRig g;
  for (const char* name : kEmptyPlugins) {
    const JavaClassInfo* info = g.jvm.FindClassInfo(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->staticMethods.empty() && info->instanceMethods.empty()) << name;
    EXPECT_EQ(g.Static(name, "init", "()I", 'I'), 0u) << name;
    EXPECT_EQ(g.Instance(name, g.jvm.NewObjectOfClass(name, {}), "get", "()Ljava/lang/Object;", 'L'), 0u) << name;
  }
}

// The table calls openURL, showWebView, display and show without arguments. With a FakeProgram
// named xdg-open installed, nothing may be printed and the opener must receive nothing.
TEST(PluginClasses, AnswerTable) {
  OnlineRig g;
  FakeProgram opener("xdg-open");
  testing::internal::CaptureStdout();
  for (const AnswerRow& row : kPluginAnswers) CheckAnswer(g, row);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(OpenedPages(opener, 0).empty());
}

// Online mode and a user folder are both set, so the methods would have everything they need to
// reach the network. The URL points at a listening loopback socket to detect any attempt.
TEST(PluginClasses, SendHttpRequestNeverReachesTheNetwork) {
  TempFolder user;
  OnlineRig g([&](PcConfig& s) {
    s.online_mode = true;
    s.userdata_dir = user.path.string();
  });
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero so bind picks a free one. getsockname then writes the chosen port
  // back into address, so the URL below names the real port.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t length = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/event";
  uint64_t platform = g.jvm.NewObjectOfClass(kAndroidPlatform, {});
  for (const char* method : {"sendHTTPRequest", "downloadFile"}) {
    // Both methods are called on one AndroidPlatform object with the same URL String, and each
    // must answer zero.
    EXPECT_EQ(g.Instance(kAndroidPlatform, platform, method, "(Ljava/lang/String;)I", 'I', {g.Str(url)}), 0u);
  }
  // poll waits up to 200 ms for a pending connection on the listening socket. A result of 0 means
  // no client connected in that time.
  pollfd p{server, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0) << "something connected";
  close(server);
}

TEST(PluginClasses, UrlOpenersOpenEveryNonEmptyStringArgument) {
  OnlineRig g;
  FakeProgram opener("xdg-open");
  const uint64_t notString = g.jvm.NewObjectOfClass("java/lang/Object", {});
  struct Case {
    const char* cls;
    const char* method;
    bool isStatic;
    std::vector<uint64_t> args;
    std::vector<std::string> opened;
  };
  const char* two = "(Ljava/lang/String;Ljava/lang/String;)V";
  // Only http or https Strings are opened, in argument order. Empty Strings, non-String objects,
  // "not a page" and the mailto link are skipped, so display with three arguments opens the first
  // and the third.
  const Case cases[] = {
      {kAndroidPlatform, "openURL", false, {g.Str("https://example.org/one"), g.Str("")}, {"https://example.org/one"}},
      {kAndroidPlatform, "openURL", true, {notString, g.Str("https://example.org/two")}, {"https://example.org/two"}},
      {kAndroidPlatform, "showWebView", false, {notString, notString}, {}},
      {kTesselWebView,
       "display",
       true,
       {g.Str("https://example.org/first"), g.Str("not a page"), g.Str("http://example.org/second")},
       {"https://example.org/first", "http://example.org/second"}},
      {kTesselWebView, "show", false, {g.Str("mailto:a@b.c"), g.Str("HTTP://EXAMPLE.ORG/")}, {"HTTP://EXAMPLE.ORG/"}},
  };
  std::vector<std::string> all;
  for (const Case& c : cases) {
    // A case has either two or three arguments, and the signature is picked by count so it matches
    // what is passed.
    std::string sig = c.args.size() == 3 ? "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V" : two;
    testing::internal::CaptureStdout();
    if (c.isStatic) {
      g.Static(c.cls, c.method, sig.c_str(), 'V', c.args);
    } else {
      g.Instance(c.cls, g.jvm.NewObjectOfClass(c.cls, {}), c.method, sig.c_str(), 'V', c.args);
    }
    // Stdout is captured per call, so OpeningLines checks each case's opened pages and their order
    // on its own.
    EXPECT_EQ(OpeningLines(testing::internal::GetCapturedStdout()), c.opened) << c.cls << "." << c.method;
    all.insert(all.end(), c.opened.begin(), c.opened.end());
  }
  // OpenedPages waits for all.size() launches across every case. The result is compared with the
  // sorted expected list, so only which pages were opened, and how often, is checked, not their
  // order.
  EXPECT_EQ(OpenedPages(opener, all.size()), Sorted(all));
}

}  // namespace
