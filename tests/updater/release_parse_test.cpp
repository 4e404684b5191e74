/*
 * Checks the release handling that needs no network: ParseLatestRelease over a table of release
 * bodies, the Markdown-to-plain conversion of notes, the JsonReader primitives it builds on
 * (strings, skipped values, unsigned numbers, asset arrays), the allow-list for URLs and version
 * text handling. Most tests are tables looped under SCOPED_TRACE, so a failing row names itself.
 * The JsonReader tests read the reader's pos after each call, checking that even a failed value
 * leaves the reader at that value's end, which is what lets later members still be found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/json_reader.h"
#include "updater/release_check.h"

namespace {

// A github.com prefix that the URL check accepts, so assets built on it count as trusted.
const std::string kTrusted = "https://github.com/zentoro-pc/zentoro-pc-ruzo/releases/download/v1.4.0/";

// Builds one asset object with a fixed size of 1234. extra is pasted in before the closing brace,
// so it must start with a comma.
std::string Asset(const std::string& name, const std::string& url, const std::string& extra = "") {
  return R"({"name":")" + name + R"(","browser_download_url":")" + url + R"(","size":1234)" + extra + "}";
}

// One row: the body and current version given to ParseLatestRelease, then every field the parse
// must produce, with an empty string meaning the field stays empty.
struct ReleaseCase {
  const char* label;
  std::string body;
  std::string current;
  bool ok;
  bool update;
  std::string latest;
  std::string display;
  std::string asset;
  std::string page;
  std::string error;
};

std::vector<ReleaseCase> ReleaseCases() {
  // The asset most rows share: a trusted URL and a name ending in -linux.zip.
  std::string linuxZip = Asset("Zentoro-PC-Ruzo-1.4-linux.zip", kTrusted + "a.zip");
  // The first rows show that display_name falls back to v plus the normalized tag, and that an
  // update is offered only when the tag is newer, the release is neither draft nor prerelease, and
  // a usable asset exists. A draft clears both name and asset, while a prerelease keeps its name.
  // Among assets, a name starting with the repository's name and ending in -linux.zip, matched
  // without case, beats an earlier other -linux.zip, which is used only when no such name exists.
  // A zip without -linux gives no asset.
  return {
      {"newer tag, no name", R"({"tag_name":"v1.4.0","assets":[)" + linuxZip + "]}", "1.3.1", true, true, "1.4.0",
       "v1.4.0", "Zentoro-PC-Ruzo-1.4-linux.zip", "", ""},
      {"equal tag", R"({"tag_name":"1.3.1","name":"Same","assets":[)" + linuxZip + "]}", "v1.3.1", true, false,
       "1.3.1", "Same", "Zentoro-PC-Ruzo-1.4-linux.zip", "", ""},
      {"older tag", R"({"tag_name":"1.3.0","assets":[)" + linuxZip + "]}", "1.3.1", true, false, "1.3.0", "v1.3.0",
       "Zentoro-PC-Ruzo-1.4-linux.zip", "", ""},
      {"draft", R"({"tag_name":"v9.0.0","draft":true,"assets":[)" + linuxZip + "]}", "1.3.1", true, false, "9.0.0",
       "", "", "", ""},
      {"prerelease", R"({"tag_name":"v9.0.0","prerelease": true ,"name":"Pre","assets":[)" + linuxZip + "]}",
       "1.3.1", true, false, "9.0.0", "Pre", "", "", ""},
      {"draft false", R"({"draft":false,"prerelease":null,"tag_name":"v9.0.0","assets":[)" + linuxZip + "]}",
       "1.3.1", true, true, "9.0.0", "v9.0.0", "Zentoro-PC-Ruzo-1.4-linux.zip", "", ""},
      {"preferred name wins",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("Other-linux.zip", kTrusted + "o.zip") + "," +
           Asset("Zentoro-PC-Ruzo-2.0-Linux.ZIP", kTrusted + "z.zip") + "," + Asset("notes.txt", kTrusted + "n") +
           "]}",
       "1.3.1", true, true, "2.0.0", "v2.0.0", "Zentoro-PC-Ruzo-2.0-Linux.ZIP", "", ""},
      {"first preferred ends the scan",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("zentoro-pc-ruzo-linux.zip", kTrusted + "1.zip") + "," +
           Asset("zentoro-pc-ruzo-linux-debug.zip", kTrusted + "2.zip") + "]}",
       "1.3.1", true, true, "2.0.0", "v2.0.0", "zentoro-pc-ruzo-linux.zip", "", ""},
      {"only another linux zip",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("Other-linux.zip", kTrusted + "o.zip") + "]}", "1.3.1", true,
       true, "2.0.0", "v2.0.0", "Other-linux.zip", "", ""},
      {"windows zip is not ours",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("Zentoro-PC-Ruzo.zip", kTrusted + "w.zip") + "]}", "1.3.1",
       true, false, "2.0.0", "v2.0.0", "", "", ""},
      {"plain http asset",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("zentoro-pc-ruzo-linux.zip", "http://github.com/x.zip") + "]}",
       "1.3.1", true, false, "2.0.0", "v2.0.0", "", "", ""},
      {"asset on another host",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("zentoro-pc-ruzo-linux.zip", "https://evil.example/x.zip") +
           "]}",
       "1.3.1", true, false, "2.0.0", "v2.0.0", "", "", ""},
      {"trusted release page", R"({"tag_name":"v2.0.0","html_url":"https://github.com/o/r/releases/tag/v2.0.0"})",
       "1.3.1", true, false, "2.0.0", "v2.0.0", "", "https://github.com/o/r/releases/tag/v2.0.0", ""},
      {"release page elsewhere", R"({"tag_name":"v2.0.0","html_url":"https://github.com.evil.example/r"})", "1.3.1",
       true, false, "2.0.0", "v2.0.0", "", "", ""},
      {"nested members do not count",
       R"({"author":{"tag_name":"v7.0.0","name":"x"},"list":[{"tag_name":"v8"}],"tag_name":"v2.0.0"})", "1.3.1",
       true, false, "2.0.0", "v2.0.0", "", "", ""},
      {"tag of another kind", R"({"tag_name":12,"name":"n"})", "1.3.1", false, false, "", "n", "", "",
       "GitHub release response is missing tag_name."},
      {"missing tag", R"({"name":"x"})", "1.3.1", false, false, "", "x", "", "",
       "GitHub release response is missing tag_name."},
      {"empty body", "", "1.3.1", false, false, "", "", "", "", "Invalid response from GitHub Releases API."},
      {"white space only", " \r\n\t", "1.3.1", false, false, "", "", "", "",
       "Invalid response from GitHub Releases API."},
      {"array at the top", R"([{"tag_name":"v2"}])", "1.3.1", false, false, "", "", "", "",
       "Invalid response from GitHub Releases API."},
      {"truncated after the tag", R"({"tag_name":"v2.0.0","name":"Cut","assets":[{"name":"a)", "1.3.1", true,
       false, "2.0.0", "Cut", "", "", ""},
      {"tag cut after a backslash", R"({"tag_name":"v1\)", "1.3.1", false, false, "", "", "", "",
       "GitHub release response is missing tag_name."},
      {"tag cut inside its string", R"({"tag_name":"v1.4.0)", "1.3.1", false, false, "", "", "", "",
       "GitHub release response is missing tag_name."},
      {"name cut inside its string", R"({"tag_name":"v2.0.0","name":"Cu)", "1.3.1", true, false, "2.0.0", "v2.0.0",
       "", "", ""},
      {"stray delimiters", R"({"tag_name":"v2.0.0",]"name":"S","assets":[},)" + linuxZip + "]}", "1.3.1", true,
       true, "2.0.0", "S", "Zentoro-PC-Ruzo-1.4-linux.zip", "", ""},
      {"tag holding NUL", R"({"tag_name":"v2.0.0\u0000x","name":"N"})", "1.3.1", false, false, "", "N", "", "",
       "GitHub release response is missing tag_name."},
      {"asset URL holding NUL",
       R"({"tag_name":"v2.0.0","assets":[)" + Asset("zentoro-pc-ruzo-linux.zip", kTrusted + "z.zip\\u0000.txt") + "]}",
       "1.3.1", true, false, "2.0.0", "v2.0.0", "", "", ""},
  };
}

// current_version is compared with NormalizeVersionText of the input, so a row's current may carry
// a v. The later rows show that an asset URL that is plain http, on another host or holding an
// escaped NUL drops the asset, and html_url is kept only when trusted. Members inside nested
// objects or arrays never count. A tag that is not a string, is missing or holds NUL fails the
// parse, yet a name read before the failure is kept. An empty or blank body or a top-level array
// is invalid. A body cut after the tag still parses, a name cut inside its string is ignored, and
// stray ] and } between members are passed over.
TEST(ReleaseParse, Table) {
  for (const ReleaseCase& c : ReleaseCases()) {
    SCOPED_TRACE(c.label);
    ReleaseInfo info = ParseLatestRelease(c.body, c.current);
    EXPECT_EQ(info.ok, c.ok);
    EXPECT_EQ(info.update_available, c.update);
    EXPECT_EQ(info.current_version, NormalizeVersionText(c.current));
    EXPECT_EQ(info.latest_version, c.latest);
    EXPECT_EQ(info.display_name, c.display);
    EXPECT_EQ(info.asset_name, c.asset);
    EXPECT_EQ(info.release_page_url, c.page);
    EXPECT_EQ(info.error, c.error);
  }
}

// Asset members before and after name are all read, the name nested in uploader does not replace
// the asset's name, and blanks around the size number are allowed.
TEST(ReleaseParse, AssetFieldsAndDigest) {
  std::string body = R"({"tag_name":"v1.4.0","assets":[{"url":"x","size": 98765 ,"name":"zentoro-pc-ruzo-linux.zip",)"
                     R"("uploader":{"name":"not this"},"digest":"sha256:abc","browser_download_url":")" +
                     kTrusted + R"(z.zip"}]})";
  ReleaseInfo info = ParseLatestRelease(body, "1.3.1");
  EXPECT_EQ(info.tag, "v1.4.0");
  EXPECT_EQ(info.asset_name, "zentoro-pc-ruzo-linux.zip");
  EXPECT_EQ(info.asset_url, kTrusted + "z.zip");
  EXPECT_EQ(info.asset_size, 98765u);
  EXPECT_EQ(info.asset_digest, "sha256:abc");
}

TEST(ReleaseParse, BodyNotesWithCrlfAndEscapes) {
  std::string body =
      R"({"tag_name":"v1.4.0","body":"## What's new\r\n- **Faster** loading of `maps`\r\n> Quote\r\n\r\n)"
      R"(#NoHeading\n### \u00e9t\u00e9 \u20ac\n* single * star\n-\n"})";
  ReleaseInfo info = ParseLatestRelease(body, "1.3.1");
  EXPECT_EQ(info.notes,
            "What's new\n\xE2\x80\xA2 Faster loading of maps\nQuote\n\n#NoHeading\n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n"
            "* single * star\n-");
}

// Values the reader cannot take are refused or read as failures, and the
// members after them are still read where they are.
TEST(ReleaseParse, ValuesThatCannotBeReadKeepTheReaderInStep) {
  struct Case {
    const char* label;
    std::string top;    // a member before the assets
    std::string first;  // the first asset's last member
  };
  // Each row spoils either the first asset's last member or a member placed before the assets. The
  // spoilt value must be stepped over whole, so that the second asset, the notes and the name
  // after the assets are still read, and a tag_name or name inside a skipped object never counts.
  const Case cases[] = {
      {"size past 64 bits", "", R"("size":99999999999999999999)"},
      {"size past 64 bits with blanks", "", R"("size": 99999999999999999999 )"},
      {"negative size", "", R"("size":-1)"},
      {"escape without hex digits", "", R"("label":"R\uZZ")"},
      {"escape cut short", "", R"("label":"ab\u")"},
      {"escape before a brace", "", R"("label":"\u}{")"},
      {"escaped NUL", "", R"("label":"a\u0000b")"},
      {"key that cannot be read", "", R"("R\uZZ":{"name":"inner","x":"}"})"},
      {"spoilt string in a skipped object", R"("author":{"bio":"\uZZ","tag_name":"v9.9.9","name":"Evil"},)", ""},
      {"spoilt string in a skipped array", R"("list":["\u12","]",{"name":"Evil"}],)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The first asset, other-linux.zip, loses to the preferred second one, so matching size and
    // digest show that the second asset was read in full after the spoilt member.
    std::string body = R"({"tag_name":"v2.0.0",)" + c.top +
                       R"("assets":[{"name":"other-linux.zip","browser_download_url":")" + kTrusted + R"(o.zip")" +
                       (c.first.empty() ? "" : "," + c.first) + R"(},{"name":"zentoro-pc-ruzo-linux.zip",)" +
                       R"("browser_download_url":")" + kTrusted +
                       R"(z.zip","size":5,"digest":"sha256:ab"}],"body":"Notes","name":"N"})";
    ReleaseInfo info = ParseLatestRelease(body, "1.3.1");
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.tag, "v2.0.0");
    EXPECT_EQ(info.asset_name, "zentoro-pc-ruzo-linux.zip");
    EXPECT_EQ(info.asset_size, 5u);
    EXPECT_EQ(info.asset_digest, "sha256:ab");
    EXPECT_EQ(info.notes, "Notes");
    EXPECT_EQ(info.display_name, "N");
  }
}

// A Markdown input and the plain text that ReleaseNotesToPlainText must give for it.
struct NotesCase {
  const char* markdown;
  const char* plain;
};

TEST(ReleaseNotes, Table) {
  // A heading needs hashes and a space, and only one space is taken, so two spaces leave one. Of a
  // quote marker and a heading marker, only the first is stripped. Two stars come off each side of
  // ***bold***, a dash needs a space to become an item, and a backtick-wrapped dash item still
  // becomes one. Blank lines and spaces at both ends are trimmed, while links, numbered items,
  // underscores and table bars pass through.
  const NotesCase cases[] = {
      {"# Title", "Title"},
      {"a\n##  Two spaces", "a\n Two spaces"},
      {"###", "###"},
      {"#x", "#x"},
      {"> # not a heading", "# not a heading"},
      {"# > heading first", "> heading first"},
      {"***bold***", "*bold*"},
      {"- item", "\xE2\x80\xA2 item"},
      {"-item", "-item"},
      {"`- code`", "\xE2\x80\xA2 code"},
      {"\n\n  lead and trail  \n\n", "lead and trail"},
      {"a\r\n\r\nb", "a\n\nb"},
      {"[link](https://x) 1. _u_ | t |", "[link](https://x) 1. _u_ | t |"},
      {"", ""},
  };
  for (const NotesCase& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(ReleaseNotesToPlainText(c.markdown), c.plain);
  }
}

// One ReadString call: the input, whether it succeeds, the value left in out and the text from pos
// on.
struct StringCase {
  std::string json;
  bool ok;
  const char* value;
  const char* rest;  // what is left to read afterwards
};

TEST(JsonReaderString, Table) {
  const StringCase cases[] = {
      {R"("plain",x)", true, "plain", ",x"},
      {R"(  "\"\\\/\b\f\n\r\t\q")", true, "\"\\/\b\f\n\r\tq", ""},
      {R"("\u00e9")", true, "\xC3\xA9", ""},
      {R"("\u20AC")", true, "\xE2\x82\xAC", ""},
      {R"("\u0041")", true, "A", ""},
      {R"("\u0001")", true, "\x01", ""},
      {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80", ""},
      {R"("\ud83d x")", true, "\xEF\xBF\xBD x", ""},
      {R"("\ud83d\u0041")", true, "\xEF\xBF\xBD" "A", ""},
      {R"("\ude00")", true, "\xEF\xBF\xBD", ""},
      // Escapes without their four hex digits spoil the string, which is
      // still stepped over to its closing quote.
      {R"("\uzzzz!",x)", false, "", ",x"},
      {R"("R\uZZ","next")", false, "", ",\"next\""},
      {R"("ab\u",x)", false, "", ",x"},
      {R"("ab\u12",x)", false, "", ",x"},
      {R"("\u12G4",x)", false, "", ",x"},
      {R"("\ud83d\uZZZZ",x)", false, "", ",x"},
      // NUL however it comes.
      {R"("a\u0000b",x)", false, "", ",x"},
      {R"("\ud83d\u0000",x)", false, "", ",x"},
      {std::string("\"a\0b\",x", 7), false, "", ",x"},
      {std::string("\"a\\\0b\",x", 8), false, "", ",x"},
      {R"("ab\u12)", false, "", ""},
      {R"("unterminated)", false, "", ""},
      {R"("ends in \)", false, "", ""},
      {R"("ends in \")", false, "", ""},
      {R"(x"no")", false, "", "x\"no\""},
      {"", false, "", ""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.json);
    JsonReader r(c.json);
    // out starts non-empty, so the empty value expected on every failure shows that a failed read
    // clears it.
    std::string out = "before";
    EXPECT_EQ(r.ReadString(out), c.ok);
    EXPECT_EQ(out, c.value);
    EXPECT_EQ(c.json.substr(r.pos), c.rest);
  }
}

TEST(JsonReaderValue, SkipsOneValueOfEachKind) {
  // ReadValue steps over exactly one value of any kind, counting no bracket or quote inside a
  // string. Blanks after the value stay unread, and a lone closing brace is consumed.
  const std::pair<const char*, const char*> cases[] = {
      {R"( "s\"]" ,rest)", " ,rest"},
      {R"({"a":[1,"}"],"b":{}} ,rest)", " ,rest"},
      {R"([1,[2,"]"],3],rest)", ",rest"},
      {"12345}rest", "}rest"},
      {"true rest", " rest"},
      {"null]rest", "]rest"},
      {"}rest", "rest"},
  };
  for (const auto& [json, rest] : cases) {
    SCOPED_TRACE(json);
    std::string text = json;
    JsonReader r(text);
    r.ReadValue();
    EXPECT_EQ(text.substr(r.pos), rest);
  }
}

TEST(JsonReaderUnsigned, Table) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
    const char* rest;  // a failure leaves the number to be stepped over whole
  };
  // Decimal digits after optional blanks are read up to UINT64_MAX; one more, a longer number, a
  // minus sign or a non-digit fails. Failure leaves pos after the blanks, at the number's first
  // character.
  const Case cases[] = {
      {" 42,", true, 42, ","},
      {"18446744073709551615}", true, UINT64_MAX, "}"},
      {"18446744073709551616}", false, 0, "18446744073709551616}"},
      {" 99999999999999999999999,", false, 0, "99999999999999999999999,"},
      {"-1", false, 0, "-1"},
      {"x", false, 0, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    JsonReader r(text);
    uint64_t v = 0;
    // v starts at 0, so the 0 expected on failure shows that nothing else was written.
    EXPECT_EQ(r.ParseUnsigned(v), c.ok);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(text.substr(r.pos), c.rest);
  }
}

TEST(JsonReaderAsset, KeepsOnlyNamedAssetsWithUrls) {
  // ReadAsset reads a whole asset array. A non-object element is stepped over, and an object with
  // a missing or empty name or no URL is dropped. A size given as a string leaves size 0 but keeps
  // the asset. pos ends just after the closing bracket.
  std::string text =
      R"([ {"name":"a","browser_download_url":"u1","size":"big"}, 7, {"name":"","browser_download_url":"u2"},)"
      R"({"browser_download_url":"u3"}, {"name":"d","browser_download_url":"u4","size":5} ] tail)";
  JsonReader r(text);
  std::vector<ReleaseAsset> assets;
  r.ReadAsset(assets);
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].name, "a");
  EXPECT_EQ(assets[0].size, 0u);
  EXPECT_EQ(assets[1].url, "u4");
  EXPECT_EQ(assets[1].size, 5u);
  EXPECT_EQ(text.substr(r.pos), " tail");
}

TEST(JsonReaderAsset, MembersThatCannotBeReadLeaveTheOthersInPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"size past 64 bits", R"("size":99999999999999999999)"},
      {"key that cannot be read", R"("R\uZZ":{"size":7,"browser_download_url":"evil"})"},
      {"unterminated escape in a key", R"("ab\u":{"name":"evil","browser_download_url":"evil"})"},
      {"escape cut short", R"("label":"ab\u")"},
      {"digest holding NUL", R"("digest":"\u0000")"},
  };
  for (const auto& [label, member] : cases) {
    SCOPED_TRACE(label);
    // Each spoilt member sits between the first asset's name and URL, and the asset must keep
    // both. An object under an unreadable key is skipped whole, so the size and URL inside it
    // never reach the asset.
    std::string text = std::string(R"([{"name":"a",)") + member +
                       R"(,"browser_download_url":"u1"},{"name":"b","browser_download_url":"u2","size":5}] tail)";
    JsonReader r(text);
    std::vector<ReleaseAsset> assets;
    r.ReadAsset(assets);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].name, "a");
    EXPECT_EQ(assets[0].url, "u1");
    EXPECT_EQ(assets[0].size, 0u);
    EXPECT_EQ(assets[0].digest, "");
    EXPECT_EQ(assets[1].name, "b");
    EXPECT_EQ(assets[1].url, "u2");
    EXPECT_EQ(assets[1].size, 5u);
    EXPECT_EQ(text.substr(r.pos), " tail");
  }
}

TEST(ReleaseParse, BodyPastTheCapLosesLaterMembers) {
  std::string filler(2 * 1024 * 1024, 'x');
  // The whole body parses, so ParseLatestRelease takes strings this long. Cut at 2 MiB plus one
  // byte, inside the filler, the notes string never closes, and the tag_name after it is lost.
  std::string body = R"({"name":"big","notes":")" + filler + R"(","tag_name":"v2.0.0"})";
  ReleaseInfo whole = ParseLatestRelease(body, "1.3.1");
  EXPECT_TRUE(whole.ok);
  ReleaseInfo cut = ParseLatestRelease(body.substr(0, 2 * 1024 * 1024 + 1), "1.3.1");
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.error, "GitHub release response is missing tag_name.");
}

TEST(TrustedDownloadUrl, Table) {
  // Accepted: https in any case to github.com, api.github.com, codeload.github.com and
  // objects.githubusercontent.com, with or without a path. Refused: any other scheme, an explicit
  // port, user info, a query right after the host, bare or dot-led githubusercontent.com,
  // look-alike hosts, and URLs where an allowed name comes only after a character that ends the
  // host.
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/o/r/releases/download/v1/a.zip", true},
      {"HTTPS://GitHub.COM/x", true},
      {"https://api.github.com/repos/o/r/releases/latest", true},
      {"https://objects.githubusercontent.com/a?b=c", true},
      {"https://codeload.github.com/o/r", true},
      {"https://github.com", true},
      {"http://github.com/x", false},
      {"ftp://github.com/x", false},
      {"https://github.com:443/x", false},
      {"https://user@github.com/x", false},
      {"https://github.com?x=1", false},
      {"https://githubusercontent.com/x", false},
      {"https://.githubusercontent.com/x", false},
      {"https://evilgithub.com/x", false},
      {"https://github.com.evil.example/x", false},
      {"https://evil.example/github.com/", false},
      {"https://evil.example?.github.com", false},
      {"https://evil.example#.objects.githubusercontent.com", false},
      {"https://evil.example\\.github.com", false},
      {"https://evil.example%2f.github.com", false},
      {"https://evil.example:443.github.com", false},
      {"", false},
  };
  for (const auto& [url, trusted] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(IsTrustedDownloadUrl(url), trusted);
  }
}

TEST(VersionText, NormalizeParseCompare) {
  // Surrounding white space and one leading v or V are removed, so vv2 keeps its second v.
  EXPECT_EQ(NormalizeVersionText(" \t v1.2.3\r\n\v\f"), "1.2.3");
  EXPECT_EQ(NormalizeVersionText("V2"), "2");
  EXPECT_EQ(NormalizeVersionText("vv2"), "v2");
  EXPECT_EQ(NormalizeVersionText("   "), "");

  struct Case {
    const char* text;
    int32_t a, b, c;
  };
  // Parts are read left to right. An empty part reads 0, and a part too large for int32_t reads 0
  // without stopping the parse. A part followed by anything but a dot ends the parse, so 1.2x.3
  // gives 1, 2, 0 and the -beta of v2.0.1-beta is ignored. A fourth part is dropped, and text with
  // no digits gives all zeros.
  const Case parse[] = {
      {"1.3", 1, 3, 0},     {"v2.0.1-beta", 2, 0, 1},  {"1.2.3.4", 1, 2, 3},      {"beta", 0, 0, 0},
      {"", 0, 0, 0},        {"1..3", 1, 0, 3},         {"99999999999.2", 0, 2, 0}, {"1.2x.3", 1, 2, 0},
      {" V10.20.30 ", 10, 20, 30},
  };
  for (const Case& c : parse) {
    SCOPED_TRACE(c.text);
    VersionNumbers v = ParseVersionNumbers(c.text);
    EXPECT_EQ(v.major, c.a);
    EXPECT_EQ(v.minor, c.b);
    EXPECT_EQ(v.patch, c.c);
  }

  struct Compare {
    const char* a;
    const char* b;
    int result;
  };
  // The result is -1, 0 or 1 from the numeric parts, so 1.10.0 is above 1.9.9, a missing patch
  // counts as 0 and a leading v is ignored.
  const Compare compare[] = {
      {"1.3.1", "1.4.0", -1}, {"1.4.0", "1.3.1", 1}, {"v1.3.1", "1.3.1", 0}, {"1.3", "1.3.0", 0},
      {"1.10.0", "1.9.9", 1}, {"2", "1.99.99", 1},   {"1.3.1", "1.3.2", -1},
  };
  for (const Compare& c : compare) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.result);
  }
}

}  // namespace
