/*
 * Checks the game-side classes that the runtime and offline stubs answer for. A fixed-answer table
 * covers SK_Component, GetInfo, Logging, the account, Play and Facebook workers, and
 * UserInterfaceManager. Later tests cover answers that depend on settings, on the user folder or
 * on the verbose switch. Settings-driven cases each build a new OnlineRig with a prepare callback,
 * because settings must be in place before anything is registered. Tests that turn verbose logging
 * on turn it off again before they end, since SetVerboseLogging belongs to no rig and later tests
 * expect it off.
 */
#include <gtest/gtest.h>

#include "online_rig.h"

namespace {

constexpr const char* kComponent = "com/ambervane/skyloomapi/SK_Component";
constexpr const char* kInfo = "com/ambervane/skyloomapi/util/GetInfo";
constexpr const char* kAccounts = "com/ambervane/skyloomapi/AndroidAccountManager";
constexpr const char* kPlay = "com/ambervane/skyloomapi/GooglePlayWorker";
constexpr const char* kFacebook = "com/ambervane/skyloomapi/FacebookWorker";
constexpr const char* kLogging = "com/ambervane/skyloomapi/Logging";

using K = CallKind;
using W = Want;

// GetBuildVersion answers "15.2.0" here because OnlineRig sets active_version to that before any
// prepare runs. Rows that return a boolean use the letter 'Z'. Text rows also demand a new String
// on each call, and NewObjectOf rows a new object on each call.
const AnswerRow kSkyloomAnswers[] = {
    {kComponent, "getIsUsingImmersiveMode", "()Z", 'Z', K::Static, W::Int, 1},
    {kComponent, "setIsUsingImmersiveMode", "(Z)V", 'I', K::Static, W::Int, 0},
    {kComponent, "canCallSuspendResume", "()Z", 'Z', K::Static, W::Int, 0},
    {kComponent, "stopDownloadService", "()V", 'I', K::Static, W::Int, 0},
    {kComponent, "setServiceStarted", "(Z)V", 'I', K::Static, W::Int, 0},
    {kComponent, "openSettings", "()V", 'I', K::Static, W::Int, 0},
    {kComponent, "getStaticSystemService", "(Ljava/lang/String;)Ljava/lang/Object;", 'L', K::Static, W::Null},
    {kComponent, "RequestMissingPermissions", "()V", 'I', K::Static, W::Int, 0},
    {kComponent, "runOnGLThreadonSkyoom", "(Ljava/lang/Runnable;)V", 'I', K::Static, W::Int, 0},
    {kInfo, "Initialize", "()V", 'I', K::Static, W::Int, 0},
    {kInfo, "IsInitialized", "()Z", 'Z', K::Static, W::Int, 1},
    {kInfo, "GetApiLevel", "()I", 'I', K::Static, W::Int, 31},
    {kInfo, "GetAdvertisingEnabled", "()Z", 'Z', K::Static, W::Int, 0},
    {kInfo, "GetAdvertisingID", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, ""},
    {kInfo, "GetImei", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, ""},
    {kInfo, "GetIsTablet", "()Z", 'Z', K::Static, W::Int, 1},
    {kInfo, "GetIsRunningOnTv", "()Z", 'Z', K::Static, W::Int, 0},
    {kInfo, "GetDeviceCode", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "dm3q"},
    {kInfo, "GetDeviceName", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "samsung SM-S918B"},
    {kInfo, "GetDeviceManufacturer", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "samsung"},
    {kInfo, "GetDeviceModel", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "SM-S918B"},
    {kInfo, "GetDeviceBrand", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "samsung"},
    {kInfo, "GetDeviceFirmwareVersion", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "12"},
    {kInfo, "GetBuildVersion", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "15.2.0"},
    {kInfo, "GetDeviceMacAddress", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "00:00:00:00:00:00"},
    {kInfo, "GetPackageName", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "com.qo.games.qv_row"},
    {kInfo, "GetIsAmazonDevice", "()Z", 'Z', K::Static, W::Int, 0},
    {kInfo, "GetIsChinaBuild", "()Z", 'Z', K::Static, W::Int, 0},
    {kInfo, "GetDeviceUID", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "ihsld-xlnwkqa-1923"},
    {kInfo, "GetLocalIp", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "127.0.0.1"},
    {kInfo, "GetDeviceCountry", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "USA"},
    {kInfo, "GetDeviceLanguage", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "en"},
    {kInfo, "GetVolume", "()I", 'I', K::Static, W::Int, 15},
    {kInfo, "DoesPackageExist", "(Ljava/lang/String;)Z", 'Z', K::Static, W::Int, 0},
    {kInfo, "IsPackageEnabled", "(Ljava/lang/String;)Z", 'Z', K::Static, W::Int, 0},
    {kInfo, "GetRequestedPermissions", "()[Ljava/lang/String;", 'L', K::Static, W::EmptyStringArray},
    {kInfo, "getAppInstallTime", "()J", 'J', K::Static, W::Long, 1700000000000},
    {kInfo, "getExternalStorageDir", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "/storage/qxv"},
    {kInfo, "getLegacyExternalStorageDirPath", "()Ljava/lang/String;", 'L', K::Static, W::Text, 0, "/storage/qxv"},
    {kInfo, "ShouldUseLegacyExternalFilesDir", "()Ljava/lang/Boolean;", 'L', K::Static, W::NewObjectOf, 0,
     "java/lang/Boolean"},
    {kLogging, "SK_TRACE", "(Ljava/lang/String;Ljava/lang/String;)V", 'I', K::Static, W::Int, 0},
    {kAccounts, "isLoggedIn", "()Z", 'Z', K::Instance, W::Int, 0},
    {kAccounts, "getAccountName", "()Ljava/lang/String;", 'L', K::Instance, W::Text, 0, ""},
    {kAccounts, "getAccountType", "()Ljava/lang/String;", 'L', K::Instance, W::Text, 0, ""},
    {kAccounts, "login", "()V", 'I', K::Instance, W::Int, 0},
    {kAccounts, "logout", "()V", 'I', K::Instance, W::Int, 0},
    {kAccounts, "onResume", "()V", 'I', K::Instance, W::Int, 0},
    {kPlay, "isSignedIn", "()Z", 'Z', K::Static, W::Int, 0},
    {kPlay, "isAvailable", "()Z", 'Z', K::Static, W::Int, 0},
    {kPlay, "isGooglePlayServicesAvailable", "()Z", 'Z', K::Static, W::Int, 0},
    {kPlay, "IsInitialPhaseComplete", "()Z", 'Z', K::Both, W::Int, 1},
    {kPlay, "GetSessionChanged", "()Z", 'Z', K::Both, W::Int, 0},
    {kPlay, "IsSignedIn", "()Z", 'Z', K::Static, W::Int, 0},
    {kPlay, "Constructor", "()V", 'I', K::Instance, W::Int, 0},
    {kPlay, "GetSessionValid", "()Z", 'Z', K::Instance, W::Int, 0},
    {kPlay, "GetCurrentPlayer", "()Ljava/lang/Object;", 'L', K::Instance, W::Null},
    {kPlay, "SignIn", "()V", 'I', K::Static, W::Int, 0},
    {kPlay, "SignOut", "()V", 'I', K::Static, W::Int, 0},
    {kPlay, "signIn", "()V", 'I', K::Static, W::Int, 0},
    {kPlay, "signOut", "()V", 'I', K::Static, W::Int, 0},
    {kPlay, "onStart", "()V", 'I', K::Static, W::Int, 0},
    {kPlay, "onStop", "()V", 'I', K::Static, W::Int, 0},
    {kFacebook, "isLoggedIn", "()Z", 'Z', K::Static, W::Int, 0},
    {kFacebook, "login", "()V", 'I', K::Static, W::Int, 0},
    {kFacebook, "logout", "()V", 'I', K::Static, W::Int, 0},
    {kUi, "WebBrowserCreate", "()Landroid/webkit/WebView;", 'L', K::Both, W::NewObjectOf, 0, "android/webkit/WebView"},
};

// Each row is called both statically and on a fresh instance. Rows marked Both, such as
// IsInitialPhaseComplete and WebBrowserCreate, must give the same answer either way. Every other
// row must answer zero on its unregistered side.
TEST(SkyloomClasses, AnswerTable) {
  OnlineRig g;
  for (const AnswerRow& row : kSkyloomAnswers) CheckAnswer(g, row);
}

// The second check matters because without it the equality would also pass if GetActivity and the
// runtime both returned a null handle.
TEST(SkyloomClasses, ComponentHandsOutTheActivity) {
  OnlineRig g;
  EXPECT_EQ(g.Static(kComponent, "GetActivity", "()Landroid/app/Activity;", 'L'), g.runtime.GetActivityObject());
  EXPECT_NE(g.runtime.GetActivityObject(), 0u);
}

// The answer is a java/lang/Boolean object, not a primitive. Its value field must exist exactly
// once and read as int 0, which is false.
TEST(SkyloomClasses, LegacyFilesDirFlagIsABooleanHoldingFalse) {
  OnlineRig g;
  uint64_t flag = g.Static(kInfo, "ShouldUseLegacyExternalFilesDir", "()Ljava/lang/Boolean;", 'L');
  EXPECT_EQ(g.jvm.GetObject(flag)->fields.count("value"), 1u);
  EXPECT_EQ(g.jvm.GetFieldValue(flag, "value").i, 0);
}

// With TV mode on, GetIsRunningOnTv answers 1. With the folder "15.2.0" the build version echoes
// it, but the folder "custom build" yields "14.0.1", so the version does not simply copy the
// folder name.
TEST(SkyloomClasses, TvModeAndVersionFollowTheSettings) {
  struct Case {
    bool tv;
    std::string folder;
    uint64_t tvAnswer;
    const char* version;
  };
  const Case cases[] = {
      {true, "15.2.0", 1, "15.2.0"},
      {false, "custom build", 0, "14.0.1"},
  };
  for (const Case& c : cases) {
    // prepare runs after OnlineRig has set active_version, so the case's folder replaces it before
    // the runtime registers.
    OnlineRig g([&](PcConfig& s) {
      s.android_tv_mode = c.tv;
      s.active_version = c.folder;
    });
    EXPECT_EQ(g.Static(kInfo, "GetIsRunningOnTv", "()Z", 'Z'), c.tvAnswer);
    EXPECT_EQ(g.Text(g.Static(kInfo, "GetBuildVersion", "()Ljava/lang/String;", 'L')), c.version);
  }
}

// Two rigs share one user folder in online mode. Both must give the same UID on every call, and
// the first run's UID must open device_uid.txt in that folder.
TEST(SkyloomClasses, OnlineDeviceUidIsTheOneKeptInTheUserFolder) {
  TempFolder user;
  std::string first;
  for (int run = 0; run < 2; ++run) {
    OnlineRig g([&](PcConfig& s) {
      s.online_mode = true;
      s.userdata_dir = user.path.string();
    });
    std::string a = g.Text(g.Static(kInfo, "GetDeviceUID", "()Ljava/lang/String;", 'L'));
    std::string b = g.Text(g.Static(kInfo, "GetDeviceUID", "()Ljava/lang/String;", 'L'));
    // rfind with position 0 only tests whether a starts with the prefix. The size check then
    // expects the 6 prefix characters plus 32 more.
    EXPECT_EQ(a.rfind("qxvpc-", 0), 0u) << a;
    EXPECT_EQ(a.size(), 6u + 32u);
    EXPECT_EQ(a, b);
    if (run == 0) first = a;
    EXPECT_EQ(a, first);
  }
  // find returning 0 only requires the file to begin with the UID, so anything after it, such as a
  // line end, still passes.
  EXPECT_EQ(TempFolder::Read(user.path / "device_uid.txt").find(first), 0u);
}

// The logging methods print only when verbose, as "[tag] Tag: message". SK_ERROR prints "[SK_ERR]"
// and uses the tag SK when called without arguments. A missing message prints as empty, so
// SK_WARN("Only") gives "[SK_WARN] Only: ". SK_TRACE prints nothing even when verbose, and every
// call answers 0.
TEST(SkyloomClasses, LoggingLinesOnlyWhenVerbose) {
  OnlineRig g;
  const char* two = "(Ljava/lang/String;Ljava/lang/String;)V";
  struct Case {
    const char* method;
    const char* sig;
    std::vector<const char*> args;
    std::string line;
  };
  const Case cases[] = {
      {"SK_INFO", two, {"Tag", "hello"}, "[SK_INFO] Tag: hello\n"},
      {"SK_ERROR", "()V", {}, "[SK_ERR] SK: \n"},
      {"SK_WARN", "(Ljava/lang/String;)V", {"Only"}, "[SK_WARN] Only: \n"},
      {"SK_WARN", two, {"W", "careful"}, "[SK_WARN] W: careful\n"},
      {"SK_TRACE", two, {"T", "never"}, ""},
  };
  // The quiet pass runs first, and every case in it must print nothing.
  for (bool verbose : {false, true}) {
    SetVerboseLogging(verbose);
    for (const Case& c : cases) {
      std::vector<uint64_t> args;
      for (const char* a : c.args) args.push_back(g.Str(a));
      testing::internal::CaptureStdout();
      EXPECT_EQ(g.Static(kLogging, c.method, c.sig, 'I', args), 0u);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), verbose ? c.line : "") << c.method;
    }
  }
  // A tag that is not a String reads as empty.
  testing::internal::CaptureStdout();
  // Verbose is still on from the last loop pass, so this call prints; its Object tag shows as
  // nothing before the colon.
  uint64_t object = g.jvm.NewObjectOfClass("java/lang/Object", {});
  g.Static(kLogging, "SK_INFO", "(Ljava/lang/Object;Ljava/lang/String;)V", 'V', {object, g.Str("m")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SK_INFO] : m\n");
  SetVerboseLogging(false);
}

// Offline, both startDownloadService calls write the notice to stderr whether or not verbose is
// on. Online, stderr stays empty, and stdout gets one line per call only when verbose. Every call
// answers 0.
TEST(SkyloomClasses, DownloadNoticeOnEveryOfflineCall) {
  const std::string notice =
      "[OFFLINE] QXV requested asset download (suppressed in offline mode). If stuck on 'Downloading assets', check "
      "that your com.qo.games.qv_row/.depot matches your APK build, or enable Online mode for private servers.\n";
  struct Case {
    bool online;
    bool verbose;
    std::string err;
    std::string out;
  };
  const Case cases[] = {
      {false, false, notice + notice, ""},
      {false, true, notice + notice, ""},
      {true, false, "", ""},
      {true, true, "",
       "[ONLINE] SK_Component.startDownloadService() active\n"
       "[ONLINE] SK_Component.startDownloadService() active\n"},
  };
  // One user folder serves every case, because the online cases need userdata_dir set.
  TempFolder user;
  for (const Case& c : cases) {
    OnlineRig g([&](PcConfig& s) {
      s.online_mode = c.online;
      s.userdata_dir = user.path.string();
    });
    SetVerboseLogging(c.verbose);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int k = 0; k < 2; ++k) EXPECT_EQ(g.Static(kComponent, "startDownloadService", "()V", 'I'), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // Verbose is switched off right after capture so the next case and later tests start quiet.
    SetVerboseLogging(false);
    EXPECT_EQ(err, c.err) << c.online << c.verbose;
    EXPECT_EQ(out, c.out) << c.online << c.verbose;
  }
}

// The static and instance calls each create their own WebView. Deleting the guest's local and
// global references to each view must leave it alive, so both views stay pinned by the runtime.
TEST(SkyloomClasses, WebViewsArePinnedAndDistinct) {
  OnlineRig g;
  uint64_t a = g.Static(kUi, "WebBrowserCreate", "()Landroid/webkit/WebView;", 'L');
  uint64_t b = g.Instance(kUi, g.jvm.NewObjectOfClass(kUi, {}), "WebBrowserCreate", "()Landroid/webkit/WebView;", 'L');
  EXPECT_NE(a, b);
  for (uint64_t view : {a, b}) {
    g.DeleteLocal(view);
    g.DeleteGlobal(view);
    EXPECT_TRUE(g.Alive(view));
  }
}

}  // namespace
