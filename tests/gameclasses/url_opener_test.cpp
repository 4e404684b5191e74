/*
 * Tests the URL gate and the openers built on it. CheckWebUrl sorts a string into accepted, not
 * HTTP, or holding a control character. The Java static openURL, OpenWebUrl, OpenUrlInBrowser and
 * OpenIntentUri then run with a FakeProgram named xdg-open on the path. The tests compare captured
 * stdout lines and the arguments the fake program recorded. Verbose logging is a global switch, so
 * each test sets it per case and turns it off at the end. Opened pages are compared as sets or
 * sorted lists, so run order does not matter.
 */
#include "gameclasses/url_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "fake_program.h"
#include "game_class_rig.h"
#include "opened_pages.h"
#include "platform/verbose.h"

namespace {

TEST(UrlCheck, Table) {
  struct Case {
    std::string url;
    UrlCheck check;
  };
  const Case cases[] = {
      {"https://example.org/", UrlCheck::Accepted},
      {"HTTPS://EXAMPLE.ORG/A", UrlCheck::Accepted},
      {"hTtP://x", UrlCheck::Accepted},
      {"http://", UrlCheck::Accepted},
      {"https://", UrlCheck::Accepted},
      {"https://\xE4\xBE\x8B.jp/\xE3\x83\x91", UrlCheck::Accepted},
      {"https:/", UrlCheck::NotHttp},
      {"http:/", UrlCheck::NotHttp},
      {"", UrlCheck::NotHttp},
      {"mailto:a@b.c", UrlCheck::NotHttp},
      {"ftp://host/file", UrlCheck::NotHttp},
      {"file:///etc/passwd", UrlCheck::NotHttp},
      {"httpx://a", UrlCheck::NotHttp},
      {"https://a.b/\nforged", UrlCheck::ControlCharacter},
      {"https://a.b/ x", UrlCheck::Accepted},
      {"https://a.b/My Page?q=two words", UrlCheck::Accepted},
      {"https://a.b/\x1F", UrlCheck::ControlCharacter},
      {std::string("https://a.b/\0x", 14), UrlCheck::ControlCharacter},
      {"https://a.b/\t", UrlCheck::ControlCharacter},
      {"https://a.b/\r", UrlCheck::ControlCharacter},
      {"https://a.b/\x7F", UrlCheck::ControlCharacter},
      {"https://a.b/\x1B[2J", UrlCheck::ControlCharacter},
      {"mailto:\na", UrlCheck::ControlCharacter},
      // C1 controls: as UTF-8 characters, and as bytes outside any character.
      {"https://a.b/\xC2\x85", UrlCheck::ControlCharacter},
      {"https://a.b/\xC2\x9B[2J", UrlCheck::ControlCharacter},
      {"https://a.b/\xC2\x80", UrlCheck::ControlCharacter},
      {"https://a.b/\x9B" "31m", UrlCheck::ControlCharacter},
      {"https://a.b/\x85x", UrlCheck::ControlCharacter},
      {"https://a.b/\xC3\x9B\x9B", UrlCheck::ControlCharacter},
      {"https://a.b/\xE0\x82\x85", UrlCheck::ControlCharacter},
      {"mailto:\xC2\x9F", UrlCheck::ControlCharacter},
      // The same bytes inside other characters are text.
      {"https://a.b/caf\xC3\xA9", UrlCheck::Accepted},
      {"https://a.b/\xC3\x80\xC3\x9F", UrlCheck::Accepted},
      {"https://a.b/\xE2\x82\xAC", UrlCheck::Accepted},
      {"https://a.b/\xF0\x9F\x98\x80", UrlCheck::Accepted},
      {"https://a.b/\xC2\xA0\xC2\xBF", UrlCheck::Accepted},
      {"https://a.b/\xE9t\xE9", UrlCheck::Accepted},
      {"https://a.b/\xC2", UrlCheck::Accepted},
  };
  // Bytes 0x80 to 0x9F are refused unless they continue a valid UTF-8 character. In C3 9B 9B the
  // second 9B is stray, and E0 82 85 is no valid sequence, so 85 stands alone. A lone E9 or a
  // trailing C2 passes.
  for (const Case& c : cases) EXPECT_EQ(CheckWebUrl(c.url), c.check) << c.url;
}

TEST(OpenUrl, PlatformOpenUrlOpensAcceptedAddressesAndLogsAsTold) {
  GameClassRig g;
  FakeProgram opener("xdg-open");
  struct Case {
    std::string url;
    bool verbose;
    bool opened;
    std::string line;
  };
  // An accepted URL prints one opening line whatever the verbose flag. A non-HTTP URL prints the
  // "ignored" line only when verbose. A URL with a control character prints nothing even when
  // verbose, so it cannot add a forged line to the log.
  const Case cases[] = {
      {"https://example.org/x?y=1", false, true, "[QXV] Opening URL in browser: https://example.org/x?y=1\n"},
      {"HTTPS://EXAMPLE.ORG/Path", false, true, "[QXV] Opening URL in browser: HTTPS://EXAMPLE.ORG/Path\n"},
      {"http://", false, true, "[QXV] Opening URL in browser: http://\n"},
      {"mailto:a@b.c", true, false, "[QXV] Platform.openURL ignored non-HTTP URI: mailto:a@b.c\n"},
      {"ftp://host/file", false, false, ""},
      {"https://a.b/\n[QXV] forged", true, false, ""},
      {"https://a.b/My Page?q=two words", false, true,
       "[QXV] Opening URL in browser: https://a.b/My Page?q=two words\n"},
      {"https://a.b/\tx", true, false, ""},
      {"https://a.b/\xC2\x9B" "2J", true, false, ""},
      {"https://a.b/\x9B" "2J", true, false, ""},
      {"https://a.b/caf\xC3\xA9", false, true, "[QXV] Opening URL in browser: https://a.b/caf\xC3\xA9\n"},
  };
  std::set<std::string> expected;
  for (const Case& c : cases) {
    SetVerboseLogging(c.verbose);
    testing::internal::CaptureStdout();
    g.Static(kPlatform, "openURL", "(Ljava/lang/String;)V", 'V', {g.Str(c.url)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.url;
    if (c.opened) expected.insert(c.url);
  }
  SetVerboseLogging(true);
  testing::internal::CaptureStdout();
  // A call through the no-argument signature, carrying no URL, prints nothing even with verbose
  // on.
  g.Static(kPlatform, "openURL", "()V", 'V');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  SetVerboseLogging(false);

  // Waits for as many runs as URLs were accepted, then sleeps 100 ms and reads the records again,
  // so any extra run also shows in the size check.
  auto records = opener.WaitForRuns(expected.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  records = opener.Records();
  std::set<std::string> opened;
  for (const auto& record : records) {
    auto args = FakeProgram::Args(record);
    EXPECT_EQ(args.size(), 1u);
    if (!args.empty()) opened.insert(args[0]);
    // Each record carries the child's pid, which WaitUntilReaped must confirm.
    EXPECT_TRUE(WaitUntilReaped(std::stoi(FakeProgram::Value(record, "pid"))));
  }
  EXPECT_EQ(records.size(), expected.size());
  EXPECT_EQ(opened, expected);
}

TEST(OpenUrl, MissingOpenerGivesOneVerboseLine) {
  // mkdtemp fills in the X's in place, and PATH then points at this empty folder so no xdg-open
  // can be found.
  char pattern[] = "/tmp/qxv_empty_path_XXXXXX";
  std::string empty = mkdtemp(pattern);
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", empty.c_str(), 1);
  for (int verbose = 0; verbose < 2; ++verbose) {
    SetVerboseLogging(verbose == 1);
    testing::internal::CaptureStdout();
    // OpenWebUrl still returns true and prints the opening line; only the verbose pass adds the
    // "not found" line.
    EXPECT_TRUE(OpenWebUrl("https://example.org/"));
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = "[QXV] Opening URL in browser: https://example.org/\n";
    if (verbose == 1) expected += "[QXV] Cannot open URL: xdg-open was not found\n";
    EXPECT_EQ(out, expected);
  }
  SetVerboseLogging(false);
  // Restores PATH and removes the empty folder, which nothing was written into.
  setenv("PATH", oldPath.c_str(), 1);
  rmdir(empty.c_str());
}

TEST(OpenUrlInBrowser, OnlyWebAddressesOpenAndRefusalsAreSilent) {
  FakeProgram opener("xdg-open");
  struct Case {
    std::string url;
    bool opens;
  };
  // javascript: and a scheme-less address are refused like ftp:, and C2 85 refuses a forged log
  // prefix just as a raw newline does.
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
      {"https://example.org/\xC2\x85[QXV] forged", false},
      {"https://example.org/\xE2\x82\xAC", true},
  };
  std::vector<std::string> expected;
  // With verbose on, the only expected output is one opening line per accepted URL, in call order,
  // so refusals must stay silent here.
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
  // OpenedPages is compared with the sorted URLs, so run order does not matter.
  EXPECT_EQ(OpenedPages(opener, expected.size()), Sorted(expected));
}

TEST(OpenIntentUri, MissingLinksOpenNothing) {
  GameClassRig g;
  FakeProgram opener("xdg-open");
  const uint64_t intent = g.jvm.NewObjectOfClass("android/content/Intent", {});
  const uint64_t uri = g.jvm.NewObjectOfClass("android/net/Uri", {});
  const uint64_t notString = g.jvm.NewObjectOfClass("java/lang/Object", {});
  testing::internal::CaptureStdout();
  // Steps through a null intent, an intent with no data_uri, a Uri with no uri, and a uri holding
  // a non-string; none of them may open or print anything.
  OpenIntentUri(g.jvm, 0);
  OpenIntentUri(g.jvm, intent);
  g.jvm.SetFieldValue(intent, "data_uri", JniVal::FromHandle(uri));
  OpenIntentUri(g.jvm, intent);
  g.jvm.SetFieldValue(uri, "uri", JniVal::FromHandle(notString));
  OpenIntentUri(g.jvm, intent);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Once uri holds a real string, exactly one page opens and one opening line is printed.
  g.jvm.SetFieldValue(uri, "uri", JniVal::FromHandle(g.Str("https://example.org/finally")));
  testing::internal::CaptureStdout();
  OpenIntentUri(g.jvm, intent);
  EXPECT_EQ(OpeningLines(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"https://example.org/finally"});
  EXPECT_EQ(OpenedPages(opener, 1), std::vector<std::string>{"https://example.org/finally"});
}

}  // namespace
