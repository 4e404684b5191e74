#pragma once
// A folder in which nothing can be made or renamed for as long as this lives
// (a shared or admin-made folder, a read-only mount): its mode, and for root,
// whom modes do not hold, the immutable flag. Both are put back at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fault_injection.h"

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    struct stat st {};
    if (stat(folder_.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    chmod(folder_.c_str(), 0555);
    if (geteuid() == 0) flagged_ = fault_injection::SetImmutable(folder_, true);
    const std::filesystem::path probe = folder_ / ".probe";
    std::ofstream out(probe);
    holds_ = !out;
    if (out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(probe, ec);
    }
  }
  ~UnwritableFolder() {
    if (flagged_) fault_injection::SetImmutable(folder_, false);
    if (mode_ != 0) chmod(folder_.c_str(), mode_);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // False when neither the mode nor the flag keeps files out here.
  bool holds() const { return holds_; }

 private:
  std::filesystem::path folder_;
  mode_t mode_ = 0;
  bool flagged_ = false;
  bool holds_ = false;
};
