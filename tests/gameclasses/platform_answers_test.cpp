/*
 * Checks the fixed and live answers the host gives when the game calls methods of its platform,
 * main, audio and controller classes. Every check goes through the fixture's GameClassRig: a call
 * is named by class, method, JNI signature and return kind, and the answer is read from `result`,
 * `fresult` or `dresult` as the kind requires. Most tests loop over a table of expected answers,
 * so a new method needs only a new row. Some tests change rig state between calls to show which
 * answers are read at call time and which are fixed at registration. The last tests check side
 * effects: printed lines, the clipboard and whether runnables are kept.
 */
#include <gtest/gtest.h>

#include "game_class_rig.h"
#include "platform/verbose.h"

namespace {

// Class paths used beside kPlatform and kMain for the audio and controller methods.
constexpr const char* kAudio = "com/corvalis/zentoro/AudioStreamManager";
constexpr const char* kController = "com/corvalis/zentoro/ControllerManager";

// Each test gets a new rig, so settings, objects and records do not carry over between tests.
struct Answers : ::testing::Test {
  GameClassRig g;
  // Static calls go to the class, instance calls to the activity object.
  JniCallRequest Ask(const char* cls, const char* name, const char* sig, char kind, bool isStatic,
                     std::vector<uint64_t> args = {}) {
    // The activity object is passed only for instance calls. Static calls pass 0 as the object.
    return g.Call(cls, name, sig, kind, isStatic, std::move(args), isStatic ? 0 : g.runtime.GetActivityObject());
  }
};

// Each string method is called twice. Both calls must give a live String object with the expected
// text, and the two objects must differ. Rows with an empty text still need a real String object,
// not a null handle.
TEST_F(Answers, Strings) {
  struct Case {
    const char* cls;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {kPlatform, "getModelID", "SM-S918B"},
      {kPlatform, "getModelName", "dm3qxxx"},
      {kPlatform, "getBuildDevice", "dm3q"},
      {kPlatform, "getBuildManufacturer", "samsung"},
      {kPlatform, "GetDeviceHardware", "qcom"},
      {kPlatform, "getCpuName", "Snapdragon 8 Gen 2"},
      {kPlatform, "getScreenDensityName", "xhigh"},
      {kPlatform, "getScreenSizeName", "large"},
      {kPlatform, "getSupportedAbis", "arm64-v8a"},
      {kPlatform, "getPackageName", "com.qo.games.qv_row"},
      {kPlatform, "getAppName", "Zentoro PC Ruzo"},
      {kPlatform, "getAppVersion", "v-15.2.0"},
      {kPlatform, "getAppPath", "/storage/qxv/base.apk"},
      {kPlatform, "getOsVersion", "12"},
      {kPlatform, "getDeviceUID", "ihsld-xlnwkqa-1923"},
      {kPlatform, "getExternalStorageDir", "/storage/qxv"},
      {kPlatform, "getLegacyExternalStorageDirPath", "/storage/qxv"},
      {kPlatform, "getLocale", "en_US"},
      {kPlatform, "getCountry", "US"},
      {kPlatform, "getMobileDataType", ""},
      {kPlatform, "GetWifiSSID", ""},
      {kPlatform, "getCarrier", ""},
      {kPlatform, "getCarrierName", ""},
      {kPlatform, "getSkyloomEnvironment", "live"},
      {kPlatform, "getGlimmersetEnvironment", "live"},
      {kPlatform, "GetStringValueFromRemoteConfig", ""},
      {kPlatform, "getAmazonAdvertisingId", ""},
  };
  for (const Case& c : cases) {
    uint64_t first = Ask(c.cls, c.name, "()Ljava/lang/String;", 'L', true).result;
    uint64_t second = Ask(c.cls, c.name, "()Ljava/lang/String;", 'L', true).result;
    auto object = g.jvm.GetObject(first);
    ASSERT_TRUE(object) << c.name;
    EXPECT_EQ(object->kind, JniObjectKind::String) << c.name;
    EXPECT_EQ(g.Text(first), c.text) << c.name;
    EXPECT_EQ(g.Text(second), c.text) << c.name;
    // Each call must make a new String rather than return a shared one.
    EXPECT_NE(first, second) << c.name;
  }
}

// `isStatic` checks that each method is registered on the right side. A getApiLevel is registered
// both as a static method and as an activity instance method, and both answer 31. The 'J' rows use
// a ()J signature and are compared as signed 64-bit values, so 4294967296 shows that results wider
// than 32 bits survive.
TEST_F(Answers, IntegersAndLongs) {
  struct Case {
    const char* cls;
    const char* name;
    bool isStatic;
    char kind;
    int64_t value;
  };
  const Case cases[] = {
      {kPlatform, "getApiLevel", true, 'I', 31},
      {kPlatform, "getCpuCount", true, 'I', 8},
      {kPlatform, "getCpuSpeed", true, 'I', 3200000},
      {kPlatform, "getTotalMemory", true, 'I', 8192},
      {kPlatform, "getScreenWidth", true, 'I', 1280},
      {kPlatform, "getScreenHeight", true, 'I', 720},
      {kPlatform, "getScreenDPI", true, 'I', 320},
      {kPlatform, "getScreenSize", true, 'I', 3},
      {kPlatform, "getScreenRotation", true, 'I', 0},
      {kPlatform, "getExternalStorageState", true, 'I', 2},
      {kPlatform, "GetAudioSampleRate", true, 'I', 48000},
      {kPlatform, "GetAudioFramesPerBuffer", true, 'I', 256},
      {kPlatform, "getAppInstallTime", true, 'J', 1700000000000},
      {kPlatform, "getAppMemoryUsage", true, 'J', 268435456},
      {kPlatform, "getAppMemoryFree", true, 'J', 4294967296},
      {kMain, "getGameState", true, 'I', 3},
      {kMain, "getApiLevel", false, 'I', 31},
      {kMain, "GetCutoutLeft", false, 'I', 0},
      {kMain, "GetCutoutRight", false, 'I', 0},
      {kMain, "GetCutoutTop", false, 'I', 0},
      {kMain, "GetCutoutBottom", false, 'I', 0},
      {kMain, "getScreenOrientation", false, 'I', 2},
      {kMain, "getScreenRotation", false, 'I', 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(g.HasMethod(c.cls, c.name, c.isStatic)) << c.name;
    const char* sig = c.kind == 'J' ? "()J" : "()I";
    EXPECT_EQ(static_cast<int64_t>(Ask(c.cls, c.name, sig, c.kind, c.isStatic).result), c.value) << c.name;
  }
}

// Each method is called once with ()F and once with ()D. The answer must be in `fresult` or
// `dresult` as the kind asks. Both values compare exactly because 1.0 and 0.0 can be represented
// in a float.
TEST_F(Answers, FloatsAndDoubles) {
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {{"getSystemMediaVolume", 1.0}, {"GetFloatValueFromRemoteConfig", 0.0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(g.HasMethod(kPlatform, c.name, true)) << c.name;
    EXPECT_EQ(Ask(kPlatform, c.name, "()F", 'F', true).fresult, static_cast<float>(c.value)) << c.name;
    EXPECT_EQ(Ask(kPlatform, c.name, "()D", 'D', true).dresult, c.value) << c.name;
  }
}

// Boolean answers are compared as the raw 0 or 1 in `result`.
TEST_F(Answers, Booleans) {
  struct Case {
    const char* cls;
    const char* name;
    bool isStatic;
    uint64_t value;
  };
  const Case cases[] = {
      {kPlatform, "IsInForeground", true, 1},
      {kPlatform, "isNetworkAvailable", true, 0},
      {kPlatform, "isMobileDataAvailable", true, 0},
      {kPlatform, "isNetworkSettingsShown", true, 0},
      {kPlatform, "hasCameraPermission", true, 0},
      {kPlatform, "isNotificationPermissionGranted", true, 0},
      {kPlatform, "extractRes", true, 1},
      {kPlatform, "deleteDirectory", true, 1},
      {kPlatform, "saveToImageGallery", true, 0},
      {kPlatform, "GetBooleanValueFromRemoteConfig", true, 0},
      {kMain, "getIsAmazon", true, 0},
      {kMain, "getIsAndroidTv", true, 0},
      {kMain, "setGameState", true, 1},
      {kMain, "HasDisplayCutout", false, 0},
      {kMain, "ShouldUseDefaultDisplayCutout", false, 0},
      {kMain, "getPaused", false, 0},
      {kMain, "hasWindowFocus", false, 1},
      {kMain, "checkStorage", false, 1},
      {kMain, "IsPermissionGranted", false, 1},
      {kAudio, "staticIsUserMusicPlaying", true, 0},
      {kController, "isControllerConnected", true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(g.HasMethod(c.cls, c.name, c.isStatic)) << c.name;
    EXPECT_EQ(Ask(c.cls, c.name, "()Z", 'Z', c.isStatic).result, c.value) << c.name;
  }
  // An audio manager object made with no arguments is enough for its instance methods to answer.
  uint64_t audio = g.jvm.NewObjectOfClass(kAudio, {});
  EXPECT_EQ(g.Instance(kAudio, audio, "isUserMusicPlaying", "()Z", 'Z'), 0u);
  EXPECT_EQ(g.Instance(kAudio, audio, "requestAudioFocus", "()Z", 'Z'), 1u);
}

// getStringExtra answers null even when given a key, and createControllerManager answers null as
// well. ShouldUseLegacyExternalFilesDir answers a new java/lang/Boolean on each call. That object
// carries a "value" field, and its booleanValue is false.
TEST_F(Answers, ObjectsAndNulls) {
  EXPECT_EQ(Ask(kPlatform, "getStringExtra", "(Ljava/lang/String;)Ljava/lang/String;", 'L', true, {g.Str("k")}).result,
            0u);
  EXPECT_EQ(Ask(kMain, "createControllerManager", "()Ljava/lang/Object;", 'L', false).result, 0u);
  uint64_t a = Ask(kPlatform, "ShouldUseLegacyExternalFilesDir", "()Ljava/lang/Boolean;", 'L', true).result;
  uint64_t b = Ask(kPlatform, "ShouldUseLegacyExternalFilesDir", "()Ljava/lang/Boolean;", 'L', true).result;
  ASSERT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(g.jvm.GetObject(a)->className, "java/lang/Boolean");
  EXPECT_EQ(g.Instance("java/lang/Boolean", a, "booleanValue", "()Z", 'Z'), 0u);
  EXPECT_TRUE(g.jvm.GetObject(a)->fields.count("value"));
}

// The methods are called with an argument and a "(I)J" signature that has nothing to do with their
// real ones. Each must still be registered, must answer 0, and must leave no exit request and no
// queued task behind.
TEST_F(Answers, NothingMethodsAreRegisteredAndAnswerNothing) {
  struct Case {
    const char* cls;
    const char* name;
    bool isStatic;
  };
  const Case cases[] = {
      {kPlatform, "toggleIdleMode", true},
      {kPlatform, "memoryProbe", true},
      {kPlatform, "openNetworkSettings", true},
      {kPlatform, "requestCameraPermission", true},
      {kPlatform, "requestPostNotificationsPermission", true},
      {kPlatform, "requestExactNotifications", true},
      {kPlatform, "dismissMessage", true},
      {kPlatform, "setCrashlyticsInt", true},
      {kPlatform, "setCrashlyticsFloat", true},
      {kPlatform, "setCrashlyticsString", true},
      {kPlatform, "addCrashlyticsLogEvent", true},
      {kPlatform, "addAnalyticsLogEvent", true},
      {kPlatform, "addLevelAnalyticsLogEvent", true},
      {kPlatform, "OnLegalOptOutChanged", true},
      {kPlatform, "InitialiseSingular", true},
      {kPlatform, "SetSingularCustomUserId", true},
      {kPlatform, "UnsetSingularCustomUserId", true},
      {kPlatform, "SingularEvent", true},
      {kPlatform, "SingularRevenue", true},
      {kPlatform, "SingularRevenueWithProductDetails", true},
      {kPlatform, "SingularRevenueWithPurchaseReceipt", true},
      {kPlatform, "SingularLimitDataSharing", true},
      {kPlatform, "testCrashlyticsCrash", true},
      {kPlatform, "RedirectToPlayStore", true},
      {kAudio, "staticRequestMusicFocus", true},
      {kMain, "setSkipOnDestroyJNI", false},
      {kMain, "showSplash", false},
      {kMain, "hideSplash", false},
      {kMain, "showLoadingSplash", false},
      {kMain, "hideLoadingSplash", false},
      {kMain, "dismissMessage", false},
      {kMain, "OnLegalOptOutChanged", false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(g.HasMethod(c.cls, c.name, c.isStatic)) << c.name;
    JniCallRequest q = Ask(c.cls, c.name, "(I)J", 'J', c.isStatic, {7});
    EXPECT_EQ(q.result, 0u) << c.name;
  }
  EXPECT_FALSE(g.runtime.IsExitRequested());
  EXPECT_EQ(g.runtime.PendingTaskCount(), 0u);
}

// The comparisons are made against the API level 31 reported above. A call with no argument
// answers 0 for all three methods. The argument is read as a signed 32-bit value, so
// IsAtLeastAPI(-5) is 1 and IsBelowAPI(-5) is 0.
TEST_F(Answers, ApiLevelComparisons) {
  struct Case {
    const char* name;
    const char* sig;
    std::vector<uint64_t> args;
    uint64_t answer;
  };
  const Case cases[] = {
      {"ExactlyAPI", "(I)Z", {JInt(31)}, 1},
      {"ExactlyAPI", "(I)Z", {JInt(30)}, 0},
      {"ExactlyAPI", "()Z", {}, 0},
      {"ExactlyAPI", "(J)Z", {0x100000001Full}, 1},  // read as a signed 32-bit value
      {"IsAtLeastAPI", "(I)Z", {JInt(31)}, 1},
      {"IsAtLeastAPI", "(I)Z", {JInt(32)}, 0},
      {"IsAtLeastAPI", "(I)Z", {JInt(-5)}, 1},
      {"IsAtLeastAPI", "()Z", {}, 0},
      {"IsBelowAPI", "(I)Z", {JInt(32)}, 1},
      {"IsBelowAPI", "(I)Z", {JInt(31)}, 0},
      {"IsBelowAPI", "(I)Z", {JInt(-5)}, 0},
      {"IsBelowAPI", "()Z", {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.Static(kMain, c.name, c.sig, 'Z', c.args), c.answer) << c.name << c.sig;
  }
}

// Screen size, the online flag and the controller query are read again on every call. Changing
// them between calls changes the next answer.
TEST_F(Answers, ScreenSizeNetworkAndControllerFollowTheirSourcesAtCallTime) {
  g.width = 1920;
  g.height = 1080;
  EXPECT_EQ(g.Static(kPlatform, "getScreenWidth", "()I", 'I'), 1920u);
  EXPECT_EQ(g.Static(kPlatform, "getScreenHeight", "()I", 'I'), 1080u);
  g.settings.online_mode = true;
  EXPECT_EQ(g.Static(kPlatform, "isNetworkAvailable", "()Z", 'Z'), 1u);
  g.settings.online_mode = false;
  EXPECT_EQ(g.Static(kPlatform, "isNetworkAvailable", "()Z", 'Z'), 0u);
  bool connected = true;
  // The query closes over `connected` by reference, so flipping the local changes what the next
  // call sees.
  g.runtime.SetControllerQuery([&connected] { return connected; });
  EXPECT_EQ(g.Static(kController, "isControllerConnected", "()Z", 'Z'), 1u);
  connected = false;
  EXPECT_EQ(g.Static(kController, "isControllerConnected", "()Z", 'Z'), 0u);
}

// The TV flag and the app version are taken when the methods are registered. Changing the settings
// afterwards leaves the answers as they were. A rig built with the TV flag already in its config
// answers 1.
TEST_F(Answers, TvFlagAndVersionKeepTheirRegistrationValues) {
  g.settings.android_tv_mode = true;
  g.settings.active_version = "99.0.0";
  EXPECT_EQ(g.Static(kMain, "getIsAndroidTv", "()Z", 'Z'), 0u);
  EXPECT_EQ(g.Text(g.Static(kPlatform, "getAppVersion", "()Ljava/lang/String;", 'L')), "v-15.2.0");
  GameClassRig tv(true, [](PcConfig& s) { s.android_tv_mode = true; });
  EXPECT_EQ(tv.Static(kMain, "getIsAndroidTv", "()Z", 'Z'), 1u);
}

// logi writes to stdout and logw and loge write to stderr, each as one prefixed line, and only
// while verbose logging is on. In each pass the call with a String prints, and the call without an
// argument adds nothing. The other stream must stay empty.
TEST_F(Answers, LogMethodsPrintOnlyWithVerboseLoggingAndAnArgument) {
  struct Case {
    const char* name;
    bool toStderr;
    const char* line;
  };
  const Case cases[] = {
      {"logi", false, "[QXV Java INFO] hello\n"},
      {"logw", true, "[QXV Java WARN] hello\n"},
      {"loge", true, "[QXV Java ERR] hello\n"},
  };
  for (const Case& c : cases) {
    for (int verbose = 0; verbose < 2; ++verbose) {
      SetVerboseLogging(verbose == 1);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      g.Static(kMain, c.name, "(Ljava/lang/String;)V", 'V', {g.Str("hello")});
      g.Static(kMain, c.name, "()V", 'V');
      std::string out = testing::internal::GetCapturedStdout();
      std::string err = testing::internal::GetCapturedStderr();
      std::string expected = verbose == 1 ? c.line : "";
      EXPECT_EQ(c.toStderr ? err : out, expected) << c.name << verbose;
      EXPECT_EQ(c.toStderr ? out : err, "") << c.name << verbose;
    }
  }
  // Verbose logging is global state, so it is turned off again here, leaving later tests with the
  // quiet default.
  SetVerboseLogging(false);
}

// Without an argument the clipboard keeps what it had. With a String, the text is copied byte for
// byte, including a three-byte UTF-8 character.
TEST_F(Answers, SetClipboardTextNeedsItsArgument) {
  SDL_SetClipboardText("before");
  g.Static(kPlatform, "SetClipboardText", "()V", 'V');
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "before");
  // SDL_GetClipboardText returns an allocated copy, which must be freed with SDL_free.
  SDL_free(clip);
  g.Static(kPlatform, "SetClipboardText", "(Ljava/lang/String;)V", 'V', {g.Str("copied \xE2\x82\xAC")});
  clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "copied \xE2\x82\xAC");
  SDL_free(clip);
}

// A Runnable given to either thread method is never run, even after pending tasks are drained. Its
// object still has only the caller's single local reference and no global one, so the host kept no
// reference to it.
TEST_F(Answers, RunnablesAreNeitherRunNorKept) {
  JavaClassInfo runnable;
  runnable.name = "t/Job";
  int runs = 0;
  runnable.instanceMethods["run"] = [&runs](FakeJvm&, uint64_t, const std::vector<JniVal>&) {
    ++runs;
    return JniVal{};
  };
  g.jvm.AddClass(std::move(runnable));
  uint64_t job = g.jvm.NewObjectOfClass("t/Job", {});
  for (const char* name : {"RunOnGlThread", "runOnUiThread"}) {
    g.Activity(name, "(Ljava/lang/Runnable;)V", 'V', {job});
  }
  g.runtime.RunPendingTasks();
  EXPECT_EQ(runs, 0);
  auto object = g.jvm.GetObject(job);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->localRefs, 1);
  EXPECT_EQ(object->globalRefs, 0);
}

}  // namespace
