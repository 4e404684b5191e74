// PNG through libpng, turned into 8-bit RGBA the way the game has always
// received it: palettes and grey expanded, transparency keys as alpha,
// 16-bit samples cut to their high byte, no gamma correction.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "gameclasses/image_codecs.h"

namespace {

// Ancillary chunks (text, profiles) are never allowed to grow past this.
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;
// Deflate makes at most 1032 bytes of one: a 258-byte match in two bits.
constexpr uint64_t kMaxDeflateRatio = 1032;

struct PngInput {
  const uint8_t* bytes;
  size_t left;
};

void ReadInput(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->left) png_error(png, "truncated");
  std::memcpy(data, in->bytes, length);
  in->bytes += length;
  in->left -= length;
}

[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Ignore(png_structp, png_const_charp) {}

// libpng's read state, destroyed on every way out.
struct PngReadState {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;

  PngReadState() = default;
  PngReadState(const PngReadState&) = delete;
  PngReadState& operator=(const PngReadState&) = delete;
  ~PngReadState() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The bytes of compressed image data (IDAT chunks) the file holds, up to its
// end whatever the last chunk claims.
uint64_t CompressedImageBytes(const uint8_t* bytes, size_t count) {
  uint64_t total = 0;
  for (uint64_t at = 8; at + 8 <= count;) {
    uint64_t length = png_get_uint_32(bytes + at);
    const uint8_t* type = bytes + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) total += std::min<uint64_t>(length, count - at - 8);
    at += 12 + length;
  }
  return total;
}

// The libpng calls that may fail, each in a frame of its own that holds no
// C++ object, since a failure leaves by longjmp.
bool ReadHeader(png_structp png, png_infop info, uint32_t* width, uint32_t* height, uint32_t* storedBits) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  *storedBits = static_cast<uint32_t>(depth * png_get_channels(png, info));
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  return png_get_rowbytes(png, info) == size_t{*width} * 4;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

}  // namespace

bool DecodePngImage(const uint8_t* bytes, size_t count, RgbaImage& out) {
  PngReadState state;
  if (state.info == nullptr) return false;
  PngInput input{bytes, count};
  png_set_read_fn(state.png, &input, ReadInput);
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t storedBits = 0;
  if (!ReadHeader(state.png, state.info, &width, &height, &storedBits) || !ImageSizeAllowed(width, height, 4)) {
    return false;
  }
  // Pixel memory only for data that can inflate to every stored pixel.
  uint64_t storedBytes = uint64_t{width} * height * storedBits / 8;
  if (storedBytes > kMaxDeflateRatio * CompressedImageBytes(bytes, count)) return false;
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.pixels.assign(size_t{width} * height * 4, 0);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = out.pixels.data() + size_t{y} * width * 4;
  if (ReadRows(state.png, rows.data())) return true;
  out = RgbaImage{};
  return false;
}
