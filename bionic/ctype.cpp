// Character classes and case of the guest's C locale: only ASCII characters
// belong to a class, whatever locale the host process has.
#include <cstdint>

#include "bionic/families.h"
#include "bionic/guest_ctype.h"

namespace {

// Flags reads byte b at index b + 1, so index 0 sits before the byte range.
constexpr GuestCtypeTable kTable = BuildGuestCtypeTable();
// What the guest's `_ctype_` variable holds: the table's address.
constinit const uint8_t* const kTableAddress = kTable.data();

constexpr int32_t kEof = -1;

// Only the low byte counts: 0x141 reads the flags of 'A' (0x41), and -1 reads index 256 as byte
// 0xFF.
uint8_t Flags(uint32_t c) { return kTable[(c & 0xFF) + 1]; }

bool IsAlnum(uint32_t c) { return Flags(c) & (kCtypeUpper | kCtypeLower | kCtypeDigit); }
bool IsAlpha(uint32_t c) { return Flags(c) & (kCtypeUpper | kCtypeLower); }
bool IsPrint(uint32_t c) {
  // Space is added by hand, so printable here means a letter, a digit, a punctuation byte or a
  // space.
  return (Flags(c) & (kCtypeUpper | kCtypeLower | kCtypeDigit | kCtypePunct)) || (c & 0xFF) == ' ';
}
bool IsSpace(uint32_t c) { return Flags(c) & kCtypeSpace; }
bool IsUpper(uint32_t c) { return Flags(c) & kCtypeUpper; }
bool IsLower(uint32_t c) { return Flags(c) & kCtypeLower; }
bool IsDigit(uint32_t c) { return Flags(c) & kCtypeDigit; }
bool IsXdigit(uint32_t c) { return Flags(c) & kCtypeHexDigit; }
bool IsCntrl(uint32_t c) { return Flags(c) & kCtypeControl; }
bool IsPunct(uint32_t c) { return Flags(c) & kCtypePunct; }
// Tested on the whole value without masking, so only exactly ' ' or '\t' is blank; 0x120 is not.
bool IsBlankChar(uint32_t c) { return c == ' ' || c == '\t'; }

// One wrapper per test turns the bool into C's 0 or 1 for the guest.
template <bool (*Test)(uint32_t)>
int32_t NarrowCtypeTest(int32_t c) {
  return Test(static_cast<uint32_t>(c)) ? 1 : 0;
}

int32_t Isblank(int32_t c) { return IsBlankChar(static_cast<uint32_t>(c)) ? 1 : 0; }

// EOF stays EOF; any other argument is taken as its low byte.
int32_t Tolower(int32_t c) {
  // EOF must be checked before masking, or its low byte would come back as 255.
  if (c == kEof) return kEof;
  uint32_t byte = static_cast<uint32_t>(c) & 0xFF;
  // 'A' (65) becomes 97 ('a'); any byte that is not upper-case comes back unchanged, as the masked
  // byte.
  return static_cast<int32_t>(IsUpper(byte) ? byte + ('a' - 'A') : byte);
}
int32_t Toupper(int32_t c) {
  if (c == kEof) return kEof;
  uint32_t byte = static_cast<uint32_t>(c) & 0xFF;
  return static_cast<int32_t>(IsLower(byte) ? byte - ('a' - 'A') : byte);
}

using WideCtypeTest = bool (*)(uint32_t);

void RegisterWideCtypeFunction(FamilyTable& t, const char* name, WideCtypeTest test) {
  // Any code point from 128 up answers 0, so the low-byte masking in Flags never makes a wide
  // character look like an ASCII one.
  t.Add(name, [test](uint32_t c) -> int32_t { return c < 128 && test(c) ? 1 : 0; });
}

// Code points from 128 up pass through untouched; below 128 the narrow conversion applies.
uint32_t TowlowerL(uint32_t c) { return c < 128 ? static_cast<uint32_t>(Tolower(static_cast<int32_t>(c))) : c; }
uint32_t TowupperL(uint32_t c) { return c < 128 ? static_cast<uint32_t>(Toupper(static_cast<int32_t>(c))) : c; }

}  // namespace

void AddCtypeFunctions(BionicRuntime&, FamilyTable& t) {
  // Entered as data, so the guest reads the table's address from kTableAddress.
  t.AddData("_ctype_", &kTableAddress);
  t.Add("tolower", Tolower);
  t.Add("toupper", Toupper);
  // The _l forms reuse the plain functions, which take no locale parameter, so any locale the
  // guest passes is not read.
  t.Add("tolower_l", Tolower);
  t.Add("toupper_l", Toupper);
  t.Add("isalnum", NarrowCtypeTest<IsAlnum>);
  t.Add("isupper", NarrowCtypeTest<IsUpper>);
  t.Add("isxdigit", NarrowCtypeTest<IsXdigit>);
  t.Add("isdigit_l", NarrowCtypeTest<IsDigit>);
  t.Add("islower_l", NarrowCtypeTest<IsLower>);
  t.Add("isupper_l", NarrowCtypeTest<IsUpper>);
  t.Add("isxdigit_l", NarrowCtypeTest<IsXdigit>);
  t.Add("isalpha", NarrowCtypeTest<IsAlpha>);
  t.Add("isblank", Isblank);
  t.Add("isprint", NarrowCtypeTest<IsPrint>);
  t.Add("isspace", NarrowCtypeTest<IsSpace>);
  RegisterWideCtypeFunction(t, "iswalpha_l", IsAlpha);
  RegisterWideCtypeFunction(t, "iswblank_l", IsBlankChar);
  RegisterWideCtypeFunction(t, "iswcntrl_l", IsCntrl);
  RegisterWideCtypeFunction(t, "iswdigit_l", IsDigit);
  RegisterWideCtypeFunction(t, "iswlower_l", IsLower);
  RegisterWideCtypeFunction(t, "iswprint_l", IsPrint);
  RegisterWideCtypeFunction(t, "iswpunct_l", IsPunct);
  RegisterWideCtypeFunction(t, "iswspace_l", IsSpace);
  RegisterWideCtypeFunction(t, "iswupper_l", IsUpper);
  RegisterWideCtypeFunction(t, "iswxdigit_l", IsXdigit);
  t.Add("towlower_l", TowlowerL);
  t.Add("towupper_l", TowupperL);
}
