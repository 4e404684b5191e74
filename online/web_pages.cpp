#include "online/web_pages.h"

#include "gameclasses/url_opener.h"
#include "jvm/fake_jvm.h"

namespace {

std::string TextOf(FakeJvm& vm, const JniVal& value) { return vm.GetStringUtf8(static_cast<uint64_t>(value.i)); }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void OpenUrlInBrowser(const std::string& url) {
  // Checked here first: the game classes' opener has a line of its own for
  // refused addresses that does not belong to these callers.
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

void OpenWebBrowserUrl(FakeJvm& vm, const std::vector<JniVal>& args) {
  if (args.size() >= 3) {
    std::string base = TextOf(vm, args[1]);
    std::string path = TextOf(vm, args[2]);
    bool absolute = StartsWith(path, "http://") || StartsWith(path, "https://");
    OpenUrlInBrowser(absolute ? path : base + path);
  } else if (args.size() == 2) {
    OpenUrlInBrowser(TextOf(vm, args[1]));
  } else if (args.size() == 1) {
    OpenUrlInBrowser(TextOf(vm, args[0]));
  }
}

void OpenStringArguments(FakeJvm& vm, const std::vector<JniVal>& args) {
  for (const JniVal& arg : args) {
    std::string text = TextOf(vm, arg);
    if (!text.empty()) OpenUrlInBrowser(text);
  }
}
