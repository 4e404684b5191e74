// JPEG through libjpeg-turbo into 8-bit RGBA. Run as its own fuzzers run it:
// corrupt or missing data is a failure rather than a warning (so a few bytes
// cannot stand for a whole image of filler), and the number of progressive
// scans is limited. Huffman-coded files only, whose data must hold a few bits
// for each block before any pixel memory is taken. CMYK files are turned
// into RGB, read as inverted where Adobe's marker says so.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>

#include "gameclasses/image_codecs.h"

namespace {

constexpr int kMaxScans = 500;
// Coefficient buffers of progressive files; the RGBA image takes the rest.
constexpr long kMaxLibraryMemory = static_cast<long>(kDecodeBudgetBytes / 2);

// libjpeg's state, destroyed on every way out.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  jmp_buf failed;

  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() { jpeg_destroy_decompress(&info); }
};

JpegDecoder& DecoderOf(j_common_ptr c) { return *static_cast<JpegDecoder*>(c->client_data); }

[[noreturn]] void Fail(j_common_ptr c) { longjmp(DecoderOf(c).failed, 1); }

// Warnings about the header's version fields change no pixel; every other
// warning means data was missing or wrong.
void OnMessage(j_common_ptr c, int level) {
  if (level >= 0) return;
  int code = c->err->msg_code;
  if (code != JWRN_EXTRANEOUS_DATA && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM) Fail(c);
}

void Quiet(j_common_ptr) {}

void LimitScans(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) Fail(c);
}

// A Huffman-coded block takes a code of at least one bit for its DC value
// and, in a sequential scan, at least one more for its AC values. A file that
// decodes has a scan and codes every block of each component it scans, so
// its data holds that many bits for the component with the fewest blocks.
bool DataHoldsTheBlocks(const jpeg_decompress_struct& info, size_t count) {
  uint64_t fewest = UINT64_MAX;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    fewest = std::min(fewest, uint64_t{component.width_in_blocks} * component.height_in_blocks);
  }
  uint64_t bitsPerBlock = info.progressive_mode ? 1 : 2;
  return fewest * bitsPerBlock <= uint64_t{count} * 8;
}

// The libjpeg calls that may fail, each in a frame of its own that holds no
// C++ object, since a failure leaves by longjmp.
bool Start(JpegDecoder* d, const uint8_t* bytes, size_t count) {
  if (setjmp(d->failed)) return false;
  jpeg_create_decompress(&d->info);
  d->info.mem->max_memory_to_use = kMaxLibraryMemory;
  d->info.progress = &d->progress;
  jpeg_mem_src(&d->info, bytes, static_cast<unsigned long>(count));
  if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK) return false;
  // Arithmetic coding fills any number of blocks from a few bytes.
  if (d->info.arith_code || !DataHoldsTheBlocks(d->info, count)) return false;
  switch (d->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      d->info.out_color_space = JCS_EXT_RGBA;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d->info.out_color_space = JCS_CMYK;
      break;
    default:
      return false;
  }
  if (!ImageSizeAllowed(d->info.image_width, d->info.image_height, 4)) return false;
  jpeg_start_decompress(&d->info);
  return d->info.output_components == 4 && d->info.output_width == d->info.image_width &&
         d->info.output_height == d->info.image_height;
}

bool ReadRows(JpegDecoder* d, uint8_t* pixels) {
  if (setjmp(d->failed)) return false;
  size_t stride = size_t{d->info.output_width} * 4;
  while (d->info.output_scanline < d->info.output_height) {
    JSAMPROW row = pixels + d->info.output_scanline * stride;
    if (jpeg_read_scanlines(&d->info, &row, 1) != 1) return false;
  }
  return true;
}

// Red, green or blue: what its cyan, magenta or yellow and the black both
// leave uncovered, each given as 255 for no ink.
uint8_t Uncovered(uint8_t colour, uint8_t black) {
  unsigned t = unsigned{colour} * black + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

bool DecodeJpegImage(const uint8_t* bytes, size_t count, RgbaImage& out) {
  JpegDecoder d;
  d.info.err = jpeg_std_error(&d.errors);
  d.errors.error_exit = Fail;
  d.errors.emit_message = OnMessage;
  d.errors.output_message = Quiet;
  d.progress.progress_monitor = LimitScans;
  d.info.client_data = &d;
  if (!Start(&d, bytes, count)) return false;
  out.width = static_cast<int32_t>(d.info.output_width);
  out.height = static_cast<int32_t>(d.info.output_height);
  out.pixels.assign(size_t{d.info.output_width} * d.info.output_height * 4, 0);
  if (!ReadRows(&d, out.pixels.data())) {
    out = RgbaImage{};
    return false;
  }
  if (d.info.out_color_space == JCS_CMYK) {
    // Adobe stores ink inverted (255: none) and says so in its marker;
    // without the marker 0 is no ink.
    uint8_t flip = d.info.saw_Adobe_marker ? 0 : 255;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      uint8_t* px = out.pixels.data() + i;
      for (int c = 0; c < 3; ++c) px[c] = Uncovered(px[c] ^ flip, px[3] ^ flip);
      px[3] = 255;
    }
  }
  return true;
}
