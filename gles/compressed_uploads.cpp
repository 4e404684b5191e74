/*
 * Sends the guest's compressed texture uploads either straight to the host or through the software
 * decoders as RGBA. Formats the host lacks are always decoded. S3TC is decoded only when the host
 * has no DXT support or when a texture's level 0 could not go up compressed. decodedTextures_
 * remembers those textures, so their later levels and sub-images use the same storage. When
 * decoding fails for any reason, the host's compressed call runs instead and reports the error.
 */
#include <GLES2/gl2.h>
#include <GLES3/gl3.h>

#include <new>
#include <vector>

#include "gles/block_decoders.h"
#include "gles/gles_bridge.h"
#include "gles/pixel_store.h"

namespace {

enum class FormatClass { kS3tc, kAlwaysDecoded, kOther };

FormatClass ClassOf(GLenum format) {
  switch (format) {
    case kFormatDxt1Rgb:
    case kFormatDxt1Rgba:
    case kFormatDxt3:
    case kFormatDxt5:
      return FormatClass::kS3tc;
    case kFormatAtcRgb:
    case kFormatAtcExplicitAlpha:
    case kFormatAtcInterpolatedAlpha:
    case kFormatEtc1:
    case kFormatPvrtcRgb4:
    case kFormatPvrtcRgb2:
    case kFormatPvrtcRgba4:
    case kFormatPvrtcRgba2:
      return FormatClass::kAlwaysDecoded;
    default:
      return FormatClass::kOther;
  }
}

GLuint BoundTexture(GLenum target) {
  GLint id = 0;
  // Any target other than GL_TEXTURE_2D reads the cube-map binding.
  glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP, &id);
  return static_cast<GLuint>(id);
}

// Where the game's compressed bytes are: in client memory, or, while it has
// a pixel-unpack buffer bound, in that buffer at the offset its data address
// gives, read through a mapping of the range.
class CompressedBytes {
 public:
  CompressedBytes(bool buffers, bool mappable, const void* data, GLsizei imageSize) {
    GLint bound = 0;
    // Without host pixel buffers, data is always treated as a client pointer.
    if (buffers) glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    if (bound == 0) {
      bytes_ = static_cast<const uint8_t*>(data);
      return;
    }
    // A range the host would refuse stays with the host, which reports it.
    if (!mappable || imageSize <= 0) return;
    GLint64 size = 0;
    GLint busy = GL_FALSE;
    glGetBufferParameteri64v(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &busy);
    // With a buffer bound, the guest's data pointer is an offset into that buffer.
    const uint64_t offset = reinterpret_cast<uint64_t>(data);
    const uint64_t length = static_cast<uint64_t>(imageSize);
    // The length is tested against size - offset rather than offset + length, so the sum cannot
    // wrap; a buffer that is already mapped cannot be mapped again.
    if (busy || size <= 0 || offset > static_cast<uint64_t>(size) || length > static_cast<uint64_t>(size) - offset) {
      return;
    }
    bytes_ = static_cast<const uint8_t*>(glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, static_cast<GLintptr>(offset),
                                                          static_cast<GLsizeiptr>(length), GL_MAP_READ_BIT));
    // The destructor unmaps only after a successful mapping, and copying is deleted so the range
    // is unmapped once.
    mapped_ = bytes_ != nullptr;
  }
  ~CompressedBytes() {
    if (mapped_) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
  }
  CompressedBytes(const CompressedBytes&) = delete;
  CompressedBytes& operator=(const CompressedBytes&) = delete;
  // Null when there is nothing to decode from.
  const uint8_t* Bytes() const { return bytes_; }

 private:
  const uint8_t* bytes_ = nullptr;
  bool mapped_ = false;
};

}  // namespace

template <typename Upload>
bool GlesBridge::UploadDecoded(GLenum format, GLsizei width, GLsizei height, const void* data, GLsizei imageSize,
                               Upload upload) {
  // Too large for the host: the host's own call reports the error, and a
  // hostile size never turns into a huge buffer.
  if (width > maxTextureSize_ || height > maxTextureSize_) return false;
  std::vector<uint8_t> pixels;
  {
    CompressedBytes source(hostPixelBuffers_, hostGlesVersion_ >= 30, data, imageSize);
    if (!source.Bytes()) return false;
    // An allocation failure while decoding returns false, so the caller falls back to the host's
    // compressed call.
    try {
      if (!DecodeCompressedTexture(format, width, height, source.Bytes(), imageSize, pixels)) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  NeutralPixelStore neutral(PixelTransfer::kUnpack, hostUnpackSubimage_, hostPixelBuffers_);
  upload(pixels.data());
  return true;
}

void GlesBridge::GuestCompressedTexImage2D(GLenum target, GLint level, GLenum format, GLsizei width, GLsizei height,
                                           GLint border, GLsizei imageSize, const void* data) {
  FormatClass kind = ClassOf(format);
  bool decode = kind == FormatClass::kAlwaysDecoded;
  if (kind == FormatClass::kS3tc) {
    GLuint texture = BoundTexture(target);
    // A level 0 upload made of whole blocks goes to the host compressed.
    if (hostDxt_ && level == 0 && width % 4 == 0 && height % 4 == 0) {
      // Stays compressed on every level from now on.
      if (texture != 0) decodedTextures_.erase(texture);
    } else if (hostDxt_ && level != 0) {
      // Later levels follow level 0: they are decoded only if the texture was decoded there. A
      // negative level goes to the host, which reports it.
      decode = level > 0 && decodedTextures_.count(texture) != 0;
    } else {
      // Texture 0 is never recorded, so when the host has DXT its later levels are not decoded.
      if (texture != 0) decodedTextures_.insert(texture);
      decode = true;
    }
  }
  if (decode && UploadDecoded(format, width, height, data, imageSize, [&](const uint8_t* pixels) {
        glTexImage2D(target, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      })) {
    return;
  }
  glCompressedTexImage2D(target, level, format, width, height, border, imageSize, data);
}

void GlesBridge::GuestCompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                                              GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  FormatClass kind = ClassOf(format);
  bool decode = kind == FormatClass::kAlwaysDecoded;
  // Sub-images match how the texture's storage was made: they are decoded when the host has no DXT
  // or when level 0 was decoded.
  if (kind == FormatClass::kS3tc) decode = !hostDxt_ || decodedTextures_.count(BoundTexture(target)) != 0;
  if (decode && UploadDecoded(format, width, height, data, imageSize, [&](const uint8_t* pixels) {
        glTexSubImage2D(target, level, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      })) {
    return;
  }
  glCompressedTexSubImage2D(target, level, x, y, width, height, format, imageSize, data);
}
