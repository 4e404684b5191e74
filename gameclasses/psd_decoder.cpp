// Photoshop files as the game has always received them (the way stb_image
// reads them): RGB with an optional alpha, 8 or 16 bits (the high byte kept),
// planes raw or PackBits-coded, the white matte taken off half-transparent
// pixels. Our own reader: stb_image's takes that matte off with colours that
// leave the byte range, and fills planes from nothing where data is missing.
#include <algorithm>
#include <cstring>

#include "gameclasses/image_codecs.h"

namespace {

uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

struct PsdLayout {
  int64_t width = 0;
  int64_t height = 0;
  uint32_t channels = 0;
  uint32_t bytesPerSample = 1;
  bool packBits = false;
  uint64_t data = 0;  // where the planes (or the row counts before them) start
};

bool ReadLayout(const uint8_t* b, size_t count, PsdLayout& out) {
  if (count < 26 || Be16(b + 4) != 1) return false;
  out.channels = Be16(b + 12);
  out.height = static_cast<int32_t>(Be32(b + 14));
  out.width = static_cast<int32_t>(Be32(b + 18));
  uint32_t depth = Be16(b + 22);
  uint32_t mode = Be16(b + 24);
  if (out.channels < 1 || out.channels > 16 || (depth != 8 && depth != 16) || mode != 3) return false;
  out.bytesPerSample = depth / 8;
  // Colour-mode data, image resources and layers: each a length and a block.
  uint64_t at = 26;
  for (int section = 0; section < 3; ++section) {
    if (at + 4 > count) return false;
    at += 4 + uint64_t{Be32(b + at)};
    if (at > count) return false;
  }
  if (at + 2 > count) return false;
  uint32_t compression = Be16(b + at);
  if (compression > 1) return false;
  out.packBits = compression == 1;
  out.data = at + 2;
  return true;
}

// One plane of PackBits runs into every fourth byte of `out`; the runs of a
// plane follow on from row to row. False when the data ends first or a run
// overshoots the plane.
bool UnpackPlane(const uint8_t*& p, const uint8_t* end, uint8_t* out, int64_t samples) {
  int64_t done = 0;
  while (done < samples) {
    if (p >= end) return false;
    int64_t code = *p++;
    if (code == 128) continue;
    if (code < 128) {
      int64_t n = code + 1;
      if (n > samples - done || end - p < n) return false;
      for (int64_t i = 0; i < n; ++i) out[(done + i) * 4] = p[i];
      p += n;
      done += n;
    } else {
      int64_t n = 257 - code;
      if (n > samples - done || p >= end) return false;
      for (int64_t i = 0; i < n; ++i) out[(done + i) * 4] = *p;
      ++p;
      done += n;
    }
  }
  return true;
}

// Half-transparent pixels are stored blended over white.
void TakeOffWhiteMatte(std::vector<uint8_t>& pixels) {
  for (size_t i = 0; i < pixels.size(); i += 4) {
    uint8_t* px = pixels.data() + i;
    if (px[3] == 0 || px[3] == 255) continue;
    float ra = 1.0f / (px[3] / 255.0f);
    float inv = 255.0f * (1 - ra);
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::clamp(px[c] * ra + inv, 0.0f, 255.0f));
  }
}

}  // namespace

bool DecodePsdImage(const uint8_t* bytes, size_t count, RgbaImage& out) {
  PsdLayout layout;
  if (!ReadLayout(bytes, count, layout) || !ImageSizeAllowed(layout.width, layout.height, 4)) return false;
  int64_t samples = layout.width * layout.height;
  uint32_t decoded = std::min<uint32_t>(layout.channels, 4);
  const uint8_t* end = bytes + count;
  const uint8_t* p = bytes + layout.data;
  // Either way the planes must be there before any pixel memory is taken.
  if (layout.packBits) {
    uint64_t rowCounts = uint64_t{layout.channels} * static_cast<uint64_t>(layout.height) * 2;
    uint64_t leastRuns = uint64_t{decoded} * 2 * static_cast<uint64_t>((samples + 127) / 128);
    if (rowCounts + leastRuns > static_cast<uint64_t>(end - p)) return false;
    p += rowCounts;
  } else if (uint64_t{decoded} * static_cast<uint64_t>(samples) * layout.bytesPerSample >
             static_cast<uint64_t>(end - p)) {
    return false;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(samples) * 4, 0);
  for (uint32_t c = 0; c < 4; ++c) {
    uint8_t* plane = pixels.data() + c;
    if (c >= decoded) {
      if (c == 3) {
        for (int64_t i = 0; i < samples; ++i) plane[i * 4] = 255;
      }
    } else if (layout.packBits) {
      if (!UnpackPlane(p, end, plane, samples)) return false;
    } else {
      // The high byte of 16-bit samples.
      for (int64_t i = 0; i < samples; ++i) plane[i * 4] = p[i * layout.bytesPerSample];
      p += samples * layout.bytesPerSample;
    }
  }
  if (layout.channels >= 4) TakeOffWhiteMatte(pixels);
  out.width = static_cast<int32_t>(layout.width);
  out.height = static_cast<int32_t>(layout.height);
  out.pixels = std::move(pixels);
  return true;
}
