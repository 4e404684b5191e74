/*
 * Implements the guest's sscanf, vsscanf and fscanf on the host scanner. GuestScanfParse rewrites
 * the guest format and records one target for each pointer the host will store through. ScanInto
 * then reads that many pointers from the guest arguments and runs the host scan. Afterwards it
 * converts any long double results into the guest's binary128 layout. Every host call receives all
 * sixteen slots, with unused ones left null.
 */
#include "bionic/scanf.h"

#include <cstdio>
#include <cstring>

#include "bionic/families.h"
#include "guest/guest_args.h"
#include "bionic/guest_errno.h"
#include "bionic/guest_file.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsFloatConversion(char c) { return c != '\0' && std::strchr("aAeEfFgG", c) != nullptr; }

// Copies the length modifier at `p`, rewritten for the host, and returns what follows it.
const char* RewriteLength(const char* p, std::string& piece, bool* bigL) {
  switch (*p) {
    case 'l':
      if (p[1] == 'l') {
        piece += "ll";
        return p + 2;
      }
      // A lone l widens only integer conversions. For example, %ld becomes %lld, while %lf, %lc,
      // %ls and %ln keep their single l.
      piece += (p[1] != '\0' && std::strchr("diouxX", p[1]) != nullptr) ? "ll" : "l";
      return p + 1;
    case 'h':
      if (p[1] == 'h') {
        piece += "hh";
        return p + 2;
      }
      piece += "h";
      return p + 1;
    // Each of these becomes ll, so %zu becomes %llu and %jd becomes %lld.
    case 'j':
    case 'z':
    case 't':
      piece += "ll";
      return p + 1;
    case 'L':
      piece += "L";
      *bigL = true;
      return p + 1;
    default:
      return p;
  }
}

}  // namespace

// Example: "x=%5ld %*s %%" gives the host format "x=%5lld %*s %%" with a single kPlain target,
// because %*s and %% store nothing.
ScanfFormat GuestScanfParse(const char* format) {
  ScanfFormat parsed;
  if (format == nullptr) return parsed;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      parsed.hostFormat.push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      parsed.hostFormat += "%%";
      p += 2;
      continue;
    }
    const char* digits = p + 1;
    while (IsDigit(*digits)) ++digits;
    // Positional arguments would let the host pick pointers out of order, past what the guest passed.
    if (digits != p + 1 && *digits == '$') break;

    std::string piece = "%";
    ++p;
    bool assigning = true;
    if (*p == '*') {
      piece.push_back('*');
      assigning = false;
      ++p;
    }
    while (IsDigit(*p)) piece.push_back(*p++);
    bool bigL = false;
    p = RewriteLength(p, piece, &bigL);
    char conversion = *p;
    if (conversion != '\0') {
      piece.push_back(*p++);
      // In a scanset, a ] directly after [ or [^ is a member rather than the end. For example,
      // "%[]a]" is copied whole.
      if (conversion == '[') {
        if (*p == '^') piece.push_back(*p++);
        if (*p == ']') piece.push_back(*p++);
        while (*p != '\0' && *p != ']') piece.push_back(*p++);
        if (*p == ']') piece.push_back(*p++);
      }
    }
    // A %% written with a width or flags matches a percent sign and takes no pointer either.
    if (conversion == '%') assigning = false;
    if (assigning) {
      if (parsed.count == kScanfMaxPointers) break;
      ScanTarget target = ScanTarget::kPlain;
      if (conversion == 'n') target = ScanTarget::kCount;
      // Only L combined with a float conversion makes a long double target; %Ld stays a plain
      // target.
      if (bigL && IsFloatConversion(conversion)) target = ScanTarget::kLongDouble;
      parsed.targets[static_cast<size_t>(parsed.count++)] = target;
    }
    parsed.hostFormat += piece;
  }
  return parsed;
}

namespace {

template <typename Scan>
int32_t ScanInto(const ScanfFormat& parsed, GuestArgReader& reader, Scan scan) {
  void* slots[kScanfMaxPointers] = {};
  void* guestTargets[kScanfMaxPointers] = {};
  long double temporaries[kScanfMaxPointers] = {};
  for (int k = 0; k < parsed.count; ++k) {
    guestTargets[k] = reinterpret_cast<void*>(reader.NextInt());
    // Pointers are read from the guest in format order, one per target, including %n. A long
    // double target points the host at a temporary instead of guest memory.
    slots[k] = parsed.targets[k] == ScanTarget::kLongDouble ? static_cast<void*>(&temporaries[k]) : guestTargets[k];
  }
  int result = scan(parsed.hostFormat.c_str(), slots);
  // The host assigns in format order and stops at the first failure, so the first
  // `result` counted conversions are exactly the ones that were assigned.
  int assigned = 0;
  // Example: "%d %Lf" on input "5 x" returns 1, so the loop stops after the %d and the guest's
  // long double is left untouched. On input "5 2.5", the loop reaches k=1 and copies 2.5 into the
  // guest as a binary128 value.
  for (int k = 0; k < parsed.count && assigned < result; ++k) {
    if (parsed.targets[k] == ScanTarget::kCount) continue;
    if (parsed.targets[k] == ScanTarget::kLongDouble && guestTargets[k] != nullptr) {
      __float128 value = temporaries[k];
      std::memcpy(guestTargets[k], &value, sizeof value);
    }
    ++assigned;
  }
  return result;
}

int32_t ScanString(const char* input, const char* format, GuestArgReader& reader) {
  // A null input or format fails with -1 and leaves errno unchanged.
  if (input == nullptr || format == nullptr) return -1;
  ScanfFormat parsed = GuestScanfParse(format);
  return ScanInto(parsed, reader, [input](const char* hostFormat, void** s) {
    return std::sscanf(input, hostFormat, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11],
                       s[12], s[13], s[14], s[15]);
  });
}

template <typename Args>
int32_t Sscanf(const char* input, const char* format, Args args) {
  return ScanString(input, format, args);
}

int32_t Fscanf(const void* guestStream, const char* format, GuestVarArgs args) {
  FILE* stream = GuestFileToHost(guestStream);
  // A null stream sets EINVAL; a null format alone returns -1 with errno unchanged.
  if (stream == nullptr || format == nullptr) {
    if (stream == nullptr) SetGuestErrno(EINVAL);
    return -1;
  }
  ScanfFormat parsed = GuestScanfParse(format);
  return ScanInto(parsed, args, [stream](const char* hostFormat, void** s) {
    return std::fscanf(stream, hostFormat, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11],
                       s[12], s[13], s[14], s[15]);
  });
}

}  // namespace

void AddScanfFunctions(BionicRuntime&, FamilyTable& t) {
  // sscanf and vsscanf share ScanString and differ only in the type of argument reader.
  t.Add("sscanf", Sscanf<GuestVarArgs>);
  t.Add("vsscanf", Sscanf<GuestVaArgs>);
  t.Add("fscanf", Fscanf);
}
