/*
 * Unpacks one 8-byte ETC1 block with libETC1, widening its 16 RGB pixels to opaque RGBA.
 */
#include "gles/etc1_codec.h"

#include <ETC1/etc1.h>

RgbaBlock DecodeEtc1Block(const uint8_t* block) {
  etc1_byte rgb[ETC1_DECODED_BLOCK_SIZE];
  etc1_decode_block(block, rgb);
  RgbaBlock pixels;
  for (int i = 0; i < 16; ++i) pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255};
  return pixels;
}
