/*
 * Each conversion copies one value per unit, with no locale or multi-byte state, so a string's
 * length in units equals its length in bytes.
 */
#include "bionic/guest_wide.h"

std::string NarrowGuestWideString(const uint32_t* text, size_t maxUnits) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) out.push_back(NarrowGuestWideUnit(text[i]));
  return out;
}

char NarrowGuestWideUnit(uint32_t unit) { return unit <= 0xFF ? static_cast<char>(unit) : '?'; }

uint32_t WidenGuestByte(char byte) { return static_cast<unsigned char>(byte); }
