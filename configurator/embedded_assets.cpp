/*
 * Decodes a PNG held in memory into a cairo image surface. ByteReader and ReadBytes feed the bytes
 * to cairo's PNG stream reader. The decoded image is then copied onto a new ARGB32 surface, so
 * callers always get one pixel format.
 */
#include "configurator/embedded_assets.h"

namespace {

struct ByteReader {
  const unsigned char* bytes;
  size_t size;
  size_t pos = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<ByteReader*>(closure);
  // The check is written as a subtraction so it cannot overflow. A read that would pass the end of
  // the buffer makes the decode fail instead of reading past `size`.
  if (reader->size - reader->pos < length) return CAIRO_STATUS_READ_ERROR;
  for (unsigned int i = 0; i < length; ++i) data[i] = reader->bytes[reader->pos + i];
  reader->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

SurfacePtr LoadBitmapFromMemory(const unsigned char* bytes, size_t size) {
  if (!bytes || size == 0) return nullptr;
  ByteReader reader{bytes, size};
  SurfacePtr decoded(cairo_image_surface_create_from_png_stream(ReadBytes, &reader));
  if (cairo_surface_status(decoded.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  const int width = cairo_image_surface_get_width(decoded.get());
  const int height = cairo_image_surface_get_height(decoded.get());
  // Always ARGB32, also for PNG files without alpha.
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(out.get());
  // SOURCE copies the decoded pixels, alpha included, instead of blending them over the new
  // surface's transparent start.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, decoded.get(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Catches a failure in creating or painting the output surface.
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return out;
}
