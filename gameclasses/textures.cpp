// The game's texture calls: image files decoded into GL textures, and raw
// livery pixels packed into ETC1 blocks.
#include "gameclasses/glyph_layout.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/texture_pixels.h"
#include "gameclasses/texture_upload.h"
#include "jvm/fake_jvm.h"

namespace gameclasses {

namespace {

constexpr const char* kTextureInfoClass = "com/corvalis/zentoro/TextureInfo";

// Uploads the image into the top rows of a power-of-two texture.
GLuint UploadImage(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t texWidth,
                   int32_t texHeight) {
  SavedTextureBinding binding;
  GLuint texture = NewLinearTexture(GL_REPEAT);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, texHeight - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return texture;
}

// The pixel memory of a direct buffer or a primitive array; false for any
// other object.
bool PixelMemory(const JniObject& object, Etc1Source& source) {
  if (object.kind == JniObjectKind::DirectBuffer && object.directAddress != 0) {
    if (object.capacity < 0) return false;
    source.bytes = reinterpret_cast<const uint8_t*>(object.directAddress);
    source.size = static_cast<uint64_t>(object.capacity);
    return true;
  }
  if (object.kind != JniObjectKind::DirectBuffer && JniArrayElementSize(object.kind) == 0) return false;
  source.bytes = object.bytes.data();
  source.size = object.bytes.size();
  return true;
}

JniVal CompressTextureToEtc1(FakeJvm& vm, const Args& a) {
  if (a.size() < 5) return Nothing();
  std::shared_ptr<JniObject> object = vm.GetObject(static_cast<uint64_t>(a[0].i));
  Etc1Source source;
  if (!object || !PixelMemory(*object, source)) return Nothing();
  source.width = static_cast<int32_t>(a[1].i);
  source.height = static_cast<int32_t>(a[2].i);
  source.bytesPerPixel = static_cast<int32_t>(a[3].i);
  source.stride = static_cast<int32_t>(a[4].i);
  std::vector<uint8_t> blocks;
  if (!PackEtc1(source, blocks)) return Nothing();
  return JniVal::FromHandle(vm.NewDirectByteBufferFromBytes(std::move(blocks)));
}

}  // namespace

JniVal LoadTextureFromMemory(FakeJvm& vm, const Args& a) {
  if (a.size() < 2) return Nothing();
  std::shared_ptr<JniObject> array = vm.GetObject(static_cast<uint64_t>(a[0].i));
  int32_t count = static_cast<int32_t>(a[1].i);
  if (!array || array->kind != JniObjectKind::ByteArray || count < 1 ||
      array->bytes.size() < static_cast<size_t>(count)) {
    return Nothing();
  }
  RgbaImage image;
  if (!DecodeRgbaImage(array->bytes.data(), static_cast<size_t>(count), image)) return Nothing();
  int32_t texWidth = NextPow2Capped(image.width);
  int32_t texHeight = NextPow2Capped(image.height);
  GLuint texture = UploadImage(PremultipliedBottomUp(image), image.width, image.height, texWidth, texHeight);
  uint64_t info = vm.NewObjectOfClass(kTextureInfoClass, {});
  vm.SetFieldValue(info, "texId", JniVal::FromInt(static_cast<int32_t>(texture)));
  vm.SetFieldValue(info, "width", JniVal::FromInt(image.width));
  vm.SetFieldValue(info, "height", JniVal::FromInt(image.height));
  vm.SetFieldValue(info, "texWidth", JniVal::FromInt(texWidth));
  vm.SetFieldValue(info, "texHeight", JniVal::FromInt(texHeight));
  return JniVal::FromHandle(info);
}

JavaClassInfo TextureInfoClass() {
  JavaClassInfo c;
  c.name = kTextureInfoClass;
  SetFieldDefaults(c, {"texId", "width", "height", "texWidth", "texHeight"}, JniVal::FromInt(0));
  return c;
}

JavaClassInfo CarLiveryBakerClass() {
  JavaClassInfo c;
  c.name = "com/corvalis/zentoro/CarLiveryBaker";
  AddMethods(
      c.name, c.staticMethods,
      {
          {"compressTextureToETC1", [](FakeJvm& vm, uint64_t, const Args& a) { return CompressTextureToEtc1(vm, a); }},
      });
  return c;
}

}  // namespace gameclasses
