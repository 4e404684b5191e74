#pragma once
// A log line built inside a signal handler: a fixed stack buffer, hand-made
// number formatting and one write(2), so nothing allocates or takes a lock.
#include <cstddef>
#include <cstdint>

namespace platform {

class SignalLine {
 public:
  SignalLine& Text(const char* text);
  // Lower-case hexadecimal without prefix, padded with zeros to `minDigits`.
  SignalLine& Hex(uint64_t value, int minDigits = 1);
  // Writes the line to `fd` (what fits of it), retrying short writes.
  void WriteTo(int fd) const;
  const char* Data() const { return buffer_; }
  size_t Size() const { return size_; }

 private:
  static constexpr size_t kCapacity = 512;
  char buffer_[kCapacity];
  size_t size_ = 0;
};

}  // namespace platform
