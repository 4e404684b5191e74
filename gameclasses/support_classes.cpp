// The game's smaller classes: the application proxy, the controller,
// audio-focus and sensor queries, and the field layouts of the texture, font
// and glyph-vector records.
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"

namespace gameclasses {

namespace {

JavaClassInfo NamedClass(const char* name) {
  JavaClassInfo c;
  c.name = name;
  return c;
}

void SetDefaults(JavaClassInfo& c, std::initializer_list<const char*> names, JniVal value) {
  for (const char* name : names) c.fieldDefaults[name] = value;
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

JavaClassInfo TextureInfoClass() {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/TextureInfo");
  SetDefaults(c, {"texId", "width", "height", "texWidth", "texHeight"}, JniVal::FromInt(0));
  return c;
}

JavaClassInfo FontClass() {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/Font");
  SetDefaults(c,
              {"ascent", "descent", "height", "top", "bottom", "leading", "glyphOffX", "glyphOffY", "glyphWidth",
               "glyphHeight", "glyphAdvance"},
              JniVal::FromFloat(0));
  SetDefaults(c, {"bmpLeft", "bmpTop", "bmpWidth", "bmpHeight", "bmpPitch"}, JniVal::FromInt(0));
  c.fieldDefaults["bmpData"] = JniVal{};
  return c;
}

JavaClassInfo GlyphVectorClass() {
  JavaClassInfo c = NamedClass("com/corvalis/zentoro/GlyphVector");
  SetDefaults(c, {"offsetX", "offsetY", "boundsW", "boundsH", "pixelBoundsW", "pixelBoundsH", "pixelTopOffset"},
              JniVal::FromFloat(0));
  SetDefaults(c, {"numLines", "texWidth", "texHeight"}, JniVal::FromInt(0));
  c.fieldDefaults["texId"] = JniVal::FromInt(-1);
  return c;
}

JavaClassInfo CarLiveryBakerClass() { return NamedClass("com/corvalis/zentoro/CarLiveryBaker"); }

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
