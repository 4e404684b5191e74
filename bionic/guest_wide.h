#pragma once
// The guest's wide text is 32-bit units. The host side works on narrow bytes
// and the guest sees the C locale, so only ASCII crosses unchanged; any other
// unit or byte becomes "?" instead of turning into an unrelated character.
#include <cstddef>
#include <cstdint>
#include <string>

// Units up to the first 0 (or `maxUnits`), one byte each; null gives "".
std::string NarrowGuestWideString(const uint32_t* text, size_t maxUnits = SIZE_MAX);

// One guest wide unit as one narrow byte.
char NarrowGuestWideUnit(uint32_t unit);

// One narrow byte as one guest wide unit.
uint32_t WidenGuestByte(char byte);
