#pragma once
// A small forward-only JSON reader for the release service's answers: it
// reads the few members the updater needs and steps over everything else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One downloadable file of a release.
struct ReleaseAsset {
  std::string name;
  std::string url;
  uint64_t size = 0;
  std::string digest;  // "sha256:<hex>" when the service states one
};

struct JsonReader {
  explicit JsonReader(const std::string& text) : text(text) {}

  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return text[pos]; }

  void SkipWhitespace();
  // A string value at the position, with its escapes decoded to UTF-8; false
  // and `out` empty when there is none, it is not terminated, or it holds a
  // NUL or a \u escape without four hexadecimal digits. A terminated string
  // is stepped over whole either way.
  bool ReadString(std::string& out);
  // Steps over one value of any kind.
  void ReadValue();
  // Steps over a bracketed value from `open` to its matching `close`.
  void SkipBalanced(char open, char close);
  // A run of decimal digits that fits 64 bits; false, with the position
  // left at the number, when there are no digits or too many.
  bool ParseUnsigned(uint64_t& out);
  // Inside an object: steps to the next member's value and names it in `key`
  // (empty when the key is a string that cannot be read); false at the
  // object's end ("}" stepped over) or the text's end.
  bool NextMember(std::string& key);
  // Reads an `assets` array; assets without a name or URL are dropped.
  void ReadAsset(std::vector<ReleaseAsset>& assets);

  const std::string& text;
  size_t pos = 0;
};
