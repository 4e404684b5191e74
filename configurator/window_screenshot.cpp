#include "configurator/window_screenshot.h"

#include <system_error>

bool SaveWindowScreenshot(cairo_surface_t* clientArea, const std::filesystem::path& path) {
  if (!clientArea || cairo_surface_get_type(clientArea) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  if (cairo_image_surface_get_width(clientArea) <= 0 || cairo_image_surface_get_height(clientArea) <= 0) return false;
  if (path.empty()) return false;
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  cairo_surface_flush(clientArea);
  return cairo_surface_write_to_png(clientArea, path.c_str()) == CAIRO_STATUS_SUCCESS;
}
