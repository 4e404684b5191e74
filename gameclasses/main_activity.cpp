// The game's activity class: the answers of one Android 12 phone, and the
// rows of the dialog, exit and text-input methods the activity carries.
#include <cstdio>
#include <optional>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"
#include "platform/device_profile.h"
#include "platform/verbose.h"

namespace gameclasses {

namespace {

using platform::kDevice;

// The API comparisons answer false without an argument.
JavaMethod ApiTest(bool (*test)(int32_t)) {
  // An absent level answers false without calling test. Otherwise the lambda compares the argument
  // with the device level L: IsAtLeastAPI(L) is true, IsBelowAPI(L) is false and IsBelowAPI(L+1)
  // is true.
  return MakeJavaMethod([test](std::optional<int32_t> level) { return level && test(*level); });
}

// The format and stream pointers are kept in the body, so the format must outlive the class;
// passing literals does that.
JavaMethod LogLine(const char* format, FILE* stream) {
  return MakeJavaMethod([format, stream](std::optional<std::string> text) {
    // Prints only under verbose logging and only when text was passed. The game's text goes in as
    // the %s argument, so any % signs in it are printed as they stand.
    if (IsVerboseLogging() && text) std::fprintf(stream, format, text->c_str());
  });
}

}  // namespace

// androidTv changes only the answer of getIsAndroidTv; every other answer is the same for both
// kinds of device.
JavaClassInfo MainActivityClass(CorvalisRuntime& rt, bool androidTv) {
  JavaClass c(CorvalisRuntime::kActivityClass, rt);
  c.Extends("com/ambervane/skyloomapi/SK_Activity");
  // getGameState always answers 3, and setGameState answers true without keeping anything, so a
  // later getGameState still reads 3.
  c.Static({
      {"ExactlyAPI", ApiTest([](int32_t level) { return level == kDevice.apiLevel; })},
      {"IsAtLeastAPI", ApiTest([](int32_t level) { return level <= kDevice.apiLevel; })},
      {"IsBelowAPI", ApiTest([](int32_t level) { return level > kDevice.apiLevel; })},
      {"getIsAmazon", Answer(JniVal::FromBool(false))},
      {"getIsAndroidTv", Answer(JniVal::FromBool(androidTv))},
      {"getGameState", Answer(JniVal::FromInt(3))},
      {"setGameState", Answer(JniVal::FromBool(true))},
      {"logi", LogLine("[QXV Java INFO] %s\n", stdout)},
      {"logw", LogLine("[QXV Java WARN] %s\n", stderr)},
      {"loge", LogLine("[QXV Java ERR] %s\n", stderr)},
  });
  // Fixed answers: no display cutout and all four insets 0, orientation 2 and rotation 0, never
  // paused and always focused, and storage always available.
  c.Instance({
      {"getApiLevel", Answer(JniVal::FromInt(kDevice.apiLevel))},
      {"HasDisplayCutout", Answer(JniVal::FromBool(false))},
      {"ShouldUseDefaultDisplayCutout", Answer(JniVal::FromBool(false))},
      {"createControllerManager", AnswerNothing()},
      {"GetCutoutLeft", Answer(JniVal::FromInt(0))},
      {"GetCutoutRight", Answer(JniVal::FromInt(0))},
      {"GetCutoutTop", Answer(JniVal::FromInt(0))},
      {"GetCutoutBottom", Answer(JniVal::FromInt(0))},
      {"getScreenOrientation", Answer(JniVal::FromInt(2))},
      {"getScreenRotation", Answer(JniVal::FromInt(0))},
      {"getPaused", Answer(JniVal::FromBool(false))},
      {"hasWindowFocus", Answer(JniVal::FromBool(true))},
      {"checkStorage", Answer(JniVal::FromBool(true))},
      {"setSkipOnDestroyJNI", AnswerNothing()},
      {"finishActivity", FinishActivity},
      {"showSplash", AnswerNothing()},
      {"hideSplash", AnswerNothing()},
      {"showLoadingSplash", AnswerNothing()},
      {"hideLoadingSplash", AnswerNothing()},
      // Arguments 3 and 4 (the other buttons) are not read.
      {"showMessage",
       [](CorvalisRuntime& rt, std::string title, std::string message, std::string button, JniVal, JniVal,
          uint64_t callback) { ShowDialog(rt, title, message, button, callback); }},
      {"dismissMessage", AnswerNothing()},
      {"IsPermissionGranted", Answer(JniVal::FromBool(true))},
      {"RequestPermission", RequestPermission},
      {"OnLegalOptOutChanged", AnswerNothing()},
      {"showKeyboardInput",
       [](CorvalisRuntime& rt, uint64_t callback, int32_t maxLength, bool upperCase, bool alphanumeric,
          bool alphanumericOrSpace, std::string initial) {
         // The arguments go to the text service in the order the game passes them: callback,
         // maximum length, the three character filters, then the initial text.
         rt.Text().ShowKeyboardInput(callback, maxLength, upperCase, alphanumeric, alphanumericOrSpace, initial);
       }},
      {"hideKeyboardInput", [](CorvalisRuntime& rt) { rt.Text().HideKeyboardInput(); }},
      {"isKeyboardInputShown", [](CorvalisRuntime& rt) { return rt.Text().IsKeyboardInputShown(); }},
      {"showCheatInput",
       [](CorvalisRuntime& rt, uint64_t callback, std::string initial) {
         rt.Text().ShowCheatInput(callback, initial);
       }},
      {"createTextField",
       [](CorvalisRuntime& rt, uint64_t callback, std::string initial) {
         // The game receives whatever CreateTextField returns, and removeTextField passes such a
         // value back as its field argument.
         return rt.Text().CreateTextField(callback, initial);
       }},
      {"removeTextField", [](CorvalisRuntime& rt, uint64_t field) { rt.Text().RemoveTextField(field); }},
      // The Runnable is neither run nor kept.
      {"RunOnGlThread", AnswerNothing()},
      {"runOnUiThread", AnswerNothing()},
  });
  // Build is called on an rvalue, so c is consumed here and must not be used after this line.
  return std::move(c).Build();
}

}  // namespace gameclasses
