#pragma once
// The guest's wide text is 32-bit units and its C locale is single-byte: a
// byte widens to the unit of the same value and a unit up to 0xFF narrows to
// the byte of the same value. A unit above 0xFF has no byte and becomes "?"
// instead of its low bits, which would read as an unrelated character.
#include <cstddef>
#include <cstdint>
#include <string>

// Units up to the first 0 (or `maxUnits`), one byte each; null gives "".
std::string NarrowGuestWideString(const uint32_t* text, size_t maxUnits = SIZE_MAX);

// One guest wide unit as one narrow byte.
char NarrowGuestWideUnit(uint32_t unit);

// One narrow byte as one guest wide unit.
uint32_t WidenGuestByte(char byte);
