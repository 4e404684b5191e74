/*
 * Ends the process through a fatal platform report that names the routine and gives both the write
 * size and the buffer size in bytes.
 */
#include "bionic/fortify.h"

#include "platform/fatal.h"

void FortifyFatal(const char* function, uint64_t needed, uint64_t destinationSize) {
  platform::FatalF("FORTIFY: %s: prevented %llu-byte write into %llu-byte buffer\n", function,
                   static_cast<unsigned long long>(needed), static_cast<unsigned long long>(destinationSize));
}
