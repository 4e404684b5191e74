#pragma once
// One family's guest-visible names. Each family file ends with a function
// that fills a FamilyTable, one line per name:
//
//   void AddStringFunctions(BionicRuntime&, FamilyTable& t) {
//     t.Add("strchr", Strchr);
//   }
//
// Functions are typed host functions (guest/host_function.h); a parameter of
// type BionicRuntime& receives the runtime. BionicRuntime::RegisterAll then
// enters every name in the C library's fixed registration order, so row
// numbers do not depend on which family is filled first.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "guest/host_function.h"

class BionicRuntime;

// How a name is entered: a host function (a trampoline row), the address of
// a native routine, or the address of data.
enum class NameKind { kFunction, kNative, kData };

struct OrderedName {
  const char* name;
  NameKind kind;
};

class FamilyTable {
 public:
  explicit FamilyTable(BionicRuntime& runtime) : runtime_(runtime) {}

  template <typename F>
  void Add(const std::string& name, F fn) {
    Offer(name, NameKind::kFunction).function = MakeHostFunction(std::move(fn), runtime_);
  }
  void AddData(const std::string& name, const void* address) {
    Offer(name, NameKind::kData).address = reinterpret_cast<uint64_t>(address);
  }
  void AddNative(const std::string& name, uint64_t address) { Offer(name, NameKind::kNative).address = address; }

  struct Entry {
    const char* name;
    NameKind kind;
    HostFunction function;
    uint64_t address = 0;
  };
  // Every offered name in `order`'s order. A name listed twice or not offered
  // (or offered as another kind), and a name offered but not listed, each
  // stop the program with one line naming the name: a silent skip would move
  // every later row.
  std::vector<Entry> InOrder(std::span<const OrderedName> order);

 private:
  struct Offered {
    NameKind kind;
    HostFunction function;
    uint64_t address = 0;
    bool taken = false;
  };
  // The new record for `name`; a name offered twice stops the program.
  Offered& Offer(const std::string& name, NameKind kind);

  BionicRuntime& runtime_;
  std::unordered_map<std::string, Offered> offered_;
};
