// The game's smaller classes: the application proxy and the controller,
// audio-focus and sensor queries.
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
#include "jvm/java_class.h"

namespace gameclasses {

JavaClassInfo AppProxyClass(CorvalisRuntime& rt) {
  JavaClass c("com/corvalis/zentoro/AppProxy", rt);
  // One body serves both GetContext and GetActivity, so both answer the same activity object,
  // asked of the runtime at each call.
  auto activity = [](CorvalisRuntime& rt) { return rt.GetActivityObject(); };
  c.Static({
      {"GetContext", activity},
      {"GetActivity", activity},
  });
  return std::move(c).Build();
}

JavaClassInfo ControllerManagerClass(CorvalisRuntime& rt) {
  JavaClass c("com/corvalis/zentoro/ControllerManager", rt);
  // The answer comes from the runtime on each call rather than from a value fixed when the class
  // is built.
  c.Static({
      {"isControllerConnected", [](CorvalisRuntime& rt) { return rt.IsControllerConnected(); }},
  });
  return std::move(c).Build();
}

// None of its bodies take a runtime, and it is built without one. Static and instance names are
// registered apart, and requestAudioFocus is the only one that answers true.
JavaClassInfo AudioStreamManagerClass() {
  JavaClass c("com/corvalis/zentoro/AudioStreamManager");
  c.Static({
      {"staticIsUserMusicPlaying", Answer(JniVal::FromBool(false))},
      {"staticRequestMusicFocus", AnswerNothing()},
  });
  c.Instance({
      {"isUserMusicPlaying", Answer(JniVal::FromBool(false))},
      {"requestAudioFocus", Answer(JniVal::FromBool(true))},
      {"abandonAudioFocus", AnswerNothing()},
  });
  return std::move(c).Build();
}

// The game calls these both as static and as instance methods.
JavaClassInfo InputClass() {
  JavaClass c("com/corvalis/zentoro/Input");
  // Each of the four names is registered for static and instance calls alike; every sensor reads
  // as unavailable and enabling one does nothing.
  c.Both({
      {"isAccelerometerAvailable", Answer(JniVal::FromBool(false))},
      {"isGyroscopeAvailable", Answer(JniVal::FromBool(false))},
      {"enableAccelerometer", AnswerNothing()},
      {"enableGyroscope", AnswerNothing()},
  });
  return std::move(c).Build();
}

}  // namespace gameclasses
