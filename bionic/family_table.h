#pragma once
// One family's guest-visible names. Each family file ends with a function
// that fills a FamilyTable, one line per name:
//
//   void AddStringFunctions(BionicRuntime& rt, FamilyTable& t) {
//     t.Add("strchr", Strchr);
//   }
//
// BionicRuntime::RegisterAll then enters every name in the C library's fixed
// registration order, so row numbers do not depend on which family is built
// first.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "guest/host_function.h"

class FamilyTable {
 public:
  template <typename F>
  void Add(const std::string& name, F fn) {
    functions_.emplace(name, MakeHostFunction(std::move(fn)));
  }
  void AddRaw(const std::string& name, HostFunction fn) { functions_.emplace(name, std::move(fn)); }
  void AddData(const std::string& name, const void* address) {
    addresses_.emplace(name, reinterpret_cast<uint64_t>(address));
  }
  void AddNative(const std::string& name, uint64_t address) { addresses_.emplace(name, address); }

  std::unordered_map<std::string, HostFunction>& Functions() { return functions_; }
  std::unordered_map<std::string, uint64_t>& Addresses() { return addresses_; }

 private:
  std::unordered_map<std::string, HostFunction> functions_;
  std::unordered_map<std::string, uint64_t> addresses_;
};
