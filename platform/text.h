#pragma once
// Byte-wise text rules for ASCII keys, names and file formats; no locale is
// consulted and bytes above 0x7F are never changed.
#include <string>
#include <string_view>

// ASCII capitals lowered; every other byte unchanged.
std::string ToLower(std::string_view text);

// The settings file's white space: space, \t, \n, \v, \f and \r (the bytes
// std::isspace accepts in the C locale the program keeps).
bool IsAsciiSpace(char c);

// Two trim rules, kept apart on purpose:
// TrimSpace drops leading and trailing white space only, so a control byte
// at an edge of a settings value stays and the reader can refuse it.
std::string TrimSpace(std::string_view text);
// TrimSpaceAndControls drops every leading and trailing byte of value 0x20 or
// less: white space, NUL and every other control byte (0x7F stays). The
// version profile's rule.
std::string TrimSpaceAndControls(std::string_view text);
