#pragma once
// The guest's scanf formats, rewritten for the host scanner: the guest's
// 64-bit long and its size modifiers become the host's long long, and each
// pointer the host will store through is accounted for.
#include <array>
#include <cstdint>
#include <string>

inline constexpr int kScanfMaxPointers = 16;

enum class ScanTarget : uint8_t {
  kPlain,       // the host stores straight into guest memory
  kCount,       // %n: stores, but is not counted in the result
  kLongDouble,  // a binary128 long double: scanned into a host temporary first
};

struct ScanfFormat {
  std::string hostFormat;
  int32_t count = 0;
  std::array<ScanTarget, kScanfMaxPointers> targets{};
};

// A null format gives an empty host format and no pointers. The host format
// stops before a conversion that would need a 17th pointer and before a
// positional (%n$) conversion, so the host never takes a pointer the guest
// did not pass.
ScanfFormat GuestScanfParse(const char* format);
