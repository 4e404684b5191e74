// Header checks for the formats stb_image decodes (BMP, GIF, PNM, HDR): each reads the header the
// way stb_image does and works out the least the file must hold for the
// pixels it declares, so stb_image never fills an image from nothing, reads
// past its data or spins at its end.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gameclasses/image_codecs.h"
#include "platform/little_endian.h"

namespace {

// The most pixels one byte of GIF image data can yield: each LZW code (one
// bit or more) adds one entry, so an entry's string is at most one longer
// than the previous one's, which keeps codes of a few bits short.
constexpr uint64_t kGifPixelsPerByte = 4096;

bool SideInRange(int64_t side) { return side >= 1 && side <= kMaxImageSide; }

// stb_image's byte reader: at the end it answers 0 without moving.
struct ByteReader {
  const uint8_t* p;
  const uint8_t* end;
  bool AtEnd() const { return p >= end; }
  char Get() { return p < end ? static_cast<char>(*p++) : '\0'; }
};

// What a BMP header says, checked the way stb_image reads it.
struct BmpLayout {
  uint32_t offset = 0;      // where the pixels start
  uint32_t headerSize = 0;  // 12 (OS/2), 40, 56, 108 or 124
  int64_t width = 0;
  int64_t height = 0;
  uint32_t bpp = 0;
  int64_t paletteEntries = 0;  // indexed files: the entries between the header and the pixels
  int64_t entriesRead = 0;     // and those stb_image reads of them
};

bool ReadBmpLayout(const uint8_t* b, size_t count, BmpLayout& out) {
  if (count < 18) return false;
  out.offset = ReadLe32(b + 10);
  out.headerSize = ReadLe32(b + 14);
  if (out.offset > INT32_MAX) return false;
  uint32_t planes = 0;
  uint32_t compression = 0;
  if (out.headerSize == 12) {
    if (count < 26) return false;
    out.width = ReadLe16(b + 18);
    out.height = ReadLe16(b + 20);
    planes = ReadLe16(b + 22);
    out.bpp = ReadLe16(b + 24);
  } else if (out.headerSize == 40 || out.headerSize == 56 || out.headerSize == 108 || out.headerSize == 124) {
    if (count < 34) return false;
    out.width = static_cast<int32_t>(ReadLe32(b + 18));
    out.height = static_cast<int32_t>(ReadLe32(b + 22));
    planes = ReadLe16(b + 26);
    out.bpp = ReadLe16(b + 28);
    compression = ReadLe32(b + 30);
  } else {
    return false;
  }
  out.height = std::abs(out.height);  // negative: rows top first
  if (planes != 1 || (compression != 0 && compression != 3) || !SideInRange(out.width) || !SideInRange(out.height)) {
    return false;
  }
  if (out.bpp != 1 && out.bpp != 4 && out.bpp != 8 && out.bpp != 16 && out.bpp != 24 && out.bpp != 32) return false;
  if (out.bpp < 16) {
    bool os2 = out.headerSize == 12;
    int64_t paletteBytes = int64_t{out.offset} - 14 - out.headerSize;
    out.paletteEntries = paletteBytes / (os2 ? 3 : 4);
    // stb_image takes an OS/2 palette to be four entries (12 bytes) shorter
    // than the gap holds, and refuses one of more than 256.
    out.entriesRead = os2 ? out.paletteEntries - 4 : out.paletteEntries;
    if (paletteBytes < 0 || out.paletteEntries < 1 || out.entriesRead > 256) return false;
  }
  return true;
}

bool ReadBmp(const uint8_t* b, size_t count, ImageHeader& out) {
  BmpLayout bmp;
  if (!ReadBmpLayout(b, count, bmp)) return false;
  int64_t rowBytes = (bmp.width * bmp.bpp + 31) / 32 * 4;
  out.width = bmp.width;
  out.height = bmp.height;
  out.bytesNeeded = uint64_t{bmp.offset} + static_cast<uint64_t>(rowBytes * bmp.height);
  out.workingBytesPerPixel = 8;
  out.shortPalette = bmp.bpp < 16 && bmp.entriesRead < int64_t{1} << bmp.bpp;
  return true;
}

bool ReadGif(const uint8_t* b, size_t count, ImageHeader& out) {
  if (count < 13) return false;
  out.width = ReadLe16(b + 6);
  out.height = ReadLe16(b + 8);
  uint64_t pixels = static_cast<uint64_t>(out.width * out.height);
  out.bytesNeeded = 13 + (pixels + kGifPixelsPerByte - 1) / kGifPixelsPerByte;
  // The decoder keeps the canvas, the background and a per-pixel history.
  out.workingBytesPerPixel = 9;
  return SideInRange(out.width) && SideInRange(out.height);
}

bool PnmSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void SkipPnmSpaceAndComments(ByteReader& r, char& c) {
  for (;;) {
    while (!r.AtEnd() && PnmSpace(c)) c = r.Get();
    if (r.AtEnd() || c != '#') break;
    while (!r.AtEnd() && c != '\n' && c != '\r') c = r.Get();
  }
}

// Saturates instead of overflowing; anything that large is refused anyway.
int64_t ReadPnmInteger(ByteReader& r, char& c) {
  int64_t value = 0;
  while (!r.AtEnd() && c >= '0' && c <= '9') {
    value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
    c = r.Get();
  }
  return value;
}

bool ReadPnm(const uint8_t* b, size_t count, ImageHeader& out) {
  ByteReader r{b + 2, b + count};
  int64_t channels = b[1] == '6' ? 3 : 1;
  char c = r.Get();
  SkipPnmSpaceAndComments(r, c);
  out.width = ReadPnmInteger(r, c);
  SkipPnmSpaceAndComments(r, c);
  out.height = ReadPnmInteger(r, c);
  SkipPnmSpaceAndComments(r, c);
  int64_t maxValue = ReadPnmInteger(r, c);
  // The decoder mistakes 16-bit samples for 8-bit ones and reads past its
  // buffer converting them.
  if (maxValue > 255 || !SideInRange(out.width) || !SideInRange(out.height)) return false;
  out.bytesNeeded = static_cast<uint64_t>(r.p - b) + static_cast<uint64_t>(out.width * out.height * channels);
  out.workingBytesPerPixel = 8;
  return true;
}

// One header line as the HDR decoder reads it: up to 1023 characters, the
// rest of a longer line skipped, the byte that ends the file never kept.
std::string HdrLine(ByteReader& r) {
  std::string line;
  char c = r.Get();
  while (!r.AtEnd() && c != '\n') {
    line += c;
    if (line.size() == 1023) {
      while (!r.AtEnd() && r.Get() != '\n') {
      }
      break;
    }
    c = r.Get();
  }
  return line;
}

// Walks the scanlines the way the decoder reads them; false when the data
// ends before the last pixel, where the decoder would read zeros for ever.
bool HdrScanlinesComplete(const uint8_t* p, const uint8_t* end, int64_t width, int64_t height) {
  for (int64_t row = 0; row < height; ++row) {
    if (end - p < 4) return false;
    if (p[0] != 2 || p[1] != 2 || (p[2] & 0x80) != 0) {
      // Not run-length coded: these four bytes are the first pixel, and
      // every other pixel of the image follows flat.
      return (end - p - 4) / 4 >= width * height - 1;
    }
    if ((int64_t{p[2]} << 8 | p[3]) != width) return false;
    p += 4;
    for (int component = 0; component < 4; ++component) {
      int64_t filled = 0;
      while (filled < width) {
        if (p >= end) return false;
        int64_t code = *p++;
        if (code > 128) {
          if (p >= end || code - 128 > width - filled) return false;
          ++p;
          filled += code - 128;
        } else {
          if (code > width - filled || end - p < code) return false;
          p += code;
          filled += code;
        }
      }
    }
  }
  return true;
}

bool ReadHdr(const uint8_t* b, size_t count, ImageHeader& out) {
  ByteReader r{b, b + count};
  HdrLine(r);  // the signature
  bool rgbe = false;
  for (;;) {
    std::string line = HdrLine(r);
    if (line.c_str()[0] == '\0') break;
    if (std::strcmp(line.c_str(), "FORMAT=32-bit_rle_rgbe") == 0) rgbe = true;
  }
  if (!rgbe) return false;
  std::string size = HdrLine(r);
  const char* text = size.c_str();
  if (std::strncmp(text, "-Y ", 3) != 0) return false;
  char* rest = nullptr;
  long height = std::strtol(text + 3, &rest, 10);
  while (*rest == ' ') ++rest;
  if (std::strncmp(rest, "+X ", 3) != 0) return false;
  long width = std::strtol(rest + 3, nullptr, 10);
  if (!SideInRange(width) || !SideInRange(height)) return false;
  out.width = width;
  out.height = height;
  uint64_t start = static_cast<uint64_t>(r.p - b);
  // Narrow images are stored flat, four bytes a pixel.
  if (width < 8) {
    out.bytesNeeded = start + static_cast<uint64_t>(width * height * 4);
  } else {
    if (!HdrScanlinesComplete(r.p, r.end, width, height)) return false;
    out.bytesNeeded = start;
  }
  // Floats for every pixel, then the 8-bit image made from them.
  out.workingBytesPerPixel = 20;
  return true;
}

}  // namespace

bool ReadStbImageHeader(ImageFormat format, const uint8_t* bytes, size_t count, ImageHeader& out) {
  if (bytes == nullptr || count > INT_MAX) return false;
  switch (format) {
    case ImageFormat::kBmp:
      return ReadBmp(bytes, count, out);
    case ImageFormat::kGif:
      return ReadGif(bytes, count, out);
    case ImageFormat::kPnm:
      return count >= 2 && ReadPnm(bytes, count, out);
    case ImageFormat::kHdr:
      return ReadHdr(bytes, count, out);
    default:
      return false;
  }
}

std::vector<uint8_t> BmpWithFullPalette(const uint8_t* bytes, size_t count) {
  BmpLayout bmp;
  if (!ReadBmpLayout(bytes, count, bmp) || bmp.bpp >= 16) return {};
  int64_t full = int64_t{1} << bmp.bpp;
  if (bmp.entriesRead >= full) return {};
  bool os2 = bmp.headerSize == 12;
  size_t entrySize = os2 ? 3 : 4;
  size_t header = 14 + bmp.headerSize;
  size_t kept = static_cast<size_t>(std::min(bmp.paletteEntries, full)) * entrySize;
  // An OS/2 gap gets the 12 bytes more that stb_image skips after its palette.
  size_t palette = static_cast<size_t>(full) * entrySize + (os2 ? 12 : 0);
  std::vector<uint8_t> out;
  out.reserve(header + palette + (count - bmp.offset));
  out.insert(out.end(), bytes, bytes + header);
  out.insert(out.end(), bytes + header, bytes + header + kept);
  out.resize(header + palette, 0);  // black, and stb_image makes every entry opaque
  out.insert(out.end(), bytes + bmp.offset, bytes + count);
  uint32_t offset = static_cast<uint32_t>(header + palette);
  for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  return out;
}
