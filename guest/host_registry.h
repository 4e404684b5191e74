#pragma once
// What a family's registration table writes to: one line per guest name.
//
//   void RegisterStringFunctions(HostRegistry& r) {
//     r.Add("strlen", Strlen);
//   }
#include <cstdint>
#include <string>
#include <utility>

#include "guest/elf_loader.h"
#include "guest/host_function.h"

class HostRegistry {
 public:
  explicit HostRegistry(ElfLoader& loader) : loader_(loader) {}

  // A typed host function (see MakeHostFunction); returns the row address.
  template <typename F>
  uint64_t Add(const std::string& name, F fn) {
    return loader_.RegisterHostFunction(name, MakeHostFunction(std::move(fn)));
  }
  // A host function that works on the CpuContext itself.
  uint64_t AddRaw(const std::string& name, HostFunction fn) {
    return loader_.RegisterHostFunction(name, std::move(fn));
  }
  // A native routine in the code-stub page.
  void AddSymbol(const std::string& name, uint64_t address) { loader_.SetHostSymbol(name, address); }
  // A host data object the guest reads or writes directly.
  void AddData(const std::string& name, const void* address) {
    loader_.SetHostData(name, reinterpret_cast<uint64_t>(address));
  }

  ElfLoader& Loader() const { return loader_; }
  GuestCpu& Cpu() const { return *loader_.Cpu(); }

 private:
  ElfLoader& loader_;
};
