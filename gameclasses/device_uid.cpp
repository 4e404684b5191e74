#include "gameclasses/device_uid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "config/pc_config.h"
#include "platform/random.h"

namespace {

constexpr const char* kOfflineUid = "ihsld-xlnwkqa-1923";
constexpr const char* kUidFileName = "device_uid.txt";
constexpr size_t kMinimumLength = 8;
constexpr size_t kRandomBytes = 16;

// The first line with trailing carriage returns, line feeds and spaces
// removed; empty when the file cannot be read or the line is too short.
std::string ReadStoredUid(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.size() < kMinimumLength) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line.size() >= kMinimumLength ? line : std::string();
}

std::string HexUid(const uint8_t* bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string uid = "qxvpc-";
  for (size_t k = 0; k < kRandomBytes; ++k) {
    uid.push_back(kDigits[bytes[k] >> 4]);
    uid.push_back(kDigits[bytes[k] & 0xF]);
  }
  return uid;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Written beside the file and renamed over it, so a reader never sees half an
// identifier; only the owner may read it.
void StoreUid(const std::filesystem::path& file, const std::string& uid) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::string temp = file.string() + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return;
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, uid + "\n") && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) unlink(temp.c_str());
}

}  // namespace

std::string GetDeviceUid(const PcConfig& settings) { return GetDeviceUid(settings, platform::RandomBytes); }

std::string GetDeviceUid(const PcConfig& settings, const RandomSource& random) {
  if (!settings.online_mode) return kOfflineUid;
  // Two threads asking at once must not both make and store an identifier.
  static std::mutex uidLock;
  std::lock_guard<std::mutex> lock(uidLock);

  const bool persistent = !settings.userdata_dir.empty();
  const std::filesystem::path file = std::filesystem::path(settings.userdata_dir) / kUidFileName;
  if (persistent) {
    std::string stored = ReadStoredUid(file);
    if (!stored.empty()) return stored;
  }
  uint8_t bytes[kRandomBytes] = {};
  bool drawn = random && random(bytes, sizeof bytes);
  if (!drawn) std::fill(std::begin(bytes), std::end(bytes), 0);
  drawn = drawn && std::any_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b != 0; });
  std::string uid = HexUid(bytes);
  if (drawn && persistent) StoreUid(file, uid);
  return uid;
}
