#include "online/web_pages.h"

#include <gtest/gtest.h>

#include "online_rig.h"

namespace {

constexpr const char* kUi = "com/ambervane/skyloomapi/UserInterfaceManager";

TEST(OpenUrlInBrowser, OnlyWebAddressesOpenAndRefusalsAreSilent) {
  FakeProgram opener("xdg-open");
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.org/Path?q=1", true},
      {"HTTPS://EXAMPLE.ORG/CAPS", true},
      {"Http://Example.org/mixed", true},
      {"http://", true},
      {"http:/", false},
      {"https:/x", false},
      {"", false},
      {"example.org/relative", false},
      {"ftp://example.org/file", false},
      {"javascript:alert(1)", false},
      {"https://example.org/\n[QXV] forged", false},
      {"https://example.org/a b", true},
      {"https://example.org/\t", false},
  };
  std::vector<std::string> expected;
  SetVerboseLogging(true);
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    OpenUrlInBrowser(c.url);
    if (c.opens) expected.push_back(c.url);
  }
  std::string out = testing::internal::GetCapturedStdout();
  SetVerboseLogging(false);
  std::string lines;
  for (const std::string& url : expected) lines += "[QXV] Opening URL in browser: " + url + "\n";
  EXPECT_EQ(out, lines);
  EXPECT_EQ(OpenedPages(opener, expected.size()), Sorted(expected));
}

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
      {{"https://first.example/", "https://second.example/"}, "https://second.example/"},
      {{"https://only.example/"}, "https://only.example/"},
      {{"ftp://only.example/"}, ""},
      {{}, ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    for (bool isStatic : {true, false}) {
      std::vector<uint64_t> args;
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

TEST(OpenIntentUri, MissingLinksOpenNothing) {
  OnlineRig g;
  FakeProgram opener("xdg-open");
  const uint64_t intent = g.jvm.NewObjectOfClass("android/content/Intent", {});
  const uint64_t uri = g.jvm.NewObjectOfClass("android/net/Uri", {});
  const uint64_t notString = g.jvm.NewObjectOfClass("java/lang/Object", {});
  testing::internal::CaptureStdout();
  OpenIntentUri(g.jvm, 0);
  OpenIntentUri(g.jvm, intent);
  g.jvm.SetFieldValue(intent, "data_uri", JniVal::FromHandle(uri));
  OpenIntentUri(g.jvm, intent);
  g.jvm.SetFieldValue(uri, "uri", JniVal::FromHandle(notString));
  OpenIntentUri(g.jvm, intent);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  g.jvm.SetFieldValue(uri, "uri", JniVal::FromHandle(g.Str("https://example.org/finally")));
  testing::internal::CaptureStdout();
  OpenIntentUri(g.jvm, intent);
  EXPECT_EQ(OpeningLines(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"https://example.org/finally"});
  EXPECT_EQ(OpenedPages(opener, 1), std::vector<std::string>{"https://example.org/finally"});
}

}  // namespace
