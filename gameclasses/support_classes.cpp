// The game's smaller classes: the application proxy and the controller,
// audio-focus and sensor queries.
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"

namespace gameclasses {

namespace {

JavaClassInfo NamedClass(const char* name) {
  JavaClassInfo c;
  c.name = name;
  return c;
}

}  // namespace

JavaClassInfo AppProxyClass(CorvalisRuntime& rt) {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/AppProxy");
  CorvalisRuntime* r = &rt;
  auto activity = [r](FakeJvm&, uint64_t, const Args&) { return JniVal::FromHandle(r->GetActivityObject()); };
  AddMethods(c.name, c.staticMethods,
             {
                 {"GetContext", activity},
                 {"GetActivity", activity},
             });
  return c;
}

JavaClassInfo ControllerManagerClass(CorvalisRuntime& rt) {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/ControllerManager");
  CorvalisRuntime* r = &rt;
  AddMethods(
      c.name, c.staticMethods,
      {
          {"isControllerConnected", [r](FakeJvm&, uint64_t, const Args&) { return Bool(r->IsControllerConnected()); }},
      });
  return c;
}

JavaClassInfo AudioStreamManagerClass() {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/AudioStreamManager");
  AddMethods(c.name, c.staticMethods,
             {
                 {"staticIsUserMusicPlaying", Answer(Bool(false))},
                 {"staticRequestMusicFocus", AnswerNothing()},
             });
  AddMethods(c.name, c.instanceMethods,
             {
                 {"isUserMusicPlaying", Answer(Bool(false))},
                 {"requestAudioFocus", Answer(Bool(true))},
                 {"abandonAudioFocus", AnswerNothing()},
             });
  return c;
}

// The game calls these both as static and as instance methods.
JavaClassInfo InputClass() {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/Input");
  AddMethods(c.name, c.staticMethods,
             {
                 {"isAccelerometerAvailable", Answer(Bool(false))},
                 {"isGyroscopeAvailable", Answer(Bool(false))},
                 {"enableAccelerometer", AnswerNothing()},
                 {"enableGyroscope", AnswerNothing()},
             });
  c.instanceMethods = c.staticMethods;
  return c;
}

}  // namespace gameclasses
