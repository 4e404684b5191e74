/*
 * Fetches the latest release of a repository with one HttpsGet call, keeping at most 2 MiB of the
 * answer in CappedBody, then hands the body to ParseLatestRelease. ParseLatestRelease walks the
 * top-level JSON object with JsonReader and keeps the tag, name, notes, page URL, draft and
 * prerelease flags and the assets array. ChooseAsset then picks a Linux ZIP on an allowed host. An
 * update is offered only when CompareVersions finds the release newer and an asset was chosen.
 * Version texts are trimmed and lose a leading "v" before they are compared or put in the user
 * agent; IsTrustedDownloadUrl is the host allow-list that the downloader also uses.
 */
#include "updater/release_check.h"

#include <vector>

#include "platform/text.h"
#include "updater/json_reader.h"

namespace {

constexpr const char* kApiHost = "api.github.com";
constexpr const char* kReleaseHost = "github.com";
constexpr const char* kReleaseDomainSuffix = ".github.com";
constexpr const char* kDownloadDomainSuffix = ".githubusercontent.com";

// 2 MiB (2 × 1024 × 1024 bytes); a release answer longer than this is cut.
constexpr size_t kBodyCap = 2097152;
constexpr const char* kPreferredAssetName = "zentoro-pc-ruzo";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Collects the answer up to the cap; the read that passes it is the last.
class CappedBody : public HttpsBodySink {
 public:
  CappedBody() { body.reserve(16384); }
  // The chunk is appended before the size test, so the body can end up to one chunk past the cap;
  // refusing makes HttpsGet stop the request.
  bool Write(const char* data, size_t size) override {
    body.append(data, size);
    return body.size() <= kBodyCap;
  }
  std::string body;
};

ReleaseInfo FailedCheck(const std::string& error) {
  ReleaseInfo info;
  info.error = error;
  return info;
}

// The release's asset for this program: a ZIP for Linux on a trusted host,
// the first one carrying the program's own name when there is one.
const ReleaseAsset* ChooseAsset(const std::vector<ReleaseAsset>& assets) {
  // Names are lower-cased first, so "App-LINUX.ZIP" qualifies. The first qualifying asset is kept
  // unless a later one contains kPreferredAssetName, which replaces it and ends the search.
  // Example: qualifying "a-linux.zip" then "<preferred>-linux.zip" chooses the second; without it,
  // the first.
  const ReleaseAsset* chosen = nullptr;
  for (const ReleaseAsset& asset : assets) {
    std::string lower = ToLower(asset.name);
    if (!EndsWith(lower, ".zip") || lower.find("linux") == std::string::npos) continue;
    if (!IsTrustedDownloadUrl(asset.url)) continue;
    bool preferred = lower.find(kPreferredAssetName) != std::string::npos;
    if (!chosen || preferred) chosen = &asset;
    if (preferred) break;
  }
  return chosen;
}

// Only the four literal characters "true" count; "True", 1, a string or the end of the text read
// as false. At the end of the text the comparison sees an empty range and is false.
bool BeginsWithTrue(const JsonReader& r) { return r.text.compare(r.pos, 4, "true") == 0; }

}  // namespace

// Default options: the system's certificate store and the real host addresses.
ReleaseInfo CheckLatestRelease(const std::string& currentVersion, const std::string& releaseRepository) {
  return CheckLatestRelease(currentVersion, releaseRepository, UpdateNetOptions{});
}

ReleaseInfo CheckLatestRelease(const std::string& currentVersion, const std::string& releaseRepository,
                               const UpdateNetOptions& net) {
  // Normalized once, so the user agent and the parser see the same text.
  std::string current = NormalizeVersionText(currentVersion);
  HttpsRequest request;
  request.user_agent = "Zentoro-PC-Ruzo/" + current;
  request.headers = {"Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28"};
  request.connect_timeout_ms = 5000;
  request.receive_timeout_ms = 8000;
  std::string url = std::string("https://") + kApiHost + "/repos/" + releaseRepository + "/releases/latest";

  CappedBody sink;
  HttpsResult result = HttpsGet(url, request, net, sink);
  switch (result.outcome) {
    case HttpsOutcome::kNoSession:
      return FailedCheck("Could not initialize Windows HTTP client.");
    case HttpsOutcome::kNoAnswer:
    case HttpsOutcome::kBlockedRedirect:
    case HttpsOutcome::kTooManyRedirects:
    case HttpsOutcome::kCancelled:
      return FailedCheck("Unable to reach GitHub (offline or blocked).");
    // A stopped sink here means the body passed the cap, and an interrupted body is partial. Both
    // are still parsed: an unterminated string yields no value, so a tag cut off leads to the
    // missing tag_name error.
    case HttpsOutcome::kComplete:
    case HttpsOutcome::kBodyInterrupted:
    case HttpsOutcome::kStoppedBySink:
      break;
  }
  // kComplete covers any final status, so a non-200 answer is rejected here rather than in the
  // switch.
  if (result.status != 200) return FailedCheck("GitHub returned HTTP " + std::to_string(result.status) + ".");
  return ParseLatestRelease(sink.body, current);
}

void UpdateCheckWorker(std::shared_ptr<std::atomic<bool>> alive, std::string currentVersion, bool manual,
                       std::function<void(ReleaseInfo&& info, bool manual)> deliver, UpdateNetOptions net) {
  // The request runs before the flag is read, so a closed window still costs one check; only the
  // delivery is skipped.
  ReleaseInfo info = CheckLatestRelease(currentVersion, kReleaseRepository, net);
  if (alive && alive->load()) deliver(std::move(info), manual);
}

// Members may come in any order. A repeated key is read again and the last one wins; if that one
// is unreadable, ReadString leaves the field empty.
ReleaseInfo ParseLatestRelease(const std::string& body, const std::string& currentVersion) {
  ReleaseInfo info;
  info.current_version = NormalizeVersionText(currentVersion);
  JsonReader r(body);
  r.SkipWhitespace();
  if (r.AtEnd() || r.Peek() != '{') {
    info.error = "Invalid response from GitHub Releases API.";
    return info;
  }
  ++r.pos;
  bool draft = false;
  bool prerelease = false;
  std::vector<ReleaseAsset> assets;
  std::string key;
  while (r.NextMember(key)) {
    // At the end of the text `next` is '\0', so only the draft, prerelease and skip branches can
    // match. A string-typed member whose value is not a string is stepped over, not read.
    char next = r.AtEnd() ? '\0' : r.Peek();
    if (next == '"' && key == "tag_name") {
      r.ReadString(info.tag);
    } else if (next == '"' && key == "name") {
      r.ReadString(info.display_name);
    } else if (next == '"' && key == "body") {
      std::string markdown;
      r.ReadString(markdown);
      info.notes = ReleaseNotesToPlainText(markdown);
    } else if (next == '"' && key == "html_url") {
      r.ReadString(info.release_page_url);
    } else if (key == "draft") {
      draft = BeginsWithTrue(r);
      r.ReadValue();
    } else if (key == "prerelease") {
      prerelease = BeginsWithTrue(r);
      r.ReadValue();
    } else if (next == '[' && key == "assets") {
      r.ReadAsset(assets);
    } else {
      r.ReadValue();
    }
  }

  // Without a tag the other fields read so far are returned, but ok stays false.
  if (info.tag.empty()) {
    info.error = "GitHub release response is missing tag_name.";
    return info;
  }
  info.latest_version = NormalizeVersionText(info.tag);
  info.ok = true;
  // A draft or prerelease still counts as a successful check but never offers an update: no asset
  // is chosen and update_available stays false.
  if (draft || prerelease) return info;

  if (info.display_name.empty()) info.display_name = "v" + info.latest_version;
  if (const ReleaseAsset* asset = ChooseAsset(assets)) {
    info.asset_name = asset->name;
    info.asset_url = asset->url;
    info.asset_size = asset->size;
    info.asset_digest = asset->digest;
  }
  // A page URL off the allow-list is dropped instead of being shown.
  if (!info.release_page_url.empty() && !IsTrustedDownloadUrl(info.release_page_url)) info.release_page_url.clear();
  // Example: current "1.3.1" and tag "v1.4.0" give latest "1.4.0"; the comparison is -1, so an
  // update is offered if an asset was chosen.
  info.update_available = CompareVersions(info.current_version, info.latest_version) < 0 && !info.asset_url.empty();
  return info;
}

// Works line by line. `start <= size` also processes the empty line after a final newline; the
// trim at the end removes it. Example: "## Fixes\r\n**Bold** `code`" becomes "Fixes\nBold code".
std::string ReleaseNotesToPlainText(const std::string& markdown) {
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start <= markdown.size()) {
    size_t end = markdown.find('\n', start);
    if (end == std::string::npos) end = markdown.size();
    std::string line = markdown.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();

    size_t hashes = line.find_first_not_of('#');
    // A heading is one or more '#' followed by a space. "#tag" and a line of only '#' stay as
    // written.
    bool heading = hashes != 0 && hashes != std::string::npos && line[hashes] == ' ';
    if (heading) {
      line.erase(0, hashes + 1);
    } else if (line.starts_with("> ")) {
      line.erase(0, 2);
    }
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '`') continue;
      // Only pairs of '*' are dropped; a single one stays. Example: "a*b**c" becomes "a*bc".
      if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '*') {
        ++i;
        continue;
      }
      plain += line[i];
    }
    // Only the dash is replaced, so the space after it stays.
    if (plain.size() > 1 && plain.starts_with("- ")) plain.replace(0, 1, "\xE2\x80\xA2");

    if (!first) out += '\n';
    out += plain;
    first = false;
    start = end + 1;
  }
  // Trims newlines and spaces at both ends, but not tabs; all-blank notes give "".
  size_t begin = out.find_first_not_of("\n ");
  if (begin == std::string::npos) return "";
  size_t last = out.find_last_not_of("\n ");
  return out.substr(begin, last - begin + 1);
}

bool IsTrustedDownloadUrl(const std::string& url) {
  std::string lower = ToLower(url);
  const std::string scheme = "https://";
  if (!lower.starts_with(scheme)) return false;
  size_t slash = lower.find('/', scheme.size());
  std::string host = lower.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  // Only a bare host name: a query, fragment, port or user part could carry a
  // trusted suffix while the request goes to the host before it.
  for (char c : host) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  if (host == kReleaseHost || host == kApiHost) return true;
  for (const std::string suffix : {kReleaseDomainSuffix, kDownloadDomainSuffix}) {
    // The strict size test rules out a host that is only the suffix, such as ".github.com".
    if (host.size() > suffix.size() && EndsWith(host, suffix)) return true;
  }
  return false;
}

// Example: "  V1.2 \n" becomes "1.2". Only one leading 'v' is dropped, and blank text gives "".
std::string NormalizeVersionText(std::string text) {
  const char* space = " \t\n\v\f\r";
  size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(space);
  text = text.substr(begin, end - begin + 1);
  if (text[0] == 'v' || text[0] == 'V') text.erase(0, 1);
  return text;
}

// Reads up to three dot-separated digit runs and stops at the first character after a run that is
// not a dot. Missing fields are 0. Examples: "1.4.0-beta" gives 1,4,0; "2.x" gives 2,0,0. A field
// above INT32_MAX becomes 0: "99999999999.1" gives 0,1,0.
VersionNumbers ParseVersionNumbers(const std::string& text) {
  std::string v = NormalizeVersionText(text);
  int32_t fields[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    int64_t value = 0;
    bool overflow = false;
    while (pos < v.size() && v[pos] >= '0' && v[pos] <= '9') {
      if (!overflow) {
        value = value * 10 + (v[pos] - '0');
        overflow = value > INT32_MAX;
      }
      ++pos;
    }
    fields[i] = overflow ? 0 : static_cast<int32_t>(value);
    if (pos >= v.size() || v[pos] != '.') break;
    ++pos;
  }
  return {fields[0], fields[1], fields[2]};
}

// Fields compare numerically in order, so "1.10.0" is newer than "1.9.9". Suffixes are ignored, so
// "1.4.0-rc1" equals "1.4"; the same holds for "1.4.0".
int CompareVersions(const std::string& a, const std::string& b) {
  VersionNumbers x = ParseVersionNumbers(a);
  VersionNumbers y = ParseVersionNumbers(b);
  const int32_t xs[3] = {x.major, x.minor, x.patch};
  const int32_t ys[3] = {y.major, y.minor, y.patch};
  for (int i = 0; i < 3; ++i) {
    if (xs[i] != ys[i]) return xs[i] < ys[i] ? -1 : 1;
  }
  return 0;
}
