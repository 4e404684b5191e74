// The game's Font class: opens a font file, answers the metrics of single
// code points and their coverage bitmaps.
#include <any>
#include <cmath>
#include <utility>

#include "bionic/virtual_fs.h"
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/font_engine.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"

namespace gameclasses {

namespace {

struct Metrics {
  float ascent, descent, height, leading;
};

JniVal Init(CorvalisRuntime& rt, FakeJvm& vm, uint64_t self, const Args& a) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || a.size() < 5) return Bool(false);
  std::string path = rt.Fs().ResolveRead(StringArg(vm, a, 0)).string();
  std::shared_ptr<FontState> state;
  // Whatever state the receiver carried before goes after the session: its
  // end may release a face, which takes the session's lock.
  std::any replaced;
  Metrics m{};
  {
    FontEngine::Session session(*rt.Fonts());
    state = NativeStateOf<FontState>(*object);
    if (!state) {
      state = std::make_shared<FontState>(rt.Fonts());
      replaced = std::exchange(object->state, std::any(state));
    }
    if (!session.OpenFontFace(*state, path, a[1].i != 0, a[2].i != 0, a[3].f, a[4].f)) return Bool(false);
    m = {state->ascent, state->descent, state->height, state->leading};
  }
  vm.SetFieldValue(self, "ascent", JniVal::FromFloat(m.ascent));
  vm.SetFieldValue(self, "descent", JniVal::FromFloat(m.descent));
  vm.SetFieldValue(self, "height", JniVal::FromFloat(m.height));
  vm.SetFieldValue(self, "top", JniVal::FromFloat(m.ascent));
  vm.SetFieldValue(self, "bottom", JniVal::FromFloat(m.descent));
  vm.SetFieldValue(self, "leading", JniVal::FromFloat(m.leading));
  return Bool(true);
}

JniVal LoadGlyph(FontEngine& engine, FakeJvm& vm, uint64_t self, const Args& a) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || a.empty()) return Bool(false);
  PixelRect box;
  bool inked = false;
  float advance = 0;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<FontState> state = NativeStateOf<FontState>(*object);
    if (!state || !state->face) return Bool(false);
    std::vector<ShapedGlyph> glyphs;
    advance = session.ShapeText(*state, {static_cast<uint32_t>(a[0].i)}, glyphs);
    InkBox ink = session.MeasureInk(*state, glyphs);
    if (ink.inked) {
      box = {ClampToInt(std::floor(ink.left)), ClampToInt(std::floor(ink.top)), ClampToInt(std::ceil(ink.right)),
             ClampToInt(std::ceil(ink.bottom))};
      inked = box.left < box.right && box.top < box.bottom;
    }
  }
  if (!inked) box = {};
  vm.SetFieldValue(self, "glyphOffX", JniVal::FromFloat(static_cast<float>(box.left)));
  vm.SetFieldValue(self, "glyphOffY", JniVal::FromFloat(-static_cast<float>(box.top)));
  vm.SetFieldValue(self, "glyphWidth", JniVal::FromFloat(static_cast<float>(int64_t{box.right} - box.left)));
  vm.SetFieldValue(self, "glyphHeight", JniVal::FromFloat(static_cast<float>(int64_t{box.bottom} - box.top)));
  vm.SetFieldValue(self, "glyphAdvance", JniVal::FromFloat(advance));
  return Bool(true);
}

JniVal LoadBitmap(FontEngine& engine, FakeJvm& vm, uint64_t self, const Args& a) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || a.size() < 5) return Bool(false);
  PixelRect rect;
  std::vector<uint8_t> bits;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<FontState> state = NativeStateOf<FontState>(*object);
    if (!state || !state->face) return Bool(false);
    std::vector<ShapedGlyph> glyphs;
    session.ShapeText(*state, {static_cast<uint32_t>(a[0].i)}, glyphs);
    if (!session.RenderGlyphRun(*state, glyphs, a[1].f, -a[2].f, rect, bits, 1)) return Bool(false);
  }
  int32_t width = rect.right - rect.left;
  vm.SetFieldValue(self, "bmpLeft", JniVal::FromInt(rect.left));
  vm.SetFieldValue(self, "bmpTop", JniVal::FromInt(-rect.top));
  vm.SetFieldValue(self, "bmpWidth", JniVal::FromInt(width));
  vm.SetFieldValue(self, "bmpHeight", JniVal::FromInt(rect.bottom - rect.top));
  vm.SetFieldValue(self, "bmpPitch", JniVal::FromInt(width));
  vm.SetFieldValue(self, "bmpData", JniVal::FromHandle(vm.NewByteArray(bits.data(), bits.size())));
  return Bool(true);
}

// Size or width scale of the state; `absent` without one.
JniVal ReadSetting(FontEngine& engine, FakeJvm& vm, uint64_t self, float FontState::*field, float absent) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  float value = absent;
  if (object) {
    FontEngine::Session session(engine);
    if (std::shared_ptr<FontState> state = NativeStateOf<FontState>(*object)) value = (*state).*field;
  }
  return JniVal::FromFloat(value);
}

}  // namespace

JavaClassInfo FontClass(CorvalisRuntime& rt) {
  JavaClassInfo c;
  c.name = "com/corvalis/zentoro/Font";
  SetFieldDefaults(c,
                   {"ascent", "descent", "height", "top", "bottom", "leading", "glyphOffX", "glyphOffY", "glyphWidth",
                    "glyphHeight", "glyphAdvance"},
                   JniVal::FromFloat(0));
  SetFieldDefaults(c, {"bmpLeft", "bmpTop", "bmpWidth", "bmpHeight", "bmpPitch"}, JniVal::FromInt(0));
  c.fieldDefaults["bmpData"] = JniVal{};
  std::shared_ptr<FontEngine> engine = rt.Fonts();
  c.stateFactory = [engine] { return std::any(std::make_shared<FontState>(engine)); };
  CorvalisRuntime* r = &rt;
  JavaMethod bitmap = [engine](FakeJvm& vm, uint64_t self, const Args& a) { return LoadBitmap(*engine, vm, self, a); };
  AddMethods(c.name, c.instanceMethods,
             {
                 {"init", [r](FakeJvm& vm, uint64_t self, const Args& a) { return Init(*r, vm, self, a); }},
                 {"loadGlyph",
                  [engine](FakeJvm& vm, uint64_t self, const Args& a) { return LoadGlyph(*engine, vm, self, a); }},
                 {"loadBitmap", bitmap},
                 {"loadBitmapDynamic", bitmap},
                 {"getSize", [engine](FakeJvm& vm, uint64_t self,
                                      const Args&) { return ReadSetting(*engine, vm, self, &FontState::size, 16); }},
                 {"getWidthScale",
                  [engine](FakeJvm& vm, uint64_t self, const Args&) {
                    return ReadSetting(*engine, vm, self, &FontState::widthScale, 1);
                  }},
             });
  return c;
}

}  // namespace gameclasses
