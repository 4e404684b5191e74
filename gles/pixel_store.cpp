/*
 * Saves the alignment, and where the host has them the row length, skips and pixel-buffer binding,
 * for one transfer direction; sets them to 1, 0 and no buffer; and restores the same set in the
 * destructor. The object must live only around the single pack or unpack call it guards.
 */
#include "gles/pixel_store.h"

#include <GLES3/gl3.h>

namespace {

struct PixelStoreNames {
  GLenum alignment;
  GLenum subimage[3];
  GLenum bufferBinding;
  GLenum bufferTarget;
};

const PixelStoreNames kPack = {GL_PACK_ALIGNMENT,
                               {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS},
                               GL_PIXEL_PACK_BUFFER_BINDING,
                               GL_PIXEL_PACK_BUFFER};
const PixelStoreNames kUnpack = {GL_UNPACK_ALIGNMENT,
                                 {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS},
                                 GL_PIXEL_UNPACK_BUFFER_BINDING,
                                 GL_PIXEL_UNPACK_BUFFER};

// Pack picks the pack names, anything else the unpack names.
const PixelStoreNames& NamesOf(PixelTransfer transfer) { return transfer == PixelTransfer::kPack ? kPack : kUnpack; }

}  // namespace

NeutralPixelStore::NeutralPixelStore(PixelTransfer transfer, bool subimage, bool buffers)
    : transfer_(transfer), subimage_(subimage), buffers_(buffers) {
  const PixelStoreNames& names = NamesOf(transfer_);
  glGetIntegerv(names.alignment, &alignment_);
  glPixelStorei(names.alignment, 1);
  if (subimage_) {
    for (int i = 0; i < 3; ++i) {
      glGetIntegerv(names.subimage[i], &subimageValues_[i]);
      glPixelStorei(names.subimage[i], 0);
    }
  }
  if (buffers_) {
    glGetIntegerv(names.bufferBinding, &buffer_);
    // Only a nonzero binding is cleared, and the destructor rebinds only then, so a zero binding
    // is left untouched both ways.
    if (buffer_ != 0) glBindBuffer(names.bufferTarget, 0);
  }
}

NeutralPixelStore::~NeutralPixelStore() {
  const PixelStoreNames& names = NamesOf(transfer_);
  glPixelStorei(names.alignment, alignment_);
  if (subimage_) {
    for (int i = 0; i < 3; ++i) glPixelStorei(names.subimage[i], subimageValues_[i]);
  }
  if (buffers_ && buffer_ != 0) glBindBuffer(names.bufferTarget, static_cast<GLuint>(buffer_));
}
