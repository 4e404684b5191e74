/*
 * Writes one message to standard error, flushes it so nothing stays buffered, and aborts the
 * process without returning.
 */
#include "platform/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform {

void FatalLine(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::abort();
}

void FatalF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform
