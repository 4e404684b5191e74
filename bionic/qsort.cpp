// qsort on the host, with every comparison made by the guest's comparator.
#include <cstdint>
#include <new>

#include "bionic/families.h"
#include "bionic/qsort.h"
#include "platform/fatal.h"

namespace {

void Qsort(BionicRuntime& rt, uint8_t* base, uint64_t count, uint64_t size, uint64_t comparator) {
  if (count < 2 || size == 0 || !base || comparator == 0) return;
  GuestCpu* cpu = rt.Cpu();
  auto compare = [cpu, comparator](const uint8_t* a, const uint8_t* b) {
    uint64_t result = cpu->CallGuest(comparator, {reinterpret_cast<uint64_t>(a), reinterpret_cast<uint64_t>(b)});
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  };
  // An element too large to copy is a guest fault; nothing may unwind into guest code.
  try {
    GuestQsort<decltype(compare)> sorter(base, size, compare);
    sorter.Sort(count);
  } catch (const std::bad_alloc&) {
    platform::FatalF("[CPU FATAL] qsort cannot hold one %llu-byte element\n", static_cast<unsigned long long>(size));
  }
}

}  // namespace

void AddQsortFunction(BionicRuntime&, FamilyTable& t) { t.Add("qsort", Qsort); }
