#pragma once
// Saves a window's client picture (its Cairo back buffer) as a PNG file.
#include <cairo/cairo.h>

#include <filesystem>
#include <string>

// True when the file was written. Missing parent folders are created; an
// empty or zero-size picture writes nothing and answers false. The file
// appears only whole; on failure `why` says what failed with the system's
// reason.
bool SaveWindowScreenshot(cairo_surface_t* clientArea, const std::filesystem::path& path,
                          std::string* why = nullptr);
