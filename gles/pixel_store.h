#pragma once
// The pixel-store state of one transfer the bridge makes for itself, saved,
// made neutral and put back: the game's alignment, row length, skips and
// bound pixel buffer would otherwise change where the host reads or writes
// the bridge's tightly packed RGBA rows.
#include <GLES2/gl2.h>

enum class PixelTransfer { kPack, kUnpack };

class NeutralPixelStore {
 public:
  // subimage: the host lets the game set row length and skips; buffers: it
  // lets the game bind a pixel buffer for this direction.
  NeutralPixelStore(PixelTransfer transfer, bool subimage, bool buffers);
  ~NeutralPixelStore();
  NeutralPixelStore(const NeutralPixelStore&) = delete;
  NeutralPixelStore& operator=(const NeutralPixelStore&) = delete;

 private:
  PixelTransfer transfer_;
  bool subimage_;
  bool buffers_;
  // A query that writes nothing leaves the default.
  GLint alignment_ = 4;
  GLint subimageValues_[3] = {0, 0, 0};
  GLint buffer_ = 0;
};
