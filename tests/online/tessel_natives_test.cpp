/*
 * Checks the two natives that the tessel_user fixture imports from the publisher SDK. They resolve
 * only when the offline stubs are registered. The env native returns the VM's JNIEnv. The class
 * lookup native maps slashed, dotted and L...; names to the VM's class objects. An unknown name
 * gets an empty class created once, which JNI FindClass then returns as well.
 */
#include <gtest/gtest.h>

#include "online_rig.h"

namespace {

TEST(TesselNatives, ImportsResolveOnlyWhenRegistered) {
  OnlineRig registered;
  // gtest evaluates the streamed message only when the check fails, so front() runs only on a
  // non-empty vector.
  EXPECT_TRUE(registered.unresolved.empty()) << registered.unresolved.front();
  EXPECT_NE(registered.rig.loader.FindHostSymbol("_ZN2QO6Tessel6getEnvEv"), 0u);
  EXPECT_NE(registered.rig.loader.FindHostSymbol("_ZN2QO6Tessel9findClassEPKc"), 0u);

  // Without the stubs, exactly these two imports stay unresolved. Sorted keeps the check
  // independent of link order.
  OnlineRig bare({}, false);
  std::vector<std::string> expected = {"_ZN2QO6Tessel6getEnvEv", "_ZN2QO6Tessel9findClassEPKc"};
  EXPECT_EQ(Sorted(bare.unresolved), expected);
}

TEST(TesselNatives, GetEnvIsTheVmsEnv) {
  OnlineRig g;
  EXPECT_EQ(g.rig.Call("sdk_env"), g.jvm.Env());
  EXPECT_NE(g.jvm.Env(), 0u);
}

// Dotted names and L...; descriptors reach the same class as the slashed form. Null and empty
// names give 0. Stderr must stay empty even when verbose, so known names never take the auto-stub
// path.
TEST(TesselNatives, FindClassOfKnownNullAndEmptyNames) {
  OnlineRig g;
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  struct Case {
    const char* name;
    const char* registered;
  };
  const Case cases[] = {
      {"android/content/Context", "android/content/Context"},
      {"java/io/File", "java/io/File"},
      {"com.qo.tessel.WebView", "com/qo/tessel/WebView"},
      {"Lcom/ambervane/skyloomapi/SK_Component;", "com/ambervane/skyloomapi/SK_Component"},
      {"com/corvalis/zentoro/MainActivity", "com/corvalis/zentoro/MainActivity"},
  };
  for (const Case& c : cases) {
    uint64_t handle = g.jvm.FindClassObject(c.registered);
    EXPECT_NE(handle, 0u) << c.registered;
    EXPECT_EQ(g.rig.Call("sdk_find_class", {OnlineRig::Ptr(c.name)}), handle) << c.name;
  }
  EXPECT_EQ(g.rig.Call("sdk_find_class", {0}), 0u);
  EXPECT_EQ(g.rig.Call("sdk_find_class", {OnlineRig::Ptr("")}), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The empty-name lookup above must not have registered a class as a side effect.
  EXPECT_EQ(g.jvm.FindClassObject(""), 0u);
  SetVerboseLogging(false);
}

// Runs once verbose and once quiet. An unknown name creates its class on first use only. Repeated,
// dotted and JNI lookups then all return that same handle, and the single log line appears only
// when verbose.
TEST(TesselNatives, UnknownClassIsStubbedOnceAndSharedWithJni) {
  for (bool verbose : {true, false}) {
    OnlineRig g;
    SetVerboseLogging(verbose);
    testing::internal::CaptureStderr();
    uint64_t first = g.rig.Call("sdk_find_class", {OnlineRig::Ptr("com/qo/tessel/Unheard")});
    uint64_t again = g.rig.Call("sdk_find_class", {OnlineRig::Ptr("com/qo/tessel/Unheard")});
    uint64_t dotted = g.rig.Call("sdk_find_class", {OnlineRig::Ptr("com.qo.tessel.Unheard")});
    uint64_t viaJni = g.FindClass("com/qo/tessel/Unheard");
    std::string err = testing::internal::GetCapturedStderr();
    SetVerboseLogging(false);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(dotted, first);
    EXPECT_EQ(viaJni, first);
    EXPECT_EQ(err, verbose ? "[OFFLINE] Auto-stubbing Tessel class: com/qo/tessel/Unheard\n" : "");
    // An empty class: any call answers zero through the VM's missing-method stub.
    EXPECT_EQ(g.Static("com/qo/tessel/Unheard", "anything", "()I", 'I'), 0u);
  }
}

// The log shows the dotted name as passed, but the class is registered under its slashed form.
TEST(TesselNatives, DottedFirstUseLogsTheNameAsPassed) {
  OnlineRig g;
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  uint64_t handle = g.rig.Call("sdk_find_class", {OnlineRig::Ptr("com.qo.tessel.Dotted")});
  std::string err = testing::internal::GetCapturedStderr();
  SetVerboseLogging(false);
  EXPECT_EQ(err, "[OFFLINE] Auto-stubbing Tessel class: com.qo.tessel.Dotted\n");
  EXPECT_EQ(g.jvm.FindClassObject("com/qo/tessel/Dotted"), handle);
}

}  // namespace
