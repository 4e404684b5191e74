#pragma once
// Byte-wise text rules for ASCII keys, names and file formats; no locale is
// consulted and bytes above 0x7F are never changed.
#include <cstddef>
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

// Up to `most` of `names` (any container of strings, in its order), as
// "a, b and c" or "a, b and 3 more", for a message.
template <typename Names>
std::string ListedNames(const Names& names, size_t most) {
  std::string out;
  size_t shown = 0;
  for (const std::string& name : names) {
    if (shown == most) break;
    bool last = ++shown == names.size();
    out += (shown == 1 ? "" : last ? " and " : ", ") + name;
  }
  if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}
