/*
 * Saves a Cairo image surface as a PNG file by checking the surface, encoding the whole picture
 * into a string, then handing those bytes to a writer that creates missing folders.
 */
#include "configurator/window_screenshot.h"

#include "platform/atomic_file.h"

namespace {

// Appends each chunk to the std::string passed as `closure`; it always reports success.
cairo_status_t AppendToText(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool SaveWindowScreenshot(cairo_surface_t* clientArea, const std::filesystem::path& path, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (path.empty()) return fail("no file name was given");
  if (!clientArea || cairo_surface_get_type(clientArea) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_width(clientArea) <= 0 || cairo_image_surface_get_height(clientArea) <= 0) {
    return fail("the window has no picture");
  }
  // Pending drawing must reach the pixel memory before the encoder reads it.
  cairo_surface_flush(clientArea);
  // Encoded in memory first, so the file is written with the system's reasons.
  std::string png;
  if (cairo_surface_write_to_png_stream(clientArea, AppendToText, &png) != CAIRO_STATUS_SUCCESS) {
    return fail("the picture could not be encoded");
  }
  return platform::WriteFileInNewFolders(path, png, why);
}
