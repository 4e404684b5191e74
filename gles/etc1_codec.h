#pragma once
// The program's one ETC1 codec: Debian's libETC1, which qxv_gles links for
// everyone above it. Blocks are 8 bytes for 4 x 4 pixels; packing goes
// through <ETC1/etc1.h> (etc1_encode_block, etc1_encode_image), unpacking
// through DecodeEtc1Block, so both sides read the block the same way.
#include <cstdint>

#include "gles/block_decoders.h"

inline constexpr int kEtc1BlockBytes = 8;

// The 16 colours of one block, pixel (x, y) at 4y + x; alpha is 255.
RgbaBlock DecodeEtc1Block(const uint8_t* block);
