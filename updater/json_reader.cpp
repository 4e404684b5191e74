#include "updater/json_reader.h"

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at `p`, or -1 (also when the text ends first).
int ReadHex4(const std::string& text, size_t p) {
  if (text.size() - p < 4) return -1;
  int value = 0;
  for (size_t i = 0; i < 4; ++i) {
    int d = HexDigit(text[p + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t kReplacementChar = 0xFFFD;

bool IsHighSurrogate(int v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(int v) { return v >= 0xDC00 && v <= 0xDFFF; }

// Decodes the digits of one \u escape at `pos` (just past the "u"). A high
// surrogate takes a following \u low half with it, so the text stays valid
// UTF-8; a half without its partner becomes U+FFFD. False, with `pos` left
// where it was, when four hexadecimal digits do not follow or they name NUL.
bool DecodeUnicodeEscape(const std::string& text, size_t& pos, std::string& out) {
  int value = ReadHex4(text, pos);
  if (value <= 0) return false;
  pos += 4;
  if (IsHighSurrogate(value)) {
    if (text.size() - pos >= 6 && text[pos] == '\\' && text[pos + 1] == 'u') {
      int low = ReadHex4(text, pos + 2);
      if (IsLowSurrogate(low)) {
        pos += 6;
        AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(value) - 0xD800) << 10) +
                            (static_cast<uint32_t>(low) - 0xDC00));
        return true;
      }
    }
    AppendUtf8(out, kReplacementChar);
    return true;
  }
  AppendUtf8(out, IsLowSurrogate(value) ? kReplacementChar : static_cast<uint32_t>(value));
  return true;
}

}  // namespace

void JsonReader::SkipWhitespace() {
  while (!AtEnd() && IsJsonSpace(Peek())) ++pos;
}

bool JsonReader::ReadString(std::string& out) {
  out.clear();
  SkipWhitespace();
  if (AtEnd() || Peek() != '"') return false;
  ++pos;
  // A bad escape or a NUL spoils the value, but the reading goes on to the
  // closing quote so the next member is read from its own start.
  bool spoilt = false;
  while (!AtEnd()) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      if (spoilt) out.clear();
      return !spoilt;
    }
    if (c != '\\') {
      spoilt = spoilt || c == '\0';
      out += c;
      ++pos;
      continue;
    }
    if (pos + 1 >= text.size()) {
      ++pos;
      break;
    }
    char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': spoilt = !DecodeUnicodeEscape(text, pos, out) || spoilt; break;
      case '\0': spoilt = true; break;
      default: out += e; break;
    }
  }
  // An unterminated string is no value: a cut answer never yields half a tag.
  out.clear();
  return false;
}

void JsonReader::ReadValue() {
  SkipWhitespace();
  if (AtEnd()) return;
  char c = Peek();
  if (c == '"') {
    std::string dropped;
    ReadString(dropped);
  } else if (c == '{') {
    SkipBalanced('{', '}');
  } else if (c == '[') {
    SkipBalanced('[', ']');
  } else if (c == ',' || c == '}' || c == ']') {
    // A stray delimiter where a value belongs: step over it so every caller's
    // loop moves on.
    ++pos;
  } else {
    while (!AtEnd() && Peek() != ',' && Peek() != '}' && Peek() != ']' && !IsJsonSpace(Peek())) ++pos;
  }
}

void JsonReader::SkipBalanced(char open, char close) {
  if (AtEnd() || Peek() != open) return;
  ++pos;
  int depth = 1;
  while (depth > 0 && !AtEnd()) {
    char c = Peek();
    if (c == '"') {
      // Brackets inside strings do not count; a spoilt string is still
      // stepped over whole, and an unterminated one ends the text.
      std::string dropped;
      ReadString(dropped);
      continue;
    }
    if (c == open) ++depth;
    if (c == close) --depth;
    ++pos;
  }
}

bool JsonReader::ParseUnsigned(uint64_t& out) {
  SkipWhitespace();
  size_t start = pos;
  uint64_t value = 0;
  bool overflow = false;
  while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
    uint64_t digit = static_cast<uint64_t>(Peek() - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
    ++pos;
  }
  if (pos == start || overflow) {
    // The caller steps over the whole number as a value of its own.
    pos = start;
    return false;
  }
  out = value;
  return true;
}

bool JsonReader::NextMember(std::string& key) {
  for (;;) {
    SkipWhitespace();
    if (AtEnd()) return false;
    if (Peek() == '}') {
      ++pos;
      return false;
    }
    if (Peek() == ',') {
      ++pos;
      continue;
    }
    if (Peek() != '"') {
      ReadValue();
      continue;
    }
    // A key that cannot be read names a member nobody asks for; its value is
    // still stepped over as one.
    ReadString(key);
    SkipWhitespace();
    if (!AtEnd() && Peek() == ':') ++pos;
    SkipWhitespace();
    return true;
  }
}

void JsonReader::ReadAsset(std::vector<ReleaseAsset>& assets) {
  SkipWhitespace();
  if (AtEnd() || Peek() != '[') return;
  ++pos;
  for (;;) {
    SkipWhitespace();
    if (AtEnd()) return;
    if (Peek() == ']') {
      ++pos;
      return;
    }
    if (Peek() == ',') {
      ++pos;
      continue;
    }
    if (Peek() != '{') {
      ReadValue();
      continue;
    }
    ++pos;
    ReleaseAsset asset;
    std::string key;
    while (NextMember(key)) {
      bool isString = !AtEnd() && Peek() == '"';
      if (key == "name" && isString) {
        ReadString(asset.name);
      } else if (key == "browser_download_url" && isString) {
        ReadString(asset.url);
      } else if (key == "digest" && isString) {
        ReadString(asset.digest);
      } else if (key == "size") {
        uint64_t size = 0;
        if (ParseUnsigned(size)) {
          asset.size = size;
        } else {
          ReadValue();
        }
      } else {
        ReadValue();
      }
    }
    if (!asset.name.empty() && !asset.url.empty()) assets.push_back(asset);
  }
}
