/*
 * Collects the names each family offers, then lays them out in the registration order. Any
 * mismatch stops the program, so row numbers cannot shift silently.
 */
#include "bionic/family_table.h"

#include "platform/fatal.h"

FamilyTable::Offered& FamilyTable::Offer(const std::string& name, NameKind kind) {
  // try_emplace leaves the earlier record untouched when the name already exists.
  auto [it, added] = offered_.try_emplace(name, Offered{kind, {}, 0, false});
  if (!added) platform::FatalF("[CPU FATAL] C library name offered twice: %s\n", name.c_str());
  return it->second;
}

std::vector<FamilyTable::Entry> FamilyTable::InOrder(std::span<const OrderedName> order) {
  std::vector<Entry> entries;
  entries.reserve(order.size());
  for (const OrderedName& listed : order) {
    auto it = offered_.find(listed.name);
    if (it == offered_.end() || it->second.kind != listed.kind) {
      platform::FatalF("[CPU FATAL] C library name in the registration order that no family offers: %s\n",
                       listed.name);
    }
    if (it->second.taken) platform::FatalF("[CPU FATAL] C library name listed twice: %s\n", listed.name);
    it->second.taken = true;
    // The function is moved out here; `taken` catches a second listing before the moved-from
    // record could be used.
    entries.push_back({listed.name, listed.kind, std::move(it->second.function), it->second.address});
  }
  // Runs after the whole order is consumed, so only names no listing took are reported.
  for (const auto& [name, offered] : offered_) {
    if (!offered.taken) {
      platform::FatalF("[CPU FATAL] C library name offered outside the registration order: %s\n", name.c_str());
    }
  }
  return entries;
}
