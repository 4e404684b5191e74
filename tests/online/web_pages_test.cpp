/*
 * Checks how UserInterfaceManager.WebBrowserOpenUrl and the activity's startActivity choose a URL
 * and pass it to xdg-open. Each test compares both the printed opening lines and what the fake
 * opener received.
 */
#include "online/web_pages.h"

#include <gtest/gtest.h>

#include "online_rig.h"

namespace {

constexpr const char* kUri = "android/net/Uri";
constexpr const char* kIntent = "android/content/Intent";

TEST(OpenWebBrowserUrl, ArgumentRules) {
  OnlineRig g;
  FakeProgram opener("xdg-open");
  const std::string base = "https://example.org/base/";
  struct Case {
    std::vector<std::string> args;
    std::string opened;  // empty: nothing
  };
  const Case cases[] = {
      {{"view", base, "news/1"}, "https://example.org/base/news/1"},
      {{"view", base, "https://other.example/page"}, "https://other.example/page"},
      {{"view", base, "http://"}, "http://"},
      {{"view", base, "HTTPS://CAPS.example/"}, "https://example.org/base/HTTPS://CAPS.example/"},
      {{"view", base, ""}, base},
      {{"view", "https://example.org/no-slash", "?a=1"}, "https://example.org/no-slash?a=1"},
      {{"view", base, "news/2", "extra"}, "https://example.org/base/news/2"},
      {{"view", "relative/", "page"}, ""},
      {{"view", base, "caf\xC3\xA9"}, "https://example.org/base/caf\xC3\xA9"},
      {{"view", base, "\xC2\x9B" "2J"}, ""},
      {{"https://first.example/", "https://second.example/"}, "https://second.example/"},
      {{"https://only.example/"}, "https://only.example/"},
      {{"ftp://only.example/"}, ""},
      {{}, ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // Each case runs both statically and on an instance, so each opened page is expected twice in
    // the opener's record.
    for (bool isStatic : {true, false}) {
      std::vector<uint64_t> args;
      // The signature is built from the argument count, so an empty case calls "()V".
      std::string sig = "(";
      for (const std::string& a : c.args) {
        args.push_back(g.Str(a));
        sig += "Ljava/lang/String;";
      }
      sig += ")V";
      testing::internal::CaptureStdout();
      if (isStatic) {
        EXPECT_EQ(g.Static(kUi, "WebBrowserOpenUrl", sig.c_str(), 'I', args), 0u);
      } else {
        EXPECT_EQ(g.Instance(kUi, g.jvm.NewObjectOfClass(kUi, {}), "WebBrowserOpenUrl", sig.c_str(), 'I', args), 0u);
      }
      std::vector<std::string> want;
      if (!c.opened.empty()) want.push_back(c.opened);
      EXPECT_EQ(OpeningLines(testing::internal::GetCapturedStdout()), want) << sig << " " << c.opened;
      expected.insert(expected.end(), want.begin(), want.end());
    }
  }
  EXPECT_EQ(OpenedPages(opener, expected.size()), Sorted(expected));
}

// The fixture's open_intent builds the intent in the way selected by how. Mode 2 gives no URI and
// never opens. ftp and a tab in the URL are rejected, while a space is accepted. An upper-case
// scheme is accepted here, unlike the link argument of WebBrowserOpenUrl.
TEST(StartActivity, IntentsOpenTheirUriAfterTheGameDroppedItsReferences) {
  OnlineRig g;
  FakeProgram opener("xdg-open");
  struct Case {
    const char* url;
    int how;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.org/ctor", 0, true},    {"http://example.org/set-data", 1, true},
      {"https://example.org/no-uri", 2, false}, {"HTTPS://Example.org/Component", 3, true},
      {"ftp://example.org/file", 0, false},     {"https://example.org/a b", 1, true},
      {"https://example.org/a\tb", 1, false},
  };
  const uint64_t activity = g.runtime.GetActivityObject();
  std::vector<std::string> expected;
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    g.rig.Call("open_intent", {g.jvm.Env(), activity, OnlineRig::Ptr(c.url), static_cast<uint64_t>(c.how)});
    if (c.opens) expected.push_back(c.url);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(OpeningLines(out), expected);
  EXPECT_EQ(OpenedPages(opener, expected.size()), Sorted(expected));
}

// Four calls must open nothing: startActivity with no arguments, with a null intent, the static
// SK_Component call with no arguments, and an intent whose Uri has no text.
TEST(StartActivity, WithoutArgumentsOrIntentNothingOpens) {
  OnlineRig g;
  FakeProgram opener("xdg-open");
  testing::internal::CaptureStdout();
  g.Instance(kContext, g.runtime.GetActivityObject(), "startActivity", "()V", 'V');
  g.Instance(kContext, g.runtime.GetActivityObject(), "startActivity", "(Landroid/content/Intent;)V", 'V', {0});
  g.Static("com/ambervane/skyloomapi/SK_Component", "staticStartActivity", "()V", 'V');
  uint64_t uriWithoutText = g.Static(kUri, "parse", "()Landroid/net/Uri;", 'L');
  uint64_t intent = g.NewObject(kIntent, "(Ljava/lang/String;Landroid/net/Uri;)V", {g.Str("v"), uriWithoutText});
  g.Instance(kContext, g.runtime.GetActivityObject(), "startActivity", "(Landroid/content/Intent;)V", 'V', {intent});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(OpenedPages(opener, 0).empty());
}

}  // namespace
