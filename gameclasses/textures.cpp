// The game's texture calls: image files decoded into GL textures, and raw
// livery pixels packed into ETC1 blocks.
#include "gameclasses/glyph_layout.h"
#include "gameclasses/java_bodies.h"
#include "gameclasses/texture_pixels.h"
#include "gameclasses/texture_upload.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"

namespace gameclasses {

namespace {

constexpr const char* kTextureInfoClass = "com/corvalis/zentoro/TextureInfo";

// Uploads the image into the top rows of a power-of-two texture.
GLuint UploadImage(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t texWidth,
                   int32_t texHeight) {
  // This puts back the caller's binding once UploadImage returns, since NewLinearTexture leaves
  // the new texture bound.
  SavedTextureBinding binding;
  GLuint texture = NewLinearTexture(GL_REPEAT);
  // The texture is allocated at full power-of-two size with no data before the image goes in.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Rows arrive bottom first, so the image sits at y = texHeight - height. A 100-row image in a
  // 128-row texture fills rows 28 to 127.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, texHeight - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return texture;
}

// The pixel memory of a direct buffer or a primitive array; false for any
// other object.
bool PixelMemory(const JniObject& object, Etc1Source& source) {
  if (object.kind == JniObjectKind::DirectBuffer && object.directAddress != 0) {
    // A negative capacity is refused before it would wrap in the cast to uint64_t.
    if (object.capacity < 0) return false;
    source.bytes = reinterpret_cast<const uint8_t*>(object.directAddress);
    source.size = static_cast<uint64_t>(object.capacity);
    return true;
  }
  // A direct buffer with no address falls through and uses the bytes the object holds. Any other
  // object must be a primitive array.
  if (object.kind != JniObjectKind::DirectBuffer && JniArrayElementSize(object.kind) == 0) return false;
  source.bytes = object.bytes.data();
  source.size = object.bytes.size();
  return true;
}

// Pixels, width, height, bytes per pixel and stride; all five are needed.
uint64_t CompressTextureToEtc1(FakeJvm& vm, uint64_t pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                               std::optional<int32_t> stride) {
  // Without the fifth argument the game gets 0, a null reference.
  if (!stride) return 0;
  std::shared_ptr<JniObject> object = vm.GetObject(pixels);
  Etc1Source source;
  if (!object || !PixelMemory(*object, source)) return 0;
  source.width = width;
  source.height = height;
  source.bytesPerPixel = bytesPerPixel;
  source.stride = *stride;
  std::vector<uint8_t> blocks;
  if (!PackEtc1(source, blocks)) return 0;
  // The packed blocks become a new direct ByteBuffer for the game; any earlier failure returns 0
  // instead.
  return vm.NewDirectByteBufferFromBytes(std::move(blocks));
}

}  // namespace

uint64_t LoadTextureFromMemory(FakeJvm& vm, uint64_t bytes, std::optional<int32_t> count) {
  if (!count) return 0;
  std::shared_ptr<JniObject> array = vm.GetObject(bytes);
  // Only the first count bytes are decoded, so count must be at least 1 and fit inside the byte
  // array.
  if (!array || array->kind != JniObjectKind::ByteArray || *count < 1 ||
      array->bytes.size() < static_cast<size_t>(*count)) {
    return 0;
  }
  RgbaImage image;
  if (!DecodeRgbaImage(array->bytes.data(), static_cast<size_t>(*count), image)) return 0;
  int32_t texWidth = NextPow2Capped(image.width);
  int32_t texHeight = NextPow2Capped(image.height);
  GLuint texture = UploadImage(PremultipliedBottomUp(image), image.width, image.height, texWidth, texHeight);
  // TextureInfo records the GL name, the image's own size and the padded texture size, so the game
  // can scale texture coordinates.
  uint64_t info = vm.NewObjectOfClass(kTextureInfoClass, {});
  vm.SetFieldValue(info, "texId", JniVal::FromInt(static_cast<int32_t>(texture)));
  vm.SetFieldValue(info, "width", JniVal::FromInt(image.width));
  vm.SetFieldValue(info, "height", JniVal::FromInt(image.height));
  vm.SetFieldValue(info, "texWidth", JniVal::FromInt(texWidth));
  vm.SetFieldValue(info, "texHeight", JniVal::FromInt(texHeight));
  return info;
}

JavaClassInfo TextureInfoClass() {
  JavaClass c(kTextureInfoClass);
  // All five fields are ints that start at 0.
  c.FieldDefaults({"texId", "width", "height", "texWidth", "texHeight"}, JniVal::FromInt(0));
  return std::move(c).Build();
}

JavaClassInfo CarLiveryBakerClass() {
  JavaClass c("com/corvalis/zentoro/CarLiveryBaker");
  // The game's static compressTextureToETC1 runs CompressTextureToEtc1.
  c.Static({{"compressTextureToETC1", CompressTextureToEtc1}});
  return std::move(c).Build();
}

}  // namespace gameclasses
