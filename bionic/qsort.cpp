// qsort on the host, with every comparison made by the guest's comparator.
#include <cstdint>

#include "bionic/family_parts.h"
#include "bionic/qsort.h"

void AddQsortFunction(BionicRuntime& rt, FamilyTable& t) {
  GuestCpu* cpu = rt.Cpu();
  t.Add("qsort", [cpu](uint8_t* base, uint64_t count, uint64_t size, uint64_t comparator) {
    if (count < 2 || size == 0 || !base || comparator == 0) return;
    auto compare = [cpu, comparator](const uint8_t* a, const uint8_t* b) {
      uint64_t result =
          cpu->CallGuest(comparator, {reinterpret_cast<uint64_t>(a), reinterpret_cast<uint64_t>(b)});
      return static_cast<int32_t>(static_cast<uint32_t>(result));
    };
    GuestQsort<decltype(compare)> sorter(base, size, compare);
    sorter.Sort(count);
  });
}
