#pragma once
// The release check: one HTTPS request for the latest release of the
// program's repository, the reading of its answer, the choice of the download
// asset, and the rules for version texts and trusted download URLs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "updater/https_get.h"

// The program's own version text and where its releases are published.
inline constexpr const char* kProgramVersion = "1.3.1";
inline constexpr const char* kReleaseRepository = "zentoro-pc/zentoro-pc-ruzo";

struct ReleaseInfo {
  bool ok = false;
  bool update_available = false;
  std::string current_version;
  std::string latest_version;
  std::string tag;
  std::string display_name;
  std::string notes;
  std::string release_page_url;
  std::string asset_name;
  std::string asset_url;
  uint64_t asset_size = 0;
  std::string asset_digest;  // "sha256:<hex>" when the release states one
  std::string error;
};

// Never throws; a failed check has ok false and an error text. `net` changes
// where the hosts are reached and which authority is trusted (tests).
ReleaseInfo CheckLatestRelease(const std::string& currentVersion, const std::string& releaseRepository);
ReleaseInfo CheckLatestRelease(const std::string& currentVersion, const std::string& releaseRepository,
                               const UpdateNetOptions& net);

// The body of the configurator's check thread. The result reaches `deliver`
// only while the window's `alive` flag is still set; `manual` tells a check
// the user asked for from the automatic one.
void UpdateCheckWorker(std::shared_ptr<std::atomic<bool>> alive, std::string currentVersion, bool manual,
                       std::function<void(ReleaseInfo&& info, bool manual)> deliver, UpdateNetOptions net = {});

ReleaseInfo ParseLatestRelease(const std::string& body, const std::string& currentVersion);

// Markdown release notes as plain text: headings, quotes, inline marks and
// bullets simplified, everything else kept as written.
std::string ReleaseNotesToPlainText(const std::string& markdown);

// Whether a download may come from `url`: https on the release site, its API
// host or their download domains, with nothing else in the host part.
bool IsTrustedDownloadUrl(const std::string& url);

std::string NormalizeVersionText(std::string text);

struct VersionNumbers {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
};
VersionNumbers ParseVersionNumbers(const std::string& text);

// -1 when `a` is older than `b`, 0 when equal, 1 when newer.
int CompareVersions(const std::string& a, const std::string& b);
