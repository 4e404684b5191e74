#pragma once
// The guest's character-class table (the C locale): byte 0 is EOF, byte
// c + 1 holds the flags of character c. Guest code reads it through `_ctype_`.
#include <array>
#include <cstdint>

enum GuestCtypeFlag : uint8_t {
  kCtypeUpper = 0x01,
  kCtypeLower = 0x02,
  kCtypeDigit = 0x04,
  kCtypeSpace = 0x08,
  kCtypePunct = 0x10,
  kCtypeControl = 0x20,
  kCtypeHexDigit = 0x40,
  kCtypeBlank = 0x80,  // the space character only
};

using GuestCtypeTable = std::array<uint8_t, 257>;

constexpr GuestCtypeTable BuildGuestCtypeTable() {
  GuestCtypeTable table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t flags = 0;
    if (c >= 'A' && c <= 'Z') flags |= kCtypeUpper;
    if (c >= 'a' && c <= 'z') flags |= kCtypeLower;
    if (c >= '0' && c <= '9') flags |= kCtypeDigit | kCtypeHexDigit;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) flags |= kCtypeHexDigit;
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') flags |= kCtypeSpace;
    if (c == ' ') flags |= kCtypeBlank;
    if (c < 0x20 || c == 0x7F) flags |= kCtypeControl;
    bool printable = c >= 0x21 && c <= 0x7E;
    if (printable && !(flags & (kCtypeUpper | kCtypeLower | kCtypeDigit))) flags |= kCtypePunct;
    table[c + 1] = flags;
  }
  return table;
}
