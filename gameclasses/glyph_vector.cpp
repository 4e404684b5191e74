// The game's GlyphVector class: lays out a string with a Font and turns it
// into a GL texture on the calling thread's current context.
#include <any>
#include <optional>
#include <utility>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/glyph_layout.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/texture_upload.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"

namespace gameclasses {

namespace {

// The JNI class name, used both for field lookups and for registering the class.
constexpr const char* kGlyphVectorClass = "com/corvalis/zentoro/GlyphVector";

// Newer builds read the float fields; older ones place the box differently.
bool ReadsFloatFields(FakeJvm& vm) {
  // Either float field being known to the VM marks a newer build; this is checked again on each
  // layout.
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

// A single line without `paragraph`.
void Layout(FontEngine& engine, FakeJvm& vm, JavaSelf self, uint64_t font, const std::string& text,
            std::optional<ParagraphRequest> paragraph) {
  // Both handles must resolve to objects; otherwise nothing is laid out and no fields are written.
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  std::shared_ptr<JniObject> fontObject = vm.GetObject(font);
  if (!object || !fontObject) return;
  bool floatFields = ReadsFloatFields(vm);
  // Comes back holding the layout's previous font, dropped after the session.
  std::shared_ptr<FontState> fontState;
  // Likewise any other state the receiver carried: its end may release a face.
  std::any replaced;
  GlyphVectorFields fields;
  {
    FontEngine::Session session(engine);
    // The font's state is read inside the session, since the engine lock guards every FontState's
    // face.
    fontState = NativeStateOf<FontState>(*fontObject);
    // A font without native state ends the call here, leaving the Java fields untouched.
    if (!fontState) return;
    std::shared_ptr<GlyphVectorState> state = NativeStateOf<GlyphVectorState>(*object);
    // A receiver without GlyphVector state gets a fresh one, and std::exchange keeps whatever it
    // held in `replaced`.
    if (!state) {
      state = std::make_shared<GlyphVectorState>();
      replaced = std::exchange(object->state, std::any(state));
    }
    if (paragraph) {
      fields = LayoutParagraph(session, *state, fontState, text, *paragraph, floatFields);
    } else {
      fields = LayoutSingleLine(session, *state, fontState, text, floatFields);
    }
  }
  // The fields are written after the session has ended, so these VM calls run without the engine
  // lock.
  WriteLayoutFields(vm, self, fields);
}

bool CreateTexture(FontEngine& engine, FakeJvm& vm, JavaSelf self) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object) return false;
  RgbaCanvas canvas;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<GlyphVectorState> state = NativeStateOf<GlyphVectorState>(*object);
    // Without a laid-out font and face there is nothing to paint, so no texture is made and the
    // fields keep their values.
    if (!state || !state->font || !state->font->face) return false;
    PaintLayout(session, *state, canvas);
  }
  // The GL upload runs outside the session; only the painted canvas crosses over.
  GLuint texture = 0;
  {
    SavedTextureBinding binding;
    texture = NewLinearTexture(GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, canvas.width, canvas.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 canvas.pixels.data());
  }
  // The GL name is stored as a Java int, next to the power-of-two size the canvas was given.
  vm.SetFieldValue(self, "texId", JniVal::FromInt(static_cast<int32_t>(texture)));
  vm.SetFieldValue(self, "texWidth", JniVal::FromInt(canvas.width));
  vm.SetFieldValue(self, "texHeight", JniVal::FromInt(canvas.height));
  return true;
}

// Needs all four arguments.
bool RenderToTexture(FontEngine& engine, FakeJvm& vm, JavaSelf self, uint32_t texture, int32_t width, int32_t height,
                     std::optional<float> scale) {
  std::shared_ptr<JniObject> object = vm.GetObject(self);
  if (!object || !scale) return false;
  // Sizes are raised to 1 before the limit check, so a zero or negative size draws a 1 x 1 image.
  width = std::max(1, width);
  height = std::max(1, height);
  std::vector<uint8_t> luminance;
  {
    FontEngine::Session session(engine);
    std::shared_ptr<GlyphVectorState> state = NativeStateOf<GlyphVectorState>(*object);
    if (!state || !state->font || !state->font->face || state->lines.empty()) return false;
    // Nothing larger than the context could take is ever allocated.
    GLint maxSide = 0;
    // The limit is read from the current context and checked before PaintLuminance allocates width
    // x height bytes.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (width > maxSide || height > maxSide) return false;
    PaintLuminance(session, *state, width, height, *scale, luminance);
  }
  SavedTextureBinding binding;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Luminance rows are width bytes with no padding, and the default alignment of 4 would misread
  // them whenever width is not a multiple of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance.data());
  return true;
}

}  // namespace

JavaClassInfo GlyphVectorClass(CorvalisRuntime& rt) {
  JavaClass c(kGlyphVectorClass);
  c.FieldDefaults({"offsetX", "offsetY", "boundsW", "boundsH", "pixelBoundsW", "pixelBoundsH", "pixelTopOffset"},
                  JniVal::FromFloat(0));
  c.FieldDefaults({"numLines", "texWidth", "texHeight"}, JniVal::FromInt(0));
  // texId starts at -1 and holds a GL name only after createTexture has run.
  c.FieldDefaults({"texId"}, JniVal::FromInt(-1));
  c.State([] { return std::any(std::make_shared<GlyphVectorState>()); });
  // Each method lambda holds its own reference to the shared engine.
  std::shared_ptr<FontEngine> engine = rt.Fonts();
  c.Instance({
      // Font and text.
      {"init",
       [engine](FakeJvm& vm, JavaSelf self, uint64_t font, std::optional<std::string> text) {
         // Without text nothing is laid out and the fields keep their values.
         if (text) Layout(*engine, vm, self, font, *text, std::nullopt);
       }},
      // Font, text, wrap width, maximum height, limit mode and alignment.
      {"initWithParagraph",
       [engine](FakeJvm& vm, JavaSelf self, uint64_t font, std::string text, float wrapWidth, float maxHeight,
                int32_t limitMode, std::optional<int32_t> alignment) {
         // Without an alignment the call does nothing; wrap width, height and limit mode are
         // passed on unchecked.
         if (alignment) {
           Layout(*engine, vm, self, font, text, ParagraphRequest{wrapWidth, maxHeight, limitMode, *alignment});
         }
       }},
      {"createTexture", [engine](FakeJvm& vm, JavaSelf self) { return CreateTexture(*engine, vm, self); }},
      // Texture, width, height and scale.
      {"renderToTexture",
       [engine](FakeJvm& vm, JavaSelf self, uint32_t texture, int32_t width, int32_t height,
                std::optional<float> scale) {
         return RenderToTexture(*engine, vm, self, texture, width, height, scale);
       }},
  });
  return std::move(c).Build();
}

}  // namespace gameclasses
