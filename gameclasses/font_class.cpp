// The game's Font class: opens a font file, answers the metrics of single
// code points and their coverage bitmaps.
#include <any>
#include <cmath>
#include <optional>
#include <utility>

#include "bionic/virtual_fs.h"
#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/font_engine.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"

namespace gameclasses {

namespace {

// Copy of the vertical metrics taken while the session is open, so the Java fields are written
// after it ends.
struct Metrics {
  float ascent, descent, height, leading;
};

// The five-argument form only: anything shorter answers false.
bool Init(CorvalisRuntime& rt, FakeJvm& vm, JavaSelf self, const std::string& file, bool bold, bool italic, float size,
          std::optional<float> widthScale) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || !widthScale) return false;
  // The game's file name goes through the virtual file system; when the result does not exist,
  // OpenFontFace falls back to the default families.
  std::string path = rt.Fs().ResolveRead(file).string();
  std::shared_ptr<FontState> state;
  // Whatever state the receiver carried before goes after the session: its
  // end may release a face, which takes the session's lock.
  std::any replaced;
  Metrics m{};
  {
    FontEngine::Session session(*rt.Fonts());
    state = NativeStateOf<FontState>(*object);
    // With no FontState, or native state of another type, a new FontState on the shared engine is
    // installed; the old std::any value waits in replaced and dies when Init returns.
    if (!state) {
      state = std::make_shared<FontState>(rt.Fonts());
      replaced = std::exchange(object->state, std::any(state));
    }
    // On failure no Java field is written and no face is replaced; a FontState made just above
    // stays on the receiver without a face.
    if (!session.OpenFontFace(*state, path, bold, italic, size, *widthScale)) return false;
    m = {state->ascent, state->descent, state->height, state->leading};
  }
  vm.SetFieldValue(self, "ascent", JniVal::FromFloat(m.ascent));
  vm.SetFieldValue(self, "descent", JniVal::FromFloat(m.descent));
  vm.SetFieldValue(self, "height", JniVal::FromFloat(m.height));
  // top and bottom repeat ascent and descent, both positive distances from the baseline; size 16
  // at 2048 units per em with ascent 1900 gives about 14.84.
  vm.SetFieldValue(self, "top", JniVal::FromFloat(m.ascent));
  vm.SetFieldValue(self, "bottom", JniVal::FromFloat(m.descent));
  vm.SetFieldValue(self, "leading", JniVal::FromFloat(m.leading));
  return true;
}

// ShapeText picks the primary face, a special space width or a fallback face; an invisible or
// uncovered code point yields no glyph and an advance of 0.
bool LoadGlyph(FontEngine& engine, FakeJvm& vm, JavaSelf self, std::optional<uint32_t> codePoint) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || !codePoint) return false;
  PixelRect box;
  bool inked = false;
  float advance = 0;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<FontState> state = NativeStateOf<FontState>(*object);
    if (!state || !state->face) return false;
    std::vector<ShapedGlyph> glyphs;
    advance = session.ShapeText(*state, {*codePoint}, glyphs);
    InkBox ink = session.MeasureInk(*state, glyphs);
    if (ink.inked) {
      // The ink box is rounded outward to whole pixels: ink from 0.3 to 7.6 becomes 0 to 8, a
      // width of 8.
      box = {ClampToInt(std::floor(ink.left)), ClampToInt(std::floor(ink.top)), ClampToInt(std::ceil(ink.right)),
             ClampToInt(std::ceil(ink.bottom))};
      inked = box.left < box.right && box.top < box.bottom;
    }
  }
  if (!inked) box = {};
  vm.SetFieldValue(self, "glyphOffX", JniVal::FromFloat(static_cast<float>(box.left)));
  // The box is y-down with the baseline at 0, so negating its top gives the height above the
  // baseline: a top of -12 gives 12.
  vm.SetFieldValue(self, "glyphOffY", JniVal::FromFloat(-static_cast<float>(box.top)));
  vm.SetFieldValue(self, "glyphWidth", JniVal::FromFloat(static_cast<float>(int64_t{box.right} - box.left)));
  vm.SetFieldValue(self, "glyphHeight", JniVal::FromFloat(static_cast<float>(int64_t{box.bottom} - box.top)));
  vm.SetFieldValue(self, "glyphAdvance", JniVal::FromFloat(advance));
  return true;
}

// `complete`: the caller gave all five arguments, of which the last two are
// not read.
bool LoadBitmap(FontEngine& engine, FakeJvm& vm, JavaSelf self, uint32_t codePoint, float x, float y, bool complete) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || !complete) return false;
  PixelRect rect;
  std::vector<uint8_t> bits;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<FontState> state = NativeStateOf<FontState>(*object);
    if (!state || !state->face) return false;
    std::vector<ShapedGlyph> glyphs;
    session.ShapeText(*state, {codePoint}, glyphs);
    // The y sign is flipped because RenderGlyphRun puts the baseline at -originY in its y-up
    // space; scale 1 renders at the font's own size.
    if (!session.RenderGlyphRun(*state, glyphs, x, -y, rect, bits, 1)) return false;
  }
  int32_t width = rect.right - rect.left;
  vm.SetFieldValue(self, "bmpLeft", JniVal::FromInt(rect.left));
  // With y = 0, a bitmap whose top row is -11 gives bmpTop 11, eleven pixels above the baseline;
  // rows are packed, so the pitch equals the width.
  vm.SetFieldValue(self, "bmpTop", JniVal::FromInt(-rect.top));
  vm.SetFieldValue(self, "bmpWidth", JniVal::FromInt(width));
  vm.SetFieldValue(self, "bmpHeight", JniVal::FromInt(rect.bottom - rect.top));
  vm.SetFieldValue(self, "bmpPitch", JniVal::FromInt(width));
  vm.SetFieldValue(self, "bmpData", JniVal::FromHandle(vm.NewByteArray(bits.data(), bits.size())));
  return true;
}

// Size or width scale of the state; `absent` without one.
float ReadSetting(FontEngine& engine, FakeJvm& vm, JavaSelf self, float FontState::*field, float absent) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  float value = absent;
  if (object) {
    FontEngine::Session session(engine);
    // Any FontState answers its stored field even before a face is opened; only a missing object
    // or other native state yields absent.
    if (std::shared_ptr<FontState> state = NativeStateOf<FontState>(*object)) value = (*state).*field;
  }
  return value;
}

}  // namespace

// Zero defaults let fields be read before init or a load; one bitmap lambda serves both bitmap
// names, and getSize and getWidthScale fall back to 16 and 1, the values OpenFontFace gives an
// unset size and scale.
JavaClassInfo FontClass(CorvalisRuntime& rt) {
  JavaClass c("com/corvalis/zentoro/Font", rt);
  c.FieldDefaults({"ascent", "descent", "height", "top", "bottom", "leading", "glyphOffX", "glyphOffY", "glyphWidth",
                   "glyphHeight", "glyphAdvance"},
                  JniVal::FromFloat(0));
  c.FieldDefaults({"bmpLeft", "bmpTop", "bmpWidth", "bmpHeight", "bmpPitch"}, JniVal::FromInt(0));
  c.FieldDefaults({"bmpData"}, JniVal{});
  std::shared_ptr<FontEngine> engine = rt.Fonts();
  c.State([engine] { return std::any(std::make_shared<FontState>(engine)); });
  auto bitmap = [engine](FakeJvm& vm, JavaSelf self, uint32_t codePoint, float x, float y, JniVal,
                         std::optional<JniVal> fifth) {
    return LoadBitmap(*engine, vm, self, codePoint, x, y, fifth.has_value());
  };
  c.Instance({
      {"init", Init},
      {"loadGlyph",
       [engine](FakeJvm& vm, JavaSelf self, std::optional<uint32_t> codePoint) {
         return LoadGlyph(*engine, vm, self, codePoint);
       }},
      {"loadBitmap", bitmap},
      {"loadBitmapDynamic", bitmap},
      {"getSize",
       [engine](FakeJvm& vm, JavaSelf self) { return ReadSetting(*engine, vm, self, &FontState::size, 16); }},
      {"getWidthScale",
       [engine](FakeJvm& vm, JavaSelf self) { return ReadSetting(*engine, vm, self, &FontState::widthScale, 1); }},
  });
  return std::move(c).Build();
}

}  // namespace gameclasses
