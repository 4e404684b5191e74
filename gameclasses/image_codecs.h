#pragma once
// The decoders behind DecodeRgbaImage: libpng, libjpeg-turbo, our own PSD
// reader, and stb_image for the other formats once their headers have been
// checked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameclasses/image_decoder.h"

enum class ImageFormat { kUnknown, kPng, kJpeg, kBmp, kGif, kPsd, kPnm, kHdr };

// The format named by the file's signature; kUnknown for anything else
// (TGA and PIC included).
ImageFormat SniffImageFormat(const uint8_t* bytes, size_t count);

// What a decoder holds at its peak, all buffers together.
constexpr int64_t kDecodeBudgetBytes = int64_t{512} << 20;

// Whether a width x height image may be decoded by a decoder that needs
// `workingBytesPerPixel` bytes per pixel at its peak.
bool ImageSizeAllowed(int64_t width, int64_t height, int64_t workingBytesPerPixel);

// What the header of a BMP, GIF, PNM or HDR file declares.
struct ImageHeader {
  int64_t width = 0;
  int64_t height = 0;
  uint64_t bytesNeeded = 0;          // the least the file must hold for those pixels
  int64_t workingBytesPerPixel = 8;  // stb's image and our copy of it, or more
  bool shortPalette = false;         // an indexed BMP whose palette stb_image would read short
};

// False for a header the decoder should not be given: malformed, a variant
// it reads wrongly (16-bit PNM) or pixel data it could read past the end of.
bool ReadStbImageHeader(ImageFormat format, const uint8_t* bytes, size_t count, ImageHeader& out);

// An indexed BMP whose palette stb_image would read short of the entries its
// pixels can name, laid out again with every entry there: the file's own,
// then opaque black. Empty for any other file.
std::vector<uint8_t> BmpWithFullPalette(const uint8_t* bytes, size_t count);

bool DecodePngImage(const uint8_t* bytes, size_t count, RgbaImage& out);
bool DecodeJpegImage(const uint8_t* bytes, size_t count, RgbaImage& out);
bool DecodePsdImage(const uint8_t* bytes, size_t count, RgbaImage& out);
// Runs stb_image on a file whose header ReadStbImageHeader accepted.
bool DecodeStbImage(const uint8_t* bytes, size_t count, const ImageHeader& header, RgbaImage& out);
