#pragma once
// The configurator's own pictures and sound, made at build time and kept in
// the program: the side picture (218 x 512 PNG), the theme-button picture
// (72 x 72 PNG), the program icon (64 x 64 PNG) and the side picture's chime
// (WAVE, PCM mono 22,050 Hz 16-bit).
#include <cairo/cairo.h>

#include <cstddef>
#include <memory>

struct EmbeddedAsset {
  const unsigned char* data;
  size_t size;
};

EmbeddedAsset SidePicturePng();
EmbeddedAsset CornerPicturePng();
EmbeddedAsset ProgramIconPng();
EmbeddedAsset ChimeSoundWav();

// The program icon's copy in the source tree, which links to the icon name.
inline constexpr const char* kProgramIconRepositoryPath = "configurator/assets/program_icon.png";

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// The decoded picture as a 32-bit ARGB surface, or null when the bytes are no
// PNG picture.
SurfacePtr LoadBitmapFromMemory(const unsigned char* bytes, size_t size);
