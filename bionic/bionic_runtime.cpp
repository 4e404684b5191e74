#include "bionic/bionic_runtime.h"

#include "bionic/socket_table.h"

BionicRuntime::BionicRuntime(GuestCpu* cpu, ElfLoader* loader, VirtualFs* fs)
    : cpu_(cpu), loader_(loader), fs_(fs) {}

uint64_t BionicRuntime::RegisterSymbol(const std::string& name, HostFunction&& fn) {
  return loader_->RegisterHostFunction(name, std::move(fn));
}

void BionicRuntime::SetOnline(bool online) {
  if (online) InitWinsockOnce();
  online_ = online;
}
