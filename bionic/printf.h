#pragma once
// The guest's printf engine, shared by the printf family and the Android log.
#include <string>

#include "bionic/guest_args.h"

// Renders a guest format with arguments from `reader`; a null format gives "".
std::string GuestPrintfFormat(const char* format, GuestArgReader& reader);
