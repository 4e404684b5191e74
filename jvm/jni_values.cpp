/*
 * Converts Java values for the JNI layer: the element size of each primitive-array kind, and text
 * between UTF-8 and UTF-16 units. The decoder checks each multi-byte sequence against the
 * well-formed byte ranges, turns ill-formed input into U+FFFD and splits supplementary code points
 * into surrogate pairs. The encoder rejoins valid pairs and replaces lone surrogates.
 */
#include "jvm/jni_values.h"

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by the size of cp: U+00E9 gives 0xC0|(0xE9>>6)=0xC3, then
// 0x80|(0xE9&0x3F)=0xA9. Callers pass at most 0x10FFFF, the largest value a surrogate pair can
// form.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

int JniArrayElementSize(JniObjectKind kind) {
  switch (kind) {
    case JniObjectKind::BooleanArray:
    case JniObjectKind::ByteArray:
      return 1;
    case JniObjectKind::CharArray:
    case JniObjectKind::ShortArray:
      return 2;
    case JniObjectKind::IntArray:
    case JniObjectKind::FloatArray:
      return 4;
    case JniObjectKind::LongArray:
    case JniObjectKind::DoubleArray:
      return 8;
    default:
      return 0;
  }
}

std::vector<uint16_t> Utf8ToJavaChars(const std::string& text) {
  std::vector<uint16_t> out;
  // Each unit comes from at least one byte (a 4-byte sequence yields two units), so the byte count
  // is an upper bound.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    uint8_t b0 = s[pos];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++pos;
      continue;
    }
    int length = 0;
    uint32_t cp = 0;
    // Narrowing the second byte rejects overlong and out-of-range forms: after E0 it must be ≥A0,
    // after ED ≤9F (excluding surrogates), after F0 ≥90, after F4 ≤8F (capping at U+10FFFF).
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      // C0, C1, F5 to FF and stray continuation bytes 80 to BF each become one replacement and
      // consume one byte.
      out.push_back(kReplacement);
      ++pos;
      continue;
    }
    // A broken sequence is replaced once, up to the first byte that does not fit.
    size_t k = 1;
    bool ok = true;
    for (; k < static_cast<size_t>(length); ++k) {
      if (pos + k >= n) {
        ok = false;
        break;
      }
      uint8_t b = s[pos + k];
      uint8_t min = k == 1 ? lo : 0x80;
      uint8_t max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    // For E2 82 41, the second byte fits but 41 does not, so one U+FFFD is emitted, pos advances
    // by 2, and 41 is then decoded as 'A'.
    if (!ok) {
      out.push_back(kReplacement);
      pos += k;
      continue;
    }
    pos += static_cast<size_t>(length);
    // U+1F600 less 0x10000 is 0xF600, giving high unit 0xD800|0x3D = 0xD83D and low unit
    // 0xDC00|0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::string JavaCharsToUtf8(const uint16_t* units, size_t count) {
  std::string out;
  if (units == nullptr || count == 0) return out;
  out.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    uint32_t u = units[k];
    // A high unit directly followed by a low one is rejoined: D83D DE00 gives 0x10000 + (0x3D<<10)
    // + 0x200 = 0x1F600, and k skips the low unit.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00u);
      AppendUtf8(out, cp);
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}
