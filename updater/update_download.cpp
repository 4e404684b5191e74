/*
 * Downloads a release asset to an archive file. The URL must pass the host allow-list and parse as
 * https with curl's URL parser before HttpsGet streams a 200 body into ArchiveFile. ArchiveFile
 * creates the file only when that body begins, reports progress per chunk and checks the cancel
 * flag. Each outcome becomes an error text, and outcomes that may have started a file remove it.
 * VerifyAssetDigest checks a stated sha256 digest afterwards. DownloadProgress turns byte counts
 * into a percent and a line of text, reporting only when the percent changes.
 */
#include "updater/update_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>

#include "platform/sha256.h"
#include "updater/release_check.h"

namespace fs = std::filesystem;

namespace {

// False when no URL handle can be made, the text does not parse, or the scheme is anything but
// https.
bool IsCrackableHttpsUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  if (ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    ok = std::string(scheme) == "https";
    curl_free(scheme);
  } else {
    ok = false;
  }
  curl_url_cleanup(u);
  return ok;
}

// Writes the answer's body to the archive file, opened when the answer starts.
class ArchiveFile : public HttpsBodySink {
 public:
  // `progress` is held by reference, so the std::function must outlive this object; in
  // DownloadUpdateAsset it is the by-value parameter, which lasts the whole call.
  ArchiveFile(const fs::path& path, std::function<void(uint64_t, uint64_t)>& progress,
              const std::atomic<bool>* cancel)
      : path_(path), progress_(progress), cancel_(cancel) {}
  ~ArchiveFile() override { Close(); }

  // A total of 0 means the size is unknown. A directory that cannot be created is not reported
  // here; fopen then fails and open_failed tells the caller.
  bool Begin(int64_t length) override {
    total = length > 0 ? static_cast<uint64_t>(length) : 0;
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    file_ = std::fopen(path_.c_str(), "wb");
    open_failed = file_ == nullptr;
    return !open_failed;
  }

  bool Write(const char* data, size_t size) override {
    // Cancellation is checked once per chunk; refusing a chunk stops the request with neither
    // failure flag set.
    if (Cancelled()) return false;
    if (std::fwrite(data, 1, size, file_) != size) {
      write_failed = true;
      return false;
    }
    done += size;
    if (progress_) progress_(done, total);
    return true;
  }

  bool Cancelled() override { return cancel_ && cancel_->load(); }

  // Closes the file; false when buffered bytes could not be written.
  bool Close() {
    if (!file_) return true;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

  void Discard() {
    Close();
    std::error_code ec;
    fs::remove(path_, ec);
  }

  uint64_t done = 0;
  uint64_t total = 0;
  bool open_failed = false;
  bool write_failed = false;

 private:
  fs::path path_;
  std::function<void(uint64_t, uint64_t)>& progress_;
  const std::atomic<bool>* cancel_;
  FILE* file_ = nullptr;
};

}  // namespace

bool DownloadUpdateAsset(const std::string& url, const fs::path& archive,
                         std::function<void(uint64_t done, uint64_t total)> progress, const std::atomic<bool>* cancel,
                         std::string& error) {
  return DownloadUpdateAsset(url, archive, std::move(progress), cancel, error, UpdateNetOptions{});
}

bool DownloadUpdateAsset(const std::string& url, const fs::path& archive,
                         std::function<void(uint64_t done, uint64_t total)> progress, const std::atomic<bool>* cancel,
                         std::string& error, const UpdateNetOptions& net) {
  // Both checks are needed: the allow-list looks only at the host text, while curl must also be
  // able to parse the whole URL.
  if (!IsTrustedDownloadUrl(url)) {
    error = "Blocked untrusted download URL.";
    return false;
  }
  if (!IsCrackableHttpsUrl(url)) {
    error = "Invalid HTTPS download URL.";
    return false;
  }
  HttpsRequest request;
  request.user_agent = std::string("Zentoro-PC-Ruzo/") + kProgramVersion;
  request.connect_timeout_ms = 10000;
  request.receive_timeout_ms = 30000;

  ArchiveFile file(archive, progress, cancel);
  HttpsResult result = HttpsGet(url, request, net, file);
  switch (result.outcome) {
    case HttpsOutcome::kNoSession:
      error = "Could not initialize Windows HTTP client.";
      return false;
    case HttpsOutcome::kNoAnswer:
    case HttpsOutcome::kTooManyRedirects:
      error = "Download failed to connect.";
      return false;
    case HttpsOutcome::kBlockedRedirect:
      error = "Blocked untrusted download URL.";
      return false;
    // Outcomes before any 200 body never opened a file, so only these cases discard one.
    case HttpsOutcome::kCancelled:
      file.Discard();
      error = "Update cancelled.";
      return false;
    case HttpsOutcome::kBodyInterrupted:
      file.Discard();
      error = "Network read interrupted during download.";
      return false;
    // The flags tell which refusal stopped the request; with neither set, Write refused because of
    // the cancel flag.
    case HttpsOutcome::kStoppedBySink:
      file.Discard();
      if (file.open_failed) {
        error = "Could not write download file to disk.";
      } else if (file.write_failed) {
        error = "Disk write failed while downloading update.";
      } else {
        error = "Update cancelled.";
      }
      return false;
    case HttpsOutcome::kComplete:
      break;
  }
  // Example: a 404 final answer gives "Download failed (HTTP 404)."; no file was opened for it.
  if (result.status != 200) {
    error = "Download failed (HTTP " + std::to_string(result.status) + ").";
    return false;
  }
  // fclose writes out buffered bytes, so a failure here is a late disk write failure.
  if (!file.Close()) {
    file.Discard();
    error = "Disk write failed while downloading update.";
    return false;
  }
  // A 200 answer with an empty body leaves a zero-byte file, which is removed.
  if (file.done == 0) {
    file.Discard();
    error = "Downloaded update archive was empty.";
    return false;
  }
  return true;
}

// Only a digest starting with "sha256:" is checked; any other digest, or an empty one, passes.
// Upper-case hex is lowered, and the comparison is exact text. On a mismatch the archive is
// removed.
bool VerifyAssetDigest(const fs::path& archive, const std::string& digest, std::string& error) {
  const std::string prefix = "sha256:";
  if (!digest.starts_with(prefix)) return true;
  std::string expected = digest.substr(prefix.size());
  for (char& c : expected) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (platform::Sha256FileHex(archive) == expected) return true;
  std::error_code ec;
  fs::remove(archive, ec);
  error = "Downloaded update archive does not match the release's checksum.";
  return false;
}

// Examples: 512 gives "512 B", 1500 gives "1 KB", 5242880 gives "5.0 MB". 1048575 bytes shows as
// "1024 KB".
std::string FormatByteSize(uint64_t bytes) {
  char text[64];
  if (bytes >= 1048576) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  } else if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
  }
  return text;
}

// An unknown total falls back to the release's stated asset size, and the percent is capped at
// 100. Example: 3 MiB done of 10 MiB gives 30. Reports within the same percent are skipped, so the
// byte count shown moves only in percent steps.
void DownloadProgress::operator()(uint64_t done, uint64_t total) {
  if (total == 0) total = asset_size_;
  int percent = 0;
  if (total > 0) percent = static_cast<int>(std::min<uint64_t>(done * 100 / total, 100));
  if (percent == last_percent_) return;
  last_percent_ = percent;
  std::string text = "Downloading " + asset_name_ + " (" + FormatByteSize(done);
  if (total > 0) text += " / " + FormatByteSize(total);
  text += ")";
  report_(percent, text);
}
