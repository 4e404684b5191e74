// Picks the decoder by the file's signature: libpng and libjpeg-turbo for the
// common formats, our own reader for PSD, stb_image for the rest only after
// their headers passed.
#include <cstring>
#include <new>

#include "gameclasses/image_codecs.h"

namespace {

// The length is checked before memcmp, so a file shorter than the signature never gets compared
// past its end; for example, a 1-byte file against PNG's 8 bytes answers false.
bool StartsWith(const uint8_t* bytes, size_t count, const char* signature, size_t length) {
  return count >= length && std::memcmp(bytes, signature, length) == 0;
}

}  // namespace

// Only the leading bytes are tested, and the first match wins. Only the binary P5 and P6 forms
// count as PNM, so text-form PNM files answer kUnknown.
ImageFormat SniffImageFormat(const uint8_t* bytes, size_t count) {
  if (StartsWith(bytes, count, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::kPng;
  if (StartsWith(bytes, count, "\xff\xd8", 2)) return ImageFormat::kJpeg;
  if (StartsWith(bytes, count, "BM", 2)) return ImageFormat::kBmp;
  if (StartsWith(bytes, count, "GIF87a", 6) || StartsWith(bytes, count, "GIF89a", 6)) return ImageFormat::kGif;
  if (StartsWith(bytes, count, "8BPS", 4)) return ImageFormat::kPsd;
  if (StartsWith(bytes, count, "P5", 2) || StartsWith(bytes, count, "P6", 2)) return ImageFormat::kPnm;
  if (StartsWith(bytes, count, "#?RADIANCE\n", 11) || StartsWith(bytes, count, "#?RGBE\n", 7)) return ImageFormat::kHdr;
  return ImageFormat::kUnknown;
}

// Both sides are at most kMaxImageSide, so their product cannot overflow. For HDR's 20 working
// bytes, 536870912 / 20 allows 26843545 pixels: 5000x5000 passes, but 8192x8192 is refused even
// though it is within kMaxImagePixels.
bool ImageSizeAllowed(int64_t width, int64_t height, int64_t workingBytesPerPixel) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return false;
  int64_t pixels = width * height;
  return pixels <= kMaxImagePixels && pixels <= kDecodeBudgetBytes / workingBytesPerPixel;
}

namespace {

// PNG, JPEG and PSD decoders make their own checks. The stb formats must pass the header, size and
// length checks, in that order, before stb_image runs.
bool DecodeByFormat(const uint8_t* bytes, size_t count, RgbaImage& out) {
  ImageFormat format = SniffImageFormat(bytes, count);
  switch (format) {
    case ImageFormat::kUnknown:
      return false;
    case ImageFormat::kPng:
      return DecodePngImage(bytes, count, out);
    case ImageFormat::kJpeg:
      return DecodeJpegImage(bytes, count, out);
    case ImageFormat::kPsd:
      return DecodePsdImage(bytes, count, out);
    default: {
      ImageHeader header;
      if (!ReadStbImageHeader(format, bytes, count, header)) return false;
      if (!ImageSizeAllowed(header.width, header.height, header.workingBytesPerPixel)) return false;
      // For example, a 100x100 24-bit BMP has 300-byte rows, (2400+31)/32*4, and a 54-byte offset,
      // so it needs 30054 bytes. A shorter file is refused here.
      if (header.bytesNeeded > count) return false;
      return DecodeStbImage(bytes, count, header, out);
    }
  }
}

}  // namespace

bool DecodeRgbaImage(const uint8_t* bytes, size_t count, RgbaImage& out) {
  if (bytes == nullptr || count == 0) return false;
  try {
    return DecodeByFormat(bytes, count, out);
  } catch (const std::bad_alloc&) {
    // Memory for the pixels is not there: as refused as a broken file.
    out = RgbaImage{};
    return false;
  }
}
