#pragma once
// Image files built in memory for the decoder tests: PNG and JPEG through the
// libraries' own writers, the simpler formats byte by byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// After <cstdio>, which it needs.
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "le_bytes.h"

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
inline void PutBe16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void PutBe32(Bytes& out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v);
}

struct PngSpec {
  PngSpec(int w, int h, int type = PNG_COLOR_TYPE_RGBA, int bits = 8)
      : width(w), height(h), colorType(type), depth(bits) {}
  int width;
  int height;
  int colorType;
  int depth;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
  bool grayKey = false;               // tRNS of a grey image: value 0 is transparent
  Bytes rows;                         // packed rows as libpng takes them
};

inline Bytes WritePng(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  }
  if (spec.grayKey) {
    png_color_16 key{};
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows;
  for (int y = 0; y < spec.height; ++y) rows.push_back(const_cast<uint8_t*>(spec.rows.data()) + y * rowBytes);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The width and height in the PNG's header, its checksum made to match.
inline void SetPngSize(Bytes& png, uint32_t width, uint32_t height) {
  const size_t ihdr = 8 + 4;  // the chunk's type, then its data
  png_save_uint_32(png.data() + ihdr + 4, width);
  png_save_uint_32(png.data() + ihdr + 8, height);
  png_save_uint_32(png.data() + ihdr + 4 + 13, static_cast<uint32_t>(crc32(0, png.data() + ihdr, 4 + 13)));
}

struct JpegCoding {
  bool progressive = false;
  bool arithmetic = false;
  bool adobeMarker = true;  // CMYK only: false leaves out the marker that says the samples are inverted
};

// A JPEG of `components` interleaved samples per pixel in `space`, quality 100.
inline Bytes WriteJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples,
                       JpegCoding coding = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (coding.progressive) jpeg_simple_progression(&c);
  c.arith_code = coding.arithmetic ? TRUE : FALSE;
  if (!coding.adobeMarker) c.write_Adobe_marker = FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) + c.next_scanline * width * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  free(buffer);
  return out;
}

// The width and height in the JPEG's frame header (the first SOF marker).
inline void SetJpegFrameSize(Bytes& jpeg, uint16_t width, uint16_t height) {
  for (size_t at = 2; at + 9 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    uint8_t marker = jpeg[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<uint8_t>(height);
      jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<uint8_t>(width);
      return;
    }
  }
}

// "P5" (grey) or "P6" (RGB) with the given maximum value and samples.
inline Bytes WritePnm(char kind, int width, int height, int maxValue, const Bytes& samples) {
  Bytes out;
  Append(out, std::string("P") + kind + "\n# made by a test\n" + std::to_string(width) + " " + std::to_string(height) +
                  "\n" + std::to_string(maxValue) + "\n");
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// RGB(A) PSD, 8 bits, planar samples; `rle` codes each channel as literal runs.
inline Bytes WritePsd(int width, int height, int channels, const Bytes& planes, bool rle) {
  Bytes out;
  Append(out, "8BPS");
  PutBe16(out, 1);
  out.insert(out.end(), 6, 0);
  PutBe16(out, channels);
  PutBe32(out, height);
  PutBe32(out, width);
  PutBe16(out, 8);
  PutBe16(out, 3);
  for (int section = 0; section < 3; ++section) PutBe32(out, 0);
  PutBe16(out, rle ? 1 : 0);
  if (!rle) {
    out.insert(out.end(), planes.begin(), planes.end());
    return out;
  }
  Bytes data;
  for (int ch = 0; ch < channels; ++ch) {
    for (int y = 0; y < height; ++y) {
      PutBe16(out, static_cast<uint32_t>(width + 1));  // bytes of this row
      data.push_back(static_cast<uint8_t>(width - 1));  // one literal run
      auto row = planes.begin() + (ch * height + y) * width;
      data.insert(data.end(), row, row + width);
    }
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A GIF with a global palette and one frame covering the screen; the LZW
// stream restarts with a clear code often enough to keep 9-bit codes.
inline Bytes WriteGif(int width, int height, const std::vector<png_color>& palette, const Bytes& indices) {
  Bytes out;
  Append(out, "GIF89a");
  AppendLe16(out, width);
  AppendLe16(out, height);
  out.push_back(0xF7);  // global table of 256 colours
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < 256; ++i) {
    png_color c = i < static_cast<int>(palette.size()) ? palette[i] : png_color{0, 0, 0};
    out.insert(out.end(), {c.red, c.green, c.blue});
  }
  out.push_back(0x2C);
  AppendLe16(out, 0);
  AppendLe16(out, 0);
  AppendLe16(out, width);
  AppendLe16(out, height);
  out.push_back(0);
  out.push_back(8);  // minimum code size
  Bytes codes;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      codes.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 100 == 0) put(256);
    put(indices[i]);
  }
  put(257);
  if (count > 0) codes.push_back(static_cast<uint8_t>(bits));
  for (size_t at = 0; at < codes.size(); at += 255) {
    size_t n = std::min<size_t>(255, codes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + at, codes.begin() + at + n);
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

// Radiance RGBE: flat for widths below 8, run-length coded (literal runs)
// from 8 on, as readers expect. `rgbe` holds four bytes a pixel.
inline Bytes WriteHdr(int width, int height, const Bytes& rgbe) {
  Bytes out;
  Append(out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) +
                  "\n");
  if (width < 8) {
    out.insert(out.end(), rgbe.begin(), rgbe.end());
    return out;
  }
  for (int y = 0; y < height; ++y) {
    out.insert(out.end(), {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)});
    for (int k = 0; k < 4; ++k) {
      for (int x = 0; x < width; x += 128) {
        int n = std::min(128, width - x);
        out.push_back(static_cast<uint8_t>(n));
        for (int i = 0; i < n; ++i) out.push_back(rgbe[(static_cast<size_t>(y) * width + x + i) * 4 + k]);
      }
    }
  }
  return out;
}

// 24-bit bottom-up BMP with the 40-byte header.
inline Bytes WriteBmp(int width, int height, const Bytes& rgb) {
  int rowBytes = (width * 3 + 3) / 4 * 4;
  Bytes out;
  Append(out, "BM");
  AppendLe32(out, 54 + rowBytes * height);
  AppendLe32(out, 0);
  AppendLe32(out, 54);
  AppendLe32(out, 40);
  AppendLe32(out, width);
  AppendLe32(out, height);
  AppendLe16(out, 1);
  AppendLe16(out, 24);
  for (int i = 0; i < 6; ++i) AppendLe32(out, 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      out.insert(out.end(), {px[2], px[1], px[0]});
    }
    out.insert(out.end(), rowBytes - width * 3, 0);
  }
  return out;
}

// Indexed BMP (1, 4 or 8 bits), bottom-up, with the 40-byte header or the
// 12-byte OS/2 one (whose palette entries are three bytes).
inline Bytes WriteIndexedBmp(int width, int height, int bits, const std::vector<png_color>& palette,
                             const Bytes& indices, bool os2 = false) {
  int headerSize = os2 ? 12 : 40;
  int entrySize = os2 ? 3 : 4;
  int rowBytes = (width * bits + 31) / 32 * 4;
  uint32_t offset = 14 + headerSize + static_cast<uint32_t>(palette.size()) * entrySize;
  Bytes out;
  Append(out, "BM");
  AppendLe32(out, offset + rowBytes * height);
  AppendLe32(out, 0);
  AppendLe32(out, offset);
  AppendLe32(out, headerSize);
  if (os2) {
    AppendLe16(out, width);
    AppendLe16(out, height);
  } else {
    AppendLe32(out, width);
    AppendLe32(out, height);
  }
  AppendLe16(out, 1);
  AppendLe16(out, bits);
  if (!os2) {
    for (int i = 0; i < 6; ++i) AppendLe32(out, 0);
  }
  for (const png_color& c : palette) {
    out.insert(out.end(), {c.blue, c.green, c.red});
    if (!os2) out.push_back(0);
  }
  for (int y = height - 1; y >= 0; --y) {
    Bytes row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      int bit = x * bits;
      row[bit / 8] |= static_cast<uint8_t>(indices[static_cast<size_t>(y) * width + x] << (8 - bits - bit % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}
