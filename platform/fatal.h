#pragma once
// Conditions the program cannot survive: one tagged line, then abort.

namespace platform {

// Writes `line` (which carries its own tag and newline) to standard error,
// flushes it and aborts the process.
[[noreturn]] void FatalLine(const char* line);

// printf-style form of FatalLine.
[[noreturn]] void FatalF(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
