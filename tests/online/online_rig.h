#pragma once
// The offline stubs on a guest CPU of their own: the game-class runtime,
// the stubs registered before the fixtures are relocated, the stub_caller
// fixture that calls the classes through the JNI table and the tessel_user
// fixture that imports the publisher SDK's natives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bionic/virtual_fs.h"
#include "config/pc_config.h"
#include "fake_program.h"
#include "gameclasses/corvalis_runtime.h"
#include "jni_call_rig.h"
#include "online/offline_stubs.h"
#include "opened_pages.h"
#include "platform/verbose.h"
#include "temp_folder.h"

// Classes several tests call.
inline constexpr const char* kContext = "android/content/Context";
inline constexpr const char* kUi = "com/ambervane/skyloomapi/UserInterfaceManager";

class OnlineRig : public JniCallRig {
 public:
  // `prepare` changes the settings before anything is registered; without
  // `registerStubs` the fixtures are linked against the game classes only.
  // `extraFixtures` are loaded after the two standard ones; the game's
  // requests go over `transport` when one is given.
  explicit OnlineRig(const std::function<void(PcConfig&)>& prepare = {}, bool registerStubs = true,
                     const std::vector<std::string>& extraFixtures = {}, HttpTransport transport = {}) {
    settings.active_version = "15.2.0";
    if (prepare) prepare(settings);
    runtime.RegisterClasses();
    if (registerStubs) RegisterOfflineStubs(rig.loader, jvm, runtime, settings, std::move(transport));
    rig.Load(GuestFixture("stub_caller"));
    rig.Load(GuestFixture("tessel_user"));
    for (const std::string& name : extraFixtures) rig.Load(GuestFixture(name));
    rig.Link(&unresolved);
  }

  uint64_t NewObject(const char* cls, const char* sig, std::vector<uint64_t> args = {}) {
    args.push_back(0);
    return rig.Call("new_object", {jvm.Env(), Ptr(cls), Ptr(sig), reinterpret_cast<uint64_t>(args.data())});
  }
  uint64_t FindClass(const char* name) { return rig.Call("find_class", {jvm.Env(), Ptr(name)}); }
  void DeleteLocal(uint64_t handle) { rig.Call("delete_local", {jvm.Env(), handle}); }
  void DeleteGlobal(uint64_t handle) { rig.Call("delete_global", {jvm.Env(), handle}); }

  std::string ClassOf(uint64_t handle) {
    auto object = jvm.GetObject(handle);
    return object ? object->className : std::string();
  }
  static uint64_t Ptr(const char* text) { return reinterpret_cast<uint64_t>(text); }

  VirtualFs fs;
  PcConfig settings;
  CorvalisRuntime runtime{&rig.cpu, &rig.loader, &jvm, &fs, &settings};
  std::vector<std::string> unresolved;
};

// One row of a class's answer table.
enum class CallKind { Static, Instance, Both };
enum class Want { Int, Long, Text, Null, EmptyStringArray, NewObjectOf };

struct AnswerRow {
  const char* cls;
  const char* method;
  const char* sig;
  char letter;
  CallKind kind;
  Want want;
  int64_t value = 0;      // Int and Long
  const char* text = "";  // Text: the String; NewObjectOf: the class name
};

// Calls the row's method each way it is registered and checks the answer;
// a method registered one way only answers zero the other way.
inline void CheckAnswer(OnlineRig& g, const AnswerRow& row) {
  const std::string where = std::string(row.cls) + "." + row.method;
  const uint64_t receiver = g.jvm.NewObjectOfClass(row.cls, {});
  auto call = [&](bool isStatic) {
    return isStatic ? g.Static(row.cls, row.method, row.sig, row.letter)
                    : g.Instance(row.cls, receiver, row.method, row.sig, row.letter);
  };
  for (bool isStatic : {true, false}) {
    const bool registered = row.kind == CallKind::Both || (row.kind == CallKind::Static) == isStatic;
    const std::string how = where + (isStatic ? " (static)" : " (instance)");
    const uint64_t answer = call(isStatic);
    if (!registered) {
      EXPECT_EQ(answer, 0u) << how;
      continue;
    }
    switch (row.want) {
      case Want::Int:
        EXPECT_EQ(static_cast<int64_t>(answer), row.value) << how;
        break;
      case Want::Long:
        EXPECT_EQ(static_cast<int64_t>(answer), row.value) << how;
        break;
      case Want::Null:
        EXPECT_EQ(answer, 0u) << how;
        break;
      case Want::Text: {
        EXPECT_EQ(g.ClassOf(answer), "java/lang/String") << how;
        EXPECT_EQ(g.Text(answer), row.text) << how;
        EXPECT_NE(call(isStatic), answer) << how << ": a new String on every call";
        break;
      }
      case Want::EmptyStringArray:
        ASSERT_NE(answer, 0u) << how;
        EXPECT_EQ(g.ClassOf(answer), "[Ljava/lang/String;") << how;
        EXPECT_EQ(g.rig.Call("array_length", {g.jvm.Env(), answer}), 0u) << how;
        break;
      case Want::NewObjectOf:
        EXPECT_EQ(g.ClassOf(answer), row.text) << how;
        EXPECT_NE(call(isStatic), answer) << how << ": a new object on every call";
        break;
    }
  }
}
