#pragma once
// Reads and writes of guest memory. A guest address is a host address, so
// these are plain copies in place; memcpy keeps them right at any alignment.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace guest {

template <typename T>
T Load(uint64_t address) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

template <typename T>
void Store(uint64_t address, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

// For the optional out-parameters of guest calls: a null address is skipped.
template <typename T>
void StoreIfNotNull(uint64_t address, T value) {
  if (address != 0) Store<T>(address, value);
}

}  // namespace guest
