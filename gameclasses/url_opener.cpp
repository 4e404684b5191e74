#include "gameclasses/url_opener.h"

#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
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

}  // namespace

UrlCheck CheckWebUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return UrlCheck::ControlCharacter;
  }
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

namespace gameclasses {

JniVal PlatformOpenUrl(CorvalisRuntime& rt, const Args& a) {
  if (!a.empty()) OpenWebUrl(StringArg(rt.Jvm(), a, 0));
  return Nothing();
}

}  // namespace gameclasses
