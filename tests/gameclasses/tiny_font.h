#pragma once
// A TrueType file built byte by byte: one glyph, a filled box, for 'A'; for
// the cases no installed font has (a glyph far larger than its em).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TinyGlyph {
  int unitsPerEm = 1000;
  int xMin = 0;
  int yMin = 0;
  int xMax = 500;
  int yMax = 700;
  int advance = 600;
};

inline std::string TinyTrueType(const TinyGlyph& g) {
  using Table = std::vector<uint8_t>;
  auto u16 = [](Table& t, int v) {
    t.push_back(static_cast<uint8_t>(v >> 8));
    t.push_back(static_cast<uint8_t>(v));
  };
  auto u32 = [&](Table& t, uint32_t v) {
    u16(t, static_cast<int>(v >> 16));
    u16(t, static_cast<int>(v & 0xFFFF));
  };
  // The box: one contour of four on-curve points.
  Table glyf;
  u16(glyf, 1);
  for (int v : {g.xMin, g.yMin, g.xMax, g.yMax}) u16(glyf, v);
  u16(glyf, 3);  // last point of the contour
  u16(glyf, 0);  // no instructions
  for (int i = 0; i < 4; ++i) glyf.push_back(0x01);
  const std::pair<int, int> points[] = {{g.xMin, g.yMin}, {g.xMin, g.yMax}, {g.xMax, g.yMax}, {g.xMax, g.yMin}};
  int last = 0;
  for (const auto& p : points) u16(glyf, p.first - std::exchange(last, p.first));
  last = 0;
  for (const auto& p : points) u16(glyf, p.second - std::exchange(last, p.second));
  Table loca;  // long offsets: an empty .notdef, then the box
  u32(loca, 0);
  u32(loca, 0);
  u32(loca, static_cast<uint32_t>(glyf.size()));
  Table head;
  u32(head, 0x00010000);
  u32(head, 0x00010000);
  u32(head, 0);
  u32(head, 0x5F0F3CF5);
  u16(head, 0);
  u16(head, g.unitsPerEm);
  for (int i = 0; i < 4; ++i) u32(head, 0);  // created, modified
  for (int v : {g.xMin, g.yMin, g.xMax, g.yMax}) u16(head, v);
  for (int v : {0, 8, 2, 1, 0}) u16(head, v);  // style, smallest size, direction, long offsets, format
  Table hhea;
  u32(hhea, 0x00010000);
  for (int v : {g.unitsPerEm * 8 / 10, -(g.unitsPerEm / 5), 0, g.advance, 0, 0, g.xMax, 1, 0, 0, 0, 0, 0, 0, 0, 2}) {
    u16(hhea, v);
  }
  Table maxp;
  u32(maxp, 0x00010000);
  for (int v : {2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) u16(maxp, v);
  Table hmtx;
  for (int v : {g.advance, 0, g.advance, g.xMin}) u16(hmtx, v);
  Table cmap;  // format 4: 'A' to glyph 1
  for (int v : {0, 1, 3, 1}) u16(cmap, v);
  u32(cmap, 12);
  for (int v : {4, 32, 0, 4, 4, 1, 0, int{'A'}, 0xFFFF, 0, int{'A'}, 0xFFFF, 1 - 'A', 1, 0, 0}) u16(cmap, v);
  Table name;
  for (int v : {0, 0, 6}) u16(name, v);
  Table post;
  u32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) u32(post, 0);
  const std::pair<const char*, Table*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                   {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                   {"maxp", &maxp}, {"name", &name}, {"post", &post}};
  const int count = sizeof tables / sizeof tables[0];
  Table file;
  u32(file, 0x00010000);
  for (int v : {count, 128, 3, count * 16 - 128}) u16(file, v);
  uint32_t offset = 12 + 16 * count;
  for (const auto& [tag, table] : tables) {
    file.insert(file.end(), tag, tag + 4);
    u32(file, 0);
    u32(file, offset);
    u32(file, static_cast<uint32_t>(table->size()));
    offset += static_cast<uint32_t>((table->size() + 3) / 4 * 4);
  }
  for (const auto& entry : tables) {
    Table& t = *entry.second;
    t.resize((t.size() + 3) / 4 * 4, 0);
    file.insert(file.end(), t.begin(), t.end());
  }
  return std::string(file.begin(), file.end());
}
