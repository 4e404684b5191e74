// The game's GlyphVector class: lays out a string with a Font and turns it
// into a GL texture on the calling thread's current context.
#include <any>
#include <utility>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/glyph_layout.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/texture_upload.h"
#include "jvm/fake_jvm.h"

namespace gameclasses {

namespace {

constexpr const char* kGlyphVectorClass = "com/corvalis/zentoro/GlyphVector";

// Newer builds read the float fields; older ones place the box differently.
bool ReadsFloatFields(FakeJvm& vm) {
  return vm.HasFieldId(kGlyphVectorClass, "pixelTopOffset", "F", false) ||
         vm.HasFieldId(kGlyphVectorClass, "pixelBoundsW", "F", false);
}

void WriteLayoutFields(FakeJvm& vm, uint64_t self, const GlyphVectorFields& f) {
  vm.SetFieldValue(self, "offsetX", JniVal::FromFloat(f.offsetX));
  vm.SetFieldValue(self, "offsetY", JniVal::FromFloat(f.offsetY));
  vm.SetFieldValue(self, "boundsW", JniVal::FromFloat(f.boundsW));
  vm.SetFieldValue(self, "boundsH", JniVal::FromFloat(f.boundsH));
  vm.SetFieldValue(self, "pixelBoundsW", JniVal::FromFloat(f.pixelBoundsW));
  vm.SetFieldValue(self, "pixelBoundsH", JniVal::FromFloat(f.pixelBoundsH));
  vm.SetFieldValue(self, "pixelTopOffset", JniVal::FromFloat(f.pixelTopOffset));
  vm.SetFieldValue(self, "numLines", JniVal::FromInt(f.numLines));
}

JniVal Layout(FontEngine& engine, FakeJvm& vm, uint64_t self, const Args& a, bool paragraph) {
  if (a.size() < (paragraph ? 6u : 2u)) return Nothing();
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  std::shared_ptr<JniObject> fontObject = vm.GetObject(static_cast<uint64_t>(a[0].i));
  if (!object || !fontObject) return Nothing();
  std::string text = StringArg(vm, a, 1);
  bool floatFields = ReadsFloatFields(vm);
  // Comes back holding the layout's previous font, dropped after the session.
  std::shared_ptr<FontState> font;
  // Likewise any other state the receiver carried: its end may release a face.
  std::any replaced;
  GlyphVectorFields fields;
  {
    FontEngine::Session session(engine);
    font = NativeStateOf<FontState>(*fontObject);
    if (!font) return Nothing();
    std::shared_ptr<GlyphVectorState> state = NativeStateOf<GlyphVectorState>(*object);
    if (!state) {
      state = std::make_shared<GlyphVectorState>();
      replaced = std::exchange(object->state, std::any(state));
    }
    if (paragraph) {
      ParagraphRequest request{a[2].f, a[3].f, static_cast<int32_t>(a[4].i), static_cast<int32_t>(a[5].i)};
      fields = LayoutParagraph(session, *state, font, text, request, floatFields);
    } else {
      fields = LayoutSingleLine(session, *state, font, text, floatFields);
    }
  }
  WriteLayoutFields(vm, self, fields);
  return Nothing();
}

JniVal CreateTexture(FontEngine& engine, FakeJvm& vm, uint64_t self) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object) return Bool(false);
  RgbaCanvas canvas;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<GlyphVectorState> state = NativeStateOf<GlyphVectorState>(*object);
    if (!state || !state->font || !state->font->face) return Bool(false);
    PaintLayout(session, *state, canvas);
  }
  GLuint texture = 0;
  {
    SavedTextureBinding binding;
    texture = NewLinearTexture(GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, canvas.width, canvas.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 canvas.pixels.data());
  }
  vm.SetFieldValue(self, "texId", JniVal::FromInt(static_cast<int32_t>(texture)));
  vm.SetFieldValue(self, "texWidth", JniVal::FromInt(canvas.width));
  vm.SetFieldValue(self, "texHeight", JniVal::FromInt(canvas.height));
  return Bool(true);
}

JniVal RenderToTexture(FontEngine& engine, FakeJvm& vm, uint64_t self, const Args& a) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || a.size() < 4) return Bool(false);
  auto texture = static_cast<GLuint>(a[0].i);
  int32_t width = std::max(1, static_cast<int32_t>(a[1].i));
  int32_t height = std::max(1, static_cast<int32_t>(a[2].i));
  std::vector<uint8_t> luminance;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<GlyphVectorState> state = NativeStateOf<GlyphVectorState>(*object);
    if (!state || !state->font || !state->font->face || state->lines.empty()) return Bool(false);
    // Nothing larger than the context could take is ever allocated.
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (width > maxSide || height > maxSide) return Bool(false);
    PaintLuminance(session, *state, width, height, a[3].f, luminance);
  }
  SavedTextureBinding binding;
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance.data());
  return Bool(true);
}

}  // namespace

JavaClassInfo GlyphVectorClass(CorvalisRuntime& rt) {
  JavaClassInfo c;
  c.name = kGlyphVectorClass;
  SetFieldDefaults(c, {"offsetX", "offsetY", "boundsW", "boundsH", "pixelBoundsW", "pixelBoundsH", "pixelTopOffset"},
                   JniVal::FromFloat(0));
  SetFieldDefaults(c, {"numLines", "texWidth", "texHeight"}, JniVal::FromInt(0));
  c.fieldDefaults["texId"] = JniVal::FromInt(-1);
  c.stateFactory = [] { return std::any(std::make_shared<GlyphVectorState>()); };
  std::shared_ptr<FontEngine> engine = rt.Fonts();
  AddMethods(
      c.name, c.instanceMethods,
      {
          {"init", [engine](FakeJvm& vm, uint64_t self, const Args& a) { return Layout(*engine, vm, self, a, false); }},
          {"initWithParagraph",
           [engine](FakeJvm& vm, uint64_t self, const Args& a) { return Layout(*engine, vm, self, a, true); }},
          {"createTexture",
           [engine](FakeJvm& vm, uint64_t self, const Args&) { return CreateTexture(*engine, vm, self); }},
          {"renderToTexture",
           [engine](FakeJvm& vm, uint64_t self, const Args& a) { return RenderToTexture(*engine, vm, self, a); }},
      });
  return c;
}

}  // namespace gameclasses
