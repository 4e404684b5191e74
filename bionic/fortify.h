#pragma once
// The checking variants ("_chk") are told the size of their destination: a
// write that would pass it ends the process as the Android C library does,
// before anything is written.
#include <cstdint>

[[noreturn]] void FortifyFatal(const char* function, uint64_t needed, uint64_t destinationSize);

inline void CheckFortifiedWrite(const char* function, uint64_t needed, uint64_t destinationSize) {
  if (needed > destinationSize) FortifyFatal(function, needed, destinationSize);
}
