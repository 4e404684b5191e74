/*
 * Hands the String arguments of the SDK's web-page calls to OpenUrlInBrowser.
 */
#include "online/web_pages.h"

#include "gameclasses/url_opener.h"
#include "jvm/fake_jvm.h"

namespace {

// rfind from position 0 matches only at the start.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void OpenWebBrowserUrl(const std::optional<std::string>& first, const std::optional<std::string>& second,
                       const std::optional<std::string>& third) {
  if (third) {
    bool absolute = StartsWith(*third, "http://") || StartsWith(*third, "https://");
    OpenUrlInBrowser(absolute ? *third : *second + *third);
  } else if (second) {
    OpenUrlInBrowser(*second);
  } else if (first) {
    OpenUrlInBrowser(*first);
  }
}

void OpenStringArguments(FakeJvm& vm, std::span<const JniVal> args) {
  for (const JniVal& arg : args) {
    std::string text = vm.GetStringUtf8(static_cast<uint64_t>(arg.i));
    if (!text.empty()) OpenUrlInBrowser(text);
  }
}
