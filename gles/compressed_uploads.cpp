#include <GLES2/gl2.h>
#include <GLES3/gl3.h>

#include <new>
#include <vector>

#include "gles/block_decoders.h"
#include "gles/gles_bridge.h"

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
  glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP, &id);
  return static_cast<GLuint>(id);
}

// Every unpack setting that changes how the host reads tightly packed RGBA
// from client memory, saved and made neutral for one upload.
class NeutralUnpack {
 public:
  NeutralUnpack(bool subimage, bool buffer) : subimage_(subimage), buffer_(buffer) {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (subimage_) {
      for (int i = 0; i < 3; ++i) {
        glGetIntegerv(kSubimageNames[i], &subimageValues_[i]);
        glPixelStorei(kSubimageNames[i], 0);
      }
    }
    if (buffer_) {
      glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
      if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
  }
  ~NeutralUnpack() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    if (subimage_) {
      for (int i = 0; i < 3; ++i) glPixelStorei(kSubimageNames[i], subimageValues_[i]);
    }
    if (buffer_ && unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
  }
  NeutralUnpack(const NeutralUnpack&) = delete;
  NeutralUnpack& operator=(const NeutralUnpack&) = delete;

 private:
  static constexpr GLenum kSubimageNames[3] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS};
  bool subimage_;
  bool buffer_;
  // A query that writes nothing leaves the default.
  GLint alignment_ = 4;
  GLint subimageValues_[3] = {0, 0, 0};
  GLint unpackBuffer_ = 0;
};

}  // namespace

template <typename Upload>
bool GlesBridge::UploadDecoded(GLenum format, GLsizei width, GLsizei height, const void* data, GLsizei imageSize,
                               Upload upload) {
  // Too large for the host: the host's own call reports the error, and a
  // hostile size never turns into a huge buffer.
  if (width > maxTextureSize_ || height > maxTextureSize_) return false;
  std::vector<uint8_t> pixels;
  try {
    if (!DecodeCompressedTexture(format, width, height, static_cast<const uint8_t*>(data), imageSize, pixels)) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  NeutralUnpack neutral(hostUnpackSubimage_, hostUnpackBuffer_);
  upload(pixels.data());
  return true;
}

void GlesBridge::GuestCompressedTexImage2D(GLenum target, GLint level, GLenum format, GLsizei width, GLsizei height,
                                           GLint border, GLsizei imageSize, const void* data) {
  FormatClass kind = ClassOf(format);
  bool decode = kind == FormatClass::kAlwaysDecoded;
  if (kind == FormatClass::kS3tc) {
    GLuint texture = BoundTexture(target);
    if (hostDxt_ && level == 0 && width % 4 == 0 && height % 4 == 0) {
      // Stays compressed on every level from now on.
      if (texture != 0) decodedTextures_.erase(texture);
    } else if (hostDxt_ && level != 0) {
      decode = level > 0 && decodedTextures_.count(texture) != 0;
    } else {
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
  if (kind == FormatClass::kS3tc) decode = !hostDxt_ || decodedTextures_.count(BoundTexture(target)) != 0;
  if (decode && UploadDecoded(format, width, height, data, imageSize, [&](const uint8_t* pixels) {
        glTexSubImage2D(target, level, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      })) {
    return;
  }
  glCompressedTexSubImage2D(target, level, x, y, width, height, format, imageSize, data);
}
