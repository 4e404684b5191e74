/*
 * Builds Android binary XML bytes in memory. Each Add call encodes one complete chunk, with its
 * own type, header size and total size, and appends it to chunks_. Build writes an 8-byte document
 * header whose size counts every stored chunk, then copies the chunks in order. ChunkOffsets walks
 * the same layout from offset 8, so it matches Build's output as long as no chunk is added in
 * between. Manifest combines a string pool, a resource map and one start element into a small
 * document.
 */
#pragma once
// Writes Android binary XML for tests: string pools in UTF-8 or UTF-16 form,
// a resource map, start elements with attribute records, and raw chunks, in
// the order they are added. ChunkOffsets() tells where each chunk landed.
#include <cstdint>
#include <string>
#include <vector>

#include "le_bytes.h"

class AxmlWriter {
 public:
  // 0xFFFFFFFF marks an unset index: no comment, no namespace, no raw value.
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kVersionNameId = 0x101021c;

  // name and raw_value are indexes into the string pool. type and data form the typed value.
  struct Attribute {
    uint32_t name;
    uint32_t raw_value = kNone;
    uint8_t type = 3;  // string
    uint32_t data = kNone;
  };

  // Strings as UTF-16 units; the UTF-8 form encodes them (BMP only).
  void AddStringPool(const std::vector<std::u16string>& strings, bool utf8) {
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
    for (const std::u16string& s : strings) {
      // Offsets count from the start of the string data, not from the chunk.
      offsets.push_back(static_cast<uint32_t>(data.size()));
      if (utf8) {
        std::string bytes = ToUtf8(s);
        // Each UTF-8 entry gives its length twice: first in UTF-16 units, then in bytes.
        PutLength8(data, s.size());
        PutLength8(data, bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
        data.push_back(0);
      } else {
        if (s.size() > 0x7FFF) {
          // Over 0x7FFF units, a first word with 0x8000 set carries the upper bits. For 0x9000
          // units the words are 0x8000, then 0x9000.
          AppendLe16(data, static_cast<uint16_t>(0x8000 | (s.size() >> 16)));
        }
        AppendLe16(data, static_cast<uint16_t>(s.size()));
        for (char16_t u : s) AppendLe16(data, u);
        AppendLe16(data, 0);
      }
    }
    while (data.size() % 4) data.push_back(0);
    const uint16_t headerSize = 28;
    std::vector<uint8_t> chunk;
    AppendLe16(chunk, 0x0001);
    AppendLe16(chunk, headerSize);
    // Chunk size is the 28-byte header, plus 4 bytes of offset per string, plus the padded data.
    AppendLe32(chunk, static_cast<uint32_t>(headerSize + 4 * offsets.size() + data.size()));
    AppendLe32(chunk, static_cast<uint32_t>(offsets.size()));
    AppendLe32(chunk, 0);  // styles
    // 0x100 is set only for the UTF-8 form.
    AppendLe32(chunk, utf8 ? 0x100 : 0);
    // The strings start right after the offset table: for 5 strings, 28 + 4 × 5 = 48.
    AppendLe32(chunk, static_cast<uint32_t>(headerSize + 4 * offsets.size()));
    AppendLe32(chunk, 0);
    for (uint32_t o : offsets) AppendLe32(chunk, o);
    chunk.insert(chunk.end(), data.begin(), data.end());
    AddChunk(chunk);
  }

  void AddResourceMap(const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> chunk;
    AppendLe16(chunk, 0x0180);
    AppendLe16(chunk, 8);
    // An 8-byte header followed by one 32-bit id per entry.
    AppendLe32(chunk, static_cast<uint32_t>(8 + 4 * ids.size()));
    for (uint32_t id : ids) AppendLe32(chunk, id);
    AddChunk(chunk);
  }

  void AddStartElement(uint32_t name, const std::vector<Attribute>& attributes, uint16_t attributeSize = 20) {
    const uint16_t headerSize = 16;
    std::vector<uint8_t> chunk;
    AppendLe16(chunk, 0x0102);
    AppendLe16(chunk, headerSize);
    // The 16-byte header, the 20-byte element extension, and attributeSize bytes per attribute.
    AppendLe32(chunk, static_cast<uint32_t>(headerSize + 20 + attributeSize * attributes.size()));
    AppendLe32(chunk, 1);     // line number
    AppendLe32(chunk, kNone);  // comment
    AppendLe32(chunk, kNone);  // namespace
    AppendLe32(chunk, name);
    AppendLe16(chunk, 20);  // attributes start behind this extension
    AppendLe16(chunk, attributeSize);
    AppendLe16(chunk, static_cast<uint16_t>(attributes.size()));
    AppendLe16(chunk, 0);
    AppendLe16(chunk, 0);
    AppendLe16(chunk, 0);
    for (const Attribute& a : attributes) {
      size_t start = chunk.size();
      // Each record is namespace, name and raw value, then an 8-byte typed value: its size, a zero
      // byte, the type and the data.
      AppendLe32(chunk, kNone);
      AppendLe32(chunk, a.name);
      AppendLe32(chunk, a.raw_value);
      AppendLe16(chunk, 8);
      chunk.push_back(0);
      chunk.push_back(a.type);
      AppendLe32(chunk, a.data);
      // A record is padded with zeros, or cut, to attributeSize, so sizes other than 20 can be
      // tested.
      chunk.resize(start + attributeSize, 0);
    }
    AddChunk(chunk);
  }

  void AddChunk(const std::vector<uint8_t>& chunk) { chunks_.push_back(chunk); }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out;
    size_t total = 8;
    for (const auto& c : chunks_) total += c.size();
    AppendLe16(out, 0x0003);
    AppendLe16(out, 8);
    AppendLe32(out, static_cast<uint32_t>(total));
    for (const auto& c : chunks_) out.insert(out.end(), c.begin(), c.end());
    return out;
  }

  std::vector<size_t> ChunkOffsets() const {
    std::vector<size_t> offsets;
    // The first chunk starts after Build's 8-byte document header.
    size_t at = 8;
    for (const auto& c : chunks_) {
      offsets.push_back(at);
      at += c.size();
    }
    return offsets;
  }

  // A manifest with pool {"manifest", "versionName", "package", version,
  // package} and a resource map naming versionName's id.
  static std::vector<uint8_t> Manifest(const std::u16string& version, const std::u16string& package, bool utf8) {
    AxmlWriter w;
    w.AddStringPool({u"manifest", u"versionName", u"package", version, package}, utf8);
    // Entry 1 lines up with pool string 1, "versionName".
    w.AddResourceMap({0, kVersionNameId, 0});
    // Element name 0 is "manifest". The attributes name strings 1 and 2, with raw values and
    // string data pointing at pool entries 3 and 4.
    w.AddStartElement(0, {{1, 3, 3, 3}, {2, 4, 3, 4}});
    return w.Build();
  }

  // Each unit becomes one to three bytes, and surrogates are encoded one by one. For example, 0xE9
  // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  static std::string ToUtf8(const std::u16string& s) {
    std::string out;
    for (char16_t u : s) {
      if (u < 0x80) {
        out.push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
      }
    }
    return out;
  }

 private:
  static void PutLength8(std::vector<uint8_t>& out, size_t n) {
    // Lengths over 0x7F take two bytes, the first with 0x80 set: 200 gives 0x80, then 0xC8.
    if (n > 0x7F) out.push_back(static_cast<uint8_t>(0x80 | (n >> 8)));
    out.push_back(static_cast<uint8_t>(n));
  }

  std::vector<std::vector<uint8_t>> chunks_;
};
