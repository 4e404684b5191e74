/*
 * Encodes a tightly packed, top-down RGBA picture as a PNG file in memory, then hands it to
 * platform::WriteFileInNewFolders in one call. WritePng checks the sizes and puts a filter byte
 * before each row. It deflates the whole image with zlib, then appends the signature and the IHDR,
 * IDAT and IEND chunks through WritePngChunk, which writes lengths and CRCs with WriteBigEndian32.
 * Every check returns false with a reason before any file is touched.
 */
#include "app/png_writer.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

#include "platform/atomic_file.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The format stores sides as 31-bit numbers.
constexpr size_t kMaxSide = 0x7FFFFFFF;

}  // namespace

void WriteBigEndian32(std::vector<uint8_t>& buffer, uint32_t value) {
  buffer.push_back(static_cast<uint8_t>(value >> 24));
  buffer.push_back(static_cast<uint8_t>(value >> 16));
  buffer.push_back(static_cast<uint8_t>(value >> 8));
  buffer.push_back(static_cast<uint8_t>(value));
}

void WritePngChunk(std::vector<uint8_t>& buffer, const char type[4], const uint8_t* data, size_t length) {
  WriteBigEndian32(buffer, static_cast<uint32_t>(length));
  size_t typeAt = buffer.size();
  buffer.insert(buffer.end(), type, type + 4);
  if (length > 0) buffer.insert(buffer.end(), data, data + length);
  // The CRC covers the four type bytes and the data, read back from the buffer just written, but
  // not the length field.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, buffer.data() + typeAt, 4 + length);
  WriteBigEndian32(buffer, static_cast<uint32_t>(crc));
}

bool WritePng(const std::filesystem::path& path, const uint8_t* pixels, size_t width, size_t height,
              std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (!pixels || width < 1 || height < 1) return fail("no picture to write");
  if (width > kMaxSide || height > kMaxSide) return fail("the picture is too large for a PNG file");
  const size_t rowBytes = width * 4;
  // Guards (rowBytes + 1) * height against size_t overflow: that is the filtered size, with one
  // leading byte per row.
  if (height > (SIZE_MAX - 1) / (rowBytes + 1)) return fail("the picture is too large for a PNG file");
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * height);
  for (size_t y = 0; y < height; ++y) {
    // Filter byte 0 stores the row unchanged.
    raw.push_back(0);
    const uint8_t* row = pixels + y * rowBytes;
    raw.insert(raw.end(), row, row + rowBytes);
  }
  uLongf packedSize = compressBound(raw.size());
  std::vector<uint8_t> packed(packedSize);
  // Level 1 favours speed over size. compressBound sizes the output for the worst case, and
  // packedSize comes back as the real length.
  if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 1) != Z_OK) {
    return fail("the picture could not be compressed");
  }
  // A single IDAT holds the whole stream; its length field is 32 bits.
  if (packedSize > 0x7FFFFFFF) return fail("the picture is too large for a PNG file");

  std::vector<uint8_t> file(std::begin(kSignature), std::end(kSignature));
  std::vector<uint8_t> header;
  WriteBigEndian32(header, static_cast<uint32_t>(width));
  WriteBigEndian32(header, static_cast<uint32_t>(height));
  // Bit depth 8, colour type 6 (RGBA), then standard compression, standard filtering and no
  // interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  WritePngChunk(file, "IHDR", header.data(), header.size());
  WritePngChunk(file, "IDAT", packed.data(), packedSize);
  WritePngChunk(file, "IEND", nullptr, 0);

  return platform::WriteFileInNewFolders(
      path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), why);
}
