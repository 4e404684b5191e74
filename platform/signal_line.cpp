/*
 * Appends text and hex digits to the fixed buffer, silently dropping whatever exceeds its
 * capacity, then writes the line with plain write calls.
 */
#include "platform/signal_line.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

SignalLine& SignalLine::Text(const char* text) {
  for (; text && *text && size_ < kCapacity; ++text) buffer_[size_++] = *text;
  return *this;
}

SignalLine& SignalLine::Hex(uint64_t value, int minDigits) {
  char digits[16];
  int count = 0;
  do {
    // Digits come out lowest first and are copied back in reverse: 0x1a0 gives "1a0", and with
    // minDigits 6 three zeros go first, giving "0001a0".
    digits[count++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int pad = count; pad < minDigits && pad < 16 && size_ < kCapacity; ++pad) buffer_[size_++] = '0';
  while (count > 0 && size_ < kCapacity) buffer_[size_++] = digits[--count];
  return *this;
}

void SignalLine::WriteTo(int fd) const {
  size_t done = 0;
  while (done < size_) {
    ssize_t n = write(fd, buffer_ + done, size_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace platform
