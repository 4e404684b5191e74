#include "gameclasses/url_opener.h"

#include <cstdio>

#include "jvm/fake_jvm.h"
#include "platform/spawn.h"
#include "platform/verbose.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t k = 0;
  for (; prefix[k] != '\0'; ++k) {
    if (k >= text.size()) return false;
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(prefix[k])) return false;
  }
  return true;
}

bool InRange(const std::string& text, size_t k, unsigned char low, unsigned char high) {
  if (k >= text.size()) return false;
  auto c = static_cast<unsigned char>(text[k]);
  return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at `k`
// (shortest form, no surrogates, nothing past U+10FFFF), or 0.
size_t Utf8SequenceLength(const std::string& text, size_t k) {
  auto lead = static_cast<unsigned char>(text[k]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!InRange(text, k + 1, low, high)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!InRange(text, k + i, 0x80, 0xBF)) return 0;
  }
  return length;
}

// A C1 control, U+0080 to U+009F, is C2 80 to C2 9F in UTF-8; a byte of
// 0x80 to 0x9F outside any well-formed character is one for a terminal that
// reads single bytes. Bytes of that range inside other characters ("é" is
// C3 A9, "€" is E2 82 AC) are no controls.
bool HasC1Control(const std::string& text) {
  for (size_t k = 0; k < text.size();) {
    auto c = static_cast<unsigned char>(text[k]);
    size_t length = c >= 0x80 ? Utf8SequenceLength(text, k) : 0;
    if (length == 0) {
      if (c >= 0x80 && c <= 0x9F) return true;
      ++k;
      continue;
    }
    if (c == 0xC2 && static_cast<unsigned char>(text[k + 1]) <= 0x9F) return true;
    k += length;
  }
  return false;
}

}  // namespace

UrlCheck CheckWebUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return UrlCheck::ControlCharacter;
  }
  if (HasC1Control(url)) return UrlCheck::ControlCharacter;
  if (StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "http://")) return UrlCheck::Accepted;
  return UrlCheck::NotHttp;
}

bool OpenWebUrl(const std::string& url) {
  switch (CheckWebUrl(url)) {
    case UrlCheck::ControlCharacter:
      return false;
    case UrlCheck::NotHttp:
      if (IsVerboseLogging()) std::printf("[QXV] Platform.openURL ignored non-HTTP URI: %s\n", url.c_str());
      return false;
    case UrlCheck::Accepted:
      break;
  }
  std::printf("[QXV] Opening URL in browser: %s\n", url.c_str());
  if (platform::OpenWithDesktop(url).status == platform::SpawnStatus::NotFound && IsVerboseLogging()) {
    std::printf("[QXV] Cannot open URL: xdg-open was not found\n");
  }
  return true;
}

void OpenUrlInBrowser(const std::string& url) {
  // Checked here first: OpenWebUrl has a line of its own for refused
  // addresses that does not belong to these callers.
  if (CheckWebUrl(url) == UrlCheck::Accepted) OpenWebUrl(url);
}

void OpenIntentUri(FakeJvm& vm, uint64_t intent) {
  if (intent == 0) return;
  auto uri = static_cast<uint64_t>(vm.GetFieldValue(intent, "data_uri").i);
  if (uri == 0) return;
  auto text = static_cast<uint64_t>(vm.GetFieldValue(uri, "uri").i);
  if (text == 0) return;
  OpenUrlInBrowser(vm.GetStringUtf8(text));
}
