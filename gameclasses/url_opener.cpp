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
