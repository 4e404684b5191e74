/*
 * Tests the offline stub classes: the list OfflineStubClasses builds, the same classes as the
 * rig's JVM finds them after set-up, and some of their answers. kClassTable gives the expected
 * registration order, super class and body counts, and the first two tests walk it by index.
 * Adding, removing or reordering a stub class or one of its methods therefore means changing the
 * table too. Other tests cover connectivity, settings copied at registration, singleton handles,
 * static calls of instance methods, and the activity chain down to File paths.
 */
#include "online/offline_stubs.h"

#include <gtest/gtest.h>

#include <set>

#include "online_rig.h"

namespace {

// The three counts are how many static methods, instance methods and static fields the class
// registers.
struct ClassRow {
  const char* name;
  const char* superName;
  size_t staticMethods;
  size_t instanceMethods;
  size_t staticFields;
};

// Registration order, super classes and how many bodies each class gets.
const ClassRow kClassTable[] = {
    {"java/io/File", "java/lang/Object", 0, 4, 0},
    {"java/lang/ClassLoader", "java/lang/Object", 0, 1, 0},
    {"android/net/Uri", "java/lang/Object", 1, 1, 0},
    {"android/content/Intent", "java/lang/Object", 0, 4, 0},
    {"android/content/Context", "java/lang/Object", 0, 7, 0},
    {"android/app/Activity", "android/content/Context", 0, 0, 0},
    {"android/content/res/AssetManager", "java/lang/Object", 0, 0, 0},
    {"com/ambervane/skyloomapi/SK_Activity", "android/app/Activity", 0, 0, 0},
    {"com/ambervane/skyloomapi/NetworkStatusMonitor", "java/lang/Object", 1, 0, 3},
    {"com/ambervane/skyloomapi/SK_Component", "java/lang/Object", 14, 0, 0},
    {"com/ambervane/skyloomapi/util/GetInfo", "java/lang/Object", 31, 0, 0},
    {"com/ambervane/skyloomapi/HttpRequest", "java/lang/Object", 0, 10, 0},
    {"com/ambervane/skyloomapi/Logging", "java/lang/Object", 4, 0, 0},
    {"com/ambervane/skyloomapi/AndroidAccountManager", "java/lang/Object", 1, 6, 0},
    {"com/ambervane/skyloomapi/GooglePlayWorker", "java/lang/Object", 12, 5, 0},
    {"com/ambervane/skyloomapi/FacebookWorker", "java/lang/Object", 3, 0, 0},
    {"com/ambervane/skyloomapi/FacebookWorker$AvatarInfo", "java/lang/Object", 0, 0, 0},
    {"com/ambervane/skyloomapi/AndroidAssetManagerService", "java/lang/Object", 0, 0, 0},
    {"com/ambervane/skyloomapi/AppPromptManager", "java/lang/Object", 0, 0, 0},
    {"com/ambervane/skyloomapi/UserInterfaceManager", "java/lang/Object", 2, 2, 0},
    {"android/webkit/WebView", "java/lang/Object", 0, 0, 0},
    {"com/qo/tessel/WebView", "java/lang/Object", 2, 2, 0},
    {"com/qo/tessel/bridge/TesselCppComponentRegistrar", "java/lang/Object", 1, 0, 0},
    {"com/qo/tessel/ITesselLocalNotifications", "java/lang/Object", 0, 0, 0},
    {"com/qo/tessel/TesselLocalNotifications", "java/lang/Object", 0, 0, 0},
    {"com/qo/tessel/wyndle/IPushNotification", "java/lang/Object", 0, 0, 0},
    {"com/qo/tessel/wyndle/PushNotification", "java/lang/Object", 0, 0, 0},
    {"com/corvalis/zentoro/GoogleNativeAdManager", "java/lang/Object", 0, 0, 0},
    {"com/corvalis/zentoro/LocalNotificationsCenter", "java/lang/Object", 5, 0, 0},
    {"com/vex/plugins/vexanalytics/AnalyticsFactory", "java/lang/Object", 0, 0, 0},
    {"com/vex/plugins/vexanalytics/GeoLocation", "java/lang/Object", 0, 0, 0},
    {"com/vex/plugins/vexanalytics/PerfMeasure", "java/lang/Object", 0, 0, 0},
    {"nvrp/vexcentralservices/util/AndroidPlatform", "java/lang/Object", 2, 7, 0},
    {"nvrp/vexcentralservices/eventbus/ServerEventBus", "java/lang/Object", 0, 0, 0},
    {"nvrp/vexads/VexAdsNativeBridge", "java/lang/Object", 0, 0, 0},
    {"nvrp/vexads/Reward", "java/lang/Object", 0, 0, 0},
    {"nvrp/vexcustomersupport/NativeBridge", "java/lang/Object", 0, 0, 0},
    {"nvrp/vexcustomersupport/Consts", "java/lang/Object", 0, 0, 0},
};

TEST(OfflineStubs, ClassesInRegistrationOrderWithTheirBodies) {
  OnlineRig g;
  OfflineStubValues values;
  // A fresh OfflineStubValues and a direct call build the list without going through the JVM, so
  // order is compared by index. The super class is checked in the next test instead.
  std::vector<JavaClassInfo> classes = OfflineStubClasses(g.jvm, g.runtime, values);
  ASSERT_EQ(classes.size(), std::size(kClassTable));
  for (size_t k = 0; k < classes.size(); ++k) {
    const ClassRow& row = kClassTable[k];
    const JavaClassInfo& c = classes[k];
    EXPECT_EQ(c.name, row.name) << k;
    EXPECT_EQ(c.staticMethods.size(), row.staticMethods) << row.name;
    EXPECT_EQ(c.instanceMethods.size(), row.instanceMethods) << row.name;
    EXPECT_EQ(c.staticFields.size(), row.staticFields) << row.name;
    EXPECT_TRUE(c.fieldDefaults.empty()) << row.name;
  }
}

TEST(OfflineStubs, RegisteredClassesMatchTheTableAndArriveInOrder) {
  OnlineRig g;
  uint64_t previous = 0;
  for (const ClassRow& row : kClassTable) {
    const JavaClassInfo* info = g.jvm.FindClassInfo(row.name);
    ASSERT_NE(info, nullptr) << row.name;
    EXPECT_EQ(info->superName, row.superName) << row.name;
    EXPECT_EQ(info->staticMethods.size(), row.staticMethods) << row.name;
    EXPECT_EQ(info->instanceMethods.size(), row.instanceMethods) << row.name;
    EXPECT_EQ(info->staticFields.size(), row.staticFields) << row.name;
    // FindClass through the rig and FindClassObject must give the same handle. Handles that rise
    // in table order show that the registration order matches the table.
    uint64_t handle = g.FindClass(row.name);
    EXPECT_EQ(handle, g.jvm.FindClassObject(row.name)) << row.name;
    EXPECT_GT(handle, previous) << row.name;
    previous = handle;
  }
}

TEST(OfflineStubs, ConnectivityFollowsTheOnlineFlagAndStaticFieldsAreFixed) {
  for (bool online : {false, true}) {
    TempFolder user;
    OnlineRig g([&](PcConfig& s) {
      s.online_mode = online;
      s.userdata_dir = user.path.string();
    });
    // Online answers 2 and offline 1, the values of CONNECTION_TYPE_WIFI and CONNECTION_TYPE_NONE
    // below. The same answer comes from both classes.
    const uint64_t expected = online ? 2 : 1;
    EXPECT_EQ(g.Static("com/ambervane/skyloomapi/NetworkStatusMonitor", "getNetworkConnectivity", "()I", 'I'),
              expected);
    EXPECT_EQ(g.Static("com/ambervane/skyloomapi/SK_Component", "getNetworkConnectivity", "()I", 'I'), expected);
    const char* monitor = "com/ambervane/skyloomapi/NetworkStatusMonitor";
    struct Field {
      const char* name;
      uint64_t value;
    };
    for (Field f :
         {Field{"CONNECTION_TYPE_NONE", 1}, Field{"CONNECTION_TYPE_WIFI", 2}, Field{"CONNECTION_TYPE_ETHERNET", 6}}) {
      // The field is read through the guest library's "static_int_field" entry, given the env and
      // the class and field names as pointers.
      EXPECT_EQ(g.rig.Call("static_int_field", {g.jvm.Env(), OnlineRig::Ptr(monitor), OnlineRig::Ptr(f.name)}), f.value)
          << f.name;
    }
  }
}

TEST(OfflineStubs, SettingsAreCopiedAtRegistration) {
  OnlineRig g([](PcConfig& s) { s.android_tv_mode = true; });
  // These settings change after the rig is built, yet each answer below still follows the values
  // taken at registration. TV mode stays on, the build version stays "15.2.0" rather than
  // "16.0.0", and connectivity stays offline (1) even though online_mode is now true.
  g.settings.android_tv_mode = false;
  g.settings.online_mode = true;
  g.settings.active_version = "16.0.0";
  const char* info = "com/ambervane/skyloomapi/util/GetInfo";
  EXPECT_EQ(g.Static(info, "GetIsRunningOnTv", "()Z", 'Z'), 1u);
  EXPECT_EQ(g.Text(g.Static(info, "GetBuildVersion", "()Ljava/lang/String;", 'L')), "15.2.0");
  EXPECT_EQ(g.Text(g.Static(info, "GetDeviceUID", "()Ljava/lang/String;", 'L')), "ihsld-xlnwkqa-1923");
  EXPECT_EQ(g.Static("com/ambervane/skyloomapi/NetworkStatusMonitor", "getNetworkConnectivity", "()I", 'I'), 1u);
}

TEST(OfflineStubs, SingletonsStayTheSameHandleAndSurviveReferenceDeletes) {
  OnlineRig g;
  struct Case {
    const char* cls;
    const char* method;
    const char* sig;
  };
  const Case cases[] = {
      {"com/ambervane/skyloomapi/SK_Component", "GetInstance", "()Lcom/ambervane/skyloomapi/SK_Component;"},
      {"com/ambervane/skyloomapi/AndroidAccountManager", "getInstance",
       "()Lcom/ambervane/skyloomapi/AndroidAccountManager;"},
  };
  std::set<uint64_t> seen;
  for (const Case& c : cases) {
    uint64_t first = g.Static(c.cls, c.method, c.sig, 'L');
    ASSERT_NE(first, 0u) << c.cls;
    EXPECT_EQ(g.ClassOf(first), c.cls);
    // Three rounds of local and global deletes would free an ordinary reference, but the singleton
    // stays alive and is returned again with the same handle.
    for (int k = 0; k < 3; ++k) {
      g.DeleteLocal(first);
      g.DeleteGlobal(first);
    }
    EXPECT_TRUE(g.Alive(first)) << c.cls;
    EXPECT_EQ(g.Static(c.cls, c.method, c.sig, 'L'), first) << c.cls;
    seen.insert(first);
  }
  // The two classes must give two different objects, not one shared one.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(OfflineStubs, StaticCallOfAnInstanceOnlyMethodAnswersZero) {
  OnlineRig g;
  struct Case {
    const char* cls;
    const char* method;
    const char* sig;
    char kind;
  };
  const Case cases[] = {
      {"android/content/Context", "getPackageName", "()Ljava/lang/String;", 'L'},
      {"nvrp/vexcentralservices/util/AndroidPlatform", "getGpuDeviceName", "()Ljava/lang/String;", 'L'},
      {"java/io/File", "exists", "()Z", 'Z'},
      {"com/ambervane/skyloomapi/AndroidAccountManager", "getAccountName", "()Ljava/lang/String;", 'L'},
  };
  for (const Case& c : cases) {
    // Called statically, a method registered only for instances answers 0 of its type. Called on a
    // new object of that class, the same method gives a nonzero answer.
    EXPECT_EQ(g.Static(c.cls, c.method, c.sig, c.kind), 0u) << c.cls << "." << c.method;
    uint64_t object = g.jvm.NewObjectOfClass(c.cls, {});
    EXPECT_NE(g.Instance(c.cls, object, c.method, c.sig, c.kind), 0u) << c.cls << "." << c.method;
  }
}

// The stubs complete the activity chain MainActivity, SK_Activity, Activity, Context.
TEST(ContextClass, AnswersThroughTheActivityChain) {
  constexpr const char* kContext = "android/content/Context";
  constexpr const char* kFile = "java/io/File";
  OnlineRig g;
  // The activity object answers for MainActivity and, through the chain, for Context.
  // getApplicationContext returns the activity itself.
  const uint64_t activity = g.runtime.GetActivityObject();
  const char* mainActivity = CorvalisRuntime::kActivityClass;
  EXPECT_EQ(g.Text(g.Instance(mainActivity, activity, "getPackageName", "()Ljava/lang/String;", 'L')),
            "com.qo.games.qv_row");
  EXPECT_EQ(g.Instance(mainActivity, activity, "getApplicationContext", "()Landroid/content/Context;", 'L'), activity);
  EXPECT_EQ(g.Instance(mainActivity, activity, "getAssets", "()Landroid/content/res/AssetManager;", 'L'),
            g.runtime.GetAssetManagerObject());
  // The asset manager handle must be nonzero, so the equality above is not just 0 against 0.
  EXPECT_NE(g.runtime.GetAssetManagerObject(), 0u);

  uint64_t a = g.Instance(mainActivity, activity, "getFilesDir", "()Ljava/io/File;", 'L');
  uint64_t b = g.Instance(mainActivity, activity, "getFilesDir", "()Ljava/io/File;", 'L');
  // The {0} passes a null type argument, and it still gives a File.
  uint64_t c = g.Instance(kContext, activity, "getExternalFilesDir", "(Ljava/lang/String;)Ljava/io/File;", 'L', {0});
  // Each getFilesDir call makes a new File object, yet every File gives the same path.
  EXPECT_NE(a, b);
  for (uint64_t file : {a, b, c}) {
    EXPECT_EQ(g.ClassOf(file), kFile);
    uint64_t path = g.Instance(kFile, file, "getPath", "()Ljava/lang/String;", 'L');
    EXPECT_EQ(g.Text(path), "/storage/qxv");
    // Only the File holds its path.
    g.DeleteLocal(path);
    EXPECT_TRUE(g.Alive(path));
  }
}

}  // namespace
