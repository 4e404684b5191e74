// The game's activity class: the answers of one Android 12 phone, and the
// rows of the dialog, exit and text-input methods the activity carries.
#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"
#include "platform/verbose.h"

namespace gameclasses {

namespace {

constexpr int32_t kApiLevel = 31;

// The API comparisons answer false without an argument.
JavaMethod ApiTest(bool (*test)(int32_t)) {
  return [test](FakeJvm&, uint64_t, const Args& a) { return Bool(!a.empty() && test(Int32Arg(a, 0))); };
}

JavaMethod LogLine(const char* format, FILE* stream) {
  return [format, stream](FakeJvm& vm, uint64_t, const Args& a) {
    if (IsVerboseLogging() && !a.empty()) std::fprintf(stream, format, StringArg(vm, a, 0).c_str());
    return Nothing();
  };
}

}  // namespace

JavaClassInfo MainActivityClass(CorvalisRuntime& rt, bool androidTv) {
  JavaClassInfo c;
  c.name = CorvalisRuntime::kActivityClass;
  c.superName = "com/ambervane/skyloomapi/SK_Activity";
  CorvalisRuntime* r = &rt;
  AddMethods(c.name, c.staticMethods,
             {
                 {"ExactlyAPI", ApiTest([](int32_t level) { return level == kApiLevel; })},
                 {"IsAtLeastAPI", ApiTest([](int32_t level) { return level <= kApiLevel; })},
                 {"IsBelowAPI", ApiTest([](int32_t level) { return level > kApiLevel; })},
                 {"getIsAmazon", Answer(Bool(false))},
                 {"getIsAndroidTv", Answer(Bool(androidTv))},
                 {"getGameState", Answer(JniVal::FromInt(3))},
                 {"setGameState", Answer(Bool(true))},
                 {"logi", LogLine("[QXV Java INFO] %s\n", stdout)},
                 {"logw", LogLine("[QXV Java WARN] %s\n", stderr)},
                 {"loge", LogLine("[QXV Java ERR] %s\n", stderr)},
             });
  AddMethods(c.name, c.instanceMethods,
             {
                 {"getApiLevel", Answer(JniVal::FromInt(kApiLevel))},
                 {"HasDisplayCutout", Answer(Bool(false))},
                 {"ShouldUseDefaultDisplayCutout", Answer(Bool(false))},
                 {"createControllerManager", AnswerNothing()},
                 {"GetCutoutLeft", Answer(JniVal::FromInt(0))},
                 {"GetCutoutRight", Answer(JniVal::FromInt(0))},
                 {"GetCutoutTop", Answer(JniVal::FromInt(0))},
                 {"GetCutoutBottom", Answer(JniVal::FromInt(0))},
                 {"getScreenOrientation", Answer(JniVal::FromInt(2))},
                 {"getScreenRotation", Answer(JniVal::FromInt(0))},
                 {"getPaused", Answer(Bool(false))},
                 {"hasWindowFocus", Answer(Bool(true))},
                 {"checkStorage", Answer(Bool(true))},
                 {"setSkipOnDestroyJNI", AnswerNothing()},
                 {"finishActivity", [r](FakeJvm&, uint64_t, const Args&) { return FinishActivity(*r); }},
                 {"showSplash", AnswerNothing()},
                 {"hideSplash", AnswerNothing()},
                 {"showLoadingSplash", AnswerNothing()},
                 {"hideLoadingSplash", AnswerNothing()},
                 {"showMessage", [r](FakeJvm&, uint64_t, const Args& a) { return ShowDialog(*r, a); }},
                 {"dismissMessage", AnswerNothing()},
                 {"IsPermissionGranted", Answer(Bool(true))},
                 {"RequestPermission", [r](FakeJvm&, uint64_t, const Args&) { return RequestPermission(*r); }},
                 {"OnLegalOptOutChanged", AnswerNothing()},
                 {"showKeyboardInput", [r](FakeJvm&, uint64_t, const Args& a) { return r->ShowKeyboardInput(a); }},
                 {"hideKeyboardInput", [r](FakeJvm&, uint64_t, const Args&) { return r->HideKeyboardInput(); }},
                 {"isKeyboardInputShown", [r](FakeJvm&, uint64_t, const Args&) { return r->IsKeyboardInputShown(); }},
                 {"showCheatInput", [r](FakeJvm&, uint64_t, const Args& a) { return r->ShowCheatInput(a); }},
                 {"createTextField", [r](FakeJvm&, uint64_t, const Args& a) { return r->CreateTextField(a); }},
                 {"removeTextField", [r](FakeJvm&, uint64_t, const Args& a) { return r->RemoveTextField(a); }},
                 // The Runnable is neither run nor kept.
                 {"RunOnGlThread", AnswerNothing()},
                 {"runOnUiThread", AnswerNothing()},
             });
  return c;
}

}  // namespace gameclasses
