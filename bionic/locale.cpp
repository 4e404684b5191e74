// The guest's locale functions: one fixed C locale whose answers never change.
#include <clocale>
#include <cstdint>

#include "bionic/families.h"

namespace {

// A non-null handle the guest only passes back; it is never dereferenced.
constexpr uint64_t kLocaleHandle = 0x1001;

char* Setlocale(int32_t, const char*) {
  // The guest may write into the answer, so it is a writable copy.
  static char name[] = "C";
  return name;
}
uint64_t Newlocale(int32_t, const char*, uint64_t) { return kLocaleHandle; }
uint64_t Uselocale(uint64_t) { return kLocaleHandle; }
void Freelocale(uint64_t) {}
// The host's C-locale record: its first eighteen members are laid out as the guest's.
std::lconv* Localeconv() { return std::localeconv(); }

}  // namespace

void AddLocaleFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("newlocale", Newlocale);
  t.Add("freelocale", Freelocale);
  t.Add("uselocale", Uselocale);
  t.Add("setlocale", Setlocale);
  t.Add("localeconv", Localeconv);
}
