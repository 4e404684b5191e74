#pragma once
// The guest's printf engine, shared by the printf family and the Android log.
#include <cstddef>
#include <string>

#include "guest/guest_args.h"

// A rendering kept up to a bound, with the length of the whole text.
struct GuestPrintfText {
  std::string text;
  size_t length = 0;
};

// Renders a guest format with arguments from `reader`, keeping at most `keep`
// bytes: time and memory follow `keep`, not the whole length. A null format
// gives "".
GuestPrintfText GuestPrintfFormat(const char* format, GuestArgReader& reader, size_t keep);
// The whole text.
std::string GuestPrintfFormat(const char* format, GuestArgReader& reader);
