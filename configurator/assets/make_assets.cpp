// Build-time generator of the configurator's own pictures and sound: draws
// them with Cairo, synthesises the chime, and writes them as byte arrays into
// one C++ source file named by the first argument.
#include <cairo/cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Cairo's PNG stream callback: each encoded chunk is appended to the Bytes vector passed as the
// closure, and success is always reported.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The surface is encoded into memory and then destroyed, so every picture function hands its
// surface over here and must not use it afterwards.
Bytes EncodePng(cairo_surface_t* surface) {
  Bytes out;
  cairo_surface_write_to_png_stream(surface, AppendPng, &out);
  cairo_surface_destroy(surface);
  return out;
}

// Adds a closed sub-path of four quarter arcs, starting at the top-left corner. It needs r at most
// half of w and h; for example (4, 4, 210, 504, 26) puts the corner centres at (30, 30) and (188,
// 482).
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_arc(cr, x + w - r, y + r, r, 1.5 * M_PI, 2 * M_PI);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 0.5 * M_PI);
  cairo_arc(cr, x + r, y + h - r, r, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

// A tall mascot-free poster: a road sweeping into the distance under a sun.
Bytes SidePicture() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 218, 512);
  cairo_t* cr = cairo_create(s);
  RoundedRect(cr, 4, 4, 210, 504, 26);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 512);
  cairo_pattern_add_color_stop_rgb(sky, 0.0, 1.0, 0.55, 0.70);
  cairo_pattern_add_color_stop_rgb(sky, 0.55, 1.0, 0.80, 0.86);
  cairo_pattern_add_color_stop_rgb(sky, 1.0, 0.93, 0.65, 0.73);
  cairo_set_source(cr, sky);
  // The fill keeps the path, so the clip below can reuse the rounded frame and keep later drawing
  // inside its corners.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(sky);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 1.0, 0.97, 0.85, 0.95);
  cairo_arc(cr, 109, 190, 62, 0, 2 * M_PI);
  cairo_fill(cr);
  // Five translucent bars across the sun are spaced 14 px apart, from y 176 to 232, and drawn in
  // one fill.
  cairo_set_source_rgba(cr, 1.0, 0.0, 0.27, 0.35);
  for (int i = 0; i < 5; ++i) {
    cairo_rectangle(cr, 40, 176 + i * 14, 138, 5);
  }
  cairo_fill(cr);
  // The dark ground is the area below a shallow curve that starts at the horizon, y 300.
  cairo_set_source_rgb(cr, 0.02, 0.02, 0.23);
  cairo_move_to(cr, 0, 300);
  cairo_curve_to(cr, 60, 270, 150, 280, 218, 300);
  cairo_line_to(cr, 218, 512);
  cairo_line_to(cr, 0, 512);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The road is 26 px wide at the horizon and widens to 182 px at the bottom.
  cairo_set_source_rgb(cr, 0.25, 0.28, 0.31);
  cairo_move_to(cr, 96, 300);
  cairo_line_to(cr, 122, 300);
  cairo_line_to(cr, 200, 512);
  cairo_line_to(cr, 18, 512);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  // Dash positions follow t squared, so dashes bunch near the horizon, and their half-width grows
  // with t. For i = 0, t runs from 0.03 to 0.11, giving y 300.2 to 302.6 and a half-width of 1.18
  // to 1.66.
  for (int i = 0; i < 6; ++i) {
    const double t0 = i / 6.0 + 0.03;
    const double t1 = t0 + 0.08;
    const double y0 = 300 + 212 * t0 * t0;
    const double y1 = 300 + 212 * t1 * t1;
    const double w0 = 1 + 6 * t0;
    const double w1 = 1 + 6 * t1;
    cairo_move_to(cr, 109 - w0, y0);
    cairo_line_to(cr, 109 + w0, y0);
    cairo_line_to(cr, 109 + w1, y1);
    cairo_line_to(cr, 109 - w1, y1);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  return EncodePng(s);
}

// The theme button: a crescent over a small circle.
Bytes CornerPicture() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 72, 72);
  cairo_t* cr = cairo_create(s);
  // A mid tone, so the faint button shows on the dark and the light theme.
  cairo_set_source_rgb(cr, 0.52, 0.50, 0.62);
  cairo_arc(cr, 36, 36, 30, 0, 2 * M_PI);
  // The reverse-wound circle in the same path cancels the overlap under the default nonzero fill
  // rule, which leaves the crescent.
  cairo_arc_negative(cr, 48, 26, 24, 2 * M_PI, 0);
  cairo_fill(cr);
  cairo_arc(cr, 50, 52, 6, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  return EncodePng(s);
}

// The program icon: a rounded tile with a stylised Z.
Bytes ProgramIcon() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(s);
  RoundedRect(cr, 2, 2, 60, 60, 14);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 64, 64);
  cairo_pattern_add_color_stop_rgb(fill, 0.0, 0.18, 0.51, 0.97);
  cairo_pattern_add_color_stop_rgb(fill, 1.0, 0.10, 0.20, 0.55);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  // The Z is one ten-point polygon made of the top bar, a diagonal and the bottom bar.
  cairo_move_to(cr, 16, 16);
  cairo_line_to(cr, 48, 16);
  cairo_line_to(cr, 48, 23);
  cairo_line_to(cr, 26, 41);
  cairo_line_to(cr, 48, 41);
  cairo_line_to(cr, 48, 48);
  cairo_line_to(cr, 16, 48);
  cairo_line_to(cr, 16, 41);
  cairo_line_to(cr, 38, 23);
  cairo_line_to(cr, 16, 23);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  return EncodePng(s);
}

// Writes the low `bytes` bytes of value, least significant first, as RIFF needs; for example, 16
// over 2 bytes gives 0x10 0x00.
void PutLe(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Copies exactly four characters, with no terminator.
void PutTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A two-note chime: 22,050 Hz, mono, 16-bit PCM, 87,024 bytes of samples.
Bytes ChimeWave() {
  constexpr uint32_t kRate = 22050;
  // Half this, 43,512 samples, lasts about 1.97 s at 22,050 Hz.
  constexpr uint32_t kDataBytes = 87024;
  Bytes out;
  PutTag(out, "RIFF");
  // This counts what follows the field: the "WAVE" tag, the 24-byte fmt chunk and the 8-byte data
  // header make 36, plus the samples.
  PutLe(out, 36 + kDataBytes, 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  // The fields are the chunk size 16, PCM format 1, one channel, the rate, a byte rate of rate ×
  // 2, block align 2 and 16 bits.
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);
  PutLe(out, 1, 2);
  PutLe(out, kRate, 4);
  PutLe(out, kRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  PutTag(out, "data");
  PutLe(out, kDataBytes, 4);
  for (uint32_t i = 0; i < kDataBytes / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The second note starts at 0.12 s.
    const double second = t > 0.12 ? t - 0.12 : 0.0;
    // Each note peaks at 0.35, so their sum stays within ±0.7 and the scaled value fits int16.
    double v = 0.35 * std::sin(2 * M_PI * 880.0 * t) * std::exp(-5.0 * t);
    if (t > 0.12) v += 0.35 * std::sin(2 * M_PI * 1318.5 * second) * std::exp(-4.0 * second);
    // The cast through int16_t keeps the two's-complement pattern that PutLe then writes.
    PutLe(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))), 2);
  }
  return out;
}

void WriteArray(FILE* f, const char* function, const Bytes& bytes) {
  // Emits a function returning {pointer, size} over a static array, with 24 values to a line; a
  // trailing comma is valid in the initializer.
  std::fprintf(f, "EmbeddedAsset %s() {\n  static const unsigned char kBytes[%zu] = {", function, bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
  }
  std::fprintf(f, "\n  };\n  return {kBytes, sizeof(kBytes)};\n}\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on a wrong argument count and 1 when the output cannot be opened or closed.
  if (argc != 2) return 2;
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  std::fprintf(f, "// Generated by make_assets; not edited by hand.\n#include \"configurator/embedded_assets.h\"\n\n");
  WriteArray(f, "SidePicturePng", SidePicture());
  WriteArray(f, "CornerPicturePng", CornerPicture());
  WriteArray(f, "ProgramIconPng", ProgramIcon());
  WriteArray(f, "ChimeSoundWav", ChimeWave());
  // The close result is checked because the final flush happens there.
  return std::fclose(f) == 0 ? 0 : 1;
}
