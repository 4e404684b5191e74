#pragma once
// Cryptographically strong random bytes from the kernel.
#include <cstddef>

namespace platform {

// Fills the whole buffer. Returns false (buffer contents undefined) when the
// source fails; never reports success with a partly filled buffer.
bool RandomBytes(void* buffer, size_t size);

}  // namespace platform
